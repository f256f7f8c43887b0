// Writing Encapsulated PostScript.
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/stream_io.h"
#include "codec/bit_packing.h"
#include "codec/indexed_rows.h"
#include "codec/levels.h"
#include "codec/ps.h"

namespace rastkit
{
  namespace
  {
    // ASCII85 in lines of at most 75 characters, ended by "~>".  A line
    // that would begin with "%" begins with a blank instead, which the
    // decoder skips, so that no data line looks like a DSC comment.  The
    // data comes a piece at a time; a group of four bytes is written once
    // it is whole.
    class ascii85_writer
    {
    public:
      explicit ascii85_writer (buffered_writer& out) : m_out (out) {}

      void
      write (const unsigned char* data, std::size_t n)
      {
        while (n > 0 && m_group_bytes > 0)
          {
            add_byte (*data++);
            n--;
          }
        // Whole groups, encoded a batch at a time.
        while (n >= 4)
          {
            char chars[5 * batch_groups];
            std::size_t used = 0;
            const std::size_t groups = std::min (n / 4, batch_groups);
            for (std::size_t g = 0; g < groups; g++, data += 4)
              {
                const std::uint32_t v = std::uint32_t (data[0]) << 24
                                        | std::uint32_t (data[1]) << 16
                                        | std::uint32_t (data[2]) << 8
                                        | data[3];
                if (v == 0)
                  chars[used++] = 'z';
                else
                  {
                    digits (v, chars + used);
                    used += 5;
                  }
              }
            put (chars, used);
            n -= 4 * groups;
          }
        while (n > 0)
          {
            add_byte (*data++);
            n--;
          }
      }

      // The last, partial group and the end mark.
      void
      finish ()
      {
        if (m_group_bytes > 0)
          {
            char chars[5];
            digits (m_group << (8 * (4 - m_group_bytes)), chars);
            put (chars, m_group_bytes + 1);
          }
        m_out.put ("~>\n");
      }

    private:
      static constexpr std::size_t batch_groups = 1024;

      void
      add_byte (unsigned char byte)
      {
        m_group = (m_group << 8) | byte;
        if (++m_group_bytes == 4)
          {
            char chars[5];
            if (m_group == 0)
              put ("z", 1);
            else
              {
                digits (m_group, chars);
                put (chars, 5);
              }
            m_group = 0;
            m_group_bytes = 0;
          }
      }

      // The five digits of V, most significant first.
      static void
      digits (std::uint32_t v, char* out)
      {
        for (int k = 4; k >= 0; k--)
          {
            out[k] = char ('!' + v % 85);
            v /= 85;
          }
      }

      // COUNT characters into lines: a line's worth at a time.
      void
      put (const char* chars, std::size_t count)
      {
        while (count > 0)
          {
            if (m_column == line_length)
              {
                m_out.put ('\n');
                m_column = 0;
              }
            if (m_column == 0 && *chars == '%')
              {
                m_out.put (' ');
                m_column++;
              }
            const std::size_t n = std::min (count, line_length - m_column);
            m_out.put (std::string_view (chars, n));
            m_column += n;
            chars += n;
            count -= n;
          }
      }

      static constexpr std::size_t line_length = 75;
      buffered_writer& m_out;
      std::size_t m_column = 0;
      std::uint32_t m_group = 0;
      int m_group_bytes = 0;
    };

    // The first position from START up to LIMIT at which three equal bytes
    // start, or OTHERWISE when there is none; IN holds two bytes after
    // LIMIT.  Eight positions are looked at a time where the machine's
    // words allow: their bytes against the next bytes' and the ones after.
    inline std::size_t
    first_triple (const unsigned char* in, std::size_t start, std::size_t limit,
                  std::size_t otherwise)
    {
      std::size_t i = start;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && defined(__GNUC__)
      constexpr std::uint64_t ones = 0x0101010101010101u;
      constexpr std::uint64_t highs = 0x8080808080808080u;
      for (; i + 8 <= limit; i += 8)
        {
          std::uint64_t a, b, c;
          std::memcpy (&a, in + i, 8);
          std::memcpy (&b, in + i + 1, 8);
          std::memcpy (&c, in + i + 2, 8);
          // A zero byte where a position starts a triple; the lowest one
          // flagged is exact.
          const std::uint64_t differ = (a ^ b) | (b ^ c);
          const std::uint64_t zero = (differ - ones) & ~differ & highs;
          if (zero != 0)
            return i + std::size_t (__builtin_ctzll (zero)) / 8;
        }
#endif
      for (; i < limit; i++)
        if (in[i] == in[i + 1] && in[i] == in[i + 2])
          return i;
      return otherwise;
    }

