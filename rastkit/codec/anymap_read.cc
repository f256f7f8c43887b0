// Reading portable anymaps (PBM, PGM, PPM, plain and raw) and PAM.
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The header is parsed into a struct and checked in one function before
// anything is allocated; a raster may not claim more samples than the rest
// of the file can hold.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "anymap.h"
#include "stream_io.h"
#include "true_color.h"

namespace rastkit
{
  namespace
  {
    enum class tuple_kind
    {
      bilevel,
      grey,
      rgb
    };

    struct anymap_header
    {
      char magic = 0; // '1' to '7'
      std::uint64_t width = 0;
      std::uint64_t height = 0;
      std::uint64_t maxval = 0;
      std::uint32_t depth = 1; // samples per pixel, alpha included
      tuple_kind kind = tuple_kind::grey;
      bool plain = false;
    };

    // Numbers in headers are capped here; anything larger is refused by
    // the header check as too large.
    constexpr std::uint64_t number_cap = std::uint64_t (1) << 40;

    bool
    is_space (int c)
    {
      return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v'
             || c == '\f';
    }

    void
    skip_comment (std::FILE* fp)
    {
      int c;
      while ((c = std::getc (fp)) != EOF && c != '\n')
        ;
    }

    // Skips white space and comments; false at the end of the file.
    bool
    skip_space (std::FILE* fp)
    {
      for (;;)
        {
          int c = std::getc (fp);
          if (c == EOF)
            return false;
          if (c == '#')
            skip_comment (fp);
          else if (! is_space (c))
            {
              std::ungetc (c, fp);
              return true;
            }
        }
    }

    // A decimal number after white space and comments, ended by white
    // space, a comment or the end of the file.  A comment that ends it is
    // consumed up to its line end; one white space character is consumed.
    raster_error
    read_number (std::FILE* fp, std::uint64_t& value)
    {
      if (! skip_space (fp))
        return std::ferror (fp) ? raster_error::read_failed
                                : raster_error::truncated;
      int c = std::getc (fp);
      if (c < '0' || c > '9')
        return raster_error::bad_header;
      value = 0;
      while (c >= '0' && c <= '9')
        {
          value = std::min (value * 10 + std::uint64_t (c - '0'), number_cap);
          c = std::getc (fp);
        }
      if (c == '#')
        skip_comment (fp);
      else if (c != EOF && ! is_space (c))
        return raster_error::bad_header;
      return raster_error::none;
    }

    // One line of a PAM header, without its line end, in LINE.  A comment
    // line is passed over whole, whatever it holds, as comments are in the
    // other variants, and leaves LINE empty.
    raster_error
    read_pam_line (std::FILE* fp, std::string& line)
    {
      constexpr std::size_t longest_line = 255;
      line.clear ();
      bool blank = true;
      for (;;)
        {
          int c = std::getc (fp);
          if (c == EOF)
            return std::ferror (fp) ? raster_error::read_failed
                                    : raster_error::truncated;
          if (c == '\n')
            return raster_error::none;
          if (c == '#' && blank)
            {
              skip_comment (fp);
              line.clear ();
              return raster_error::none;
            }
          if (c == '\0' || line.size () == longest_line)
            return raster_error::bad_header;
          blank = blank && is_space (c);
          line.push_back (char (c));
        }
    }

    // The PAM header after "P7": lines of a keyword and a value, up to
    // ENDHDR.
    raster_error
    parse_pam_header (std::FILE* fp, anymap_header& h)
    {
      std::string tupltype;
      bool have[4] = { false, false, false, false };
      std::string line;
      for (;;)
        {
          if (raster_error e = read_pam_line (fp, line);
              e != raster_error::none)
            return e;
          char word[32] = "";
          char value[200] = "";
          int fields = std::sscanf (line.c_str (), " %31s %199s", word, value);
          if (fields <= 0)
            continue;
          std::string key = word;
          if (key == "ENDHDR")
            break;
          if (fields != 2)
            return raster_error::bad_header;
          if (key == "TUPLTYPE")
            {
              tupltype = value;
              continue;
            }
          const char* keys[] = { "WIDTH", "HEIGHT", "DEPTH", "MAXVAL" };
          std::uint64_t* fields_of[]
              = { &h.width, &h.height, nullptr, &h.maxval };
          std::uint64_t number = 0;
          for (const char* p = value; *p; p++)
            {
              if (*p < '0' || *p > '9')
                return raster_error::bad_header;
              number = std::min (number * 10 + std::uint64_t (*p - '0'),
                                 number_cap);
            }
          int k = 0;
          while (k < 4 && key != keys[k])
            k++;
          if (k == 4)
            return raster_error::bad_header;
          have[k] = true;
          if (k == 2)
            h.depth = std::uint32_t (std::min<std::uint64_t> (number, 255));
          else
            *fields_of[k] = number;
        }
      if (! (have[0] && have[1] && have[2] && have[3]))
        return raster_error::bad_header;

      struct known
      {
        const char* name;
        tuple_kind kind;
        std::uint32_t depth;
      };
      const known kinds[] = {
        { "BLACKANDWHITE", tuple_kind::bilevel, 1 },
        { "BLACKANDWHITE_ALPHA", tuple_kind::bilevel, 2 },
        { "GRAYSCALE", tuple_kind::grey, 1 },
        { "GRAYSCALE_ALPHA", tuple_kind::grey, 2 },
        { "RGB", tuple_kind::rgb, 3 },
        { "RGB_ALPHA", tuple_kind::rgb, 4 },
      };
      for (const known& k : kinds)
        if (tupltype == k.name)
          {
            if (h.depth != k.depth
                || (k.kind == tuple_kind::bilevel && h.maxval != 1))
              return raster_error::bad_header;
            h.kind = k.kind;
            return raster_error::none;
          }
      return raster_error::unsupported;
    }

