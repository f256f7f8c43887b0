// The two buffers that carry an image between the codec and its callers.
//
// Both come from malloc, so that a caller outside C++ can release them with
// free.
//
// Colormap buffer: COUNT colours, each three doubles, red, green, blue, in
// 0..1, one colour after the other (COUNT x 3 values, row by row).
//
// Pixel buffer: a pixel_header followed directly by ROWS x COLUMNS colour
// indices, counted from 0, row by row from the top row, each row left to
// right.  Each index takes INDEX_BYTES bytes (1, 2 or 4) in the machine's
// byte order.

#if ! defined(rastkit_buffers_h)
#define rastkit_buffers_h 1

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/checked_size.h"
#include "base/page_memory.h"

namespace rastkit
{
  struct pixel_header
  {
    std::int32_t rows;
    std::int32_t columns;
    std::int32_t index_bytes;
    std::int32_t reserved; // keeps the indices 16-byte aligned
  };

  struct free_deleter
  {
    void
    operator() (void* p) const
    {
      std::free (p);
    }
  };

  using colormap_ptr = std::unique_ptr<double[], free_deleter>;
  using pixels_ptr = std::unique_ptr<pixel_header, free_deleter>;

  // The width of an index into COLORS colours, as every pixel buffer
  // takes it: 1, 2 or 4 bytes.
  inline int
  index_bytes_for (std::uint64_t colors)
  {
    return colors <= 256 ? 1 : colors <= 65536 ? 2 : 4;
  }

  // Null when COUNT colours cannot be allocated.
  inline colormap_ptr
  allocate_colormap (std::uint64_t count)
  {
    std::uint64_t bytes;
    if (count == 0 || ! checked_mul (count, 3 * sizeof (double), bytes)
        || bytes > SIZE_MAX)
      return nullptr;
    void* block = std::malloc (bytes);
    page_memory::advise_huge_pages (block, bytes);
    return colormap_ptr (static_cast<double*> (block));
  }

  // The MAXVAL + 1 grey levels k / MAXVAL (1 - k / MAXVAL when INVERTED,
  // as a PBM's 1 is black) as the colormap MAP of COLORS colours; false
  // when there is no memory for it.
  inline bool
  grey_levels_colormap (std::uint32_t maxval, bool inverted, colormap_ptr& map,
                        std::int32_t& colors)
  {
    colors = std::int32_t (maxval + 1);
    map = allocate_colormap (std::uint64_t (maxval) + 1);
    if (! map)
      return false;
    double* out = map.get ();
    for (std::uint64_t k = 0; k <= maxval; k++)
      {
        double level = double (k) / double (maxval);
        if (inverted)
          level = 1 - level;
        out[3 * k] = out[3 * k + 1] = out[3 * k + 2] = level;
      }
    return true;
  }

  // Null when the buffer cannot be allocated; the indices are all 0.
  inline pixels_ptr
  allocate_pixels (std::uint64_t rows, std::uint64_t columns, int index_bytes)
  {
    std::uint64_t bytes;
    if (! dimensions_allowed (rows, columns)
        || ! checked_mad (rows * columns, index_bytes, sizeof (pixel_header),
                          bytes)
        || bytes > SIZE_MAX)
      return nullptr;
    auto* header = static_cast<pixel_header*> (std::calloc (1, bytes));
    page_memory::advise_huge_pages (header, bytes);
    if (header)
      {
        header->rows = std::int32_t (rows);
        header->columns = std::int32_t (columns);
        header->index_bytes = index_bytes;
      }
    return pixels_ptr (header);
  }

  inline unsigned char*
  pixel_data (pixel_header* header)
  {
    return reinterpret_cast<unsigned char*> (header + 1);
  }

  inline const unsigned char*
  pixel_data (const pixel_header* header)
  {
    return reinterpret_cast<const unsigned char*> (header + 1);
  }

  inline std::size_t
  pixel_count (const pixel_header* header)
  {
    return std::size_t (header->rows) * std::size_t (header->columns);
  }

  // What every writer takes: dimensions within the caps and at least one
  // colour.  (The indices the writers check themselves, once, before
  // they write.)
  inline bool
  is_writable (const pixel_header* pixels, std::int32_t colors)
  {
    return colors >= 1 && pixels->rows >= 0 && pixels->columns >= 0
           && dimensions_allowed (std::uint64_t (pixels->rows),
                                  std::uint64_t (pixels->columns));
  }

  // An image as the codec reads it: COLORS colours and the indices into
  // them, and the alpha of each pixel when the file has it.
  struct indexed_image
  {
    colormap_ptr colormap;
    std::int32_t colors = 0;
    pixels_ptr pixels;
    // One sample per pixel, row by row, of ALPHA_BYTES bytes each (1, or 2
    // in the machine's byte order), as the file stores it; empty when the
    // file has no alpha.  ALPHA_BILEVEL when the samples are 0 or 1.
    std::vector<unsigned char> alpha;
    int alpha_bytes = 0;
    bool alpha_bilevel = false;
  };
}

#endif
