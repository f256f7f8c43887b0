// The anymap codec: which variant and maxval a colormap gets, the levels
// behind the maxval, round trips through every variant, damaged files, and
// write failures.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "codec/anymap.h"
#include "codec/levels.h"
#include "codec/ps.h"
#include "codec/true_color.h"
#include "pixel_index.h"

using namespace rastkit;

namespace
{
  raster_error
  decode (const std::string& file, indexed_image& image)
  {
    std::FILE* fp = std::tmpfile ();
    std::fwrite (file.data (), 1, file.size (), fp);
    std::rewind (fp);
    raster_error e = read_anymap (fp, image);
    std::fclose (fp);
    return e;
  }

  std::string
  encode (anymap_variant variant, const std::vector<double>& colormap,
          const pixel_header* pixels, raster_error& e)
  {
    std::FILE* fp = std::tmpfile ();
    e = write_anymap (fp, variant, colormap.data (),
                      std::int32_t (colormap.size () / 3), pixels);
    std::string out (std::ftell (fp), '\0');
    std::rewind (fp);
    if (std::fread (out.data (), 1, out.size (), fp) != out.size ())
      e = raster_error::read_failed;
    std::fclose (fp);
    return out;
  }

  pixels_ptr
  pixels_of (int rows, int cols, int colors)
  {
    pixels_ptr p = allocate_pixels (rows, cols, 4);
    auto* data = reinterpret_cast<std::uint32_t*> (pixel_data (p.get ()));
    for (int k = 0; k < rows * cols; k++)
      data[k] = (k * 31 + k / 3) % colors;
    return p;
  }

  // Whether some k makes double (k) / double (Q) equal V, tried on the whole
  // numbers around V x Q.
  bool
  is_level_by_search (double v, std::uint32_t q)
  {
    const double centre = std::floor (v * q);
    for (double k = centre - 1; k <= centre + 2; k++)
      if (k >= 0 && k <= q && k / q == v)
        return true;
    return false;
  }

  // The smallest maxval of which all VALUES are levels, trying each one.
  std::uint32_t
  maxval_by_search (const std::vector<double>& values)
  {
    for (std::uint32_t m = 1; m <= 65535; m++)
      if (std::all_of (values.begin (), values.end (),
                       [m] (double v) { return is_level_by_search (v, m); }))
        return m;
    return 0;
  }

  double
  ulp_above (double v)
  {
    return std::nextafter (v, 2.0);
  }

  double
  ulp_below (double v)
  {
    return std::nextafter (v, -1.0);
  }
}

TEST (Levels, DenominatorOfOneValue)
{
  struct
  {
    double v;
    std::uint32_t expected;
  } cases[] = {
    { 0, 1 },
    { 1, 1 },
    { 0.5, 2 },
    { 1.0 / 3, 3 },
    { 0.1, 10 },
    { 0.3, 10 },
    { 4.0 / 1000, 250 },
    { 1.0 / 65535, 65535 },
    { 65534.0 / 65535, 65535 },
    { 255.0 / 65535, 257 },
    { 28657.0 / 46368, 46368 }, // consecutive Fibonacci numbers: the longest
                                // continued fraction
    { 1.0 / 65536, 0 },
    { 32769.0 / 65536, 0 },
    { 1.0 / 65537, 0 },
    { 40000.0 / 65537, 0 },
    { ulp_below (1), 0 },
    { ulp_above (0), 0 },
    { ulp_above (1.0 / 65535), 0 },
    { ulp_below (1.0 / 65535), 0 },
    { ulp_below (0.5), 0 },
    { ulp_above (1.0 / 3), 0 },
    { 1e-300, 0 },
    { std::ldexp (1.0, -17), 0 },
    { 3.14159 / 4, 0 },
  };
  for (const auto& c : cases)
    {
      EXPECT_EQ (level_denominator (c.v), c.expected) << c.v;
      EXPECT_EQ (maxval_by_search ({ c.v }), c.expected) << c.v;
    }
}

