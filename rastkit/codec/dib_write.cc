// Writing OS/2 and Windows bitmaps.
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Every offset and size is computed before the first byte is written, and
// each is checked against the width of the header field that holds it.

#include <algorithm>
#include <limits>
#include <vector>

#include "bit_packing.h"
#include "dib.h"
#include "levels.h"
#include "stream_io.h"

namespace rastkit
{
  namespace
  {
    // Lays out and writes an uncompressed bitmap with an OS/2 1.x core header or a Windows info
    // header. plan_layout fills a dib_layout with depth, palette size, stride, pixel offset and
    // file size, and rejects numbers that do not fit their header fields. write_headers builds the
    // file header, info header and palette in one zeroed buffer. write_dib then packs rows with
    // pack_row, bottom row first, in blocks of about a megabyte, and a null stream stops it right
    // after planning.
    constexpr std::uint32_t file_header_bytes = 14;
    constexpr std::uint32_t core_header_bytes = 12;
    constexpr std::uint32_t info_header_bytes = 40;
    constexpr std::uint32_t pixels_per_meter_72dpi = 2835;

    // Two bits per pixel is never chosen: 3 colours give 4 bits, 17 give 8, and 257 or more give
    // 24-bit BGR with no palette.
    int
    depth_for (std::int32_t colors)
    {
      return colors <= 2 ? 1 : colors <= 16 ? 4 : colors <= 256 ? 8 : 24;
    }

    struct dib_layout
    {
      int bpp;
      std::uint32_t palette_entries;
      std::uint32_t entry_bytes;
      std::uint32_t header_bytes;
      // Bytes per row, padded to a multiple of four: 10 pixels at 4 bits are 40 bits, rounded up
      // to 64, so 8 bytes.
      std::uint64_t stride;
      // File header, info header and palette: 14 + 40 + 5 × 4 = 74 for five Windows colours.
      std::uint64_t pixel_offset;
      std::uint64_t file_size;
    };

    raster_error
    plan_layout (dib_variant variant, std::int32_t colors,
                 const pixel_header* pixels, dib_layout& layout)
    {
      if (! is_writable (pixels, colors))
        return raster_error::bad_value;
      const std::uint64_t width = pixels->columns;
      const std::uint64_t height = pixels->rows;

      const bool os2 = variant == dib_variant::os2;
      if (os2 && (width > 0xFFFF || height > 0xFFFF))
        return raster_error::too_large; // 16-bit fields

      layout.bpp = depth_for (colors);
      layout.entry_bytes = os2 ? 3 : 4;
      layout.header_bytes = os2 ? core_header_bytes : info_header_bytes;
      // An OS/2 palette always has 2^depth entries, so three colours at 4 bits take 16; a Windows
      // palette has exactly COLORS.
      if (layout.bpp > 8)
        layout.palette_entries = 0;
      else
        layout.palette_entries = os2 ? 1u << layout.bpp : colors;
      layout.stride = ((width * layout.bpp + 31) / 32) * 4;
      layout.pixel_offset = file_header_bytes + layout.header_bytes
                            + layout.palette_entries * layout.entry_bytes;
      // The 32-bit image size written later is smaller than file_size, so this check covers it
      // too.
      if (! checked_mad (layout.stride, height, layout.pixel_offset,
                         layout.file_size)
          || layout.file_size > std::numeric_limits<std::uint32_t>::max ())
        return raster_error::too_large; // 32-bit size fields
      return raster_error::none;
    }

