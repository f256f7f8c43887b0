// Writing Encapsulated PostScript.
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ps.h"
#include "stream_io.h"

namespace rastkit
{
  namespace
  {
    unsigned char
    component_8 (double v)
    {
      return static_cast<unsigned char> (std::lround (v * 255));
    }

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
          for (std::size_t x = 0; x < width; x++)
            {
              std::uint32_t index = index_at (pixels, y * width + x);
              if (bits == 8)
                row[x] = std::uint8_t (index);
              else if (bits > 0)
                {
                  int per_byte = 8 / bits;
                  row[x / per_byte] |= index
                                       << (8 - bits * (1 + int (x % per_byte)));
                }
              else
                for (int j = 0; j < channels; j++)
                  row[x * channels + j] = component_8 (colormap[3 * index + j]);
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
          out.insert (out.end (), in.begin () + start, in.begin () + i);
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
      explicit ascii85_writer (std::FILE* fp) : m_fp (fp) {}

      raster_error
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
            if (m_text.size () >= (1 << 16))
              if (raster_error e = flush (); e != raster_error::none)
                return e;
          }
        if (i < n)
          {
            std::uint32_t v = 0;
            for (std::size_t k = 0; k < 4; k++)
              v = (v << 8) | (i + k < n ? data[i + k] : 0);
            put_group (v, int (n - i) + 1);
          }
        m_text += "~>\n";
        return flush ();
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
                m_text += '\n';
                m_column = 0;
              }
            if (m_column == 0 && chars[k] == '%')
              {
                m_text += ' ';
                m_column++;
              }
            m_text += chars[k];
            m_column++;
          }
      }

      raster_error
      flush ()
      {
        raster_error e = write_all (m_fp, m_text.data (), m_text.size ());
        m_text.clear ();
        return e;
      }

      std::FILE* m_fp;
      std::string m_text;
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
              unsigned char c = component_8 (colormap[3 * i + j]);
              text += hex[c >> 4];
              text += hex[c & 15];
            }
        }
      return text + "\n>";
    }
  }

  raster_error
  write_postscript (std::FILE* fp, pnm_variant variant, const double* colormap,
                    std::int32_t colors, const pixel_header* pixels)
  {
    const std::size_t width = pixels->columns;
    const std::size_t height = pixels->rows;
    if (colors < 1 || ! dimensions_allowed (width, height))
      return raster_error::bad_value;
    for (std::size_t k = 0, n = pixel_count (pixels); k < n; k++)
      if (index_at (pixels, k) >= std::uint32_t (colors))
        return raster_error::bad_value;

    // Up to 256 colours: an indexed colour space; beyond, the colours
    // themselves.
    const bool indexed = colors <= 256;
    const bool grey = variant == pnm_variant::pbm || variant == pnm_variant::pgm
                      || variant == pnm_variant::pgm16;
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
    if (raster_error e = write_all (fp, head.data (), head.size ());
        e != raster_error::none)
      return e;

    ascii85_writer data (fp);
    if (raster_error e = data.write (run_length_encode (
            pack_samples (pixels, bits, channels, colormap)));
        e != raster_error::none)
      return e;

    const std::string tail = "grestore\n"
                             "showpage\n"
                             "%%Trailer\n"
                             "%%EOF\n";
    if (raster_error e = write_all (fp, tail.data (), tail.size ());
        e != raster_error::none)
      return e;
    return std::fflush (fp) == 0 ? raster_error::none
                                 : raster_error::write_failed;
  }
}