// Fractions of random denominators, the doubles one step either side of
// them, and random doubles, against a search over every maxval.
TEST (Levels, DenominatorAgreesWithASearch)
{
  std::mt19937 random (2026);
  std::uniform_int_distribution<std::uint32_t> any_maxval (1, 65535);
  std::uniform_real_distribution<double> any_value (0, 1);
  for (int i = 0; i < 300; i++)
    {
      const std::uint32_t m = any_maxval (random);
      const std::uint32_t k
          = std::uniform_int_distribution<std::uint32_t> (0, m) (random);
      const double v = double (k) / double (m);
      EXPECT_EQ (level_denominator (v), m / std::gcd (k, m)) << k << "/" << m;
      for (double x : { v, ulp_below (v), ulp_above (v), any_value (random) })
        if (x >= 0 && x <= 1)
          {
            EXPECT_EQ (level_denominator (x), maxval_by_search ({ x }))
                << std::hexfloat << x;
          }
    }
}

TEST (Levels, CommonDenominator)
{
  const std::vector<double> cases[] = {
    {},
    { 0, 1, 1, 0 },
    { 0.5, 1.0 / 3 },
    { 0.25, 1.0 / 3, 0.2, 1.0 / 7 },
    { 0.001, 0.5, 0.25, 0.999 },
    { 1.0 / 255, 1.0 / 257 },
    { 1.0 / 256, 1.0 / 257 },
    { 1.0 / 65535, 0.5 },
    { 1.0 / 7, 2.0 / 7, ulp_above (3.0 / 7) },
    { ulp_below (0.5), 0.5 },
  };
  for (const auto& values : cases)
    EXPECT_EQ (common_level_denominator (values.data (), values.size ()),
               maxval_by_search (values))
        << values.size ();

  // Lists of fractions of small denominators, whose common one is often
  // beyond 65535, and now and then a value that is no level.
  std::mt19937 random (7);
  std::uniform_int_distribution<std::uint32_t> small (1, 400);
  for (int i = 0; i < 100; i++)
    {
      std::vector<double> values;
      for (int j = 0, n = 1 + i % 4; j < n; j++)
        {
          const std::uint32_t m = small (random);
          const double v
              = std::uniform_int_distribution<std::uint32_t> (0, m) (random)
                / double (m);
          values.push_back (i % 10 == 9 && j == n - 1 ? ulp_above (v) : v);
        }
      EXPECT_EQ (common_level_denominator (values.data (), values.size ()),
                 maxval_by_search (values))
          << i;
    }
}

TEST (AnymapMaxval, FollowsTheColormap)
{
  struct
  {
    std::vector<double> colormap;
    std::uint32_t expected;
  } cases[] = {
    // Exact 8-bit levels, among them those of 255's divisors.
    { { 0, 0, 0, 1, 1, 1 }, 255 },
    { { 1.0 / 3, 1.0 / 3, 1.0 / 3 }, 255 },
    { { 7.0 / 255, 1, 0, 0.2, 1.0 / 17, 0 }, 255 },
    // Exact levels of one smallest maxval.
    { { 0.5, 0.5, 0.5 }, 2 },
    { { 0.0625, 0.5, 1 }, 16 },
    { { 0.001, 0.001, 0.001, 0.5, 0.5, 0.5 }, 1000 },
    { { 1.0 / 7, 0, 0, 3.0 / 7, 0, 1 }, 7 },
    { { 1.0 / 257, 0, 0 }, 257 },
    { { 1000.0 / 65535, 0, 1, 1.0 / 255, 0, 0 }, 65535 },
    { { 1.0 / 300, 1.0 / 300, 1.0 / 300 }, 300 },
    // No maxval holds them: 255, rounded.
    { { 1.0 / 7, 0, 0, ulp_above (3.0 / 7), 0, 1 }, 255 },
    { { 1.0 / 256, 1.0 / 257, 0 }, 255 },
    { { std::sqrt (0.5), 0.3, 0.2 }, 255 },
  };
  for (const auto& c : cases)
    EXPECT_EQ (anymap_maxval_for (c.colormap.data (),
                                  std::int32_t (c.colormap.size () / 3)),
               c.expected)
        << c.colormap[0];
}

