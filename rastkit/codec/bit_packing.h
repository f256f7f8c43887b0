// Indices of 1, 2, 4 or 8 bits, packed into bytes from the most
// significant bit on, as bitmaps and PostScript store them.

#if ! defined(rastkit_bit_packing_h)
#define rastkit_bit_packing_h 1

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "buffers.h"

namespace rastkit
{
  // Packs the WIDTH indices of PIXELS from index FIRST on into OUT, which
  // holds zeros, BITS bits each.
  inline void
  pack_indices (const pixel_header* pixels, std::size_t first,
                std::size_t width, int bits, unsigned char* out)
  {
    if (bits == 8 && pixels->index_bytes == 1)
      {
        std::copy_n (pixel_data (pixels) + first, width, out);
        return;
      }
    const int per_byte = 8 / bits;
    for (std::size_t x = 0; x < width; x++)
      {
        int shift = 8 - bits * (1 + int (x % per_byte));
        out[x / per_byte] |= index_at (pixels, first + x) << shift;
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