    // PostScript's RunLengthDecode format: a length byte of 0 to 127 is
    // followed by that many plus one literal bytes; 257 - n copies of one
    // byte follow a length byte n of 129 to 255; 128 ends the data.  The
    // codes go on to ASCII85 a block at a time.
    //
    // The data comes a piece at a time.  A run or a literal is decided only
    // once the bytes it may look at (LOOKAHEAD from its start) are there, so
    // the output is the same however the data is cut.
    class run_length_encoder
    {
    public:
      static constexpr std::size_t lookahead = 130;

      explicit run_length_encoder (ascii85_writer& text)
          : m_text (text), m_codes (block_bytes)
      {
      }

      // Encodes what can be decided of the N bytes from IN on, all of them
      // when FINAL (the data ends there), and returns how many it took.
      // Fewer than LOOKAHEAD bytes are left, which come first in the next
      // piece.
      std::size_t
      encode (const unsigned char* in, std::size_t n, bool final)
      {
        std::size_t i = 0;
        while (i < n && (final || i + lookahead <= n))
          {
            // The longest code is a literal of 128 bytes and its length.
            if (m_used + 129 > m_codes.size ())
              flush ();
            std::size_t run = 1;
            while (i + run < n && run < 128 && in[i + run] == in[i])
              run++;
            if (run >= 2)
              {
                m_codes[m_used++] = std::uint8_t (257 - run);
                m_codes[m_used++] = in[i];
                i += run;
                continue;
              }
            // A literal up to the next run of three or more, which can
            // start only where two bytes follow.
            const std::size_t start = i;
            const std::size_t longest = std::min (n, start + 128);
            i = n < 2 ? longest
                      : first_triple (in, start, std::min (longest, n - 2),
                                      longest);
            m_codes[m_used++] = std::uint8_t (i - start - 1);
            std::memcpy (m_codes.data () + m_used, in + start, i - start);
            m_used += i - start;
          }
        return i;
      }

      // The end of the data, and every code left.
      void
      finish ()
      {
        if (m_used == m_codes.size ())
          flush ();
        m_codes[m_used++] = 128;
        flush ();
      }

    private:
      static constexpr std::size_t block_bytes = std::size_t (1) << 16;

      void
      flush ()
      {
        m_text.write (m_codes.data (), m_used);
        m_used = 0;
      }

      ascii85_writer& m_text;
      std::vector<unsigned char> m_codes;
      std::size_t m_used = 0;
    };

    // The palette's bytes (three for each entry) as a hexadecimal string,
    // twelve entries a line.
    std::string
    hex_palette (const std::vector<std::uint8_t>& palette)
    {
      static const char hex[] = "0123456789ABCDEF";
      std::string text = "<";
      for (std::size_t i = 0; i < palette.size (); i++)
        {
          if (i % 36 == 0)
            text += "\n";
          text += hex[palette[i] >> 4];
          text += hex[palette[i] & 15];
        }
      return text + "\n>";
    }

    // The bits of an index into ENTRIES colours: 1, 2, 4 or 8.
    int
    index_bits (std::size_t entries)
    {
      return entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8;
    }
  }