TEST (AnymapVariant, FollowsTheColormap)
{
  struct
  {
    std::vector<double> colormap;
    anymap_variant expected;
  } cases[] = {
    { { 1, 1, 1, 0, 0, 0 }, anymap_variant::pbm },
    { { 0, 0, 0 }, anymap_variant::pbm },
    { { 0.5, 0.5, 0.5, 1, 1, 1 }, anymap_variant::pgm },
    { { 1.0 / 255, 1.0 / 255, 1.0 / 255 }, anymap_variant::pgm },
    { { 1.0 / 65535, 1.0 / 65535, 1.0 / 65535 }, anymap_variant::pgm16 },
    { { 1, 0, 0 }, anymap_variant::ppm },
    { { 0.3, 0.2, 0.1 }, anymap_variant::ppm },
    { { 257.0 / 65535, 1, 0, 1.0 / 65535, 0, 0 }, anymap_variant::ppm16 },
  };
  for (const auto& c : cases)
    EXPECT_EQ (anymap_variant_for (c.colormap.data (),
                                   std::int32_t (c.colormap.size () / 3)),
               c.expected);
}

TEST (AnymapWrite, RoundTripThroughEveryVariant)
{
  std::vector<double> colour, grey, grey16, colour16, grey1000, colour7,
      bilevel = { 1, 1, 1, 0, 0, 0 };
  for (int i = 0; i < 7; i++)
    {
      colour.insert (colour.end (), { i / 255.0, (100 + i) / 255.0, 1 });
      grey.insert (grey.end (), 3, i * 20 / 255.0);
      grey16.insert (grey16.end (), 3, (i * 9001) / 65535.0);
      colour16.insert (colour16.end (), { (i * 7) / 65535.0, 1, 0 });
      grey1000.insert (grey1000.end (), 3, (i * 143) / 1000.0);
      colour7.insert (colour7.end (), { i / 7.0, (6 - i) / 7.0, 1 });
    }
  struct
  {
    anymap_variant variant;
    const std::vector<double>& colormap;
    const char* header;
  } cases[] = {
    { anymap_variant::pbm, bilevel, "P4\n13 5\n" },
    { anymap_variant::pgm, grey, "P5\n13 5\n255\n" },
    { anymap_variant::ppm, colour, "P6\n13 5\n255\n" },
    { anymap_variant::pgm16, grey16, "P5\n13 5\n65535\n" },
    { anymap_variant::ppm16, colour16, "P6\n13 5\n65535\n" },
    { anymap_variant::pgm, grey1000, "P5\n13 5\n1000\n" },
    { anymap_variant::ppm, colour7, "P6\n13 5\n7\n" },
  };
  for (const auto& c : cases)
    {
      const int colors = int (c.colormap.size () / 3);
      pixels_ptr pixels = pixels_of (5, 13, colors);
      raster_error e;
      std::string file = encode (c.variant, c.colormap, pixels.get (), e);
      ASSERT_EQ (e, raster_error::none);
      const std::string header = c.header;
      EXPECT_EQ (file.substr (0, header.size ()), header);

      // Every level comes back exactly.
      indexed_image image;
      ASSERT_EQ (decode (file, image), raster_error::none);
      for (std::size_t k = 0; k < 5 * 13; k++)
        for (int j = 0; j < 3; j++)
          ASSERT_EQ (image.colormap[3 * index_at (image.pixels.get (), k) + j],
                     c.colormap[3 * index_at (pixels.get (), k) + j])
              << c.header << " pixel " << k;

      // Every prefix of the file is refused.
      for (std::size_t n = 0; n < file.size (); n++)
        {
          indexed_image partial;
          EXPECT_NE (decode (file.substr (0, n), partial), raster_error::none)
              << c.header << n;
        }
    }
}

