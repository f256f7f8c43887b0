// Writing OS/2 and Windows bitmaps.
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Every offset and size is computed before the first byte is written, and
// each is checked against the width of the header field that holds it.

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "base/stream_io.h"
#include "codec/bit_packing.h"
#include "codec/dib.h"
#include "codec/indexed_rows.h"
#include "codec/levels.h"

namespace rastkit
{
  namespace
  {
    constexpr std::uint32_t file_header_bytes = 14;
    constexpr std::uint32_t core_header_bytes = 12;
    constexpr std::uint32_t info_header_bytes = 40;
    constexpr std::uint32_t pixels_per_meter_72dpi = 2835;

    // Each colour's blue, green and red bytes, and a zero byte, so that a
    // pixel is one copy of four bytes.
    std::vector<unsigned char>
    bgr_table (const double* colormap, std::int32_t colors)
    {
      std::vector<unsigned char> table (4 * std::size_t (colors), 0);
      for (std::size_t i = 0; i < std::size_t (colors); i++)
        {
          const double* rgb = colormap + 3 * i;
          table[4 * i] = level_8 (rgb[2]);
          table[4 * i + 1] = level_8 (rgb[1]);
          table[4 * i + 2] = level_8 (rgb[0]);
        }
      return table;
    }

    constexpr std::uint32_t v5_header_bytes = 124;

    // How write_dib_samples stores an image.
    struct sample_plan
    {
      dib_variant variant = dib_variant::windows;
      std::vector<std::uint8_t> palette; // red, green, blue per entry
      std::uint32_t palette_entries = 0; // those written, black after these
      std::uint32_t entry_bytes = 4;
      int bpp = 8;
      std::uint32_t compression = bi_rgb;
      std::uint32_t header_bytes = info_header_bytes;
      std::uint64_t stride = 0; // bytes of an uncompressed row
    };

    raster_error
    plan_samples (dib_variant variant, const sample_layout& layout,
                  const std::vector<std::uint8_t>& palette, bool rle,
                  sample_plan& plan)
    {
      if (! dimensions_allowed (layout.rows, layout.columns))
        return raster_error::too_large;
      const bool os2 = variant == dib_variant::os2;
      if (os2 && (layout.columns > 0xFFFF || layout.rows > 0xFFFF))
        return raster_error::too_large; // 16-bit fields
      if (os2 && (rle || layout.alpha))
        return raster_error::unsupported;
      plan.variant = variant;
      if (layout.sample_bytes != 1)
        return raster_error::bad_value;
      switch (layout.kind)
        {
        case color_kind::indexed:
          if (palette.empty () || palette.size () % 3 != 0
              || palette.size () > 3 * 256)
            return raster_error::bad_value;
          plan.palette = palette;
          break;
        case color_kind::grey:
          for (int level = 0; level < 256; level++)
            plan.palette.insert (plan.palette.end (), 3, std::uint8_t (level));
          break;
        case color_kind::bilevel:
          plan.palette = { 0, 0, 0, 255, 255, 255 };
          break;
        case color_kind::truecolor:
          if (rle)
            return raster_error::unsupported;
          plan.bpp = layout.alpha ? 32 : 24;
          plan.compression = layout.alpha ? bi_bitfields : bi_rgb;
          plan.header_bytes
              = layout.alpha ? v5_header_bytes : info_header_bytes;
          break;
        }
      if (layout.alpha && layout.kind != color_kind::truecolor)
        return raster_error::bad_value;
      if (! plan.palette.empty ())
        {
          const std::size_t entries = plan.palette.size () / 3;
          if (rle)
            {
              plan.bpp = entries <= 16 ? 4 : 8;
              plan.compression = plan.bpp == 4 ? bi_rle4 : bi_rle8;
            }
          else
            plan.bpp = entries <= 2 ? 1 : entries <= 16 ? 4 : 8;
          // An OS/2 palette has an entry for every value of a pixel.
          plan.palette_entries = os2 ? 1u << plan.bpp : std::uint32_t (entries);
        }
      if (os2)
        {
          plan.header_bytes = core_header_bytes;
          plan.entry_bytes = 3;
        }
      plan.stride = ((layout.columns * plan.bpp + 31) / 32) * 4;
      return raster_error::none;
    }

    std::uint64_t
    pixel_offset_of (const sample_plan& plan)
    {
      return file_header_bytes + plan.header_bytes
             + plan.palette_entries * plan.entry_bytes;
    }

    // The fields of a Windows info header after its size.
    void
    sample_info_header (const sample_layout& layout, const sample_plan& plan,
                        std::uint64_t image_bytes, unsigned char* info)
    {
      put_u32 (info + 4, std::uint32_t (layout.columns));
      put_u32 (info + 8, std::uint32_t (layout.rows)); // bottom-up
      put_u16 (info + 12, 1);
      put_u16 (info + 14, plan.bpp);
      put_u32 (info + 16, plan.compression);
      put_u32 (info + 20, std::uint32_t (image_bytes));
      put_u32 (info + 24, pixels_per_meter_72dpi);
      put_u32 (info + 28, pixels_per_meter_72dpi);
      put_u32 (info + 32, plan.palette_entries);
      if (plan.header_bytes == v5_header_bytes)
        {
          put_u32 (info + 40, 0x00FF0000); // red
          put_u32 (info + 44, 0x0000FF00); // green
          put_u32 (info + 48, 0x000000FF); // blue
          put_u32 (info + 52, 0xFF000000); // alpha
          put_u32 (info + 56, 0x73524742); // LCS_sRGB
          put_u32 (info + 108, 4);         // LCS_GM_IMAGES
        }
    }

