// An indexed image's pixel buffer as the rows a writer pulls: what the
// bitmap, the anymap and the PostScript writers share.

#if ! defined(rastkit_indexed_rows_h)
#define rastkit_indexed_rows_h 1

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/bit_packing.h"
#include "codec/buffers.h"
#include "codec/samples.h"

namespace rastkit
{
  // The bytes of a colour's entry in a table of encoded colours, for a
  // pixel of PIXEL_BYTES bytes: a power of two, so that a pixel is one
  // copy of a whole entry.
  constexpr std::size_t
  entry_bytes_for (std::size_t pixel_bytes)
  {
    return pixel_bytes == 3 ? 4 : pixel_bytes == 6 ? 8 : pixel_bytes;
  }

  // The rows of a pixel buffer whose indices were checked, already as the
  // file stores them: each index as one byte (every index below 256), or
  // each pixel the first PIXEL_BYTES (1, 2, 3 or 6) bytes of its colour's
  // entry in TABLE, which holds entry_bytes_for (PIXEL_BYTES) bytes for
  // each colour.
  class indexed_rows : public row_source
  {
  public:
    explicit indexed_rows (const pixel_header* pixels)
        : m_pixels (pixels), m_table (nullptr), m_pixel_bytes (0)
    {
    }

    indexed_rows (const pixel_header* pixels,
                  const std::vector<unsigned char>& table,
                  std::size_t pixel_bytes)
        : m_pixels (pixels), m_table (table.data ()),
          m_pixel_bytes (pixel_bytes)
    {
    }

    void
    fill_row (std::uint64_t row, unsigned char* samples) override
    {
      with_indices (m_pixels, [&] (auto* indices) {
        const std::size_t width = m_pixels->columns;
        const auto* in = indices + row * width;
        switch (m_pixel_bytes)
          {
          case 0:
            for (std::size_t x = 0; x < width; x++)
              samples[x] = std::uint8_t (in[x]);
            break;
          case 1:
            look_up<1> (in, width, samples);
            break;
          case 2:
            look_up<2> (in, width, samples);
            break;
          case 3:
            look_up<3> (in, width, samples);
            break;
          default:
            look_up<6> (in, width, samples);
          }
      });
    }

    bool
    gives_file_order () const override
    {
      return true;
    }

  private:
    // The rest of a pixel's entry goes where the next pixel goes; the last
    // pixel's, which would fall beyond the row, is left out.
    template <std::size_t pixel_bytes, typename Index>
    void
    look_up (const Index* in, std::size_t width, unsigned char* out) const
    {
      constexpr std::size_t entry_bytes = entry_bytes_for (pixel_bytes);
      if (width == 0)
        return;
      for (std::size_t x = 0; x + 1 < width; x++, out += pixel_bytes)
        std::memcpy (out, m_table + std::size_t (in[x]) * entry_bytes,
                     entry_bytes);
      std::memcpy (out, m_table + std::size_t (in[width - 1]) * entry_bytes,
                   pixel_bytes);
    }

    const pixel_header* m_pixels;
    const unsigned char* m_table;
    std::size_t m_pixel_bytes;
  };
}

#endif
