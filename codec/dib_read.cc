// Reading OS/2 and Windows bitmaps.
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The header is parsed into a struct, checked in one function, and only
// then is anything allocated; the allocation never exceeds what the file
// can hold (uncompressed rows are counted against the file's size, and a
// compressed image may not claim more pixels per byte of data than its
// code can set).

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include <sys/stat.h>

#include "base/stream_io.h"
#include "codec/bit_packing.h"
#include "codec/dib.h"
#include "codec/dib_huffman.h"
#include "codec/indexed_sink.h"
#include "codec/true_color.h"

namespace rastkit
{
  namespace
  {
    constexpr std::size_t file_header_bytes = 14;

    bool
    is_rle (const dib_info& h)
    {
      return h.compression == bi_rle8 || h.compression == bi_rle4
             || (h.compression == bi_rle24_or_jpeg && h.bpp == 24);
    }

    // Compression 3 means bit fields, but at 1 bit in an OS/2 2.x header
    // (of up to 64 bytes, 40 among them) the modified Huffman code.
    bool
    is_huffman_1d (const dib_info& h)
    {
      return h.compression == bi_bitfields && h.bpp == 1 && h.header_size >= 16
             && h.header_size <= 64;
    }

    bool
    is_compressed (const dib_info& h)
    {
      return is_rle (h) || is_huffman_1d (h);
    }

    // The header does not say which bit of a byte comes first; the BMP
    // Suite's Huffman bitmap (pal1huffmsb.bmp, named for it) and its
    // reference picture agree on the most significant.
    constexpr huffman_bit_order dib_huffman_bit_order
        = huffman_bit_order::most_significant_first;

    bool
    has_bitfields (const dib_info& h)
    {
      return (h.compression == bi_bitfields
              || h.compression == bi_alphabitfields)
             && (h.bpp == 16 || h.bpp == 32);
    }

    // The bits of a pixel that hold its alpha: the alpha mask of bit
    // fields, or the fourth byte of an uncompressed 32-bit pixel, which
    // the format makes padding but which writers such as Pillow fill with
    // alpha (dib_sample_layout says which).
    std::uint32_t
    alpha_mask (const dib_info& h)
    {
      if (has_bitfields (h))
        return h.masks[3];
      return h.compression == bi_rgb && h.bpp == 32 ? 0xFF000000u : 0;
    }

    // A bitmap of 0 bits a pixel holds a JPEG or PNG stream instead.
    bool
    has_palette (const dib_info& h)
    {
      return h.bpp >= 1 && h.bpp <= 8;
    }

    bool
    is_embedded (const dib_info& h)
    {
      return h.bpp == 0;
    }

    embedded_format
    embedded_format_of (const dib_info& h)
    {
      return h.compression == bi_png ? embedded_format::png
                                     : embedded_format::jpeg;
    }

    std::uint64_t
    row_count (const dib_info& h)
    {
      return std::uint64_t (h.height < 0 ? -h.height : h.height);
    }

    bool
    mask_is_contiguous (std::uint32_t mask)
    {
      if (mask == 0)
        return true;
      std::uint32_t shifted = mask >> __builtin_ctz (mask);
      return (shifted & (shifted + 1)) == 0;
    }

