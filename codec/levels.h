// Colormap values, 0..1, as the integer sample levels that files store.

#if ! defined(rastkit_levels_h)
#define rastkit_levels_h 1

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

namespace rastkit
{
  // The largest maxval an anymap may have.
  constexpr std::uint32_t max_maxval = 65535;

  // round (V x MAXVAL): how every writer stores a component.
  inline std::uint32_t
  level_of (double v, std::uint32_t maxval)
  {
    return std::uint32_t (std::lround (v * maxval));
  }

  inline unsigned char
  level_8 (double v)
  {
    return static_cast<unsigned char> (level_of (v, 255));
  }

  // Each level 0..MAXVAL on the scale 0..FULL: round (k x FULL / MAXVAL),
  // halves up, worked out in integers so that it is exact.  A maxval of
  // 2^n - 1 gives 2^n - 1 levels spread evenly over a full scale of
  // 2^m - 1 (m >= n): k x (2^m - 1) / (2^n - 1) exactly.
  template <typename Sample>
  std::vector<Sample>
  rescaled_levels (std::uint32_t maxval, std::uint32_t full)
  {
    std::vector<Sample> levels (std::size_t (maxval) + 1);
    for (std::uint64_t k = 0; k <= maxval; k++)
      levels[k]
          = Sample ((2 * k * full + maxval) / (2 * std::uint64_t (maxval)));
    return levels;
  }

  // Whether V is exactly one of the levels k / MAXVAL.
  inline bool
  is_level (double v, double maxval)
  {
    return std::round (v * maxval) / maxval == v;
  }

  // The smallest Q up to max_maxval of which V is a level k / Q (a reader
  // gives double (k) / double (Q)), or 0 when there is none.
  //
  // Two fractions with denominators up to 65535 lie at least 1 / 65535^2
  // apart, far more than a double's spacing, so at most one of them, in
  // lowest terms, rounds to V.  It is then within 1 / (2 Q^2) of V, which
  // makes it a convergent of V's continued fraction; the convergents are
  // worked out exactly from V as the binary fraction it is.
  inline std::uint32_t
  level_denominator (double v)
  {
    if (v == 0 || v == 1)
      return 1;
    // Nothing below the smallest level 1 / 65535 is one (nor NaN); from it
    // on, V = mantissa / 2^shift with shift <= 68, which 128 bits hold
    // together with every product below.
    if (! (v >= 1.0 / max_maxval && v < 1))
      return 0;
    __extension__ typedef unsigned __int128 exact;
    int exponent;
    const double fraction = std::frexp (v, &exponent);
    exact numerator = std::uint64_t (std::ldexp (fraction, 53));
    exact denominator = exact (1) << (53 - exponent);

    // p(-2) / q(-2) = 0 / 1 and p(-1) / q(-1) = 1 / 0 start the recurrence.
    exact p_before = 0, p_last = 1, q_before = 1, q_last = 0;
    while (denominator != 0)
      {
        const exact term = numerator / denominator;
        const exact p = term * p_last + p_before;
        const exact q = term * q_last + q_before;
        if (q > max_maxval)
          return 0;
        if (double (p) / double (q) == v)
          return std::uint32_t (q);
        p_before = p_last;
        p_last = p;
        q_before = q_last;
        q_last = q;
        const exact remainder = numerator - term * denominator;
        numerator = denominator;
        denominator = remainder;
      }
    return 0;
  }

  // The smallest M up to max_maxval of which every one of the N VALUES
  // (each in 0..1) is a level, or 0 when there is none: the least common
  // multiple of their denominators.  A value that is already a level of the
  // multiple so far costs one check, so the denominators are worked out
  // only the few times that the multiple grows (it at least doubles each
  // time), and the search stops at the first value that no maxval holds.
  inline std::uint32_t
  common_level_denominator (const double* values, std::size_t n)
  {
    std::uint64_t common = 1;
    for (std::size_t i = 0; i < n; i++)
      {
        if (is_level (values[i], double (common)))
          continue;
        const std::uint64_t q = level_denominator (values[i]);
        if (q == 0)
          return 0;
        common = common / std::gcd (common, q) * q;
        if (common > max_maxval)
          return 0;
      }
    return std::uint32_t (common);
  }
}

#endif