TEST (AnymapRead, HeaderChecks)
{
  struct
  {
    const char* file;
    raster_error expected;
  } cases[] = {
    { "GIF89a", raster_error::not_this_format },
    { "P5 1 1 0\n\1", raster_error::bad_header },
    { "P5 1 1 65536\n\1\1", raster_error::bad_header },
    { "P5 0 1 255\n", raster_error::bad_header },
    { "P5 -1 1 255\n", raster_error::bad_header },
    { "P5 99999999 99999999 255\n\1", raster_error::too_large },
    { "P5 40000 40000 255\n\1", raster_error::truncated },
    { "P2 1 1 5 6\n", raster_error::bad_value },
    { "P5 3 1 200\n\1\310\311", raster_error::bad_value },
    { "P5 2 1 1000\n\3\350\3\351", raster_error::bad_value },
    { "P6 1 1 1000\n\1\1\3\351\1\1", raster_error::bad_value },
    { "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n",
      raster_error::unsupported },
    { "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n",
      raster_error::bad_header },
  };
  for (const auto& c : cases)
    {
      indexed_image image;
      EXPECT_EQ (decode (c.file, image), c.expected) << c.file;
    }
}

TEST (AnymapWrite, Refusals)
{
  pixels_ptr pixels = pixels_of (2, 2, 2);
  std::vector<double> grey = { 0.5, 0.5, 0.5, 0, 0, 0 };
  std::vector<double> red = { 1, 0, 0, 0, 0, 0 };
  raster_error e;
  encode (anymap_variant::pbm, grey, pixels.get (), e);
  EXPECT_EQ (e, raster_error::bad_value);
  encode (anymap_variant::pgm, red, pixels.get (), e);
  EXPECT_EQ (e, raster_error::bad_value);

  pixels_ptr big = pixels_of (300, 300, 2);
  std::FILE* full = std::fopen ("/dev/full", "wb");
  ASSERT_NE (full, nullptr);
  EXPECT_EQ (
      write_anymap (full, anymap_variant::ppm, red.data (), 2, big.get ()),
      raster_error::write_failed);
  std::fclose (full);
  full = std::fopen ("/dev/full", "wb");
  ASSERT_NE (full, nullptr);
  EXPECT_EQ (
      write_postscript (full, ps_color_model::rgb, red.data (), 2, big.get ()),
      raster_error::write_failed);
  std::fclose (full);
}

namespace
{
  // Every row a decoder gives, in order, as one string of sample bytes.
  class collected_rows : public row_sink
  {
  public:
    void
    take_row (std::uint64_t row, const unsigned char* samples) override
    {
      rows.push_back (row);
      bytes.append (reinterpret_cast<const char*> (samples), row_bytes);
    }

    std::size_t row_bytes = 0;
    std::vector<std::uint64_t> rows;
    std::string bytes;
  };
}

// A stream of images, read from a regular file and from a stream whose
// size is unknown: every header, the rows of the one decoded, the rest
// passed over, and the end found.
TEST (AnymapRead, StreamOfImages)
{
  using namespace std::string_literals;
  const std::string raw_rgb16 = "P6 2 1 1000\n\x03\xE8\0\0\0\1\0\2\0\3\0\4"s;
  const std::string file = "P2 # first\n3 1 9\n1 2 9\n"
                           "P4\n# a PBM\n#  of one row\n10 1\n\xC0\x40\n"
                           + raw_rgb16 + "\n\n"
                           + "P7\nWIDTH 1\nHEIGHT 2\nDEPTH 2\nMAXVAL 255\n"
                             "TUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n\7\10\11\12";
  for (bool regular : { true, false })
    {
      std::FILE* fp;
      if (regular)
        {
          fp = std::tmpfile ();
          std::fwrite (file.data (), 1, file.size (), fp);
          std::rewind (fp);
        }
      else
        fp = fmemopen (const_cast<char*> (file.data ()), file.size (), "rb");
      ASSERT_NE (fp, nullptr);

      std::vector<anymap_info> headers;
      std::vector<std::string> decoded;
      do
        {
          anymap_info info;
          ASSERT_EQ (read_anymap_header (fp, info), raster_error::none);
          if (headers.size () == 1 || headers.size () == 2)
            {
              collected_rows sink;
              sink.row_bytes = anymap_sample_layout (info).row_bytes ();
              ASSERT_EQ (read_anymap_rows (fp, info, sink), raster_error::none);
              EXPECT_EQ (sink.rows.size (), info.height);
              decoded.push_back (sink.bytes);
            }
          else
            ASSERT_EQ (skip_anymap_raster (fp, info), raster_error::none);
          headers.push_back (info);
        }
      while (another_anymap_follows (fp));
      std::fclose (fp);

      ASSERT_EQ (headers.size (), 4u) << regular;
      EXPECT_EQ (headers[0].comments, " first");
      EXPECT_EQ (headers[1].comments, " a PBM\n  of one row");
      EXPECT_EQ (headers[2].maxval, 1000u);
      EXPECT_EQ (headers[3].tuple_type, "GRAYSCALE_ALPHA");
      EXPECT_TRUE (headers[3].alpha);
      // PBM: a set bit is black, 0; samples of 16 bits in machine order.
      EXPECT_EQ (decoded[0], std::string ("\0\0\1\1\1\1\1\1\1\0", 10));
      const std::uint16_t wide[] = { 1000, 0, 1, 2, 3, 4 };
      EXPECT_EQ (decoded[1],
                 std::string (reinterpret_cast<const char*> (wide), 12));
    }
}

