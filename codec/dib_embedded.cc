// Decoding the JPEG or PNG stream of a bitmap.
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Both libraries report a fatal error by calling back, and the callback
// must not return: it jumps back (longjmp) to the function that started
// the work.  A jump skips the destructors of whatever lies between, so the
// functions that set the jump point hold nothing but plain data and the
// library's own state; every buffer is allocated by their caller before
// and freed by it after.

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "base/checked_size.h"
#include "base/stream_io.h"
#include "codec/dib_embedded.h"

namespace rastkit
{
  namespace
  {
    // Rows between looks at the caller's cancel check.
    constexpr std::uint64_t rows_per_check = 256;

    // What a stream's header says, beyond the layout it decodes to.
    struct stream_header
    {
      sample_layout layout;
      bool interlaced = false; // a PNG whose rows come in several passes
    };

    // Nothing is allocated for more samples than SIZE bytes of stream can
    // make: deflate makes at most 1032 bytes of a byte; a JPEG's Huffman
    // codes take at least two bits for each block of 64 pixels, and its
    // arithmetic codes less, so it is allowed 4096 pixels a byte.
    raster_error
    check_dimensions (embedded_format format, const sample_layout& layout,
                      std::size_t size)
    {
      if (layout.rows == 0 || layout.columns == 0)
        return raster_error::bad_data;
      if (! dimensions_allowed (layout.rows, layout.columns))
        return raster_error::too_large;
      const std::uint64_t slack = std::uint64_t (1) << 20;
      const std::uint64_t most = format == embedded_format::png
                                     ? slack + 1032 * std::uint64_t (size)
                                     : slack + 4096 * std::uint64_t (size);
      const std::uint64_t wanted = format == embedded_format::png
                                       ? layout.rows * layout.row_bytes ()
                                       : layout.rows * layout.columns;
      return wanted > most ? raster_error::truncated : raster_error::none;
    }

    // --- JPEG ---

    struct jpeg_reader
    {
      jpeg_decompress_struct cinfo;
      jpeg_error_mgr errors;
      std::jmp_buf jump;
      volatile bool truncated = false;
    };

    [[noreturn]] void
    jpeg_failed (j_common_ptr cinfo)
    {
      auto* reader = static_cast<jpeg_reader*> (cinfo->client_data);
      std::longjmp (reader->jump, 1);
    }

    // libjpeg fills the rest of a stream that ends early with grey and
    // only warns; here that is the error it is.  Other warnings (stray
    // bytes between markers) leave the image whole, and pass.
    void
    jpeg_message (j_common_ptr cinfo, int level)
    {
      if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        {
          auto* reader = static_cast<jpeg_reader*> (cinfo->client_data);
          reader->truncated = true;
          std::longjmp (reader->jump, 1);
        }
    }

    void
    start_jpeg (jpeg_reader& r, const unsigned char* data, std::size_t size)
    {
      r.cinfo.err = jpeg_std_error (&r.errors);
      r.errors.error_exit = jpeg_failed;
      r.errors.emit_message = jpeg_message;
      r.cinfo.client_data = &r;
      jpeg_create_decompress (&r.cinfo);
      jpeg_mem_src (&r.cinfo, data, static_cast<unsigned long> (size));
    }

    // Sets R's output colour space: grey stays grey, the colour spaces of
    // three components become RGB.
    bool
    choose_jpeg_output (jpeg_reader& r)
    {
      switch (r.cinfo.jpeg_color_space)
        {
        case JCS_GRAYSCALE:
          r.cinfo.out_color_space = JCS_GRAYSCALE;
          return true;
        case JCS_YCbCr:
        case JCS_RGB:
          r.cinfo.out_color_space = JCS_RGB;
          return true;
        default:
          return false;
        }
    }

    raster_error
    jpeg_header (const unsigned char* data, std::size_t size,
                 stream_header& header)
    {
      jpeg_reader r;
      if (setjmp (r.jump))
        {
          jpeg_destroy_decompress (&r.cinfo);
          return r.truncated ? raster_error::truncated : raster_error::bad_data;
        }
      start_jpeg (r, data, size);
      if (jpeg_read_header (&r.cinfo, TRUE) != JPEG_HEADER_OK)
        {
          jpeg_destroy_decompress (&r.cinfo);
          return raster_error::bad_data;
        }
      const bool known = choose_jpeg_output (r);
      header.layout.rows = r.cinfo.image_height;
      header.layout.columns = r.cinfo.image_width;
      header.layout.kind = r.cinfo.out_color_space == JCS_GRAYSCALE
                               ? color_kind::grey
                               : color_kind::truecolor;
      jpeg_destroy_decompress (&r.cinfo);
      return known ? raster_error::none : raster_error::unsupported;
    }