    // Reads the file header, the info header and any masks that follow it,
    // leaving FP at the start of the palette.
    raster_error
    parse_dib_header (std::FILE* fp, dib_info& h)
    {
      unsigned char fixed[file_header_bytes + 4];
      if (raster_error e = read_exact (fp, fixed, sizeof fixed);
          e != raster_error::none)
        return e == raster_error::truncated ? raster_error::not_this_format : e;
      if (! is_dib_magic (fixed[0], fixed[1]))
        return raster_error::not_this_format;
      h.pixel_offset = get_u32 (fixed + 10);
      h.header_size = get_u32 (fixed + 14);

      // OS/2 2.x headers may end after any field from 16 bytes on.
      const std::uint32_t size = h.header_size;
      if (size != 12 && (size < 16 || size > 64) && size != 108 && size != 124)
        return raster_error::bad_header;

      unsigned char info[124] = { 0 };
      if (raster_error e = read_exact (fp, info + 4, size - 4);
          e != raster_error::none)
        return e;

      if (size == 12)
        {
          h.width = get_u16 (info + 4);
          h.height = get_u16 (info + 6);
          h.planes = get_u16 (info + 8);
          h.bpp = get_u16 (info + 10);
          h.palette_entry_bytes = 3;
        }
      else
        {
          h.width = std::int32_t (get_u32 (info + 4));
          h.height = std::int32_t (get_u32 (info + 8));
          h.planes = get_u16 (info + 12);
          h.bpp = get_u16 (info + 14);
          h.compression = get_u32 (info + 16);
          h.image_size = get_u32 (info + 20);
          h.x_pixels_per_meter = std::int32_t (get_u32 (info + 24));
          h.y_pixels_per_meter = std::int32_t (get_u32 (info + 28));
          h.colors_used = get_u32 (info + 32);
          h.colors_important = get_u32 (info + 36);
        }
      if (size == 108 || size == 124)
        {
          h.has_color_space = true;
          h.color_space = get_u32 (info + 56);
        }
      if (size == 124)
        {
          h.profile_offset = get_u32 (info + 112);
          h.profile_size = get_u32 (info + 116);
        }

      std::uint32_t after_header = file_header_bytes + size;
      if (has_bitfields (h))
        {
          // Windows headers of 52 bytes and more hold the masks, those of
          // 56 and more the alpha mask too; after a 40-byte header (or an
          // OS/2 one) they follow it.
          bool masks_inside
              = size == 52 || size == 56 || size == 108 || size == 124;
          unsigned char outside[12];
          const unsigned char* masks = info + 40;
          if (! masks_inside)
            {
              if (raster_error e = read_exact (fp, outside, sizeof outside);
                  e != raster_error::none)
                return e;
              masks = outside;
              after_header += 12;
            }
          for (int i = 0; i < 3; i++)
            h.masks[i] = get_u32 (masks + 4 * i);
          if (masks_inside && size >= 56)
            h.masks[3] = get_u32 (info + 52);
          else if (! masks_inside && h.compression == bi_alphabitfields)
            {
              if (raster_error e = read_exact (fp, outside, 4);
                  e != raster_error::none)
                return e;
              h.masks[3] = get_u32 (outside);
              after_header += 4;
            }
        }
      else if (h.bpp == 16 || h.bpp == 32)
        {
          h.masks[0] = h.bpp == 16 ? 0x7C00 : 0xFF0000;
          h.masks[1] = h.bpp == 16 ? 0x03E0 : 0x00FF00;
          h.masks[2] = h.bpp == 16 ? 0x001F : 0x0000FF;
        }
      // An alpha mask that cannot be one is taken as no alpha: the image
      // is still readable without it.
      if (! mask_is_contiguous (h.masks[3])
          || (h.bpp == 16 && h.masks[3] > 0xFFFF))
        h.masks[3] = 0;
      h.bytes_read = after_header;
      return raster_error::none;
    }

    // Everything a header must satisfy before anything is allocated.
    raster_error
    validate_dib_header (const dib_info& h)
    {
      if (h.planes != 1 || h.width <= 0 || h.height == 0)
        return raster_error::bad_header;
      if (! dimensions_allowed (row_count (h), h.width))
        return raster_error::too_large;

      switch (h.bpp)
        {
        case 1:
        case 2:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
        case 64:
          break;
        case 0: // a JPEG or PNG stream
          if (h.compression != bi_png && h.compression != bi_rle24_or_jpeg)
            return raster_error::bad_header;
          break;
        default:
          return raster_error::bad_header;
        }

      switch (h.compression)
        {
        case bi_rgb:
          break;
        case bi_rle8:
        case bi_rle4:
          if (h.bpp != (h.compression == bi_rle8 ? 8u : 4u))
            return raster_error::bad_header;
          break;
        case bi_bitfields:
        case bi_alphabitfields:
          if (is_huffman_1d (h))
            break;
          if (! has_bitfields (h))
            return raster_error::bad_header;
          break;
        case bi_rle24_or_jpeg:
        case bi_png:
          if (h.bpp != 0 && ! (h.bpp == 24 && h.compression != bi_png))
            return raster_error::bad_header;
          break;
        default:
          return raster_error::bad_header;
        }

      // Compressed rows run from the bottom up by definition; a JPEG or
      // PNG stream runs as it does, under a height that is positive.
      if ((is_compressed (h) || is_embedded (h)) && h.height < 0)
        return raster_error::bad_header;

      for (int c = 0; c < 3; c++)
        if (! mask_is_contiguous (h.masks[c])
            || (h.bpp == 16 && h.masks[c] > 0xFFFF))
          return raster_error::bad_header;

      const std::uint64_t palette_offset = h.bytes_read;
      if (h.pixel_offset != 0 && h.pixel_offset < palette_offset)
        return raster_error::bad_header;
      if (has_palette (h) && h.pixel_offset != 0
          && h.pixel_offset - palette_offset < h.palette_entry_bytes)
        return raster_error::bad_header; // no room for a palette

      return raster_error::none;
    }

