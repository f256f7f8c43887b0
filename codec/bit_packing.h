// Indices of 1, 2, 4 or 8 bits, packed into bytes from the most
// significant bit on, as bitmaps and PostScript store them; and the loops
// of the writers over a pixel buffer, typed by its index width.

#if ! defined(rastkit_bit_packing_h)
#define rastkit_bit_packing_h 1

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "codec/buffers.h"

namespace rastkit
{
  // F (INDICES), INDICES the buffer's indices as std::uint8_t,
  // std::uint16_t or std::uint32_t, so that the loops of F are compiled for
  // the width at hand instead of asking it for every pixel.
  template <typename F>
  decltype (auto)
  with_indices (const pixel_header* pixels, F f)
  {
    const unsigned char* data = pixel_data (pixels);
    switch (pixels->index_bytes)
      {
      case 1:
        return f (reinterpret_cast<const std::uint8_t*> (data));
      case 2:
        return f (reinterpret_cast<const std::uint16_t*> (data));
      default:
        return f (reinterpret_cast<const std::uint32_t*> (data));
      }
  }

  // Whether every index of PIXELS is below COLORS: one pass for the
  // largest, none when the width cannot hold COLORS or more.
  inline bool
  indices_below (const pixel_header* pixels, std::int32_t colors)
  {
    return with_indices (pixels, [&] (auto* indices) {
      using index
          = std::remove_const_t<std::remove_pointer_t<decltype (indices)>>;
      if (std::uint64_t (colors) > std::numeric_limits<index>::max ())
        return true;
      index highest = 0;
      const std::size_t n = pixel_count (pixels);
      for (std::size_t k = 0; k < n; k++)
        highest = std::max (highest, indices[k]);
      return std::uint64_t (highest) < std::uint64_t (colors);
    });
  }

  // Whether each of the N one-byte indices from INDICES on is below
  // ENTRIES.
  inline bool
  indices_fit (const unsigned char* indices, std::size_t n, std::size_t entries)
  {
    unsigned char highest = 0;
    for (std::size_t k = 0; k < n; k++)
      highest = std::max (highest, indices[k]);
    return highest < entries;
  }

  // Packs the WIDTH indices from IN on, each below 2^BITS, into OUT, BITS
  // bits each; the bits after the last index of a partial byte are zero.
  template <int bits, typename Index>
  void
  pack_indices (const Index* in, std::size_t width, unsigned char* out)
  {
    constexpr std::size_t per_byte = 8 / bits;
    const std::size_t whole = width / per_byte;
    for (std::size_t b = 0; b < whole; b++, in += per_byte)
      {
        unsigned byte = 0;
        for (std::size_t k = 0; k < per_byte; k++)
          byte = (byte << bits) | in[k];
        out[b] = static_cast<unsigned char> (byte);
      }
    const std::size_t rest = width - whole * per_byte;
    if (rest > 0)
      {
        unsigned byte = 0;
        for (std::size_t k = 0; k < per_byte; k++)
          byte = (byte << bits) | (k < rest ? in[k] : 0);
        out[whole] = static_cast<unsigned char> (byte);
      }
  }

  template <typename Index>
  void
  pack_indices (const Index* in, std::size_t width, int bits,
                unsigned char* out)
  {
    switch (bits)
      {
      case 1:
        pack_indices<1> (in, width, out);
        break;
      case 2:
        pack_indices<2> (in, width, out);
        break;
      case 4:
        pack_indices<4> (in, width, out);
        break;
      default:
        if constexpr (sizeof (Index) == 1)
          std::memcpy (out, in, width);
        else
          std::copy_n (in, width, out);
      }
  }

  // The WIDTH indices of BITS bits each that start at SRC, one a byte.
  inline void
  unpack_indices (const unsigned char* src, std::size_t width, int bits,
                  unsigned char* dst)
  {
    if (bits == 8)
      {
        std::memcpy (dst, src, width);
        return;
      }
    const int per_byte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    for (std::size_t x = 0; x < width; x++)
      {
        int shift = 8 - bits * (1 + int (x % per_byte));
        dst[x] = (src[x / per_byte] >> shift) & mask;
      }
  }
}

#endif
