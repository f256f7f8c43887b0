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
    // The samples, row by row, each row starting on a byte: packed indices
    // of BITS bits, or CHANNELS bytes of colour per pixel.
    std::vector<unsigned char>
    pack_samples (const pixel_header* pixels, int bits, int channels,
                  const double* colormap)
    {
      const std::size_t width = pixels->columns;
      const std::size_t height = pixels->rows;
      const std::size_t row_bytes
          = bits > 0 ? (width * bits + 7) / 8 : width * channels;
      std::vector<unsigned char> out (row_bytes * height, 0);
      for (std::size_t y = 0; y < height; y++)
        {
          unsigned char* row = out.data () + y * row_bytes;
          if (bits > 0)
            {
              pack_indices (pixels, y * width, width, bits, row);
              continue;
            }
          for (std::size_t x = 0; x < width; x++)
            {
              const double* rgb
                  = colormap + 3 * index_at (pixels, y * width + x);
              for (int j = 0; j < channels; j++)
                row[x * channels + j] = level_8 (rgb[j]);
            }
        }
      return out;
    }

    // PostScript's RunLengthDecode format: a length byte of 0 to 127 is
    // followed by that many plus one literal bytes; 257 - n copies of one
    // byte follow a length byte n of 129 to 255; 128 ends the data.
    std::vector<unsigned char>
    run_length_encode (const std::vector<unsigned char>& in)
    {
      std::vector<unsigned char> out;
      out.reserve (in.size () + in.size () / 128 + 2);
      const std::size_t n = in.size ();
      std::size_t i = 0;
      while (i < n)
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
      out.push_back (128);
      return out;
    }

    // ASCII85 in lines of at most 75 characters, ended by "~>".  A line
    // that would begin with "%" begins with a blank instead, which the
    // decoder skips, so that no data line looks like a DSC comment.
    class ascii85_writer
    {
    public:
      explicit ascii85_writer (buffered_writer& out) : m_out (out) {}

      void
      write (const std::vector<unsigned char>& data)
      {
        const std::size_t n = data.size ();
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4)
          {
            std::uint32_t v = (std::uint32_t (data[i]) << 24)
                              | (data[i + 1] << 16) | (data[i + 2] << 8)
                              | data[i + 3];
            if (v == 0)
              put ("z", 1);
            else
              put_group (v, 5);
          }
        if (i < n)
          {
            std::uint32_t v = 0;
            for (std::size_t k = 0; k < 4; k++)
              v = (v << 8) | (i + k < n ? data[i + k] : 0);
            put_group (v, int (n - i) + 1);
          }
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
                    std::int32_t colors, const pixel_header* pixels)
  {
    if (! is_writable (pixels, colors))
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
    ascii85_writer (out).write (
        run_length_encode (pack_samples (pixels, bits, channels, colormap)));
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
