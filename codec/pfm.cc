// Reading and writing portable float maps.
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/checked_size.h"
#include "base/stream_io.h"
#include "codec/pfm.h"

namespace rastkit
{
  namespace
  {
    // Every sample is a 32-bit float, so row_bytes and swap_samples both work in steps of these
    // four bytes.
    constexpr std::size_t sample_bytes = 4;

    // A header's numbers are short; a longer word is not one of them.
    constexpr std::size_t longest_word = 64;

    // Only these four characters separate header words; any other byte, vertical tab and form feed
    // included, becomes part of a word.
    bool
    is_space (int c)
    {
      return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    // The next word after white space, and the one character that ends it
    // in END (EOF at the end of the file).
    raster_error
    read_word (std::FILE* fp, std::string& word, int& end)
    {
      int c;
      while ((c = std::getc (fp)) != EOF && is_space (c))
        ;
      word.clear ();
      while (c != EOF && ! is_space (c))
        {
          // A word that reaches longest_word characters fails as bad_header before another
          // character is kept, so a header cannot make the string grow without bound.
          if (word.size () == longest_word)
            return raster_error::bad_header;
          word.push_back (char (c));
          c = std::getc (fp);
        }
      // END is the character that stopped the word, either white space or EOF; parse_pfm_header
      // relies on it to know that the scale was followed by its one separator.
      end = c;
      // An empty word means EOF came before any non-space character: a stream error makes that
      // read_failed, and a clean end makes it truncated.
      if (word.empty ())
        return std::ferror (fp) ? raster_error::read_failed
                                : raster_error::truncated;
      return raster_error::none;
    }

    // A width or height: digits only, no sign.
    bool
    parse_dimension (const std::string& word, std::uint64_t& value)
    {
      if (word.find_first_not_of ("0123456789") != std::string::npos)
        return false;
      value = 0;
      for (char c : word)
        {
          value = value * 10 + std::uint64_t (c - '0');
          // Because this is checked after every digit, the value is at most 2^40 before it is
          // multiplied by ten, so the arithmetic stays far inside 64 bits; 1099511627777, one past
          // 2^40, is refused.
          if (value > (std::uint64_t (1) << 40))
            return false;
        }
      return true;
    }

    bool
    parse_scale (const std::string& word, double& scale)
    {
      // Only characters of a decimal number pass, so words such as inf or nan are refused before
      // strtod could accept them. strtod must also consume the whole word: for "1e" it stops after
      // the 1, and the word is refused.
      if (word.find_first_not_of ("0123456789+-.eE") != std::string::npos)
        return false;
      char* end = nullptr;
      scale = std::strtod (word.c_str (), &end);
      return end == word.c_str () + word.size ();
    }

    raster_error
    parse_pfm_header (std::FILE* fp, pfm_info& h, double& signed_scale)
    {
      // The magic is two bytes; a capital F gives three channels and anything that is_pfm_magic
      // accepts otherwise gives one.
      const int p = std::getc (fp);
      const int f = std::getc (fp);
      if (! is_pfm_magic (p, f))
        return std::ferror (fp) ? raster_error::read_failed
                                : raster_error::not_this_format;
      h.channels = f == 'F' ? 3 : 1;
      if (! is_space (std::getc (fp)))
        return std::ferror (fp) ? raster_error::read_failed
                                : raster_error::bad_header;

      std::string word;
      int end;
      // The width is read and then the height, through the same pointer loop; a non-numeric word
      // or one past 2^40 ends the header as bad.
      for (std::uint64_t* dimension : { &h.width, &h.height })
        {
          if (raster_error e = read_word (fp, word, end);
              e != raster_error::none)
            return e;
          if (! parse_dimension (word, *dimension))
            return raster_error::bad_header;
        }
      // The scale ends the header with one white space character: the
      // samples start right after it, whatever bytes they are.
      if (raster_error e = read_word (fp, word, end); e != raster_error::none)
        return e;
      // A scale running to end of file has no separator after it and so no samples, which counts
      // as truncated unless the stream failed.
      if (end == EOF)
        return std::ferror (fp) ? raster_error::read_failed
                                : raster_error::truncated;
      if (! parse_scale (word, signed_scale))
        return raster_error::bad_header;
      return raster_error::none;
    }

    raster_error
    validate_pfm_header (const pfm_info& h, double signed_scale)
    {
      // The scale's sign carries the byte order, so zero, which has no usable sign, is refused
      // along with infinities and NaN.
      if (h.width == 0 || h.height == 0)
        return raster_error::bad_header;
      if (! std::isfinite (signed_scale) || signed_scale == 0)
        return raster_error::bad_header;
      if (! dimensions_allowed (h.height, h.width))
        return raster_error::too_large;
      return raster_error::none;
    }

    std::uint64_t
    row_bytes (const pfm_info& h)
    {
      // For example, a colour map 1000 pixels wide gives 1000 x 3 x 4 = 12000 bytes per row.
      return h.width * std::uint64_t (h.channels) * sample_bytes;
    }

    // Calls EACH (first, count, block) for the rows of INFO in the file's
    // order, COUNT of them at a time in BLOCK (about a megabyte), from
    // row FIRST (counted from the bottom); stops at its first error.
    template <typename Each>
    raster_error
    for_each_block (const pfm_info& info, cancel_check cancel, Each each)
    {
      const std::uint64_t stride = row_bytes (info);
      // For example, a stride of 12000 gives 1048576 / 12000 = 87 rows per block. A row longer
      // than a megabyte still gets a block of one row.
      const std::uint64_t rows_per_block
          = std::max<std::uint64_t> (1, (std::uint64_t (1) << 20) / stride);
      // The block holds no more rows than the image has, so a small image allocates only its own
      // size.
      std::vector<unsigned char> block (std::min (rows_per_block, info.height)
                                        * stride);
      for (std::uint64_t y0 = 0; y0 < info.height; y0 += rows_per_block)
        {
          // Cancellation is checked once per block, before that block's reading or writing.
          if (cancel_requested (cancel))
            return raster_error::cancelled;
          const std::uint64_t n = std::min (rows_per_block, info.height - y0);
          if (raster_error e = each (y0, n, block.data ());
              e != raster_error::none)
            return e;
        }
      return raster_error::none;
    }

    // Reverses the bytes of each 4-byte sample of the N bytes at DATA.
    void
    swap_samples (unsigned char* data, std::size_t n)
    {
      // Any tail shorter than a sample is left as it is; both callers pass whole rows, which are
      // multiples of four bytes.
      for (std::size_t k = 0; k + sample_bytes <= n; k += sample_bytes)
        {
          std::uint32_t v;
          std::memcpy (&v, data + k, sample_bytes);
          v = __builtin_bswap32 (v);
          std::memcpy (data + k, &v, sample_bytes);
        }
    }
  }

