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
#include "codec/levels.h"
#include "codec/ps.h"

namespace rastkit
{
  namespace
  {
    // The samples of the image beyond 256 colours: each colour's grey
    // level, or its red, green and blue and a zero byte, so that a pixel is
    // one copy of a whole entry.
    std::vector<unsigned char>
    sample_table (const double* colormap, std::int32_t colors, int channels)
    {
      const std::size_t entry_bytes = channels == 1 ? 1 : 4;
      std::vector<unsigned char> table (entry_bytes * std::size_t (colors), 0);
      for (std::size_t i = 0; i < std::size_t (colors); i++)
        for (int j = 0; j < channels; j++)
          table[entry_bytes * i + j] = level_8 (colormap[3 * i + j]);
      return table;
    }

    // The NROWS rows of indices from IN on as samples into OUT, each row
    // starting on a byte: packed indices of BITS bits, or the CHANNELS
    // bytes of each pixel's entry in TABLE (from sample_table).  With three
    // channels, OUT has a byte to spare after the rows, for the fourth byte
    // of the last entry.
    template <typename Index>
    void
    pack_rows (const Index* in, std::size_t width, std::size_t nrows, int bits,
               int channels, const unsigned char* table, unsigned char* out)
    {
      if (bits > 0)
        {
          const std::size_t row_bytes = (width * bits + 7) / 8;
          for (std::size_t y = 0; y < nrows; y++, in += width)
            pack_indices (in, width, bits, out + y * row_bytes);
          return;
        }
      const std::size_t n = width * nrows;
      if (channels == 1)
        for (std::size_t k = 0; k < n; k++)
          out[k] = table[in[k]];
      else
        for (std::size_t k = 0; k < n; k++, out += 3)
          std::memcpy (out, table + 4 * std::size_t (in[k]), 4);
    }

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

    std::string
    hex_palette (const double* colormap, std::int32_t colors)
    {
      static const char hex[] = "0123456789ABCDEF";
      std::string text = "<";
      for (std::int32_t i = 0; i < colors; i++)
        {
          if (i % 12 == 0)
            text += "\n";
          for (int j = 0; j < 3; j++)
            {
              unsigned char c = level_8 (colormap[3 * i + j]);
              text += hex[c >> 4];
              text += hex[c & 15];
            }
        }
      return text + "\n>";
    }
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
    const std::size_t width = pixels->columns;
    const std::size_t height = pixels->rows;

    // Up to 256 colours: an indexed colour space; beyond, the colours
    // themselves.
    const bool indexed = colors <= 256;
    const bool grey = model == ps_color_model::grey;
    const int bits = ! indexed      ? 0
                     : colors <= 2  ? 1
                     : colors <= 4  ? 2
                     : colors <= 16 ? 4
                                    : 8;
    const int channels = grey ? 1 : 3;

    std::string color_space, decode;
    if (indexed)
      {
        color_space = "[/Indexed /DeviceRGB " + std::to_string (colors - 1)
                      + " " + hex_palette (colormap, colors) + "]";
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
                             + std::to_string (indexed ? bits : 8)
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

    // The samples go through run-length and then ASCII85 encoding a piece
    // at a time, so that no full-size copy is ever made: 8-bit indices
    // straight from the pixel buffer, which holds them as the image does,
    // other samples a band of rows at a time, after what the encoder left
    // of the band before.
    ascii85_writer text (out);
    run_length_encoder run_lengths (text);
    constexpr std::size_t piece_bytes = std::size_t (1) << 20;
    constexpr std::size_t lookahead = run_length_encoder::lookahead;
    if (bits == 8 && pixels->index_bytes == 1)
      {
        const unsigned char* data = pixel_data (pixels);
        const std::size_t total = pixel_count (pixels);
        for (std::size_t done = 0; done < total;)
          {
            if (cancel_requested (cancel))
              return raster_error::cancelled;
            const std::size_t n
                = std::min (total - done, piece_bytes + lookahead);
            done += run_lengths.encode (data + done, n, done + n == total);
          }
      }
    else
      {
        const std::size_t row_bytes
            = bits > 0 ? (width * bits + 7) / 8 : width * channels;
        const std::size_t band_rows
            = std::max<std::size_t> (1, piece_bytes / row_bytes);
        const std::vector<unsigned char> table
            = indexed ? std::vector<unsigned char> ()
                      : sample_table (colormap, colors, channels);
        std::vector<unsigned char> samples (
            lookahead + std::min (band_rows, height) * row_bytes + 1);
        std::size_t left = 0;
        for (std::size_t y0 = 0; y0 < height; y0 += band_rows)
          {
            if (cancel_requested (cancel))
              return raster_error::cancelled;
            const std::size_t nrows = std::min (band_rows, height - y0);
            with_indices (pixels, [&] (auto* indices) {
              pack_rows (indices + y0 * width, width, nrows, bits, channels,
                         table.data (), samples.data () + left);
            });
            const std::size_t n = left + nrows * row_bytes;
            const std::size_t taken
                = run_lengths.encode (samples.data (), n, y0 + nrows == height);
            left = n - taken;
            std::memmove (samples.data (), samples.data () + taken, left);
          }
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
}