    std::vector<unsigned char>
    sample_headers (const sample_layout& layout, const sample_plan& plan,
                    std::uint64_t image_bytes)
    {
      const std::uint64_t offset = pixel_offset_of (plan);
      std::vector<unsigned char> head (offset, 0);
      unsigned char* p = head.data ();
      p[0] = 'B';
      p[1] = 'M';
      put_u32 (p + 2, std::uint32_t (offset + image_bytes));
      put_u32 (p + 10, std::uint32_t (offset));

      unsigned char* info = p + file_header_bytes;
      put_u32 (info, plan.header_bytes);
      if (plan.variant == dib_variant::os2)
        {
          put_u16 (info + 4, std::uint32_t (layout.columns));
          put_u16 (info + 6, std::uint32_t (layout.rows));
          put_u16 (info + 8, 1);
          put_u16 (info + 10, plan.bpp);
        }
      else
        sample_info_header (layout, plan, image_bytes, info);
      unsigned char* entry = info + plan.header_bytes;
      for (std::size_t i = 0; i < plan.palette.size () / 3; i++)
        {
          entry[plan.entry_bytes * i] = plan.palette[3 * i + 2];
          entry[plan.entry_bytes * i + 1] = plan.palette[3 * i + 1];
          entry[plan.entry_bytes * i + 2] = plan.palette[3 * i];
        }
      return head;
    }

    // Row Y (counted from the top) of ROWS into OUT in the file's
    // uncompressed layout, through SAMPLES (a row's worth) when the layout
    // packs indices; false when an index is not below ENTRIES (0: true
    // colour).  Samples of a byte each are the file's bytes, but for the
    // order of red and blue, which is swapped where they are.
    bool
    file_row (row_source& rows, std::uint64_t y, const sample_layout& layout,
              const sample_plan& plan, std::size_t entries,
              unsigned char* samples, unsigned char* out)
    {
      const std::size_t width = layout.columns;
      const bool check = ! rows.gives_file_order ();
      if (plan.bpp < 8)
        {
          rows.fill_row (y, samples);
          if (check && ! indices_fit (samples, width, entries))
            return false;
          if (plan.bpp == 1)
            pack_indices<1> (samples, width, out);
          else
            pack_indices<4> (samples, width, out);
          return true;
        }
      rows.fill_row (y, out);
      if (plan.bpp == 8)
        return ! check || indices_fit (out, width, entries);
      if (rows.gives_file_order ())
        return true;
      const std::size_t step = plan.bpp / 8;
      for (std::size_t x = 0; x < width; x++, out += step)
        std::swap (out[0], out[2]);
      return true;
    }

    // Pixels from X on that repeat the pixel at X, at most LONGEST.
    std::size_t
    run_at (const unsigned char* px, std::size_t x, std::size_t width,
            std::size_t longest)
    {
      std::size_t n = 1;
      while (x + n < width && n < longest && px[x + n] == px[x])
        n++;
      return n;
    }

    // One row of indices as RLE8 or RLE4 codes (BITS 8 or 4): runs of two
    // pixels and more as repeat codes, the pixels between them as literal
    // runs where there are three or more, else as repeats of one.
    void
    rle_row (const unsigned char* px, std::size_t width, int bits,
             std::vector<unsigned char>& out)
    {
      auto repeat = [&] (std::size_t count, unsigned char index) {
        out.push_back (std::uint8_t (count));
        out.push_back (bits == 8 ? index : std::uint8_t ((index << 4) | index));
      };
      std::size_t x = 0;
      while (x < width)
        {
          const std::size_t run = run_at (px, x, width, 255);
          if (run >= 2)
            {
              repeat (run, px[x]);
              x += run;
              continue;
            }
          std::size_t end = x + 1;
          while (end < width && end - x < 255 && run_at (px, end, width, 3) < 3)
            end++;
          // An RLE4 literal of odd length leaves half a byte that some
          // decoders (Pillow 9) drop: its last pixel goes as a repeat.
          if (bits == 4 && (end - x) % 2 != 0 && end - x > 3)
            end--;
          const std::size_t n = end - x;
          if (n < 3 || (bits == 4 && n % 2 != 0))
            {
              for (; x < end; x++)
                repeat (1, px[x]);
              continue;
            }
          out.push_back (0);
          out.push_back (std::uint8_t (n));
          const std::size_t first = out.size ();
          if (bits == 8)
            out.insert (out.end (), px + x, px + end);
          else
            for (std::size_t k = 0; k < n; k += 2)
              out.push_back (std::uint8_t ((px[x + k] << 4)
                                           | (k + 1 < n ? px[x + k + 1] : 0)));
          if ((out.size () - first) % 2 != 0)
            out.push_back (0); // literal runs end on a 16-bit boundary
          x = end;
        }
    }
  }

