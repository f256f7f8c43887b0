// Writing portable anymaps: raw PBM, PGM and PPM.
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/stream_io.h"
#include "codec/anymap.h"
#include "codec/bit_packing.h"
#include "codec/indexed_rows.h"
#include "codec/levels.h"

namespace rastkit
{
  namespace
  {
    // Exact equality of the three channels, so a colour 0.5, 0.5, 0.5000001 counts as a colour and
    // forces PPM.
    bool
    is_grey (const double* rgb)
    {
      return rgb[0] == rgb[1] && rgb[1] == rgb[2];
    }

    // Only the exact values 0 and 1 qualify; a grey of 0.999 is grey but not bilevel.
    bool
    is_black_or_white (const double* rgb)
    {
      return is_grey (rgb) && (rgb[0] == 0 || rgb[0] == 1);
    }
  }

  anymap_variant
  anymap_variant_for (const double* colormap, std::int32_t colors)
  {
    // All four flags start true, so an empty colormap (COLORS 0) comes out as PBM.
    bool bilevel = true, grey = true, exact8 = true, exact16 = true;
    for (std::int32_t i = 0; i < colors; i++)
      {
        const double* rgb = colormap + 3 * i;
        bilevel = bilevel && is_black_or_white (rgb);
        grey = grey && is_grey (rgb);
        for (int j = 0; j < 3; j++)
          {
            exact8 = exact8 && is_level (rgb[j], 255);
            exact16 = exact16 && is_level (rgb[j], 65535);
          }
      }
    // Bilevel is tested first, because black and white are also grey and exact at both depths.
    if (bilevel)
      return anymap_variant::pbm;
    // A level exact at 65535 but not at 255 selects the 16-bit code; a level exact at neither
    // leaves the 8-bit code, and anymap_maxval_for then picks the maxval.
    const bool wide = exact16 && ! exact8;
    if (grey)
      return wide ? anymap_variant::pgm16 : anymap_variant::pgm;
    return wide ? anymap_variant::ppm16 : anymap_variant::ppm;
  }

  std::uint32_t
  anymap_maxval_for (const double* colormap, std::int32_t colors)
  {
    // The colormap is read as 3 * COLORS doubles, one per channel.
    const std::uint32_t common
        = common_level_denominator (colormap, 3 * std::size_t (colors));
    // The levels of a divisor of 255 are 8-bit levels as well.
    return common == 0 || 255 % common == 0 ? 255 : common;
  }

  namespace
  {
    // Every kind other than bilevel and truecolor, indexed included, is named as grey.
    const char*
    tuple_type_of (const sample_layout& layout)
    {
      switch (layout.kind)
        {
        case color_kind::bilevel:
          return layout.alpha ? "BLACKANDWHITE_ALPHA" : "BLACKANDWHITE";
        case color_kind::truecolor:
          return layout.alpha ? "RGB_ALPHA" : "RGB";
        default:
          return layout.alpha ? "GRAYSCALE_ALPHA" : "GRAYSCALE";
        }
    }

    // A fixed 256-byte buffer is enough: the longest PAM header, with two 20-digit dimensions,
    // stays well under it.
    std::string
    sample_header (const sample_layout& layout, bool plain, bool pam)
    {
      char header[256];
      if (pam)
        std::snprintf (header, sizeof header,
                       "P7\nWIDTH %llu\nHEIGHT %llu\nDEPTH %d\nMAXVAL %u\n"
                       "TUPLTYPE %s\nENDHDR\n",
                       (unsigned long long)layout.columns,
                       (unsigned long long)layout.rows, layout.channels (),
                       unsigned (layout.maxval), tuple_type_of (layout));
      else
        {
          // PBM, PGM and PPM are magic digits 1 to 3 in text; adding 3 gives the raw digits 4 to
          // 6.
          const int kind = layout.kind == color_kind::bilevel ? 1
                           : layout.kind == color_kind::grey  ? 2
                                                              : 3;
          const int n = std::snprintf (
              header, sizeof header, "P%d\n%llu %llu\n", kind + (plain ? 0 : 3),
              (unsigned long long)layout.columns,
              (unsigned long long)layout.rows);
          // N is the length of the first part, so the maxval line is appended after it; PBM has no
          // maxval line, its maxval being 1.
          if (kind != 1)
            std::snprintf (header + n, sizeof header - n, "%u\n",
                           unsigned (layout.maxval));
        }
      // The buffer is returned as a std::string.
      return header;
    }