  raster_error
  read_pfm_header (std::FILE* fp, pfm_info& info)
  {
    double signed_scale = 0;
    if (raster_error e = parse_pfm_header (fp, info, signed_scale);
        e != raster_error::none)
      return e;
    if (raster_error e = validate_pfm_header (info, signed_scale);
        e != raster_error::none)
      return e;
    // A negative scale in the header marks little-endian samples; only the magnitude is kept as
    // the scale.
    info.little_endian = signed_scale < 0;
    info.scale = std::fabs (signed_scale);
    return raster_error::none;
  }

  sample_layout
  pfm_sample_layout (const pfm_info& info)
  {
    sample_layout layout;
    layout.rows = info.height;
    layout.columns = info.width;
    layout.kind = info.channels == 3 ? color_kind::truecolor : color_kind::grey;
    layout.sample_bytes = int (sample_bytes);
    layout.floating = true;
    return layout;
  }

  raster_error
  check_pfm_size (std::FILE* fp, const pfm_info& info)
  {
    // A negative count means the size could not be found; the check is then skipped, and
    // read_exact reports any shortage later.
    if (long long available = bytes_remaining (fp);
        available >= 0
        && row_bytes (info) * info.height > std::uint64_t (available))
      return raster_error::truncated;
    return raster_error::none;
  }

  raster_error
  read_pfm_rows (std::FILE* fp, const pfm_info& info, row_sink& sink,
                 cancel_check cancel)
  {
    const std::uint64_t stride = row_bytes (info);
    const bool swap = info.little_endian != machine_is_little_endian;
    return for_each_block (
        info, cancel,
        [&] (std::uint64_t y0, std::uint64_t n, unsigned char* block) {
          if (raster_error e = read_exact (fp, block, n * stride);
              e != raster_error::none)
            return e;
          if (swap)
            swap_samples (block, n * stride);
          for (std::uint64_t i = 0; i < n; i++)
            sink.take_row (info.height - 1 - (y0 + i), block + i * stride);
          return raster_error::none;
        });
  }

  raster_error
  write_pfm (std::FILE* fp, const pfm_info& info, row_source& rows,
             cancel_check cancel)
  {
    if (info.width == 0 || info.height == 0
        || (info.channels != 1 && info.channels != 3)
        || ! std::isfinite (info.scale) || ! (info.scale > 0))
      return raster_error::bad_value;
    if (! dimensions_allowed (info.height, info.width))
      return raster_error::too_large;
    // With no file, the info is validated and nothing is written, so a caller can check the
    // arguments alone.
    if (! fp)
      return raster_error::none;

    // The shortest text that reads back as the same double.
    char scale[40];
    // The written sign follows the same rule the reader applies, negative for little-endian, so
    // the header round-trips through read_pfm_header.
    std::snprintf (scale, sizeof scale, "%.17g",
                   info.little_endian ? -info.scale : info.scale);
    const std::string header = std::string (info.channels == 3 ? "PF" : "Pf")
                               + "\n" + std::to_string (info.width) + " "
                               + std::to_string (info.height) + "\n" + scale
                               + "\n";
    if (raster_error e = write_all (fp, header.data (), header.size ());
        e != raster_error::none)
      return e;

    const std::uint64_t stride = row_bytes (info);
    const bool swap = info.little_endian != machine_is_little_endian;
    return for_each_block (
        info, cancel,
        [&] (std::uint64_t y0, std::uint64_t n, unsigned char* block) {
          // Rows are pulled bottom up into the block, swapped as a whole when the byte orders
          // differ, and written in one call.
          for (std::uint64_t i = 0; i < n; i++)
            rows.fill_row (info.height - 1 - (y0 + i), block + i * stride);
          if (swap)
            swap_samples (block, n * stride);
          return write_all (fp, block, n * stride);
        });
  }
}