    raster_error
    parse_anymap_header (std::FILE* fp, anymap_header& h)
    {
      int p = std::getc (fp);
      int m = std::getc (fp);
      if (p != 'P' || m < '1' || m > '7')
        return std::ferror (fp) ? raster_error::read_failed
                                : raster_error::not_this_format;
      h.magic = char (m);
      h.plain = m <= '3';

      int after = std::getc (fp);
      if (after == '#')
        skip_comment (fp);
      else if (! is_space (after))
        return raster_error::bad_header;

      if (m == '7')
        return parse_pam_header (fp, h);

      if (raster_error e = read_number (fp, h.width); e != raster_error::none)
        return e;
      if (raster_error e = read_number (fp, h.height); e != raster_error::none)
        return e;
      if (m == '1' || m == '4')
        {
          h.maxval = 1;
          h.kind = tuple_kind::bilevel;
        }
      else
        {
          if (raster_error e = read_number (fp, h.maxval);
              e != raster_error::none)
            return e;
          h.kind = (m == '3' || m == '6') ? tuple_kind::rgb : tuple_kind::grey;
        }
      h.depth = h.kind == tuple_kind::rgb ? 3 : 1;
      return raster_error::none;
    }

    raster_error
    validate_anymap_header (const anymap_header& h)
    {
      if (h.width == 0 || h.height == 0 || h.maxval == 0)
        return raster_error::bad_header;
      if (h.maxval > 65535)
        return raster_error::bad_header;
      if (! dimensions_allowed (h.width, h.height))
        return raster_error::too_large;
      return raster_error::none;
    }

    // Bytes of one raw row.
    std::uint64_t
    raw_row_bytes (const anymap_header& h)
    {
      if (h.magic == '4')
        return (h.width + 7) / 8;
      return h.width * h.depth * (h.maxval > 255 ? 2 : 1);
    }

    // Where the samples of a pixel go: an index (bilevel, grey) or the
    // parts of a colour key.
    struct sample_sink
    {
      const anymap_header& h;
      indexed_image& image;
      std::vector<std::uint64_t>& keys48;

      // Stores pixel K from its samples (alpha, if any, is last and not
      // used); false when a sample exceeds maxval.
      bool
      store (std::size_t k, const std::uint32_t* s) const
      {
        for (std::uint32_t i = 0; i < h.depth; i++)
          if (s[i] > h.maxval)
            return false;
        unsigned char* data = pixel_data (image.pixels.get ());
        switch (image.pixels->index_bytes)
          {
          case 1:
            data[k] = std::uint8_t (s[0]);
            break;
          case 2:
            {
              std::uint16_t v = std::uint16_t (s[0]);
              std::memcpy (data + 2 * k, &v, 2);
              break;
            }
          default:
            if (h.maxval > 255)
              keys48[k] = (std::uint64_t (s[0]) << 32)
                          | (std::uint64_t (s[1]) << 16) | s[2];
            else
              {
                std::uint32_t key = (s[0] << 16) | (s[1] << 8) | s[2];
                std::memcpy (data + 4 * k, &key, 4);
              }
          }
        return true;
      }
    };