    raster_error
    write_headers (std::FILE* fp, dib_variant variant, const dib_layout& layout,
                   const pixel_header* pixels, std::int32_t colors,
                   const double* colormap)
    {
      // Zero-filled, so the reserved bytes, each Windows entry's fourth byte and unused entries
      // stay zero.
      std::vector<unsigned char> head (layout.pixel_offset, 0);
      unsigned char* p = head.data ();
      p[0] = 'B';
      p[1] = 'M';
      put_u32 (p + 2, std::uint32_t (layout.file_size));
      put_u32 (p + 10, std::uint32_t (layout.pixel_offset));

      unsigned char* info = p + file_header_bytes;
      put_u32 (info, layout.header_bytes);
      if (variant == dib_variant::os2)
        {
          put_u16 (info + 4, pixels->columns);
          put_u16 (info + 6, pixels->rows);
          put_u16 (info + 8, 1);
          put_u16 (info + 10, layout.bpp);
        }
      else
        {
          put_u32 (info + 4, pixels->columns);
          put_u32 (info + 8, pixels->rows); // bottom-up
          put_u16 (info + 12, 1);
          put_u16 (info + 14, layout.bpp);
          put_u32 (info + 16, 0); // BI_RGB
          put_u32 (info + 20, std::uint32_t (layout.stride * pixels->rows));
          put_u32 (info + 24, pixels_per_meter_72dpi);
          put_u32 (info + 28, pixels_per_meter_72dpi);
          put_u32 (info + 32, layout.palette_entries);
          put_u32 (info + 36, 0);
        }

      // Entries beyond COLORS (an OS/2 palette is always full) stay black.
      unsigned char* entry = info + layout.header_bytes;
      // Entries are stored blue, green, red; at 24 bits palette_entries is 0 and nothing is
      // written.
      for (std::uint32_t i = 0;
           i < std::min<std::uint32_t> (layout.palette_entries, colors); i++)
        {
          const double* rgb = colormap + 3 * i;
          entry[i * layout.entry_bytes] = level_8 (rgb[2]);
          entry[i * layout.entry_bytes + 1] = level_8 (rgb[1]);
          entry[i * layout.entry_bytes + 2] = level_8 (rgb[0]);
        }
      return write_all (fp, head.data (), head.size ());
    }

    // One image row in the file's layout: indices packed MSB first, or BGR
    // triples for true colour; the padding stays zero.
    void
    pack_row (const pixel_header* pixels, std::size_t row, int bpp,
              const double* colormap, unsigned char* out)
    {
      const std::size_t width = pixels->columns;
      const std::size_t first = row * width;
      // out must hold zeros, since pack_indices ORs bits into it.
      if (bpp == 24)
        {
          for (std::size_t x = 0; x < width; x++)
            {
              const double* rgb = colormap + 3 * index_at (pixels, first + x);
              out[3 * x] = level_8 (rgb[2]);
              out[3 * x + 1] = level_8 (rgb[1]);
              out[3 * x + 2] = level_8 (rgb[0]);
            }
          return;
        }
      pack_indices (pixels, first, width, bpp, out);
    }
  }

  raster_error
  write_dib (std::FILE* fp, dib_variant variant, const double* colormap,
             std::int32_t colors, const pixel_header* pixels,
             cancel_check cancel)
  {
    dib_layout layout;
    // With a successful plan and a null stream this returns none, so the call only checks.
    if (raster_error e = plan_layout (variant, colors, pixels, layout);
        e != raster_error::none || ! fp)
      return e;
    if (raster_error e
        = write_headers (fp, variant, layout, pixels, colors, colormap);
        e != raster_error::none)
      return e;

    // Rows go bottom-up, a block at a time.
    const std::size_t height = pixels->rows;
    // At least one row, about 1 MiB: a stride of 8 gives 131072 rows.
    const std::size_t rows_per_block
        = std::max<std::size_t> (1, (std::size_t (1) << 20) / layout.stride);
    std::vector<unsigned char> block (std::min (rows_per_block, height)
                                      * layout.stride);
    for (std::size_t done = 0; done < height; done += rows_per_block)
      {
        std::size_t n = std::min (rows_per_block, height - done);
        if (cancel_requested (cancel))
          return raster_error::cancelled;
        // Cleared for every block because pack_indices ORs into it and row padding must stay zero.
        std::fill (block.begin (), block.end (), 0);
        // With height 5 and one block, block rows hold image rows 4, 3, 2, 1, 0 in that order.
        for (std::size_t i = 0; i < n; i++)
          pack_row (pixels, height - 1 - (done + i), layout.bpp, colormap,
                    block.data () + i * layout.stride);
        if (raster_error e = write_all (fp, block.data (), n * layout.stride);
            e != raster_error::none)
          return e;
      }
    return std::fflush (fp) == 0 ? raster_error::none
                                 : raster_error::write_failed;
  }
}