namespace
{
  // A raw PPM of MAXVAL whose pixel K has colour COLOR (K), as red, green
  // and blue.
  template <typename Color>
  std::string
  ppm_of (int columns, int rows, std::uint32_t maxval, Color color)
  {
    std::string file = "P6\n" + std::to_string (columns) + " "
                       + std::to_string (rows) + "\n" + std::to_string (maxval)
                       + "\n";
    for (int k = 0; k < columns * rows; k++)
      for (std::uint32_t sample : color (k))
        {
          if (maxval > 255)
            file.push_back (char (sample >> 8));
          file.push_back (char (sample & 0xFF));
        }
    return file;
  }
}

// A colour image's colormap is its distinct colours in ascending order of
// (red, green, blue), each pixel the index of its own: checked against a
// sorted set of the colours, for few and many colours (one-, two- and
// four-byte indices), colours that crowd into one range, runs of one
// colour, and 8- and 16-bit samples.
TEST (AnymapRead, ColourIndexing)
{
  using rgb = std::array<std::uint32_t, 3>;
  std::mt19937 random (7);
  auto sample = [&] (std::uint32_t maxval) {
    return std::uint32_t (random () % (maxval + 1));
  };
  struct
  {
    const char* name;
    int columns, rows;
    std::uint32_t maxval;
    std::function<rgb (int)> color;
  } cases[] = {
    { "one colour", 300, 300, 65535,
      [] (int) {
        return rgb{ 1, 2, 3 };
      } },
    { "200 colours", 37, 11, 65535,
      [] (int k) {
        return rgb{ std::uint32_t (k % 200) * 300, 7, 65535 };
      } },
    { "3000 colours in runs", 400, 200, 4000,
      [] (int k) {
        std::uint32_t c = std::uint32_t (k / 5 * 7919) % 3000;
        return rgb{ c % 11, c / 11 % 17, c };
      } },
    { "every pixel its own", 300, 300, 65535,
      [&] (int k) {
        return rgb{ sample (65535), sample (65535), std::uint32_t (k) % 65536 };
      } },
    { "many in one range of red", 700, 500, 65535,
      [&] (int k) {
        return rgb{ 5, std::uint32_t (k) / 65536, std::uint32_t (k) % 65536 };
      } },
    { "many, few pixels each", 700, 500, 4095,
      [&] (int) {
        return rgb{ sample (4095), sample (4095), sample (4095) };
      } },
    { "8 bits, few pixels", 40, 30, 255,
      [&] (int) {
        return rgb{ sample (255), sample (3), 9 };
      } },
    { "8 bits, 256 colours", 300, 300, 255,
      [] (int k) {
        return rgb{ std::uint32_t (k * 37 % 256), 0, 255 };
      } },
    { "8 bits, every pixel its own", 700, 500, 255,
      [] (int k) {
        return rgb{ std::uint32_t (k) >> 16, std::uint32_t (k) >> 8 & 0xFF,
                    std::uint32_t (k) & 0xFF };
      } },
    { "8 bits, maxval 100", 400, 300, 100,
      [&] (int) {
        return rgb{ sample (100), sample (100), sample (100) };
      } },
  };
  for (const auto& c : cases)
    {
      const int n = c.columns * c.rows;
      std::vector<rgb> colors (n);
      for (int k = 0; k < n; k++)
        colors[k] = c.color (k);
      indexed_image image;
      ASSERT_EQ (decode (ppm_of (c.columns, c.rows, c.maxval,
                                 [&] (int k) { return colors[k]; }),
                         image),
                 raster_error::none)
          << c.name;

      std::vector<rgb> sorted (colors);
      std::sort (sorted.begin (), sorted.end ());
      sorted.erase (std::unique (sorted.begin (), sorted.end ()),
                    sorted.end ());
      ASSERT_EQ (image.colors, std::int32_t (sorted.size ())) << c.name;
      for (std::size_t i = 0; i < sorted.size (); i++)
        for (int j = 0; j < 3; j++)
          ASSERT_EQ (image.colormap[3 * i + j],
                     double (sorted[i][j]) / double (c.maxval))
              << c.name << ", colour " << i;
      const int narrowest = sorted.size () <= 256     ? 1
                            : sorted.size () <= 65536 ? 2
                                                      : 4;
      EXPECT_EQ (image.pixels->index_bytes, narrowest) << c.name;
      for (int k = 0; k < n; k++)
        ASSERT_EQ (index_at (image.pixels.get (), k),
                   std::lower_bound (sorted.begin (), sorted.end (), colors[k])
                       - sorted.begin ())
            << c.name << ", pixel " << k;
    }
}

