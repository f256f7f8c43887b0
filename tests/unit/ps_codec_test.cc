// The PostScript writer on rows from a caller's own samples: the samples
// read back through PostScript's filters, and what it refuses.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "buffer_rows.h"
#include "codec/ps.h"

using namespace rastkit;
using bytes = std::vector<unsigned char>;

namespace
{
  // The file written, or empty when the writer fails (E says why).
  std::string
  encode (const sample_layout& layout, const std::vector<std::uint8_t>& palette,
          const bytes& samples, std::size_t row_bytes, raster_error& e)
  {
    buffer_rows rows (samples, row_bytes);
    std::FILE* fp = std::tmpfile ();
    e = write_postscript_samples (fp, layout, palette, rows);
    std::string text;
    if (e == raster_error::none)
      {
        std::rewind (fp);
        for (int c; (c = std::getc (fp)) != EOF;)
          text += char (c);
      }
    std::fclose (fp);
    return text;
  }

  // What ASCII85Decode and then RunLengthDecode give of the data that
  // follows "image" in TEXT, as a PostScript interpreter reads it; false
  // when the data is not well formed.
  bool
  decode_data (const std::string& text, bytes& out)
  {
    std::size_t at = text.find (">> image\n");
    if (at == std::string::npos)
      return false;
    bytes codes;
    std::uint32_t group = 0;
    int digits = 0;
    for (at += 9; at < text.size (); at++)
      {
        const char c = text[at];
        if (c == ' ' || c == '\n')
          continue;
        if (c == '~')
          break;
        if (c == 'z' && digits == 0)
          {
            codes.insert (codes.end (), 4, 0);
            continue;
          }
        if (c < '!' || c > 'u')
          return false;
        group = group * 85 + std::uint32_t (c - '!');
        if (++digits == 5)
          {
            for (int k = 3; k >= 0; k--)
              codes.push_back ((group >> (8 * k)) & 0xFF);
            group = 0;
            digits = 0;
          }
      }
    if (at + 1 >= text.size () || text[at + 1] != '>' || digits == 1)
      return false;
    if (digits > 0)
      {
        for (int k = digits; k < 5; k++)
          group = group * 85 + 84;
        for (int k = 0; k < digits - 1; k++)
          codes.push_back ((group >> (8 * (3 - k))) & 0xFF);
      }
    for (std::size_t i = 0; i < codes.size ();)
      {
        const unsigned n = codes[i++];
        if (n == 128)
          return i == codes.size ();
        if (n < 128)
          {
            if (i + n + 1 > codes.size ())
              return false;
            out.insert (out.end (), codes.begin () + i,
                        codes.begin () + i + n + 1);
            i += n + 1;
          }
        else
          {
            if (i >= codes.size ())
              return false;
            out.insert (out.end (), 257 - n, codes[i++]);
          }
      }
    return false; // no end of data
  }

  // ROWS rows of COLUMNS one-byte indices, each row starting on a byte
  // and packed to BITS bits, as an image operator takes them.
  bytes
  packed (const bytes& indices, std::size_t rows, std::size_t columns, int bits)
  {
    const std::size_t row_bytes = (columns * bits + 7) / 8;
    bytes out (rows * row_bytes, 0);
    for (std::size_t y = 0; y < rows; y++)
      for (std::size_t x = 0; x < columns; x++)
        {
          const std::size_t bit = x * bits;
          out[y * row_bytes + bit / 8] |= indices[y * columns + x]
                                          << (8 - bits - bit % 8);
        }
    return out;
  }

  // Samples of runs and noise, below LIMIT.
  bytes
  samples_below (std::size_t n, unsigned limit)
  {
    bytes samples (n);
    for (std::size_t k = 0; k < n;)
      {
        const std::size_t length = 1 + std::rand () % 300;
        const bool run = std::rand () % 2;
        const unsigned char value = std::rand () % limit;
        for (std::size_t i = 0; i < length && k < n; i++, k++)
          samples[k] = run ? value : std::rand () % limit;
      }
    return samples;
  }
}

// Whatever the number of colours, the width and the row count (past the
// writer's band of rows), indices come back packed to the fewest bits that
// hold them, and grey levels and colours as they were.
TEST (PostscriptWrite, SamplesComeBackThroughTheFilters)
{
  std::srand (5);
  struct
  {
    color_kind kind;
    std::size_t entries;
    int bits;
  } cases[] = {
    { color_kind::indexed, 2, 1 },   { color_kind::indexed, 3, 2 },
    { color_kind::indexed, 4, 2 },   { color_kind::indexed, 5, 4 },
    { color_kind::indexed, 16, 4 },  { color_kind::indexed, 17, 8 },
    { color_kind::indexed, 256, 8 }, { color_kind::grey, 0, 8 },
    { color_kind::truecolor, 0, 8 },
  };
  for (const auto& c : cases)
    for (std::size_t columns : { 1, 7, 8, 9, 601 })
      for (std::size_t rows : { 1, 3, 700 })
        {
          sample_layout layout;
          layout.rows = rows;
          layout.columns = columns;
          layout.kind = c.kind;
          const std::size_t row_bytes = columns * layout.channels ();
          const bytes samples = samples_below (rows * row_bytes,
                                               c.entries > 0 ? c.entries : 256);
          std::vector<std::uint8_t> palette (3 * c.entries, 7);
          raster_error e;
          const std::string text
              = encode (layout, palette, samples, row_bytes, e);
          ASSERT_EQ (e, raster_error::none);
          EXPECT_NE (
              text.find ("/BitsPerComponent " + std::to_string (c.bits) + "\n"),
              std::string::npos);
          bytes decoded;
          ASSERT_TRUE (decode_data (text, decoded));
          EXPECT_EQ (decoded, c.bits < 8
                                  ? packed (samples, rows, columns, c.bits)
                                  : samples)
              << c.entries << " entries, " << columns << " x " << rows;
        }
}

// Nothing is left of a file whose rows hold an index beyond the palette
// (but what a safe output file throws away); a layout the writer has no
// colour space for is refused before anything is written.
TEST (PostscriptWrite, SampleRefusals)
{
  const bytes samples = { 0, 1, 2, 3 };
  const std::vector<std::uint8_t> two (6, 0), none, too_many (3 * 257, 0);
  struct
  {
    color_kind kind;
    bool alpha;
    int sample_bytes;
    const std::vector<std::uint8_t>& palette;
    raster_error expected;
  } cases[] = {
    { color_kind::indexed, false, 1, two, raster_error::bad_value },
    { color_kind::indexed, false, 1, none, raster_error::bad_value },
    { color_kind::indexed, false, 1, too_many, raster_error::bad_value },
    { color_kind::bilevel, false, 1, none, raster_error::unsupported },
    { color_kind::grey, true, 1, none, raster_error::unsupported },
    { color_kind::grey, false, 2, none, raster_error::unsupported },
  };
  for (const auto& c : cases)
    {
      sample_layout layout;
      layout.rows = 1;
      layout.kind = c.kind;
      layout.alpha = c.alpha;
      layout.sample_bytes = c.sample_bytes;
      layout.columns = 4 / (layout.channels () * c.sample_bytes);
      raster_error e;
      encode (layout, c.palette, samples, 4, e);
      EXPECT_EQ (e, c.expected) << int (c.kind);
    }
}