    // Entries of the palette: as many as the header says (or 2^bpp), no
    // more than there is room for before the pixels.
    std::uint32_t
    palette_size (const dib_info& h)
    {
      std::uint32_t full = std::uint32_t (1) << h.bpp;
      std::uint32_t count = full;
      if (h.colors_used != 0 && h.colors_used < full)
        count = h.colors_used;
      if (h.pixel_offset != 0)
        count = std::min (count, std::uint32_t (h.pixel_offset - h.bytes_read)
                                     / h.palette_entry_bytes);
      return count;
    }

    raster_error
    read_palette (std::FILE* fp, dib_info& h)
    {
      const std::uint32_t entries = palette_size (h);
      std::vector<unsigned char> raw (std::size_t (entries)
                                      * h.palette_entry_bytes);
      if (raster_error e = read_exact (fp, raw.data (), raw.size ());
          e != raster_error::none)
        return e;
      h.palette.resize (3 * std::size_t (entries));
      for (std::uint32_t i = 0; i < entries; i++)
        {
          const unsigned char* bgr = raw.data () + i * h.palette_entry_bytes;
          h.palette[3 * i] = bgr[2];
          h.palette[3 * i + 1] = bgr[1];
          h.palette[3 * i + 2] = bgr[0];
        }
      h.bytes_read += raw.size ();
      return raster_error::none;
    }

    // round (v x 255 / max) for a channel of max = 2^n - 1: never a tie,
    // since max is odd.
    struct channel
    {
      std::uint32_t mask;
      int shift;
      std::uint64_t max;

      explicit channel (std::uint32_t m)
          : mask (m), shift (m ? __builtin_ctz (m) : 0), max (m >> shift)
      {
      }

      std::uint8_t
      to_8_bits (std::uint32_t v) const
      {
        if (max == 0)
          return 0;
        std::uint64_t c = (v & mask) >> shift;
        return std::uint8_t ((c * 510 + max) / (2 * max));
      }
    };

    // A colour channel of a 64-bit pixel is a signed fixed-point number
    // with 13 fraction bits (8192 is full intensity) in linear light.
    constexpr int fixed_point_one = 8192;

    // The 16-bit sRGB level of every value a 64-bit pixel's colour
    // channel may store, looked up rather than computed for each pixel.
    // Values below 0 and above full intensity are clamped: neither 16-bit
    // samples nor a colormap in 0..1 can hold them.
    std::vector<std::uint16_t>
    srgb_levels_of_fixed_point ()
    {
      std::vector<std::uint16_t> levels (65536);
      for (std::uint32_t stored = 0; stored < levels.size (); stored++)
        {
          const int value = std::int16_t (stored);
          if (value <= 0 || value >= fixed_point_one)
            {
              levels[stored] = value <= 0 ? 0 : 65535;
              continue;
            }
          const double linear = double (value) / fixed_point_one;
          const double encoded
              = linear <= 0.0031308
                    ? 12.92 * linear
                    : 1.055 * std::pow (linear, 1 / 2.4) - 0.055;
          levels[stored] = std::uint16_t (std::lround (encoded * 65535));
        }
      return levels;
    }

    // The alpha of a 64-bit pixel, which is linear already: scaled to 16
    // bits and clamped as the colour is.
    std::uint16_t
    alpha_of_fixed_point (std::uint16_t stored)
    {
      const int value = std::int16_t (stored);
      if (value <= 0 || value >= fixed_point_one)
        return value <= 0 ? 0 : 65535;
      return std::uint16_t (
          (std::uint32_t (value) * 65535 + fixed_point_one / 2)
          / fixed_point_one);
    }

