// Fast formatting of doubles, byte for byte as printf's "%3.0f" and "%7.5f".
//
// The text image format fixes its numbers by these two printf conversions.
// Calling snprintf once per number is most of the time of writing a large
// image, so the common values are formatted here by integer arithmetic and
// everything else (NaN, infinities, huge values) falls back to snprintf.
//
// printf rounds the exact binary value of a double to the nearest decimal
// with the requested digits, ties to even, and keeps the sign of a negative
// value that rounds to zero ("-0", "-0.00000").

#if ! defined(fixed_format_h)
#define fixed_format_h 1

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace fixed_format
{
  // Room for any "%3.0f" or "%7.5f" of a double, with its NUL.
  constexpr int max_chars = 320;

  // Writes the decimal digits of N backwards, ending just before END;
  // returns the first digit.
  inline char*
  digits_before (char* end, std::uint64_t n)
  {
    do
      {
        *--end = static_cast<char> ('0' + n % 10);
        n /= 10;
      }
    while (n != 0);
    return end;
  }

  // V x 10^5 rounded to the nearest integer, ties to even, computed on the
  // exact product: 10^5 is exact, and fma gives the product's rounding
  // error, so a value just above or below a tie is not mistaken for one.
  // Needs |V| < 1e10, where the product is well below 2^52.
  inline std::int64_t
  scaled_by_1e5 (double v)
  {
    const double scale = 1e5;
    double product = v * scale;
    double error = std::fma (v, scale, -product);
    double nearest = std::nearbyint (product);
    double offset = product - nearest; // exact; within [-0.5, 0.5]
    if (offset == 0.5 && error > 0)
      nearest += 1;
    else if (offset == -0.5 && error < 0)
      nearest -= 1;
    return static_cast<std::int64_t> (nearest);
  }

  // "%3.0f" of the whole numbers 0 to 999, each with its NUL.
  struct small_whole_table
  {
    char text[1000][4];
  };

  constexpr small_whole_table
  make_small_whole_table ()
  {
    small_whole_table table{};
    for (int i = 0; i < 1000; i++)
      {
        table.text[i][0] = i >= 100 ? char ('0' + i / 100) : ' ';
        table.text[i][1] = i >= 10 ? char ('0' + i / 10 % 10) : ' ';
        table.text[i][2] = char ('0' + i % 10);
        table.text[i][3] = '\0';
      }
    return table;
  }

  inline constexpr small_whole_table small_whole = make_small_whole_table ();

  // "%3.0f" of V into OUT (at least max_chars bytes); returns the length.
  inline int
  format_3_0f (double v, char* out)
  {
    // Whole numbers up to 999, the bulk of an image, come from a table.
    if (v >= 0 && v < 1000 && ! std::signbit (v))
      {
        const int i = static_cast<int> (v);
        if (i == v)
          {
            std::memcpy (out, small_whole.text[i], 4);
            return 3;
          }
      }
    if (! (std::fabs (v) < 1e15)) // NaN, infinities, and huge values
      return std::snprintf (out, max_chars, "%3.0f", v);

    double rounded = std::nearbyint (v);
    std::uint64_t magnitude = static_cast<std::uint64_t> (std::fabs (rounded));
    char digits[24];
    char* end = digits + sizeof digits;
    char* first = digits_before (end, magnitude);
    if (std::signbit (v))
      *--first = '-';
    int len = static_cast<int> (end - first);
    int pad = len < 3 ? 3 - len : 0;
    for (int i = 0; i < pad; i++)
      out[i] = ' ';
    for (int i = 0; i < len; i++)
      out[pad + i] = first[i];
    out[pad + len] = '\0';
    return pad + len;
  }

  // "%7.5f" of V into OUT (at least max_chars bytes); returns the length.
  // A finite value always takes at least seven characters ("0.00000"), so
  // the field width never pads.
  inline int
  format_7_5f (double v, char* out)
  {
    if (! (std::fabs (v) < 1e10))
      return std::snprintf (out, max_chars, "%7.5f", v);

    std::int64_t scaled = scaled_by_1e5 (v);
    std::uint64_t magnitude
        = static_cast<std::uint64_t> (scaled < 0 ? -scaled : scaled);
    char text[32];
    char* end = text + sizeof text;
    char* p = end;
    std::uint64_t fraction = magnitude % 100000;
    for (int i = 0; i < 5; i++)
      {
        *--p = static_cast<char> ('0' + fraction % 10);
        fraction /= 10;
      }
    *--p = '.';
    p = digits_before (p, magnitude / 100000);
    if (std::signbit (v))
      *--p = '-';
    int len = static_cast<int> (end - p);
    for (int i = 0; i < len; i++)
      out[i] = p[i];
    out[len] = '\0';
    return len;
  }
}

#endif