    // Sample K of a row, one byte or two in the machine's order.
    std::uint32_t
    sample_at (const unsigned char* samples, std::size_t k, bool wide)
    {
      if (! wide)
        return samples[k];
      std::uint16_t v;
      std::memcpy (&v, samples + 2 * k, 2);
      return v;
    }

    // One row as plain text: lines of at most 70 characters, as netpbm
    // writes them (a PBM's 1 is black).
    void
    encode_plain_row (const sample_layout& layout, bool pam,
                      const unsigned char* samples, std::string& out)
    {
      const std::size_t n = layout.columns * layout.channels ();
      const bool wide = layout.sample_bytes == 2;
      // Only a true PBM inverts its samples; PAM's BLACKANDWHITE keeps 1 as white, as the samples
      // give it.
      const bool pbm = layout.kind == color_kind::bilevel && ! pam;
      std::size_t line = 0;
      for (std::size_t k = 0; k < n; k++)
        {
          char number[8];
          std::uint32_t v = sample_at (samples, k, wide);
          // Bilevel samples are 0 or 1, so 1 - v turns a white 1 into the text 0 and a black 0
          // into 1; NUMBER has room for 65535 and its terminator.
          const int len
              = std::snprintf (number, sizeof number, "%u", pbm ? 1 - v : v);
          // A number that would carry the line past 70 starts a new line instead of taking a
          // space; with three-digit numbers, a line at 68 characters plus a space and 3 digits
          // would be 72, so it breaks.
          if (line > 0 && line + 1 + len > 70)
            {
              out.push_back ('\n');
              line = 0;
            }
          else if (line > 0)
            {
              out.push_back (' ');
              line++;
            }
          out.append (number, len);
          line += len;
        }
      out.push_back ('\n');
    }

    // A raw PBM row: a 1 bit for each sample 0 (black), eight to a byte,
    // the first the most significant, the last byte padded with 0.
    void
    pack_black_bits (const unsigned char* samples, std::size_t width,
                     unsigned char* out)
    {
      // Whole bytes first: a width of 10 packs samples 0 to 7 here and leaves two for the tail.
      std::size_t x0 = 0;
      for (; x0 + 8 <= width; x0 += 8)
        {
          unsigned byte = 0;
          for (std::size_t k = 0; k < 8; k++)
            byte = (byte << 1) | unsigned (samples[x0 + k] == 0);
          out[x0 / 8] = static_cast<unsigned char> (byte);
        }
      // For the tail, only the first width - x0 bits come from samples; the rest are 0, so width
      // 10 gives a byte with two data bits at the top and six zero bits.
      if (x0 < width)
        {
          unsigned byte = 0;
          for (std::size_t k = 0; k < 8; k++)
            byte = (byte << 1)
                   | unsigned (x0 + k < width && samples[x0 + k] == 0);
          out[x0 / 8] = static_cast<unsigned char> (byte);
        }
    }

    // Whether every sample of the N from SAMPLES on is within MAXVAL.
    template <typename Sample>
    bool
    samples_fit (const unsigned char* samples, std::size_t n,
                 std::uint32_t maxval)
    {
      Sample highest = 0;
      for (std::size_t k = 0; k < n; k++)
        {
          Sample v;
          // Samples are copied out with memcpy, so a two-byte row need not be aligned.
          std::memcpy (&v, samples + sizeof (Sample) * k, sizeof (Sample));
          highest = std::max (highest, v);
        }
      return highest <= maxval;
    }

    bool
    samples_fit (const unsigned char* samples, std::size_t n, bool wide,
                 std::uint32_t maxval)
    {
      return wide ? samples_fit<std::uint16_t> (samples, n, maxval)
                  : samples_fit<std::uint8_t> (samples, n, maxval);
    }

    // The N two-byte samples from SAMPLES on, in the machine's order, most
    // significant byte first instead, where they are, or the other way: the
    // swap is its own inverse.
    void
    swap_big_endian (unsigned char* samples, std::size_t n)
    {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      // On a big-endian machine the bytes are already in file order, so the loop is compiled only
      // for little-endian.
      for (std::size_t k = 0; k < n; k++, samples += 2)
        {
          std::uint16_t v;
          std::memcpy (&v, samples, 2);
          v = static_cast<std::uint16_t> ((v >> 8) | (v << 8));
          std::memcpy (samples, &v, 2);
        }
#else
      (void)samples;
      (void)n;
#endif
    }
  }