    // One row of an uncompressed bitmap as samples of its layout; SRGB
    // holds srgb_levels_of_fixed_point () for 64-bit pixels.
    void
    unpack_row (const dib_info& h, bool alpha, const unsigned char* src,
                unsigned char* dst, const channel* rgba,
                const std::uint16_t* srgb)
    {
      const std::size_t width = h.width;
      switch (h.bpp)
        {
        case 1:
        case 2:
        case 4:
        case 8:
          unpack_indices (src, width, int (h.bpp), dst);
          break;
        case 24:
          for (std::size_t x = 0; x < width; x++, src += 3, dst += 3)
            {
              dst[0] = src[2];
              dst[1] = src[1];
              dst[2] = src[0];
            }
          break;
        case 16:
        case 32:
          for (std::size_t x = 0; x < width; x++)
            {
              std::uint32_t v
                  = h.bpp == 16 ? get_u16 (src + 2 * x) : get_u32 (src + 4 * x);
              for (int c = 0; c < 3; c++)
                *dst++ = rgba[c].to_8_bits (v);
              if (alpha)
                *dst++ = rgba[3].to_8_bits (v);
            }
          break;
        case 64: // blue, green, red, alpha
          for (std::size_t x = 0; x < width; x++, src += 8, dst += 8)
            {
              const std::uint16_t samples[4]
                  = { srgb[get_u16 (src + 4)], srgb[get_u16 (src + 2)],
                      srgb[get_u16 (src)],
                      alpha_of_fixed_point (get_u16 (src + 6)) };
              std::memcpy (dst, samples, sizeof samples);
            }
          break;
        }
    }

    // Calls TAKE (row, stored) for each row of an uncompressed bitmap as
    // the file stores it (ROW counted from the top), in the file's order.
    template <typename Take>
    raster_error
    for_each_stored_row (std::FILE* fp, const dib_info& h, cancel_check cancel,
                         Take take)
    {
      const std::uint64_t height = row_count (h);
      const std::uint64_t stride
          = ((std::uint64_t (h.width) * h.bpp + 31) / 32) * 4;

      // Rows are read a block at a time.
      const std::uint64_t rows_per_block
          = std::max<std::uint64_t> (1, (std::uint64_t (1) << 20) / stride);
      std::vector<unsigned char> block (std::min (rows_per_block, height)
                                        * stride);
      for (std::uint64_t y0 = 0; y0 < height; y0 += rows_per_block)
        {
          std::uint64_t n = std::min (rows_per_block, height - y0);
          if (cancel_requested (cancel))
            return raster_error::cancelled;
          if (raster_error e = read_exact (fp, block.data (), n * stride);
              e != raster_error::none)
            return e;
          for (std::uint64_t i = 0; i < n; i++)
            {
              std::uint64_t y = y0 + i;
              take (h.height < 0 ? y : height - 1 - y,
                    block.data () + i * stride);
            }
        }
      return raster_error::none;
    }

    raster_error
    read_uncompressed (std::FILE* fp, const dib_info& h, row_sink& sink,
                       cancel_check cancel)
    {
      const sample_layout layout = dib_sample_layout (h);
      const channel rgba[4]
          = { channel (h.masks[0]), channel (h.masks[1]), channel (h.masks[2]),
              channel (alpha_mask (h)) };
      std::vector<unsigned char> samples (layout.row_bytes ());
      const std::vector<std::uint16_t> srgb
          = h.bpp == 64 ? srgb_levels_of_fixed_point ()
                        : std::vector<std::uint16_t> ();
      const bool as_stored
          = h.bpp == 8 || (h.bpp == 24 && sink.accept_blue_first ());
      return for_each_stored_row (
          fp, h, cancel, [&] (std::uint64_t row, const unsigned char* src) {
            if (as_stored)
              sink.take_row (row, src);
            else
              {
                unpack_row (h, layout.alpha, src, samples.data (), rgba,
                            srgb.data ());
                sink.take_row (row, samples.data ());
              }
          });
    }

    // OS/2 Huffman 1D, whose rows run from the bottom up.
    raster_error
    decode_huffman_1d (std::FILE* fp, const dib_info& h, row_sink& sink,
                       cancel_check cancel)
    {
      const std::uint64_t height = row_count (h);
      std::uint64_t rows_given = 0;
      return decode_modified_huffman (
          fp, dib_huffman_bit_order, std::uint64_t (h.width), height,
          [&] (const unsigned char* indices) {
            sink.take_row (height - 1 - rows_given++, indices);
          },
          cancel);
    }