  raster_error
  write_dib_samples (std::FILE* fp, dib_variant variant,
                     const sample_layout& layout,
                     const std::vector<std::uint8_t>& palette, bool rle,
                     row_source& rows, cancel_check cancel)
  {
    sample_plan plan;
    if (raster_error e = plan_samples (variant, layout, palette, rle, plan);
        e != raster_error::none)
      return e;
    const std::uint64_t offset = pixel_offset_of (plan);
    std::uint64_t size;
    if (! rle
        && (! checked_mad (plan.stride, layout.rows, offset, size)
            || size > std::numeric_limits<std::uint32_t>::max ()))
      return raster_error::too_large; // 32-bit size fields
    if (! fp)
      return raster_error::none;

    const std::size_t entries = plan.palette.size () / 3;
    const std::size_t row_samples = layout.columns * layout.channels ();
    std::vector<unsigned char> samples (row_samples);
    auto next_row = [&] (std::uint64_t y) {
      rows.fill_row (layout.rows - 1 - y, samples.data ());
      return entries == 0 || rows.gives_file_order ()
             || indices_fit (samples.data (), row_samples, entries);
    };

    if (rle)
      {
        // The codes are gathered first: the header holds their length.
        std::vector<unsigned char> codes;
        for (std::uint64_t y = 0; y < layout.rows; y++)
          {
            if (y % 256 == 0 && cancel_requested (cancel))
              return raster_error::cancelled;
            if (! next_row (y))
              return raster_error::bad_value;
            rle_row (samples.data (), layout.columns, plan.bpp, codes);
            codes.push_back (0);
            codes.push_back (y + 1 < layout.rows ? 0 : 1); // line, bitmap end
          }
        if (offset + codes.size () > std::numeric_limits<std::uint32_t>::max ())
          return raster_error::too_large;
        const std::vector<unsigned char> head
            = sample_headers (layout, plan, codes.size ());
        if (raster_error e = write_all (fp, head.data (), head.size ());
            e != raster_error::none)
          return e;
        if (raster_error e = write_all (fp, codes.data (), codes.size ());
            e != raster_error::none)
          return e;
      }
    else
      {
        const std::vector<unsigned char> head
            = sample_headers (layout, plan, plan.stride * layout.rows);
        if (raster_error e = write_all (fp, head.data (), head.size ());
            e != raster_error::none)
          return e;
        const std::uint64_t rows_per_block = std::max<std::uint64_t> (
            1, (std::uint64_t (1) << 20) / plan.stride);
        std::vector<unsigned char> block (std::min (rows_per_block, layout.rows)
                                          * plan.stride);
        for (std::uint64_t done = 0; done < layout.rows; done += rows_per_block)
          {
            const std::uint64_t n
                = std::min (rows_per_block, layout.rows - done);
            if (cancel_requested (cancel))
              return raster_error::cancelled;
            for (std::uint64_t i = 0; i < n; i++)
              if (! file_row (rows, layout.rows - 1 - (done + i), layout, plan,
                              entries, samples.data (),
                              block.data () + i * plan.stride))
                return raster_error::bad_value;
            if (raster_error e = write_all (fp, block.data (), n * plan.stride);
                e != raster_error::none)
              return e;
          }
      }
    return std::fflush (fp) == 0 ? raster_error::none
                                 : raster_error::write_failed;
  }

  raster_error
  write_dib (std::FILE* fp, dib_variant variant, const double* colormap,
             std::int32_t colors, const pixel_header* pixels,
             cancel_check cancel)
  {
    if (! is_writable (pixels, colors))
      return raster_error::bad_value;
    sample_layout layout;
    layout.rows = std::uint64_t (pixels->rows);
    layout.columns = std::uint64_t (pixels->columns);
    // Up to 256 colours, a palette of exactly those; beyond, true colour.
    std::vector<std::uint8_t> palette;
    std::vector<unsigned char> bgr;
    if (colors <= 256)
      {
        layout.kind = color_kind::indexed;
        for (std::int32_t i = 0; i < 3 * colors; i++)
          palette.push_back (level_8 (colormap[i]));
      }
    else
      {
        layout.kind = color_kind::truecolor;
        bgr = bgr_table (colormap, colors);
      }
    indexed_rows rows
        = bgr.empty () ? indexed_rows (pixels) : indexed_rows (pixels, bgr, 3);
    // The sizes first, then the indices, all before the first byte.
    if (raster_error e = write_dib_samples (nullptr, variant, layout, palette,
                                            false, rows, cancel);
        e != raster_error::none || ! fp)
      return e;
    if (! indices_below (pixels, colors))
      return raster_error::bad_value;
    return write_dib_samples (fp, variant, layout, palette, false, rows,
                              cancel);
  }
}