  raster_error
  write_postscript_samples (std::FILE* fp, const sample_layout& layout,
                            const std::vector<std::uint8_t>& palette,
                            row_source& rows, cancel_check cancel)
  {
    const bool indexed = layout.kind == color_kind::indexed;
    const bool grey = layout.kind == color_kind::grey;
    const std::size_t entries = palette.size () / 3;
    if (layout.kind == color_kind::bilevel || layout.alpha
        || layout.sample_bytes != 1)
      return raster_error::unsupported;
    if (indexed && (entries == 0 || entries > 256 || palette.size () % 3 != 0))
      return raster_error::bad_value;
    if (! dimensions_allowed (layout.rows, layout.columns))
      return raster_error::too_large;
    if (! fp)
      return raster_error::none;
    const std::size_t width = layout.columns;
    const std::size_t height = layout.rows;
    const int bits = indexed ? index_bits (entries) : 8;

    std::string color_space, decode;
    if (indexed)
      {
        color_space = "[/Indexed /DeviceRGB " + std::to_string (entries - 1)
                      + " " + hex_palette (palette) + "]";
        decode = "[0 " + std::to_string ((1 << bits) - 1) + "]";
      }
    else
      {
        color_space = grey ? "/DeviceGray" : "/DeviceRGB";
        decode = grey ? "[0 1]" : "[0 1 0 1 0 1]";
      }

    const std::string w = std::to_string (width);
    const std::string h = std::to_string (height);
    const std::string head = "%!PS-Adobe-3.0 EPSF-3.0\n"
                             "%%Creator: rastkit\n"
                             "%%BoundingBox: 0 0 "
                             + w + " " + h
                             + "\n"
                               "%%LanguageLevel: 2\n"
                               "%%Pages: 1\n"
                               "%%EndComments\n"
                               "%%Page: 1 1\n"
                               "gsave\n"
                             + w + " " + h + " scale\n" + color_space
                             + " setcolorspace\n"
                               "<<\n"
                               "  /ImageType 1 /Width "
                             + w + " /Height " + h
                             + "\n"
                               "  /BitsPerComponent "
                             + std::to_string (bits)
                             + "\n"
                               "  /Decode "
                             + decode
                             + "\n"
                               "  /ImageMatrix ["
                             + w + " 0 0 -" + h + " 0 " + h
                             + "]\n"
                               "  /DataSource currentfile /ASCII85Decode filter"
                               " /RunLengthDecode filter\n"
                               ">> image\n";
    buffered_writer out (fp);
    out.put (head);

    // The samples go through run-length and then ASCII85 encoding a band
    // of rows at a time, after what the encoder left of the band before,
    // so that no full-size copy is ever made.  Packed indices come through
    // a row of one-byte indices.
    ascii85_writer text (out);
    run_length_encoder run_lengths (text);
    constexpr std::size_t piece_bytes = std::size_t (1) << 18;
    constexpr std::size_t lookahead = run_length_encoder::lookahead;
    const bool check = indexed && ! rows.gives_file_order ();
    const std::size_t row_bytes
        = bits < 8 ? (width * bits + 7) / 8 : width * layout.channels ();
    const std::size_t band_rows = std::max<std::size_t> (
        1, piece_bytes / std::max<std::size_t> (1, row_bytes));
    std::vector<unsigned char> indices (bits < 8 ? width : 0);
    std::vector<unsigned char> samples (
        lookahead + std::min (band_rows, height) * row_bytes);
    std::size_t left = 0;
    for (std::size_t y0 = 0; y0 < height; y0 += band_rows)
      {
        if (cancel_requested (cancel))
          return raster_error::cancelled;
        const std::size_t nrows = std::min (band_rows, height - y0);
        unsigned char* row = samples.data () + left;
        for (std::size_t y = y0; y < y0 + nrows; y++, row += row_bytes)
          {
            unsigned char* in = bits < 8 ? indices.data () : row;
            rows.fill_row (y, in);
            if (check && ! indices_fit (in, width, entries))
              return raster_error::bad_value;
            if (bits < 8)
              pack_indices (in, width, bits, row);
          }
        const std::size_t n = left + nrows * row_bytes;
        const std::size_t taken
            = run_lengths.encode (samples.data (), n, y0 + nrows == height);
        left = n - taken;
        std::memmove (samples.data (), samples.data () + taken, left);
      }
    run_lengths.finish ();
    text.finish ();
    out.put ("grestore\n"
             "showpage\n"
             "%%Trailer\n"
             "%%EOF\n");
    if (raster_error e = out.flush (); e != raster_error::none)
      return e;
    return std::fflush (fp) == 0 ? raster_error::none
                                 : raster_error::write_failed;
  }

  raster_error
  write_postscript (std::FILE* fp, ps_color_model model, const double* colormap,
                    std::int32_t colors, const pixel_header* pixels,
                    cancel_check cancel)
  {
    if (! is_writable (pixels, colors))
      return raster_error::bad_value;
    if (! fp)
      return raster_error::none;
    if (! indices_below (pixels, colors))
      return raster_error::bad_value;

    sample_layout layout;
    layout.rows = std::uint64_t (pixels->rows);
    layout.columns = std::uint64_t (pixels->columns);
    // Up to 256 colours, an indexed colour space; beyond, the colours
    // themselves, each one's grey level, or its red, green and blue and a
    // zero byte, so that a pixel is one copy of a whole entry.
    std::vector<std::uint8_t> palette;
    std::vector<unsigned char> table;
    const int channels = model == ps_color_model::grey ? 1 : 3;
    if (colors <= 256)
      {
        layout.kind = color_kind::indexed;
        for (std::int32_t i = 0; i < 3 * colors; i++)
          palette.push_back (level_8 (colormap[i]));
      }
    else
      {
        layout.kind = channels == 1 ? color_kind::grey : color_kind::truecolor;
        const std::size_t entry_bytes = entry_bytes_for (channels);
        table.assign (entry_bytes * std::size_t (colors), 0);
        for (std::size_t i = 0; i < std::size_t (colors); i++)
          for (int j = 0; j < channels; j++)
            table[entry_bytes * i + j] = level_8 (colormap[3 * i + j]);
      }
    indexed_rows rows = table.empty () ? indexed_rows (pixels)
                                       : indexed_rows (pixels, table, channels);
    return write_postscript_samples (fp, layout, palette, rows, cancel);
  }
}