    // RLE4, RLE8 and OS/2 RLE24, whose rows run from the bottom up.  Pixels
    // that no code sets keep index 0 (black for RLE24); runs and literals
    // that pass the end of a row are cut there, and codes for rows past
    // the top are ignored.
    raster_error
    decode_rle (std::FILE* fp, const dib_info& h, row_sink& sink,
                cancel_check cancel)
    {
      const std::uint64_t width = h.width;
      const std::uint64_t height = row_count (h);
      const int kind = h.compression == bi_rle4   ? 4
                       : h.compression == bi_rle8 ? 8
                                                  : 24;
      const std::size_t pixel_bytes = kind == 24 ? 3 : 1;
      std::vector<unsigned char> row (width * pixel_bytes, 0);
      std::uint64_t x = 0, y = 0; // y counts rows from the bottom

      // Row Y is complete: it goes to the sink, and so do the rows up to
      // NEW_Y, which no code set.
      auto move_to_row = [&] (std::uint64_t new_y) {
        for (; y < new_y && y < height; y++)
          {
            sink.take_row (height - 1 - y, row.data ());
            std::fill (row.begin (), row.end (), 0);
          }
        y = new_y;
      };
      auto put = [&] (const unsigned char* value) {
        if (x < width)
          std::memcpy (row.data () + x * pixel_bytes, value, pixel_bytes);
        x++;
      };
      auto put_index = [&] (unsigned char index) { put (&index); };
      auto put_bgr = [&] (const unsigned char* bgr) {
        const unsigned char rgb[3] = { bgr[2], bgr[1], bgr[0] };
        put (rgb);
      };

      block_reader data (fp);
      for (std::size_t codes = 0; y < height; codes++)
        {
          if (codes % (std::size_t (1) << 16) == 0 && cancel_requested (cancel))
            return raster_error::cancelled;
          const unsigned char* code = data.take (2);
          if (! code)
            return data.end_reason ();
          unsigned count = code[0];
          if (count > 0)
            {
              if (kind == 24)
                {
                  // The colour's other two bytes; taking them may move
                  // the block under CODE.
                  const unsigned char blue = code[1];
                  const unsigned char* rest = data.take (2);
                  if (! rest)
                    return data.end_reason ();
                  const unsigned char bgr[3] = { blue, rest[0], rest[1] };
                  for (unsigned i = 0; i < count; i++)
                    put_bgr (bgr);
                }
              else
                {
                  unsigned v = code[1];
                  for (unsigned i = 0; i < count; i++)
                    put_index (kind == 8 ? v : (i % 2 ? v & 0x0F : v >> 4));
                }
              continue;
            }

          unsigned escape = code[1];
          if (escape == 0) // end of line
            {
              move_to_row (y + 1);
              x = 0;
            }
          else if (escape == 1) // end of bitmap
            break;
          else if (escape == 2) // delta
            {
              const unsigned char* delta = data.take (2);
              if (! delta)
                return data.end_reason ();
              x += delta[0];
              move_to_row (y + delta[1]);
            }
          else // literal run of ESCAPE pixels
            {
              std::size_t bytes = kind == 4   ? (escape + 1) / 2
                                  : kind == 8 ? escape
                                              : 3 * escape;
              const unsigned char* literal = data.take (bytes + (bytes & 1));
              if (! literal)
                return data.end_reason ();
              for (unsigned i = 0; i < escape; i++)
                {
                  if (kind == 24)
                    put_bgr (literal + 3 * i);
                  else if (kind == 8)
                    put_index (literal[i]);
                  else
                    put_index (i % 2 ? literal[i / 2] & 0x0F
                                     : literal[i / 2] >> 4);
                }
            }
        }
      move_to_row (height);
      return raster_error::none;
    }