    raster_error
    jpeg_rows (const unsigned char* data, std::size_t size,
               const sample_layout& layout, unsigned char* row, row_sink& sink,
               cancel_check cancel)
    {
      jpeg_reader r;
      if (setjmp (r.jump))
        {
          jpeg_destroy_decompress (&r.cinfo);
          return r.truncated ? raster_error::truncated : raster_error::bad_data;
        }
      start_jpeg (r, data, size);
      jpeg_read_header (&r.cinfo, TRUE);
      choose_jpeg_output (r);
      jpeg_start_decompress (&r.cinfo);
      if (r.cinfo.output_width != layout.columns
          || r.cinfo.output_height != layout.rows
          || r.cinfo.output_components != layout.channels ())
        {
          jpeg_destroy_decompress (&r.cinfo);
          return raster_error::bad_data;
        }
      while (r.cinfo.output_scanline < r.cinfo.output_height)
        {
          const std::uint64_t y = r.cinfo.output_scanline;
          if (y % rows_per_check == 0 && cancel_requested (cancel))
            {
              jpeg_destroy_decompress (&r.cinfo);
              return raster_error::cancelled;
            }
          JSAMPROW rows[1] = { row };
          jpeg_read_scanlines (&r.cinfo, rows, 1);
          sink.take_row (y, row);
        }
      jpeg_finish_decompress (&r.cinfo);
      jpeg_destroy_decompress (&r.cinfo);
      return raster_error::none;
    }

    // --- PNG ---

    struct png_reader
    {
      png_structp png = nullptr;
      png_infop info = nullptr;
      const unsigned char* data;
      std::size_t size;
      std::size_t at = 0;
      volatile bool truncated = false;
    };

    void
    png_take (png_structp png, png_bytep out, png_size_t n)
    {
      auto* r = static_cast<png_reader*> (png_get_io_ptr (png));
      if (n > r->size - r->at)
        {
          r->truncated = true;
          png_error (png, "stream ends early");
        }
      std::memcpy (out, r->data + r->at, n);
      r->at += n;
    }

    [[noreturn]] void
    png_failed (png_structp png, png_const_charp)
    {
      png_longjmp (png, 1);
    }

    void
    png_warned (png_structp, png_const_charp)
    {
    }

    // Asks R's library for the samples of the layout below: palettes and
    // grey of fewer bits expanded, a transparent colour as alpha, 16-bit
    // samples in the machine's order.
    void
    choose_png_output (png_reader& r)
    {
      png_set_expand (r.png);
      if (png_get_bit_depth (r.png, r.info) == 16 && machine_is_little_endian)
        png_set_swap (r.png);
      if (png_get_interlace_type (r.png, r.info) != PNG_INTERLACE_NONE)
        png_set_interlace_handling (r.png);
      png_read_update_info (r.png, r.info);
    }

    bool
    start_png (png_reader& r)
    {
      r.png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr,
                                      png_failed, png_warned);
      if (! r.png)
        return false;
      r.info = png_create_info_struct (r.png);
      if (! r.info)
        return false;
      png_set_read_fn (r.png, &r, png_take);
      // Images as large as the bitmap allows; the caller has checked the
      // size against the cap before it allocates.
      png_set_user_limits (r.png, 0x7fffffff, 0x7fffffff);
      return true;
    }

    void
    end_png (png_reader& r)
    {
      png_destroy_read_struct (&r.png, &r.info, nullptr);
    }