    raster_error
    read_raw_raster (std::FILE* fp, const anymap_header& h,
                     const sample_sink& sink, cancel_check cancel)
    {
      const std::uint64_t row_bytes = raw_row_bytes (h);
      const bool wide = h.maxval > 255;
      std::vector<unsigned char> row (row_bytes);
      std::uint32_t samples[4] = { 0, 0, 0, 0 };
      for (std::uint64_t y = 0; y < h.height; y++)
        {
          if (cancel_requested (cancel))
            return raster_error::cancelled;
          if (raster_error e = read_exact (fp, row.data (), row_bytes);
              e != raster_error::none)
            return e;
          const unsigned char* p = row.data ();
          if (h.magic == '6' && h.maxval == 255)
            {
              // The common case needs no check: every byte is within
              // maxval.
              auto* keys = reinterpret_cast<std::uint32_t*> (
                  pixel_data (sink.image.pixels.get ()));
              for (std::uint64_t x = 0; x < h.width; x++, p += 3)
                keys[y * h.width + x]
                    = (std::uint32_t (p[0]) << 16) | (p[1] << 8) | p[2];
              continue;
            }
          for (std::uint64_t x = 0; x < h.width; x++)
            {
              if (h.magic == '4')
                samples[0] = (p[x / 8] >> (7 - x % 8)) & 1;
              else
                for (std::uint32_t i = 0; i < h.depth; i++, p += 1 + wide)
                  samples[i] = wide ? (p[0] << 8) | p[1] : p[0];
              if (! sink.store (y * h.width + x, samples))
                return raster_error::bad_value;
            }
        }
      return raster_error::none;
    }

    raster_error
    read_plain_raster (std::FILE* fp, const anymap_header& h,
                       const sample_sink& sink, cancel_check cancel)
    {
      std::uint32_t samples[4] = { 0, 0, 0, 0 };
      const std::uint64_t pixels = h.width * h.height;
      for (std::uint64_t k = 0; k < pixels; k++)
        {
          if (k % 65536 == 0 && cancel_requested (cancel))
            return raster_error::cancelled;
          if (h.magic == '1')
            {
              // Bits may stand without white space between them.
              if (! skip_space (fp))
                return std::ferror (fp) ? raster_error::read_failed
                                        : raster_error::truncated;
              int c = std::getc (fp);
              if (c != '0' && c != '1')
                return raster_error::bad_header;
              samples[0] = c - '0';
            }
          else
            for (std::uint32_t i = 0; i < h.depth; i++)
              {
                std::uint64_t v;
                if (raster_error e = read_number (fp, v);
                    e != raster_error::none)
                  return e;
                samples[i]
                    = std::uint32_t (std::min<std::uint64_t> (v, 1 << 20));
              }
          if (! sink.store (k, samples))
            return raster_error::bad_value;
        }
      return raster_error::none;
    }

    // The colormap of a bilevel or grey image: PBM has white for 0 and
    // black for 1; PAM's BLACKANDWHITE and every grey image have the levels
    // k / maxval.
    raster_error
    make_grey_colormap (const anymap_header& h, indexed_image& image)
    {
      image.colors = std::int32_t (h.maxval + 1);
      image.colormap = allocate_colormap (image.colors);
      if (! image.colormap)
        return raster_error::out_of_memory;
      double* out = image.colormap.get ();
      for (std::uint64_t k = 0; k <= h.maxval; k++)
        {
          double level = double (k) / double (h.maxval);
          if (h.magic == '1' || h.magic == '4')
            level = 1 - level;
          out[3 * k] = out[3 * k + 1] = out[3 * k + 2] = level;
        }
      return raster_error::none;
    }

    raster_error
    read_raster (std::FILE* fp, const anymap_header& h, indexed_image& image,
                 cancel_check cancel)
    {
      // Nothing is allocated for more than the rest of a file can hold: a
      // raw row takes its full size, a plain sample at least a byte.  The
      // size of a pipe is not known: it is read only as far as the image
      // goes.
      const std::uint64_t needed = h.plain ? h.width * h.height * h.depth
                                           : raw_row_bytes (h) * h.height;
      if (long long available = bytes_remaining (fp);
          available >= 0 && needed > std::uint64_t (available))
        return raster_error::truncated;

      const bool rgb = h.kind == tuple_kind::rgb;
      const int index_bytes = rgb ? 4 : h.maxval > 255 ? 2 : 1;
      image.pixels = allocate_pixels (h.height, h.width, index_bytes);
      if (! image.pixels)
        return raster_error::out_of_memory;
      std::vector<std::uint64_t> keys48;
      if (rgb && h.maxval > 255)
        keys48.resize (h.width * h.height);

      sample_sink sink{ h, image, keys48 };
      raster_error e = h.plain ? read_plain_raster (fp, h, sink, cancel)
                               : read_raw_raster (fp, h, sink, cancel);
      if (e != raster_error::none)
        return e;

      if (! rgb)
        return make_grey_colormap (h, image);
      if (h.maxval > 255)
        return index_rgb48 (keys48, image, double (h.maxval), cancel);
      return index_rgb24 (image, double (h.maxval), cancel);
    }
  }

  raster_error
  read_anymap (std::FILE* fp, indexed_image& image, cancel_check cancel)
  {
    anymap_header h;
    if (raster_error e = parse_anymap_header (fp, h); e != raster_error::none)
      return e;
    if (raster_error e = validate_anymap_header (h); e != raster_error::none)
      return e;

    return read_raster (fp, h, image, cancel);
  }
}