  raster_error
  write_anymap_samples (std::FILE* fp, const sample_layout& layout, bool plain,
                        bool pam, row_source& rows, cancel_check cancel)
  {
    // Alpha forces PAM, so plain output with alpha fails the check below.
    pam = pam || layout.alpha;
    if (! dimensions_allowed (layout.rows, layout.columns))
      return raster_error::too_large;
    // Everything is checked before anything is written, so a null FP gives the same verdict a real
    // write would, apart from sample values, which are checked row by row.
    if (layout.kind == color_kind::indexed || layout.maxval < 1
        || layout.maxval > max_maxval
        || layout.sample_bytes != (layout.maxval > 255 ? 2 : 1)
        || (layout.kind == color_kind::bilevel && layout.maxval != 1)
        || (pam && plain))
      return raster_error::bad_value;
    if (! fp)
      return raster_error::none;

    const std::string header = sample_header (layout, plain, pam);
    if (raster_error e = write_all (fp, header.data (), header.size ());
        e != raster_error::none)
      return e;

    // Rows gather in a block of about a megabyte before they are written.
    // Raw rows of PGM, PPM and PAM are the samples as the source gives
    // them, but for the byte order of two-byte samples: they go straight
    // into the block; others go through a row of samples.
    const std::size_t n = layout.columns * layout.channels ();
    const bool wide = layout.sample_bytes == 2;
    // A source in the file's order gives a raw PBM's rows as their bits.
    const bool file_order = rows.gives_file_order ();
    const bool pbm_bits = layout.kind == color_kind::bilevel && ! pam;
    // A bilevel image whose source gives unpacked samples must be packed, and plain text must be
    // formatted; only those two cases go through the SAMPLES row.
    const bool direct = ! plain && (! pbm_bits || file_order);
    const std::size_t block_bytes = std::size_t (1) << 20;
    std::vector<unsigned char> samples (n * layout.sample_bytes);
    std::vector<unsigned char> block;
    std::size_t used = 0;
    std::string encoded;
    for (std::uint64_t y = 0; y < layout.rows; y++)
      {
        if (cancel_requested (cancel))
          return raster_error::cancelled;
        if (direct)
          {
            const std::size_t row_bytes
                = pbm_bits ? (layout.columns + 7) / 8 : samples.size ();
            // The block grows to a megabyte, or to one row when a single row is larger, and is
            // reused after each flush.
            if (block.size () < used + row_bytes)
              block.resize (std::max (used + row_bytes, block_bytes));
            unsigned char* row = block.data () + used;
            rows.fill_row (y, row);
            // A sample above maxval stops the write after the header and any blocks already
            // flushed have gone out; a source in file order is not range-checked.
            if (! file_order && ! samples_fit (row, n, wide, layout.maxval))
              return raster_error::bad_value;
            // A source in file order already gives big-endian samples; others are swapped in place
            // in the block.
            if (wide && ! file_order)
              swap_big_endian (row, n);
            used += row_bytes;
          }
        else
          {
            rows.fill_row (y, samples.data ());
            if (! file_order
                && ! samples_fit (samples.data (), n, wide, layout.maxval))
              return raster_error::bad_value;
            // Plain text prints values, so samples a file-order source gives big-endian are turned
            // back into the machine's order first.
            if (wide && file_order) // text takes the machine's order
              swap_big_endian (samples.data (), n);
            if (plain)
              {
                encoded.clear ();
                encode_plain_row (layout, pam, samples.data (), encoded);
                if (block.size () < used + encoded.size ())
                  block.resize (std::max (used + encoded.size (), block_bytes));
                std::memcpy (block.data () + used, encoded.data (),
                             encoded.size ());
                used += encoded.size ();
              }
            else
              {
                // This branch is only a raw PBM from unpacked samples: direct is false and plain
                // is not set.
                const std::size_t row_bytes = (layout.columns + 7) / 8;
                if (block.size () < used + row_bytes)
                  block.resize (std::max (used + row_bytes, block_bytes));
                pack_black_bits (samples.data (), layout.columns,
                                 block.data () + used);
                used += row_bytes;
              }
          }
        // The last row always flushes, so a short image is written in a single call.
        if (used >= block_bytes || y + 1 == layout.rows)
          {
            if (raster_error e = write_all (fp, block.data (), used);
                e != raster_error::none)
              return e;
            used = 0;
          }
      }
    return std::fflush (fp) == 0 ? raster_error::none
                                 : raster_error::write_failed;
  }
  namespace
  {
    // The rows of a pixel buffer whose indices were checked, as a raw PBM
    // stores them: a 1 bit for each pixel whose colour is black (0 in
    // LEVELS, a byte for each colour), eight to a byte, the last byte
    // padded with 0.
    class black_bit_rows : public row_source
    {
    public:
      // Only references are kept: PIXELS and LEVELS must outlive the object, as they do in
      // write_anymap, where both live in the same scope.
      black_bit_rows (const pixel_header* pixels,
                      const std::vector<unsigned char>& levels)
          : m_pixels (pixels), m_levels (levels)
      {
      }