    raster_error
    png_header (const unsigned char* data, std::size_t size,
                stream_header& header)
    {
      png_reader r;
      r.data = data;
      r.size = size;
      if (! start_png (r))
        {
          end_png (r);
          return raster_error::out_of_memory;
        }
      if (setjmp (png_jmpbuf (r.png)))
        {
          end_png (r);
          return r.truncated ? raster_error::truncated : raster_error::bad_data;
        }
      png_read_info (r.png, r.info);
      choose_png_output (r);
      const int type = png_get_color_type (r.png, r.info);
      header.layout.rows = png_get_image_height (r.png, r.info);
      header.layout.columns = png_get_image_width (r.png, r.info);
      header.layout.kind = (type & PNG_COLOR_MASK_COLOR) ? color_kind::truecolor
                                                         : color_kind::grey;
      header.layout.alpha = (type & PNG_COLOR_MASK_ALPHA) != 0;
      header.layout.sample_bytes
          = png_get_bit_depth (r.png, r.info) == 16 ? 2 : 1;
      header.layout.maxval = header.layout.sample_bytes == 2 ? 65535 : 255;
      header.interlaced
          = png_get_interlace_type (r.png, r.info) != PNG_INTERLACE_NONE;
      const bool fits
          = png_get_rowbytes (r.png, r.info) == header.layout.row_bytes ();
      end_png (r);
      return fits ? raster_error::none : raster_error::unsupported;
    }

    // The rows into SINK: one at a time through ROW, or, for an
    // interlaced image, all of them into WHOLE first (a row is made whole
    // only by the last pass).
    raster_error
    png_rows (const unsigned char* data, std::size_t size,
              const stream_header& header, unsigned char* row,
              unsigned char* whole, row_sink& sink, cancel_check cancel)
    {
      png_reader r;
      r.data = data;
      r.size = size;
      if (! start_png (r))
        {
          end_png (r);
          return raster_error::out_of_memory;
        }
      if (setjmp (png_jmpbuf (r.png)))
        {
          end_png (r);
          return r.truncated ? raster_error::truncated : raster_error::bad_data;
        }
      png_read_info (r.png, r.info);
      choose_png_output (r);
      const sample_layout& layout = header.layout;
      if (png_get_image_height (r.png, r.info) != layout.rows
          || png_get_image_width (r.png, r.info) != layout.columns
          || png_get_rowbytes (r.png, r.info) != layout.row_bytes ())
        {
          end_png (r);
          return raster_error::bad_data;
        }
      const std::size_t row_bytes = layout.row_bytes ();
      const int passes
          = header.interlaced ? png_set_interlace_handling (r.png) : 1;
      for (int pass = 0; pass < passes; pass++)
        for (std::uint64_t y = 0; y < layout.rows; y++)
          {
            if (y % rows_per_check == 0 && cancel_requested (cancel))
              {
                end_png (r);
                return raster_error::cancelled;
              }
            unsigned char* target
                = header.interlaced ? whole + y * row_bytes : row;
            png_read_row (r.png, target, nullptr);
            if (! header.interlaced)
              sink.take_row (y, target);
          }
      png_read_end (r.png, nullptr);
      end_png (r);
      if (header.interlaced)
        for (std::uint64_t y = 0; y < layout.rows; y++)
          sink.take_row (y, whole + y * row_bytes);
      return raster_error::none;
    }

    raster_error
    read_header (embedded_format format, const unsigned char* data,
                 std::size_t size, stream_header& header)
    {
      header = stream_header ();
      const raster_error e = format == embedded_format::jpeg
                                 ? jpeg_header (data, size, header)
                                 : png_header (data, size, header);
      return e == raster_error::none
                 ? check_dimensions (format, header.layout, size)
                 : e;
    }
  }

  raster_error
  embedded_layout (embedded_format format, const unsigned char* data,
                   std::size_t size, sample_layout& layout)
  {
    stream_header header;
    const raster_error e = read_header (format, data, size, header);
    layout = header.layout;
    return e;
  }

  raster_error
  read_embedded_rows (embedded_format format, const unsigned char* data,
                      std::size_t size, const sample_layout& layout,
                      row_sink& sink, cancel_check cancel)
  {
    stream_header header;
    if (raster_error e = read_header (format, data, size, header);
        e != raster_error::none)
      return e;
    if (header.layout.rows != layout.rows
        || header.layout.columns != layout.columns
        || header.layout.row_bytes () != layout.row_bytes ())
      return raster_error::bad_value;
    std::vector<unsigned char> row (layout.row_bytes ());
    if (format == embedded_format::jpeg)
      return jpeg_rows (data, size, layout, row.data (), sink, cancel);
    std::vector<unsigned char> whole (
        header.interlaced ? layout.rows * layout.row_bytes () : 0);
    return png_rows (data, size, header, row.data (), whole.data (), sink,
                     cancel);
  }
}
