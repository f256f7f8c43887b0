// Size arithmetic for untrusted dimensions, in one place: every allocation
// and every loop bound derived from a header goes through these.

#if ! defined(rastkit_checked_size_h)
#define rastkit_checked_size_h 1

#include <cstdint>

namespace rastkit
{
  // No image may have more rows or columns than this, nor more pixels than
  // max_pixels, whatever its header says.  Both keep every product of a
  // dimension, a depth and a pixel count far inside 64 bits, and the pixel
  // count inside the 32-bit counts of the library's interface.
  constexpr std::uint64_t max_dimension = std::uint64_t (1) << 24;
#if defined(RASTKIT_MAX_PIXELS)
  // A fuzzing build keeps images small, so that the fuzzer spends its time
  // on the decoders rather than on allocating what tiny files announce.
  constexpr std::uint64_t max_pixels = RASTKIT_MAX_PIXELS;
#else
  constexpr std::uint64_t max_pixels = (std::uint64_t (1) << 31) - 1;
#endif

  // A x B, or false when it does not fit in 64 bits.
  inline bool
  checked_mul (std::uint64_t a, std::uint64_t b, std::uint64_t& product)
  {
    return ! __builtin_mul_overflow (a, b, &product);
  }

  // A x B + C, or false when it does not fit in 64 bits.
  inline bool
  checked_mad (std::uint64_t a, std::uint64_t b, std::uint64_t c,
               std::uint64_t& result)
  {
    std::uint64_t product;
    return checked_mul (a, b, product)
           && ! __builtin_add_overflow (product, c, &result);
  }

  // Whether an image of ROWS x COLUMNS pixels is within the caps.  Every
  // size below the library's operations goes rows first, as Octave's do.
  inline bool
  dimensions_allowed (std::uint64_t rows, std::uint64_t columns)
  {
    return rows >= 1 && columns >= 1 && rows <= max_dimension
           && columns <= max_dimension && rows * columns <= max_pixels;
  }
}

#endif