    // The JPEG or PNG stream of a bitmap, from the current position of FP:
    // the header's image size of bytes (the rest of the file when that is
    // 0), read whole, and the layout it decodes to, which must be the
    // bitmap's size.  A pipe's stream grows as its bytes come, so that a
    // header cannot make it allocate what the pipe does not bring.
    raster_error
    read_embedded_stream (std::FILE* fp, dib_info& h)
    {
      const long long available = bytes_remaining (fp);
      std::vector<unsigned char>& bytes = h.embedded;
      if (available >= 0)
        {
          const std::uint64_t size
              = h.image_size != 0 ? h.image_size : std::uint64_t (available);
          if (size > std::uint64_t (available))
            return raster_error::truncated;
          bytes.resize (size);
          if (raster_error e = read_exact (fp, bytes.data (), size);
              e != raster_error::none)
            return e;
        }
      else
        {
          const std::uint64_t wanted
              = h.image_size != 0 ? h.image_size : std::uint64_t (1) << 31;
          unsigned char block[1 << 16];
          while (bytes.size () < wanted)
            {
              const std::size_t got
                  = std::fread (block, 1,
                                std::min<std::uint64_t> (
                                    sizeof block, wanted - bytes.size ()),
                                fp);
              if (got == 0)
                break;
              bytes.insert (bytes.end (), block, block + got);
            }
          if (std::ferror (fp))
            return raster_error::read_failed;
          if (h.image_size != 0 && bytes.size () < wanted)
            return raster_error::truncated;
        }
      if (bytes.empty ())
        return raster_error::truncated;

      sample_layout& layout = h.embedded_layout;
      if (raster_error e = embedded_layout (
              embedded_format_of (h), bytes.data (), bytes.size (), layout);
          e != raster_error::none)
        return e;
      if (layout.columns != std::uint64_t (h.width)
          || layout.rows != row_count (h))
        return raster_error::bad_header;
      return raster_error::none;
    }

    // The palette as a colormap, extended with black to cover every index
    // up to HIGHEST, the highest that the pixels use.
    raster_error
    palette_to_colormap (const dib_info& h, unsigned highest,
                         indexed_image& image)
    {
      const std::size_t entries = h.palette.size () / 3;
      image.colors
          = std::int32_t (std::max<std::size_t> (entries, highest + 1));
      image.colormap = allocate_colormap (image.colors);
      if (! image.colormap)
        return raster_error::out_of_memory;
      double* out = image.colormap.get ();
      std::fill (out, out + 3 * std::size_t (image.colors), 0.0);
      for (std::size_t k = 0; k < h.palette.size (); k++)
        out[k] = h.palette[k] / 255.0;
      return raster_error::none;
    }
  }

  raster_error
  read_dib_header (std::FILE* fp, dib_info& info)
  {
    if (raster_error e = parse_dib_header (fp, info); e != raster_error::none)
      return e;
    if (raster_error e = validate_dib_header (info); e != raster_error::none)
      return e;
    return has_palette (info) ? read_palette (fp, info) : raster_error::none;
  }

  sample_layout
  dib_sample_layout (const dib_info& info)
  {
    if (is_embedded (info) && ! info.embedded.empty ())
      return info.embedded_layout;
    sample_layout layout;
    layout.rows = row_count (info);
    layout.columns = std::uint64_t (info.width);
    layout.kind
        = has_palette (info) ? color_kind::indexed : color_kind::truecolor;
    if (info.bpp == 64)
      {
        layout.alpha = true;
        layout.sample_bytes = 2;
        layout.maxval = 65535;
        return layout;
      }
    layout.alpha = alpha_mask (info) != 0;
    // As web browsers read it: alpha when some pixel's fourth byte is not
    // 0, else padding.
    layout.alpha_unless_all_zero = layout.alpha && ! has_bitfields (info);
    return layout;
  }

  raster_error
  find_dib_pixels (std::FILE* fp, dib_info& h)
  {
    if (h.pixel_offset > h.bytes_read)
      if (raster_error e = skip_by_reading (fp, h.pixel_offset - h.bytes_read);
          e != raster_error::none)
        return e;
    if (is_embedded (h))
      return read_embedded_stream (fp, h);

    // Nothing is allocated for more pixels than a file can hold.  The
    // size of a pipe is not known: it is read only as far as the image
    // goes.
    const std::uint64_t width = h.width;
    const std::uint64_t height = row_count (h);
    if (long long available = bytes_remaining (fp); available >= 0)
      {
        const std::uint64_t rest = std::uint64_t (available);
        if (is_compressed (h))
          {
            // An RLE code of 2 bytes sets at most 255 pixels; a Huffman
            // code of 12 bits at most 2560.
            const std::uint64_t pixels_per_byte
                = is_huffman_1d (h) ? 2048 : 256;
            if (width * height
                > (std::uint64_t (1) << 20) + pixels_per_byte * rest)
              return raster_error::truncated;
          }
        else if (((width * h.bpp + 31) / 32) * 4 * height > rest)
          return raster_error::truncated;
      }
    return raster_error::none;
  }