      void
      fill_row (std::uint64_t row, unsigned char* samples) override
      {
        // with_indices hands the lambda a typed pointer to the indices, so the one body serves
        // every index width of the buffer.
        with_indices (m_pixels, [&] (auto* indices) {
          const std::size_t width = m_pixels->columns;
          const auto* in = indices + row * width;
          const unsigned char* level = m_levels.data ();
          for (std::size_t x0 = 0; x0 < width; x0 += 8)
            {
              const std::size_t n = std::min<std::size_t> (8, width - x0);
              unsigned byte = 0;
              for (std::size_t k = 0; k < 8; k++)
                byte = (byte << 1) | unsigned (k < n && level[in[x0 + k]] == 0);
              samples[x0 / 8] = static_cast<unsigned char> (byte);
            }
        });
      }

      // True tells write_anymap_samples that each row is already packed bits, so it copies them
      // into its block unchecked and unswapped.
      bool
      gives_file_order () const override
      {
        return true;
      }

    private:
      const pixel_header* m_pixels;
      const std::vector<unsigned char>& m_levels;
    };
  }

  raster_error
  write_anymap (std::FILE* fp, anymap_variant variant, const double* colormap,
                std::int32_t colors, const pixel_header* pixels,
                cancel_check cancel)
  {
    // The colormap rules are checked before FP is looked at, so a null FP reports a colormap that
    // does not fit VARIANT, while the indices are checked only when writing.
    if (! is_writable (pixels, colors))
      return raster_error::bad_value;
    const bool bilevel = variant == anymap_variant::pbm;
    const bool rgb
        = variant == anymap_variant::ppm || variant == anymap_variant::ppm16;
    for (std::int32_t i = 0; i < colors; i++)
      {
        const double* c = colormap + 3 * i;
        // PBM needs each colour to be exactly black or white, and PGM needs each to be grey; PPM
        // takes any colour.
        if ((bilevel && ! is_black_or_white (c)) || (! rgb && ! is_grey (c)))
          return raster_error::bad_value;
      }
    if (! fp)
      return raster_error::none;

    sample_layout layout;
    layout.rows = std::uint64_t (pixels->rows);
    layout.columns = std::uint64_t (pixels->columns);
    layout.kind = bilevel ? color_kind::bilevel
                  : rgb   ? color_kind::truecolor
                          : color_kind::grey;
    // For PBM, maxval 1 makes each colour's single byte its level at 1, which black_bit_rows
    // compares with 0.
    layout.maxval = bilevel ? 1 : anymap_maxval_for (colormap, colors);
    const bool wide = layout.maxval > 255;
    layout.sample_bytes = wide ? 2 : 1;

    // Each colour's bytes in the file, worked out once.
    const int channels = rgb ? 3 : 1;
    const std::size_t pixel_bytes = std::size_t (channels) * (wide ? 2 : 1);
    const std::size_t entry_bytes = entry_bytes_for (pixel_bytes);
    // Each colour is encoded once, so each pixel becomes a copy of its colour's bytes and no
    // per-pixel rounding is needed.
    std::vector<unsigned char> encoded (std::size_t (colors) * entry_bytes);
    for (std::int32_t i = 0; i < colors; i++)
      {
        const double* c = colormap + 3 * i;
        unsigned char* out = encoded.data () + i * entry_bytes;
        for (int j = 0; j < channels; j++)
          {
            // Two-byte levels are stored high byte first, the file's order, which is why these
            // rows are not swapped again on the way out.
            std::uint32_t v = level_of (c[j], layout.maxval);
            if (wide)
              *out++ = (v >> 8) & 0xFF;
            *out++ = v & 0xFF;
          }
      }
    // Indices are checked against COLORS only after encoding, but still before any header byte
    // reaches FP.
    if (! indices_below (pixels, colors))
      return raster_error::bad_value;
    if (bilevel)
      {
        black_bit_rows rows (pixels, encoded);
        return write_anymap_samples (fp, layout, false, false, rows, cancel);
      }
    // INDEXED_ROWS gets the encoded colours and PIXEL_BYTES, the width of one pixel in the file.
    indexed_rows rows (pixels, encoded, pixel_bytes);
    return write_anymap_samples (fp, layout, false, false, rows, cancel);
  }
}