// The colours of a 16-bit PPM may be chosen to defeat a hash: colours j * d
// for a Fibonacci d near 2^48 / pixels fell into one run of slots of a
// multiplicative hash, so that a 512 x 512 file took 23 s.  Such colours
// must lie no farther from their slots than random ones, and must keep
// their numbers.
TEST (ColorNumbering, CraftedColoursSpreadAsRandomOnes)
{
  const std::uint64_t n = std::uint64_t (1) << 18;
  std::uint64_t d = 1, next = 2;
  while (next < (std::uint64_t (1) << 48) / n)
    d = std::exchange (next, d + next);
  std::mt19937_64 random (7);
  const std::uint64_t key_mask = (std::uint64_t (1) << 48) - 1;

  // The same seeds for both, so that the test gives the same answer every
  // run: one draw of a multiplier in several spreads regular keys worse,
  // which the median of the ratios over nine seeds leaves out.
  auto displacement_of
      = [&] (const std::function<std::uint64_t (std::uint64_t)>& key,
             std::uint64_t seed, const char* name) {
          color_numbering numbering (n, seed);
          for (std::uint64_t j = 0; j < n; j++)
            if (numbering.number_of (key (j)) != j)
              {
                ADD_FAILURE () << name << ": colour " << j << " misnumbered";
                break;
              }
          return double (numbering.displacement ());
        };
  std::vector<double> ratios;
  for (std::uint64_t seed = 1; seed <= 9; seed++)
    {
      const double crafted = displacement_of (
          [&] (std::uint64_t j) { return j * d & key_mask; }, seed, "crafted");
      const double spread = displacement_of (
          [&] (std::uint64_t) { return random () & key_mask; }, seed, "random");
      ratios.push_back (crafted / spread);
    }
  std::sort (ratios.begin (), ratios.end ());
  EXPECT_LT (ratios[4], 3) << "largest ratio " << ratios[8];
}

// Keys chosen against a known seed (all in one run of slots) make the
// table draw a new seed, rather than walk the run at every look-up.
TEST (ColorNumbering, KeysChosenAgainstTheSeedDrawANewOne)
{
  const std::uint64_t seed = 12345;
  std::vector<std::uint64_t> keys;
  for (std::uint64_t k = 0; keys.size () < 3000; k++)
    if (seeded_hash (k + 1, seed) >> 52 == 0)
      keys.push_back (k);

  color_numbering numbering (4096, seed);
  for (int pass = 0; pass < 2; pass++)
    for (std::size_t j = 0; j < keys.size (); j++)
      ASSERT_EQ (numbering.number_of (keys[j]), j) << "pass " << pass;
  EXPECT_LT (numbering.displacement (), 2 * keys.size ());
}