  raster_error
  read_dib_profile (std::FILE* fp, const dib_info& info,
                    std::vector<unsigned char>& bytes)
  {
    bytes.clear ();
    if (info.header_size != 124
        || (info.color_space != profile_embedded
            && info.color_space != profile_linked)
        || info.profile_size == 0)
      return raster_error::none;
    // The profile must lie within the file; its offset counts from the
    // info header, after the file header.
    const std::uint64_t start
        = file_header_bytes + std::uint64_t (info.profile_offset);
    struct stat st;
    if (fstat (fileno (fp), &st) != 0 || ! S_ISREG (st.st_mode))
      return raster_error::read_failed;
    if (start + info.profile_size > std::uint64_t (st.st_size))
      return raster_error::truncated;
    if (fseeko (fp, off_t (start), SEEK_SET) != 0)
      return raster_error::read_failed;
    bytes.resize (info.profile_size);
    return read_exact (fp, bytes.data (), bytes.size ());
  }

  raster_error
  read_dib_rows (std::FILE* fp, const dib_info& info, row_sink& sink,
                 cancel_check cancel)
  {
    if (is_embedded (info))
      return read_embedded_rows (embedded_format_of (info),
                                 info.embedded.data (), info.embedded.size (),
                                 info.embedded_layout, sink, cancel);
    if (is_huffman_1d (info))
      return decode_huffman_1d (fp, info, sink, cancel);
    return is_rle (info) ? decode_rle (fp, info, sink, cancel)
                         : read_uncompressed (fp, info, sink, cancel);
  }

  raster_error
  read_dib (std::FILE* fp, indexed_image& image, cancel_check cancel)
  {
    dib_info h;
    if (raster_error e = read_dib_header (fp, h); e != raster_error::none)
      return e;
    if (raster_error e = find_dib_pixels (fp, h); e != raster_error::none)
      return e;

    const sample_layout layout = dib_sample_layout (h);
    // A grey level (of a JPEG or PNG stream) is its own index; a colour
    // becomes a key or a number of 4 bytes until the colormap is made.
    const bool grey = layout.kind == color_kind::grey;
    image.pixels = allocate_pixels (layout.rows, layout.columns,
                                    has_palette (h) ? 1
                                    : grey          ? layout.sample_bytes
                                                    : 4);
    if (! image.pixels)
      return raster_error::out_of_memory;

    if (layout.alpha)
      {
        image.alpha.resize (layout.rows * layout.columns * layout.sample_bytes);
        image.alpha_bytes = layout.sample_bytes;
      }
    // Colours of 8-bit samples go into a table as they come, those of
    // 16-bit ones are numbered.
    const bool colour = layout.kind == color_kind::truecolor;
    const bool wide = layout.sample_bytes == 2;
    std::unique_ptr<distinct_colors> colors
        = colour && ! wide ? color_table_for (layout.rows * layout.columns)
                           : nullptr;
    std::optional<color_numbering> numbering;
    if (colour && wide)
      numbering.emplace (layout.rows * layout.columns);
    indexed_sink_options options;
    options.colors = colors.get ();
    options.numbering = numbering ? &*numbering : nullptr;
    options.track_highest = has_palette (h);
    indexed_sink sink (layout, image, options);
    raster_error e;
    if (h.bpp == 24 && ! is_rle (h) && ! is_embedded (h))
      {
        // The keys come straight from each pixel's blue, green and red.
        auto* keys = reinterpret_cast<std::uint32_t*> (
            pixel_data (image.pixels.get ()));
        e = for_each_stored_row (
            fp, h, cancel, [&] (std::uint64_t row, const unsigned char* bgr) {
              store_rgb24_keys (bgr, layout.columns, 3, 2,
                                keys + row * layout.columns, colors.get ());
            });
      }
    else
      e = read_dib_rows (fp, h, sink, cancel);
    if (e != raster_error::none)
      return e;
    if (layout.alpha_unless_all_zero
        && std::all_of (image.alpha.begin (), image.alpha.end (),
                        [] (unsigned char a) { return a == 0; }))
      {
        image.alpha = std::vector<unsigned char> ();
        image.alpha_bytes = 0;
      }

    if (has_palette (h))
      return palette_to_colormap (h, sink.highest_index (), image);
    if (grey)
      return grey_levels_colormap (layout.maxval, false, image.colormap,
                                   image.colors)
                 ? raster_error::none
                 : raster_error::out_of_memory;
    return wide ? index_rgb48 (*numbering, image, 65535, cancel)
                : index_rgb24 (image, colors.get (), 255, cancel);
  }
}
