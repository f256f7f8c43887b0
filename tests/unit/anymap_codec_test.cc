// The anymap codec: which variant a colormap gets, round trips through
// every variant, damaged files, and write failures.

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "anymap.h"
#include "ps.h"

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
  std::vector<double> colour, grey, grey16, colour16,
      bilevel = { 1, 1, 1, 0, 0, 0 };
  for (int i = 0; i < 7; i++)
    {
      colour.insert (colour.end (), { i / 255.0, (100 + i) / 255.0, 1 });
      grey.insert (grey.end (), 3, i * 20 / 255.0);
      grey16.insert (grey16.end (), 3, (i * 9001) / 65535.0);
      colour16.insert (colour16.end (), { (i * 7) / 65535.0, 1, 0 });
    }
  struct
  {
    anymap_variant variant;
    const std::vector<double>& colormap;
    const char* magic;
  } cases[] = {
    { anymap_variant::pbm, bilevel, "P4\n" },
    { anymap_variant::pgm, grey, "P5\n" },
    { anymap_variant::ppm, colour, "P6\n" },
    { anymap_variant::pgm16, grey16, "P5\n" },
    { anymap_variant::ppm16, colour16, "P6\n" },
  };
  for (const auto& c : cases)
    {
      const int colors = int (c.colormap.size () / 3);
      pixels_ptr pixels = pixels_of (5, 13, colors);
      raster_error e;
      std::string file = encode (c.variant, c.colormap, pixels.get (), e);
      ASSERT_EQ (e, raster_error::none);
      EXPECT_EQ (file.substr (0, 3), c.magic);

      indexed_image image;
      ASSERT_EQ (decode (file, image), raster_error::none);
      for (std::size_t k = 0; k < 5 * 13; k++)
        for (int j = 0; j < 3; j++)
          ASSERT_DOUBLE_EQ (
              image.colormap[3 * index_at (image.pixels.get (), k) + j],
              c.colormap[3 * index_at (pixels.get (), k) + j])
              << c.magic << " pixel " << k;

      // Every prefix of the file is refused.
      for (std::size_t n = 0; n < file.size (); n++)
        {
          indexed_image partial;
          EXPECT_NE (decode (file.substr (0, n), partial), raster_error::none)
              << c.magic << n;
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
