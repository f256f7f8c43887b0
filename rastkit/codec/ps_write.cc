// Writing Encapsulated PostScript.
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bit_packing.h"
#include "levels.h"
#include "ps.h"
#include "stream_io.h"

namespace rastkit
{
  namespace
  {
    // Rows Y0 to Y0 + NROWS - 1 of the samples into OUT, each row starting
    // on a byte: packed indices of BITS bits, or CHANNELS bytes of colour
    // per pixel.
    template <typename Index>
    void
    pack_rows (const Index* indices, std::size_t width, std::size_t y0,
               std::size_t nrows, int bits, int channels,
               const double* colormap, std::vector<unsigned char>& out)
    {
      const std::size_t row_bytes
          = bits > 0 ? (width * bits + 7) / 8 : width * channels;
      out.assign (row_bytes * nrows, 0);
      for (std::size_t y = y0; y < y0 + nrows; y++)
        {
          const Index* in = indices + y * width;
          unsigned char* row = out.data () + (y - y0) * row_bytes;
          if (bits > 0)
            {
              pack_indices (in, width, bits, row);
              continue;
            }
          for (std::size_t x = 0; x < width; x++)
            {
              const double* rgb = colormap + 3 * std::size_t (in[x]);
              for (int j = 0; j < channels; j++)
                row[x * channels + j] = level_8 (rgb[j]);
            }
        }
    }

    // PostScript's RunLengthDecode format: a length byte of 0 to 127 is
    // followed by that many plus one literal bytes; 257 - n copies of one
    // byte follow a length byte n of 129 to 255; 128 ends the data.
    //
    // The data comes a band at a time.  A run or a literal is decided only
    // once the bytes it may look at (130 from its start) are there, so the
    // output is the same however the data is cut.
    class run_length_encoder
    {
    public:
      // Encodes what can be decided of DATA into OUT.
      void
      add (const std::vector<unsigned char>& data,
           std::vector<unsigned char>& out)
      {
        m_pending.insert (m_pending.end (), data.begin (), data.end ());
        encode (false, out);
      }

      // Encodes the rest, and the end of the data.
      void
      finish (std::vector<unsigned char>& out)
      {
        encode (true, out);
        out.push_back (128);
      }

    private:
      static constexpr std::size_t lookahead = 130;

      void
      encode (bool final, std::vector<unsigned char>& out)
      {
        const std::vector<unsigned char>& in = m_pending;
        const std::size_t n = in.size ();
        std::size_t i = 0;
        while (i < n && (final || i + lookahead <= n))
          {
            std::size_t run = 1;
            while (i + run < n && run < 128 && in[i + run] == in[i])
              run++;
            if (run >= 2)
              {
                out.push_back (std::uint8_t (257 - run));
                out.push_back (in[i]);
                i += run;
                continue;
              }
            // A literal up to the next run of three or more.
            std::size_t start = i;
            while (i < n && i - start < 128
                   && ! (i + 2 < n && in[i] == in[i + 1] && in[i] == in[i + 2]))
              i++;
            out.push_back (std::uint8_t (i - start - 1));
            out.insert (out.end (), in.begin () + std::ptrdiff_t (start),
                        in.begin () + std::ptrdiff_t (i));
          }
        m_pending.erase (m_pending.begin (),
                         m_pending.begin () + std::ptrdiff_t (i));
      }

      std::vector<unsigned char> m_pending;
    };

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
      write (const std::vector<unsigned char>& data)
      {
        for (unsigned char byte : data)
          {
            m_group = (m_group << 8) | byte;
            if (++m_group_bytes == 4)
              {
                if (m_group == 0)
                  put ("z", 1);
                else
                  put_group (m_group, 5);
                m_group = 0;
                m_group_bytes = 0;
              }
          }
      }

      // The last, partial group and the end mark.
      void
      finish ()
      {
        if (m_group_bytes > 0)
          put_group (m_group << (8 * (4 - m_group_bytes)), m_group_bytes + 1);
        m_out.put ("~>\n");
      }

    private:
      void
      put_group (std::uint32_t v, int count)
      {
        char digits[5];
        for (int k = 4; k >= 0; k--)
          {
            digits[k] = char ('!' + v % 85);
            v /= 85;
          }
        put (digits, count);
      }

      void
      put (const char* chars, int count)
      {
        for (int k = 0; k < count; k++)
          {
            if (m_column == 75)
              {
                m_out.put ('\n');
                m_column = 0;
              }
            if (m_column == 0 && chars[k] == '%')
              {
                m_out.put (' ');
                m_column++;
              }
            m_out.put (chars[k]);
            m_column++;
          }
      }

      buffered_writer& m_out;
      int m_column = 0;
      std::uint32_t m_group = 0;
      int m_group_bytes = 0;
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

    // The samples go out a band of rows at a time, through run-length and
    // then ASCII85 encoding, so that no full-size copy is ever made.
    ascii85_writer text (out);
    run_length_encoder run_lengths;
    std::vector<unsigned char> samples, encoded;
    const std::size_t row_bytes
        = bits > 0 ? (width * bits + 7) / 8 : width * channels;
    const std::size_t band_rows
        = std::max<std::size_t> (1, (std::size_t (1) << 20) / row_bytes);
    for (std::size_t y0 = 0; y0 < height; y0 += band_rows)
      {
        if (cancel_requested (cancel))
          return raster_error::cancelled;
        with_indices (pixels, [&] (auto* indices) {
          pack_rows (indices, width, y0, std::min (band_rows, height - y0),
                     bits, channels, colormap, samples);
        });
        run_lengths.add (samples, encoded);
        text.write (encoded);
        encoded.clear ();
      }
    run_lengths.finish (encoded);
    text.write (encoded);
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
