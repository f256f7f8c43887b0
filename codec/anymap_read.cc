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

#include "base/stream_io.h"
#include "codec/anymap.h"
#include "codec/indexed_sink.h"
#include "codec/true_color.h"

namespace rastkit
{
  namespace
  {
    // Numbers in headers are capped here; anything larger is refused by
    // the header check as too large.
    constexpr std::uint64_t number_cap = std::uint64_t (1) << 40;

    constexpr std::size_t comments_kept = std::size_t (1) << 16;

    bool
    is_space (int c)
    {
      return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v'
             || c == '\f';
    }

    // Passes over the rest of a comment line; its text goes to COMMENTS
    // when that is not null.
    void
    skip_comment (std::FILE* fp, std::string* comments)
    {
      if (comments && ! comments->empty () && comments->size () < comments_kept)
        comments->push_back ('\n');
      int c;
      while ((c = std::getc (fp)) != EOF && c != '\n')
        if (comments && comments->size () < comments_kept)
          comments->push_back (char (c));
    }

    // Skips white space and comments; false at the end of the file.
    bool
    skip_space (std::FILE* fp, std::string* comments = nullptr)
    {
      for (;;)
        {
          int c = std::getc (fp);
          if (c == EOF)
            return false;
          if (c == '#')
            skip_comment (fp, comments);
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
    read_number (std::FILE* fp, std::uint64_t& value,
                 std::string* comments = nullptr)
    {
      if (! skip_space (fp, comments))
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
        skip_comment (fp, comments);
      else if (c != EOF && ! is_space (c))
        return raster_error::bad_header;
      return raster_error::none;
    }

    // One line of a PAM header, without its line end, in LINE.  A comment
    // line is passed over whole, whatever it holds, as comments are in the
    // other variants, and leaves LINE empty.
    raster_error
    read_pam_line (std::FILE* fp, std::string& line, std::string& comments)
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
              skip_comment (fp, &comments);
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
    parse_pam_header (std::FILE* fp, anymap_info& h)
    {
      bool have[4] = { false, false, false, false };
      std::string line;
      for (;;)
        {
          if (raster_error e = read_pam_line (fp, line, h.comments);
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
              h.tuple_type = value;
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
        color_kind kind;
        std::uint32_t depth;
      };
      const known kinds[] = {
        { "BLACKANDWHITE", color_kind::bilevel, 1 },
        { "BLACKANDWHITE_ALPHA", color_kind::bilevel, 2 },
        { "GRAYSCALE", color_kind::grey, 1 },
        { "GRAYSCALE_ALPHA", color_kind::grey, 2 },
        { "RGB", color_kind::truecolor, 3 },
        { "RGB_ALPHA", color_kind::truecolor, 4 },
      };
      for (const known& k : kinds)
        if (h.tuple_type == k.name)
          {
            if (h.depth != k.depth
                || (k.kind == color_kind::bilevel && h.maxval != 1))
              return raster_error::bad_header;
            h.kind = k.kind;
            h.alpha = k.depth == 2 || k.depth == 4;
            return raster_error::none;
          }
      return raster_error::unsupported;
    }

    raster_error
    parse_anymap_header (std::FILE* fp, anymap_info& h)
    {
      int p = std::getc (fp);
      int m = std::getc (fp);
      if (! is_anymap_magic (p, m))
        return std::ferror (fp) ? raster_error::read_failed
                                : raster_error::not_this_format;
      h.magic = char (m);
      h.plain = m <= '3';

      int after = std::getc (fp);
      if (after == '#')
        skip_comment (fp, &h.comments);
      else if (! is_space (after))
        return raster_error::bad_header;

      if (m == '7')
        return parse_pam_header (fp, h);

      if (raster_error e = read_number (fp, h.width, &h.comments);
          e != raster_error::none)
        return e;
      if (raster_error e = read_number (fp, h.height, &h.comments);
          e != raster_error::none)
        return e;
      if (m == '1' || m == '4')
        {
          h.maxval = 1;
          h.kind = color_kind::bilevel;
        }
      else
        {
          if (raster_error e = read_number (fp, h.maxval, &h.comments);
              e != raster_error::none)
            return e;
          h.kind = (m == '3' || m == '6') ? color_kind::truecolor
                                          : color_kind::grey;
        }
      h.depth = h.kind == color_kind::truecolor ? 3 : 1;
      return raster_error::none;
    }

    raster_error
    validate_anymap_header (const anymap_info& h)
    {
      if (h.width == 0 || h.height == 0 || h.maxval == 0)
        return raster_error::bad_header;
      if (h.maxval > 65535)
        return raster_error::bad_header;
      if (! dimensions_allowed (h.height, h.width))
        return raster_error::too_large;
      return raster_error::none;
    }

    bool
    is_pbm (const anymap_info& h)
    {
      return h.magic == '1' || h.magic == '4';
    }

    // Bytes of one raw row.
    std::uint64_t
    raw_row_bytes (const anymap_info& h)
    {
      if (h.magic == '4')
        return (h.width + 7) / 8;
      return h.width * h.depth * (h.maxval > 255 ? 2 : 1);
    }

    // Whether none of the N SAMPLES exceeds MAXVAL: one pass for the
    // highest, which the compiler turns into vector instructions.
    template <typename Sample>
    bool
    within_maxval (const Sample* samples, std::size_t n, std::uint64_t maxval)
    {
      Sample highest = 0;
      for (std::size_t k = 0; k < n; k++)
        highest = std::max (highest, samples[k]);
      return highest <= maxval;
    }

    // The N two-byte samples from DATA on, most significant byte first,
    // in the machine's order, in place; the highest of them.
    std::uint16_t
    big_endian_in_place (unsigned char* data, std::size_t n)
    {
      std::uint16_t highest = 0;
      for (std::size_t k = 0; k < n; k++, data += 2)
        {
          std::uint16_t v;
          std::memcpy (&v, data, 2);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
          v = __builtin_bswap16 (v);
#endif
          highest = std::max (highest, v);
          std::memcpy (data, &v, 2);
        }
      return highest;
    }

    // ROWS rows of samples as the sink takes them, from the file's raw
    // rows at DATA, in place: two-byte samples in the machine's order; an
    // error when a sample exceeds the maxval.
    raster_error
    samples_in_place (const anymap_info& h, unsigned char* data,
                      std::uint64_t rows)
    {
      const std::size_t n = h.width * h.depth * rows;
      if (h.maxval > 255)
        {
          if (big_endian_in_place (data, n) > h.maxval)
            return raster_error::bad_value;
        }
      else if (h.maxval < 255 && ! within_maxval (data, n, h.maxval))
        return raster_error::bad_value;
      return raster_error::none;
    }

    // Raw rows: read a block at a time straight into the sink's own
    // memory where it has room for them, else a row at a time.
    raster_error
    read_raw_rows (std::FILE* fp, const anymap_info& h, row_sink& sink,
                   cancel_check cancel)
    {
      const std::uint64_t row_bytes = raw_row_bytes (h);
      const std::uint64_t block_rows
          = std::max<std::uint64_t> (1, (std::uint64_t (1) << 20) / row_bytes);
      const bool pbm = h.magic == '4';
      std::vector<unsigned char> row (row_bytes);
      std::vector<unsigned char> bits (pbm ? h.width : 0);
      for (std::uint64_t y = 0; y < h.height;)
        {
          if (cancel_requested (cancel))
            return raster_error::cancelled;
          std::uint64_t count = std::min (block_rows, h.height - y);
          if (unsigned char* room
              = pbm ? nullptr : sink.room_for_rows (y, count))
            {
              if (raster_error e = read_exact (fp, room, count * row_bytes);
                  e != raster_error::none)
                return e;
              if (raster_error e = samples_in_place (h, room, count);
                  e != raster_error::none)
                return e;
              sink.rows_written (y, count);
              y += count;
              continue;
            }
          if (raster_error e = read_exact (fp, row.data (), row_bytes);
              e != raster_error::none)
            return e;
          if (pbm)
            {
              // A set bit is black.
              for (std::uint64_t x = 0; x < h.width; x++)
                bits[x] = ((row[x / 8] >> (7 - x % 8)) & 1) ^ 1;
              sink.take_row (y, bits.data ());
            }
          else
            {
              if (raster_error e = samples_in_place (h, row.data (), 1);
                  e != raster_error::none)
                return e;
              sink.take_row (y, row.data ());
            }
          y++;
        }
      return raster_error::none;
    }

    raster_error
    read_plain_rows (std::FILE* fp, const anymap_info& h, row_sink& sink,
                     cancel_check cancel)
    {
      const std::size_t samples_per_row = h.width * h.depth;
      const bool wide = h.maxval > 255;
      std::vector<unsigned char> row (samples_per_row * (wide ? 2 : 1));
      std::uint64_t highest = 0;
      for (std::uint64_t y = 0; y < h.height; y++)
        {
          if (cancel_requested (cancel))
            return raster_error::cancelled;
          for (std::size_t k = 0; k < samples_per_row; k++)
            {
              std::uint64_t v;
              if (h.magic == '1')
                {
                  // Bits may stand without white space between them; a
                  // set bit is black.
                  if (! skip_space (fp))
                    return std::ferror (fp) ? raster_error::read_failed
                                            : raster_error::truncated;
                  int c = std::getc (fp);
                  if (c != '0' && c != '1')
                    return raster_error::bad_header;
                  v = c == '0';
                }
              else if (raster_error e = read_number (fp, v);
                       e != raster_error::none)
                return e;
              // A pixel whose numbers end early is a truncated file, even
              // when one of them is too large.
              highest = std::max (highest, v);
              if ((k + 1) % h.depth == 0 && highest > h.maxval)
                return raster_error::bad_value;
              if (wide)
                {
                  std::uint16_t sample = std::uint16_t (v);
                  std::memcpy (row.data () + 2 * k, &sample, 2);
                }
              else
                row[k] = std::uint8_t (v);
            }
          sink.take_row (y, row.data ());
        }
      return raster_error::none;
    }

    // The colormap of a bilevel or grey image: PBM has white for 0 and
    // black for 1; PAM's BLACKANDWHITE and every grey image have the levels
    // k / maxval.
    raster_error
    make_grey_colormap (const anymap_info& h, indexed_image& image)
    {
      return grey_levels_colormap (std::uint32_t (h.maxval), is_pbm (h),
                                   image.colormap, image.colors)
                 ? raster_error::none
                 : raster_error::out_of_memory;
    }
  }

  raster_error
  read_anymap_header (std::FILE* fp, anymap_info& info)
  {
    if (raster_error e = parse_anymap_header (fp, info);
        e != raster_error::none)
      return e;
    return validate_anymap_header (info);
  }

  sample_layout
  anymap_sample_layout (const anymap_info& info)
  {
    sample_layout layout;
    layout.rows = info.height;
    layout.columns = info.width;
    layout.kind = info.kind;
    layout.alpha = info.alpha;
    layout.sample_bytes = info.maxval > 255 ? 2 : 1;
    layout.maxval = std::uint32_t (info.maxval);
    return layout;
  }

  raster_error
  check_anymap_size (std::FILE* fp, const anymap_info& h)
  {
    // A raw row takes its full size, a plain sample at least a byte.  The
    // size of a pipe is not known: it is read only as far as the image
    // goes.
    const std::uint64_t needed
        = h.plain ? h.width * h.height * h.depth : raw_row_bytes (h) * h.height;
    if (long long available = bytes_remaining (fp);
        available >= 0 && needed > std::uint64_t (available))
      return raster_error::truncated;
    return raster_error::none;
  }

  raster_error
  read_anymap_rows (std::FILE* fp, const anymap_info& info, row_sink& sink,
                    cancel_check cancel)
  {
    return info.plain ? read_plain_rows (fp, info, sink, cancel)
                      : read_raw_rows (fp, info, sink, cancel);
  }

  raster_error
  skip_anymap_raster (std::FILE* fp, const anymap_info& info)
  {
    if (info.plain)
      {
        class discard : public row_sink
        {
          void
          take_row (std::uint64_t, const unsigned char*) override
          {
          }
        } nothing;
        return read_anymap_rows (fp, info, nothing);
      }
    std::uint64_t bytes = raw_row_bytes (info) * info.height;
    if (long long available = bytes_remaining (fp); available >= 0)
      {
        if (bytes > std::uint64_t (available))
          return raster_error::truncated;
        return fseeko (fp, off_t (bytes), SEEK_CUR) == 0
                   ? raster_error::none
                   : raster_error::read_failed;
      }
    return skip_by_reading (fp, bytes);
  }

  bool
  another_anymap_follows (std::FILE* fp)
  {
    int c;
    while ((c = std::getc (fp)) != EOF && is_space (c))
      ;
    if (c == EOF)
      return false;
    std::ungetc (c, fp);
    return c == 'P';
  }

  raster_error
  read_anymap (std::FILE* fp, indexed_image& image, cancel_check cancel)
  {
    anymap_info h;
    if (raster_error e = read_anymap_header (fp, h); e != raster_error::none)
      return e;
    if (raster_error e = check_anymap_size (fp, h); e != raster_error::none)
      return e;

    const bool rgb = h.kind == color_kind::truecolor;
    const int index_bytes = rgb ? 4 : h.maxval > 255 ? 2 : 1;
    image.pixels = allocate_pixels (h.height, h.width, index_bytes);
    if (! image.pixels)
      return raster_error::out_of_memory;
    const bool rgb16 = rgb && h.maxval > 255;
    std::unique_ptr<distinct_colors> colors
        = rgb && ! rgb16 ? color_table_for (h.width * h.height) : nullptr;
    color_numbering numbering (rgb16 ? h.width * h.height : 0);

    if (h.alpha)
      {
        image.alpha_bytes = h.maxval > 255 ? 2 : 1;
        image.alpha_bilevel = h.kind == color_kind::bilevel;
        image.alpha.resize (h.width * h.height * image.alpha_bytes);
      }
    indexed_sink_options options;
    options.flip = is_pbm (h) ? 1 : 0;
    options.colors = colors.get ();
    options.numbering = &numbering;
    indexed_sink sink (anymap_sample_layout (h), image, options);
    if (raster_error e = read_anymap_rows (fp, h, sink, cancel);
        e != raster_error::none)
      return e;

    if (! rgb)
      return make_grey_colormap (h, image);
    if (rgb16)
      return index_rgb48 (numbering, image, double (h.maxval), cancel);
    return index_rgb24 (image, colors.get (), double (h.maxval), cancel);
  }
}
