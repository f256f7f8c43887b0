// The bitmap codec on hand-made files: each compression code, channel
// layouts, header checks, damaged files, and the writer's fields and round
// trips.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "buffer_rows.h"
#include "codec/dib.h"
#include "codec/dib_huffman.h"
#include "pixel_index.h"

using namespace rastkit;
using bytes = std::vector<unsigned char>;

namespace
{
  void
  put32 (bytes& b, std::size_t at, std::uint32_t v)
  {
    for (int i = 0; i < 4; i++)
      b[at + i] = (v >> (8 * i)) & 0xFF;
  }

  void
  put16 (bytes& b, std::size_t at, std::uint32_t v)
  {
    b[at] = v & 0xFF;
    b[at + 1] = (v >> 8) & 0xFF;
  }

  // A bitmap with a 40-byte header (or HEADER_SIZE bytes, zero-padded),
  // then EXTRA (masks, palette), then PIXELS.
  struct bitmap_spec
  {
    std::uint32_t header_size = 40;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint32_t planes = 1;
    std::uint32_t bpp = 8;
    std::uint32_t compression = 0;
    std::uint32_t colors_used = 0;
    bytes extra;
    bytes pixels;
  };

  bytes
  make_bitmap (const bitmap_spec& s)
  {
    bytes b (14 + s.header_size, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32 (b, 10, 14 + s.header_size + s.extra.size ());
    put32 (b, 14, s.header_size);
    if (s.header_size == 12)
      {
        put16 (b, 18, s.width);
        put16 (b, 20, s.height);
        put16 (b, 22, s.planes);
        put16 (b, 24, s.bpp);
      }
    else
      {
        put32 (b, 18, s.width);
        put32 (b, 22, s.height);
        put16 (b, 26, s.planes);
        put16 (b, 28, s.bpp);
        if (s.header_size >= 20)
          put32 (b, 30, s.compression);
        if (s.header_size >= 36)
          put32 (b, 46, s.colors_used);
      }
    b.insert (b.end (), s.extra.begin (), s.extra.end ());
    b.insert (b.end (), s.pixels.begin (), s.pixels.end ());
    put32 (b, 2, b.size ());
    return b;
  }

  // A grey palette of N entries, BGRX.
  bytes
  grey_palette (int n)
  {
    bytes p;
    for (int i = 0; i < n; i++)
      p.insert (p.end (),
                { std::uint8_t (i), std::uint8_t (i), std::uint8_t (i), 0 });
    return p;
  }

  raster_error
  decode (const bytes& file, indexed_image& image)
  {
    std::FILE* fp = std::tmpfile ();
    if (! file.empty ())
      std::fwrite (file.data (), 1, file.size (), fp);
    std::rewind (fp);
    raster_error e = read_dib (fp, image);
    std::fclose (fp);
    return e;
  }

  // The indices of a decoded image, row by row from the top.
  std::vector<std::uint32_t>
  indices (const indexed_image& image)
  {
    std::vector<std::uint32_t> v;
    for (std::size_t k = 0; k < pixel_count (image.pixels.get ()); k++)
      v.push_back (index_at (image.pixels.get (), k));
    return v;
  }

  // The colour of pixel K as 0xRRGGBB.
  std::uint32_t
  color_at (const indexed_image& image, std::size_t k)
  {
    const double* rgb
        = image.colormap.get () + 3 * index_at (image.pixels.get (), k);
    std::uint32_t c = 0;
    for (int j = 0; j < 3; j++)
      c = (c << 8) | std::uint32_t (rgb[j] * 255 + 0.5);
    return c;
  }
}

TEST (DibRead, Rle8Codes)
{
  // 4 x 3, bottom row first: a run past the row's end is cut; a delta
  // skips pixels, which stay index 0; an odd literal is padded.
  bitmap_spec s;
  s.width = 4;
  s.height = 3;
  s.compression = 1;
  s.colors_used = 8;
  s.extra = grey_palette (8);
  s.pixels = { 6, 1,             // bottom row: 1 1 1 1 (and two cut off)
               0, 0,             // end of line
               0, 3, 2, 3, 4, 0, // literal 2 3 4, padded
               0, 2, 0, 1,       // delta: down one row, same column
               1, 5,             // top row, column 3: 5
               0, 1 };           // end of bitmap
  indexed_image image;
  ASSERT_EQ (decode (make_bitmap (s), image), raster_error::none);
  EXPECT_EQ (indices (image), (std::vector<std::uint32_t>{ 0, 0, 0, 5, 2, 3, 4,
                                                           0, 1, 1, 1, 1 }));
  EXPECT_EQ (image.colors, 8);
}

TEST (DibRead, Rle4NibblesAndRle24)
{
  bitmap_spec s;
  s.width = 8;
  s.bpp = 4;
  s.compression = 2;
  s.colors_used = 16;
  s.extra = grey_palette (16);
  s.pixels = { 5, 0x12, 0, 3, 0x34, 0x50, 0, 1 };
  indexed_image image;
  ASSERT_EQ (decode (make_bitmap (s), image), raster_error::none);
  EXPECT_EQ (indices (image),
             (std::vector<std::uint32_t>{ 1, 2, 1, 2, 1, 3, 4, 5 }));

  bitmap_spec t;
  t.header_size = 64; // OS/2 2.x
  t.width = 4;
  t.bpp = 24;
  t.compression = 4;
  t.pixels
      = { 2, 0x30, 0x20, 0x10,                         // run of 0x102030
          0, 3,    1,    2,    3, 4, 5, 6, 7, 8, 9, 0, // literal of 3, padded
          0, 1 };                                      // (its last one cut)
  ASSERT_EQ (decode (make_bitmap (t), image), raster_error::none);
  ASSERT_EQ (image.colors, 3);
  EXPECT_EQ (color_at (image, 0), 0x102030u);
  EXPECT_EQ (color_at (image, 1), 0x102030u);
  EXPECT_EQ (color_at (image, 2), 0x030201u);
  EXPECT_EQ (color_at (image, 3), 0x060504u);
}

TEST (DibRead, CompressedDataMustEnd)
{
  bitmap_spec s;
  s.width = 4;
  s.compression = 1;
  s.colors_used = 2;
  s.extra = grey_palette (2);
  indexed_image image;
  for (const bytes& data :
       { bytes{ 4, 1 }, bytes{ 0, 4, 1, 1 }, bytes{ 0, 2, 1 }, bytes{} })
    {
      s.pixels = data;
      EXPECT_EQ (decode (make_bitmap (s), image), raster_error::truncated);
    }
  // Ending on the last row's end of line is whole, even without EOB.
  s.pixels = { 4, 1, 0, 0 };
  EXPECT_EQ (decode (make_bitmap (s), image), raster_error::none);
}

TEST (DibRead, BitFieldsAndDefaults)
{
  // 16-bit 5-6-5: each channel scaled by round (v x 255 / (2^n - 1)).
  bitmap_spec s;
  s.width = 2;
  s.bpp = 16;
  s.compression = 3;
  s.extra = bytes (12, 0);
  put32 (s.extra, 0, 0xF800);
  put32 (s.extra, 4, 0x07E0);
  put32 (s.extra, 8, 0x001F);
  s.pixels = bytes (4, 0);
  put16 (s.pixels, 0, (31 << 11) | (1 << 5) | 16);
  put16 (s.pixels, 2, (0 << 11) | (63 << 5) | 1);
  indexed_image image;
  ASSERT_EQ (decode (make_bitmap (s), image), raster_error::none);
  EXPECT_EQ (color_at (image, 0), (255u << 16) | (4u << 8) | 132u);
  EXPECT_EQ (color_at (image, 1), (0u << 16) | (255u << 8) | 8u);

  // A mask with a gap is refused.
  put32 (s.extra, 0, 0xF900);
  EXPECT_EQ (decode (make_bitmap (s), image), raster_error::bad_header);

  // No masks: 16 bits are 5-5-5, 32 bits are 8-8-8 (the top byte unused).
  bitmap_spec t;
  t.width = 1;
  t.bpp = 32;
  t.pixels = { 0x33, 0x22, 0x11, 0xFF };
  ASSERT_EQ (decode (make_bitmap (t), image), raster_error::none);
  EXPECT_EQ (color_at (image, 0), 0x112233u);
}

TEST (DibRead, RowOrderAndPalette)
{
  // 1-bit, 3 x 2, bottom-up, and the same rows top-down.
  bitmap_spec s;
  s.width = 3;
  s.height = 2;
  s.bpp = 1;
  s.colors_used = 2;
  s.extra = { 0, 0, 255, 0, 255, 0, 0, 0 }; // red, blue
  s.pixels = { 0xA0, 0, 0, 0, 0x40, 0, 0, 0 };
  indexed_image image;
  ASSERT_EQ (decode (make_bitmap (s), image), raster_error::none);
  EXPECT_EQ (indices (image), (std::vector<std::uint32_t>{ 0, 1, 0, 1, 0, 1 }));
  EXPECT_EQ (color_at (image, 1), 0x0000FFu);
  s.height = -2;
  ASSERT_EQ (decode (make_bitmap (s), image), raster_error::none);
  EXPECT_EQ (indices (image), (std::vector<std::uint32_t>{ 1, 0, 1, 0, 1, 0 }));

  // Indices past the palette get black colours of their own.
  bitmap_spec t;
  t.width = 2;
  t.colors_used = 2;
  t.extra = grey_palette (2);
  t.pixels = { 1, 7, 0, 0 };
  ASSERT_EQ (decode (make_bitmap (t), image), raster_error::none);
  EXPECT_EQ (image.colors, 8);
  EXPECT_EQ (color_at (image, 1), 0u);

  // An OS/2 1.x palette shorter than 2^bpp: its size is the gap before
  // the pixels.
  bitmap_spec os2;
  os2.header_size = 12;
  os2.width = 1;
  os2.extra = { 1, 2, 3, 4, 5, 6 };
  os2.pixels = { 1, 0, 0, 0 };
  ASSERT_EQ (decode (make_bitmap (os2), image), raster_error::none);
  EXPECT_EQ (image.colors, 2);
  EXPECT_EQ (color_at (image, 0), 0x060504u);
}

TEST (DibRead, HeaderChecks)
{
  struct
  {
    const char* what;
    void (*change) (bitmap_spec&);
    raster_error expected;
  } cases[] = {
    { "planes 0", [] (bitmap_spec& s) { s.planes = 0; },
      raster_error::bad_header },
    { "depth 3", [] (bitmap_spec& s) { s.bpp = 3; }, raster_error::bad_header },
    { "width 0", [] (bitmap_spec& s) { s.width = 0; },
      raster_error::bad_header },
    { "negative width", [] (bitmap_spec& s) { s.width = -1; },
      raster_error::bad_header },
    { "height 0", [] (bitmap_spec& s) { s.height = 0; },
      raster_error::bad_header },
    { "header of 66 bytes", [] (bitmap_spec& s) { s.header_size = 66; },
      raster_error::bad_header },
    { "huge width", [] (bitmap_spec& s) { s.width = 1 << 25; },
      raster_error::too_large },
    { "huge image, small file",
      [] (bitmap_spec& s) { s.width = s.height = 40000; },
      raster_error::truncated },
    { "PNG at 8 bits", [] (bitmap_spec& s) { s.compression = 5; },
      raster_error::bad_header },
    { "top-down PNG",
      [] (bitmap_spec& s) {
        s.compression = 5;
        s.bpp = 0;
        s.height = -1;
      },
      raster_error::bad_header },
    { "0 bits, uncompressed", [] (bitmap_spec& s) { s.bpp = 0; },
      raster_error::bad_header },
    { "unknown compression", [] (bitmap_spec& s) { s.compression = 9; },
      raster_error::bad_header },
    { "RLE8 at 4 bits",
      [] (bitmap_spec& s) {
        s.compression = 1;
        s.bpp = 4;
      },
      raster_error::bad_header },
    { "top-down RLE",
      [] (bitmap_spec& s) {
        s.compression = 1;
        s.height = -1;
      },
      raster_error::bad_header },
    { "bit fields at 8 bits", [] (bitmap_spec& s) { s.compression = 3; },
      raster_error::bad_header },
    { "top-down Huffman",
      [] (bitmap_spec& s) {
        s.header_size = 64;
        s.bpp = 1;
        s.compression = 3;
        s.height = -1;
      },
      raster_error::bad_header },
    { "bit fields at 1 bit in a Windows 4.x header",
      [] (bitmap_spec& s) {
        s.header_size = 108;
        s.bpp = 1;
        s.compression = 3;
      },
      raster_error::bad_header },
    { "bit fields at 64 bits",
      [] (bitmap_spec& s) {
        s.bpp = 64;
        s.compression = 3;
      },
      raster_error::bad_header },
  };
  for (const auto& c : cases)
    {
      bitmap_spec s;
      s.colors_used = 2;
      s.extra = grey_palette (2);
      s.pixels = bytes (4, 0);
      c.change (s);
      indexed_image image;
      EXPECT_EQ (decode (make_bitmap (s), image), c.expected) << c.what;
    }

  indexed_image image;
  EXPECT_EQ (decode (bytes{ 'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0, 0, 0 },
                     image),
             raster_error::not_this_format);
}

// Every prefix of a valid file is refused, and nothing is read outside it
// (the sanitized build of this test watches that).
TEST (DibRead, EveryPrefixIsRefused)
{
  bitmap_spec s;
  s.width = 3;
  s.height = 2;
  s.colors_used = 4;
  s.extra = grey_palette (4);
  s.pixels = { 0, 1, 2, 0, 3, 2, 1, 0 };
  const bytes whole = make_bitmap (s);
  indexed_image image;
  ASSERT_EQ (decode (whole, image), raster_error::none);
  for (std::size_t n = 0; n < whole.size (); n++)
    {
      indexed_image partial;
      EXPECT_NE (decode (bytes (whole.begin (), whole.begin () + n), partial),
                 raster_error::none)
          << n << " bytes";
    }
}

namespace
{
  bytes
  encode (dib_variant variant, const std::vector<double>& colormap,
          const pixels_ptr& pixels, raster_error& e)
  {
    std::FILE* fp = std::tmpfile ();
    e = write_dib (fp, variant, colormap.data (),
                   std::int32_t (colormap.size () / 3), pixels.get ());
    bytes out (std::ftell (fp));
    std::rewind (fp);
    if (std::fread (out.data (), 1, out.size (), fp) != out.size ())
      e = raster_error::read_failed;
    std::fclose (fp);
    return out;
  }
}

TEST (DibWrite, FieldsAndRoundTrip)
{
  for (dib_variant variant : { dib_variant::windows, dib_variant::os2 })
    for (int colors : { 1, 2, 3, 16, 17, 256, 257, 70000 })
      {
        std::vector<double> colormap;
        for (int i = 0; i < colors; i++)
          colormap.insert (colormap.end (),
                           { (i % 256) / 255.0, ((i / 256) % 256) / 255.0,
                             (i / 65536) / 255.0 });
        const int width = 7, height = 3;
        pixels_ptr pixels = allocate_pixels (height, width, 4);
        auto* data
            = reinterpret_cast<std::uint32_t*> (pixel_data (pixels.get ()));
        for (int k = 0; k < width * height; k++)
          data[k] = (k * 7919) % colors;

        raster_error e;
        bytes file = encode (variant, colormap, pixels, e);
        ASSERT_EQ (e, raster_error::none);
        const bool os2 = variant == dib_variant::os2;
        const int bpp = colors <= 2     ? 1
                        : colors <= 16  ? 4
                        : colors <= 256 ? 8
                                        : 24;
        EXPECT_EQ (file[14], os2 ? 12 : 40);
        EXPECT_EQ (file[os2 ? 24 : 28], bpp);
        EXPECT_EQ (std::uint32_t (file[2] | (file[3] << 8) | (file[4] << 16)),
                   file.size ());

        indexed_image image;
        ASSERT_EQ (decode (file, image), raster_error::none);
        ASSERT_EQ (image.pixels->columns, width);
        ASSERT_EQ (image.pixels->rows, height);
        for (int k = 0; k < width * height; k++)
          {
            const double* want = colormap.data () + 3 * data[k];
            const double* got
                = image.colormap.get () + 3 * index_at (image.pixels.get (), k);
            for (int j = 0; j < 3; j++)
              ASSERT_EQ (got[j], want[j]) << "colors " << colors;
            if (bpp <= 8)
              {
                ASSERT_EQ (index_at (image.pixels.get (), k), data[k]);
              }
          }
        if (bpp <= 8)
          {
            EXPECT_EQ (image.colors, os2 ? 1 << bpp : colors);
          }
      }
}

TEST (DibWrite, Refusals)
{
  std::vector<double> colormap = { 0, 0, 0, 1, 1, 1 };
  raster_error e;
  pixels_ptr wide = allocate_pixels (1, 70000, 1);
  encode (dib_variant::os2, colormap, wide, e);
  EXPECT_EQ (e, raster_error::too_large);

  std::FILE* full = std::fopen ("/dev/full", "wb");
  ASSERT_NE (full, nullptr);
  EXPECT_EQ (
      write_dib (full, dib_variant::windows, colormap.data (), 2, wide.get ()),
      raster_error::write_failed);
  std::fclose (full);
}

namespace
{
  // Sets index K of PIXELS, whatever its width.
  void
  set_index (pixel_header* pixels, std::size_t k, std::uint32_t v)
  {
    unsigned char* data = pixel_data (pixels);
    if (pixels->index_bytes == 1)
      data[k] = std::uint8_t (v);
    else if (pixels->index_bytes == 2)
      reinterpret_cast<std::uint16_t*> (data)[k] = std::uint16_t (v);
    else
      reinterpret_cast<std::uint32_t*> (data)[k] = v;
  }

  // ROWS x COLUMNS indices below COLORS, in a buffer of INDEX_BYTES each.
  pixels_ptr
  indices_of (int rows, int columns, int colors, int index_bytes)
  {
    pixels_ptr pixels = allocate_pixels (rows, columns, index_bytes);
    for (int k = 0; k < rows * columns; k++)
      set_index (pixels.get (), k, std::uint32_t (k * 7919 + k / 5) % colors);
    return pixels;
  }
}

// The writer's loops are compiled for each index width: every width, at
// every depth, with widths that leave a partial byte, writes the same file.
TEST (DibWrite, EveryIndexWidthWritesTheSameFile)
{
  for (int colors : { 2, 3, 16, 17, 256, 300 })
    for (int width : { 1, 7, 8, 9, 31 })
      {
        std::vector<double> colormap;
        for (int i = 0; i < colors; i++)
          colormap.insert (colormap.end (),
                           { i / double (colors), 0.5, 1 - i / 997.0 });
        bytes first;
        for (int index_bytes : { 1, 2, 4 })
          {
            if (colors > 256 && index_bytes == 1)
              continue;
            raster_error e;
            const bytes file
                = encode (dib_variant::windows, colormap,
                          indices_of (5, width, colors, index_bytes), e);
            ASSERT_EQ (e, raster_error::none);
            if (first.empty ())
              first = file;
            EXPECT_EQ (file, first) << colors << " colours, " << width
                                    << " columns, " << index_bytes << " bytes";
          }
      }
}

// An index at or above the number of colours is refused before anything is
// written, whatever the index width.
TEST (DibWrite, IndexBeyondTheColours)
{
  const std::vector<double> colormap = { 0, 0, 0, 1, 1, 1, 0.5, 0.5, 0.5 };
  for (int index_bytes : { 1, 2, 4 })
    for (std::uint32_t bad : { 3u, 255u, 65535u, 70000u })
      {
        if (std::uint64_t (bad) >> (8 * index_bytes) != 0)
          continue;
        pixels_ptr pixels = indices_of (4, 5, 3, index_bytes);
        set_index (pixels.get (), 13, bad);
        raster_error e;
        const bytes file = encode (dib_variant::os2, colormap, pixels, e);
        EXPECT_EQ (e, raster_error::bad_value) << bad;
        EXPECT_TRUE (file.empty ()) << bad;
      }
}

namespace
{
  // The indices of SAMPLES written as a palette bitmap of ENTRIES greys,
  // compressed or not, then read back; false when either step fails.
  bool
  round_trip (const bytes& samples, std::size_t rows, std::size_t columns,
              std::size_t entries, bool rle, bytes& indices,
              std::uint32_t& compression)
  {
    sample_layout layout;
    layout.rows = rows;
    layout.columns = columns;
    layout.kind = color_kind::indexed;
    std::vector<std::uint8_t> palette;
    for (std::size_t i = 0; i < entries; i++)
      palette.insert (palette.end (), 3, std::uint8_t (i));
    buffer_rows source (samples, columns);
    std::FILE* fp = std::tmpfile ();
    bool ok = write_dib_samples (fp, dib_variant::windows, layout, palette, rle,
                                 source)
              == raster_error::none;
    std::rewind (fp);
    dib_info info;
    indexed_image image;
    ok = ok && read_dib_header (fp, info) == raster_error::none;
    compression = info.compression;
    std::rewind (fp);
    ok = ok && read_dib (fp, image) == raster_error::none;
    std::fclose (fp);
    if (ok)
      indices.assign (pixel_data (image.pixels.get ()),
                      pixel_data (image.pixels.get ()) + rows * columns);
    return ok;
  }
}

// The run-length encoders give back every row exactly, whatever mix of
// runs and literals it holds (odd and even lengths, runs longer than a
// code, rows of one pixel), for 4 and 8 bits.
TEST (DibWrite, RunLengthRoundTrip)
{
  std::srand (11);
  for (std::size_t entries :
       { std::size_t (2), std::size_t (16), std::size_t (256) })
    for (std::size_t columns : { 1, 2, 3, 5, 300, 601 })
      {
        const std::size_t rows = 7;
        bytes samples (rows * columns);
        for (std::size_t k = 0; k < samples.size ();)
          {
            // A run of 1 to 300 of one index, or a stretch of noise.
            std::size_t n = 1 + std::rand () % 300;
            const bool run = std::rand () % 2;
            const unsigned char index = std::rand () % entries;
            for (std::size_t i = 0; i < n && k < samples.size (); i++, k++)
              samples[k] = run ? index : std::rand () % entries;
          }
        bytes plain, packed;
        std::uint32_t none, compressed;
        ASSERT_TRUE (
            round_trip (samples, rows, columns, entries, false, plain, none));
        ASSERT_TRUE (round_trip (samples, rows, columns, entries, true, packed,
                                 compressed));
        EXPECT_EQ (none, std::uint32_t (bi_rgb));
        EXPECT_EQ (compressed,
                   std::uint32_t (entries <= 16 ? bi_rle4 : bi_rle8));
        EXPECT_EQ (plain, samples) << entries << " " << columns;
        EXPECT_EQ (packed, samples) << entries << " " << columns;
      }
}

TEST (DibWrite, SampleRefusals)
{
  bytes samples = { 0, 1, 2, 3 };
  buffer_rows source (samples, 4);
  sample_layout layout;
  layout.rows = 1;
  layout.columns = 4;
  layout.kind = color_kind::indexed;
  const std::vector<std::uint8_t> two = { 0, 0, 0, 255, 255, 255 };
  std::FILE* fp = std::tmpfile ();
  // Index 2 and 3 lie beyond a palette of two.
  EXPECT_EQ (
      write_dib_samples (fp, dib_variant::windows, layout, two, false, source),
      raster_error::bad_value);
  layout.kind = color_kind::truecolor;
  layout.columns = 1;
  layout.alpha = true;
  EXPECT_EQ (write_dib_samples (nullptr, dib_variant::windows, layout, {},
                                false, source),
             raster_error::none);
  EXPECT_EQ (write_dib_samples (nullptr, dib_variant::windows, layout, {}, true,
                                source),
             raster_error::unsupported);
  layout.kind = color_kind::grey;
  EXPECT_EQ (write_dib_samples (nullptr, dib_variant::windows, layout, {},
                                false, source),
             raster_error::bad_value); // grey with alpha goes as colour
  std::fclose (fp);
}

// A true-colour bitmap's colormap is its distinct colours in ascending
// order, each pixel the index of its own, whatever the row order: checked
// against a sorted set of the colours, for small and large images (which
// index their colours in different ways), few and many colours, and
// 32-bit pixels with alpha, which goes to the image's alpha.
TEST (DibRead, TrueColourIndexing)
{
  struct
  {
    const char* name;
    int width, height; // height < 0: rows from the top down
    bool alpha;        // 32 bits with an alpha mask, else 24 bits
    std::uint32_t (*color) (int k);
  } cases[] = {
    { "small, few colours", 40, 30, false,
      [] (int k) { return std::uint32_t (k % 7) * 0x102030; } },
    { "small, from the top down", 41, -29, false,
      [] (int k) { return std::uint32_t (k * 2654435761u) >> 8; } },
    { "large, 200 colours", 300, 250, false,
      [] (int k) { return std::uint32_t (k % 200) * 0x010203; } },
    { "large, every pixel its own", 301, -250, false,
      [] (int k) { return std::uint32_t (k) * 0x1F3; } },
    { "large, with alpha", 300, 251, true,
      [] (int k) { return std::uint32_t (k % 1000) << 8; } },
  };
  for (const auto& c : cases)
    {
      const int rows = c.height < 0 ? -c.height : c.height;
      const int bpp = c.alpha ? 32 : 24;
      const std::size_t stride = (std::size_t (c.width) * bpp / 8 + 3) / 4 * 4;
      bitmap_spec s;
      s.width = c.width;
      s.height = c.height;
      s.bpp = bpp;
      if (c.alpha)
        {
          s.compression = 6; // BI_ALPHABITFIELDS
          s.extra = bytes (16, 0);
          put32 (s.extra, 0, 0xFF0000);
          put32 (s.extra, 4, 0xFF00);
          put32 (s.extra, 8, 0xFF);
          put32 (s.extra, 12, 0xFF000000);
        }
      s.pixels = bytes (stride * rows, 0);
      std::vector<std::uint32_t> colors (std::size_t (c.width) * rows);
      for (int y = 0; y < rows; y++)
        for (int x = 0; x < c.width; x++)
          {
            const int k = y * c.width + x;
            colors[k] = c.color (k) & 0xFFFFFF;
            const int stored_row = c.height < 0 ? y : rows - 1 - y;
            unsigned char* p
                = s.pixels.data () + stored_row * stride + x * bpp / 8;
            p[0] = colors[k] & 0xFF;
            p[1] = (colors[k] >> 8) & 0xFF;
            p[2] = colors[k] >> 16;
            if (c.alpha)
              p[3] = std::uint8_t (k * 7);
          }
      indexed_image image;
      ASSERT_EQ (decode (make_bitmap (s), image), raster_error::none) << c.name;

      std::vector<std::uint32_t> sorted (colors);
      std::sort (sorted.begin (), sorted.end ());
      sorted.erase (std::unique (sorted.begin (), sorted.end ()),
                    sorted.end ());
      ASSERT_EQ (image.colors, std::int32_t (sorted.size ())) << c.name;
      for (std::size_t k = 0; k < colors.size (); k++)
        {
          const std::uint32_t index = index_at (image.pixels.get (), k);
          ASSERT_EQ (index, std::lower_bound (sorted.begin (), sorted.end (),
                                              colors[k])
                                - sorted.begin ())
              << c.name << ", pixel " << k;
          ASSERT_EQ (color_at (image, k), colors[k]) << c.name << k;
          if (c.alpha)
            {
              ASSERT_EQ (image.alpha[k], std::uint8_t (k * 7)) << c.name << k;
            }
        }
      EXPECT_EQ (image.alpha.empty (), ! c.alpha) << c.name;
    }
}

namespace
{
  // The modified Huffman codes that the fixtures below use, as T.4 prints
  // them: the run each stands for, and whether it is a make-up code.
  struct mh_code
  {
    bool black;
    int run;
    const char* bits;
  };

  const mh_code fixture_codes[] = {
    { false, 0, "00110101" },
    { false, 1, "000111" },
    { false, 8, "10011" },
    { false, 16, "101010" },
    { false, 28, "0011000" },
    { false, 36, "00010101" },
    { false, 44, "00101101" },
    { false, 48, "00001011" },
    { false, 52, "01010101" },
    { false, 53, "00100100" },
    { false, 63, "00110100" },
    { false, 64, "11011" },
    { false, 128, "10010" },
    { false, 192, "010111" },
    { false, 768, "011001101" },
    { false, 896, "011010011" },
    { true, 0, "0000110111" },
    { true, 4, "011" },
    { true, 8, "000101" },
    { true, 44, "000001010100" },
    { true, 45, "000001010101" },
    { true, 50, "000001010010" },
    { true, 63, "000001100111" },
    { true, 64, "0000001111" },
    { true, 128, "000011001000" },
    { true, 192, "000011001001" },
    { true, 1664, "0000001100100" },
    // Extended make-up codes, the same for both colours.
    { false, 1792, "00000001000" },
    { true, 1792, "00000001000" },
    { false, 1984, "000000010010" },
    { true, 1984, "000000010010" },
    { false, 2560, "000000011111" },
    { true, 2560, "000000011111" },
  };

  const char* const eol = "000000000001";

  const char*
  code_for (bool black, int run)
  {
    for (const mh_code& c : fixture_codes)
      if (c.black == black && c.run == run)
        return c.bits;
    ADD_FAILURE () << "no fixture code for " << (black ? "black " : "white ")
                   << run;
    return "";
  }

  // A row's runs, white first, as codes: each run of 64 or more is its
  // make-up codes (2560 while more is left) and a terminating code.
  std::string
  row_code (const std::vector<int>& runs)
  {
    std::string bits;
    bool black = false;
    for (int run : runs)
      {
        for (; run >= 2560 + 64; run -= 2560)
          bits += code_for (black, 2560);
        if (run >= 64)
          {
            bits += code_for (black, run / 64 * 64);
            run %= 64;
          }
        bits += code_for (black, run);
        black = ! black;
      }
    return bits;
  }

  // BITS ("0" and "1") packed into bytes, the first bit the most
  // significant, the last byte filled with zeros.
  bytes
  packed_bits (const std::string& bits)
  {
    bytes out ((bits.size () + 7) / 8, 0);
    for (std::size_t k = 0; k < bits.size (); k++)
      if (bits[k] == '1')
        out[k / 8] |= std::uint8_t (0x80 >> (k % 8));
    return out;
  }

  // A 1-bit OS/2 2.x bitmap of WIDTH x HEIGHT whose pixels are DATA, coded
  // in modified Huffman, and a palette of white and black.
  bytes
  huffman_bitmap (int width, int height, const bytes& data)
  {
    bitmap_spec s;
    s.header_size = 64;
    s.width = width;
    s.height = height;
    s.bpp = 1;
    s.compression = 3;
    s.colors_used = 2;
    s.extra = { 255, 255, 255, 0, 0, 0, 0, 0 };
    s.pixels = data;
    return make_bitmap (s);
  }

  // The indices of rows of RUNS (white first), top row first, for rows
  // that the data holds in the order given, bottom row first.
  std::vector<std::uint32_t>
  indices_of_runs (const std::vector<std::vector<int>>& rows)
  {
    std::vector<std::uint32_t> out;
    for (auto row = rows.rbegin (); row != rows.rend (); ++row)
      {
        std::uint32_t index = 0;
        for (int run : *row)
          {
            out.insert (out.end (), std::size_t (run), index);
            index ^= 1;
          }
      }
    return out;
  }
}

// Rows of long and short runs in both colours, through every kind of
// code: make-up codes of 64 and up, the extended ones of 1792 and up,
// several of 2560 in one run, a terminating code of 0 after a make-up
// code, rows that start black, EOLs before rows with and without fill
// bits, and EOLs after the last row.
TEST (DibRead, HuffmanRowsAndFraming)
{
  const int width = 5300;
  const std::string fill = "0000000";
  const struct
  {
    std::vector<int> runs; // white first
    std::string before;    // EOLs and fill bits
  } stored[] = {
    { { 5300 }, eol },
    { { 0, 1800, 3500 }, fill + eol },
    { { 63, 64, 65, 1727, 3381 }, std::string (eol) + eol },
    { { 1, 5298, 1 }, "" },
    { { 0, 4, 5296 }, "0" + std::string (eol) + fill + eol },
  };
  std::string bits;
  std::vector<std::vector<int>> rows;
  for (const auto& row : stored)
    {
      bits += row.before + row_code (row.runs);
      rows.push_back (row.runs);
    }
  for (int k = 0; k < 6; k++)
    bits += eol;

  indexed_image image;
  ASSERT_EQ (
      decode (huffman_bitmap (width, int (rows.size ()), packed_bits (bits)),
              image),
      raster_error::none);
  EXPECT_EQ (indices (image), indices_of_runs (rows));
  ASSERT_EQ (image.colors, 2);
  // The palette's white and black: the top row starts black, the bottom
  // one is white.
  EXPECT_EQ (color_at (image, 0), 0x000000u);
  EXPECT_EQ (color_at (image, 4 * width), 0xFFFFFFu);

  // The data may end with the last row's last code.
  ASSERT_EQ (decode (huffman_bitmap (width, 1,
                                     packed_bits (row_code ({ 0, 4, 5296 }))),
                     image),
             raster_error::none);
  EXPECT_EQ (indices (image), indices_of_runs ({ { 0, 4, 5296 } }));
}

// Each kind of damage is refused with its own reason; the image is 300
// pixels wide and two rows high.
TEST (DibRead, HuffmanDamage)
{
  const std::string good = row_code ({ 63, 237 });
  struct
  {
    const char* what;
    std::string bits;
    raster_error expected;
  } cases[] = {
    { "whole", good + good, raster_error::none },
    { "no white code starts with 8 zeros and a 1", good + "0000000011111111",
      raster_error::bad_code },
    { "no black code does either",
      good + code_for (false, 8) + "0000000011111111", raster_error::bad_code },
    { "runs past the width", good + row_code ({ 64, 237 }),
      raster_error::row_too_long },
    { "a make-up code past the width", good + code_for (false, 896),
      raster_error::row_too_long },
    { "a row ended by an EOL", row_code ({ 63, 236 }) + eol + good,
      raster_error::row_too_short },
    { "EOL between a make-up and its terminating code",
      good + code_for (false, 192) + eol, raster_error::row_too_short },
    { "data ends after one row", good, raster_error::truncated },
    { "data ends within a run", good + code_for (false, 192),
      raster_error::truncated },
    { "data ends in fill bits", good + "000000000000000000000",
      raster_error::truncated },
    { "no data", "", raster_error::truncated },
  };
  for (const auto& c : cases)
    {
      // What the last byte's padding would add is cut off.
      bytes data = packed_bits (c.bits);
      indexed_image image;
      EXPECT_EQ (decode (huffman_bitmap (300, 2, data), image), c.expected)
          << c.what;
    }
}

// The densest data there is, a run of 2560 in 12 bits, is not taken for a
// file too short for its image.
TEST (DibRead, HuffmanDensestDataIsRead)
{
  const int width = 8 * 2560, height = 200;
  const std::string row = row_code ({ width });
  std::string bits;
  for (int y = 0; y < height; y++)
    bits += row;
  indexed_image image;
  ASSERT_EQ (decode (huffman_bitmap (width, height, packed_bits (bits)), image),
             raster_error::none);
  const std::vector<std::uint32_t> got = indices (image);
  EXPECT_TRUE (std::all_of (got.begin (), got.end (),
                            [] (std::uint32_t i) { return i == 0; }));
}

// The decoder on its own: the bit order is the caller's choice, and data
// whose bytes run the other way decodes alike.
TEST (DibRead, HuffmanBitOrder)
{
  const std::vector<std::vector<int>> rows = { { 0, 8, 92 }, { 100 } };
  const bytes data
      = packed_bits (row_code (rows[0]) + eol + row_code (rows[1]));
  for (huffman_bit_order order : { huffman_bit_order::most_significant_first,
                                   huffman_bit_order::least_significant_first })
    {
      bytes stored = data;
      if (order == huffman_bit_order::least_significant_first)
        for (unsigned char& b : stored)
          {
            unsigned char mirrored = 0;
            for (int i = 0; i < 8; i++)
              mirrored |= std::uint8_t (((b >> i) & 1) << (7 - i));
            b = mirrored;
          }
      std::FILE* fp = std::tmpfile ();
      std::fwrite (stored.data (), 1, stored.size (), fp);
      std::rewind (fp);
      std::vector<std::uint32_t> got;
      const raster_error e = decode_modified_huffman (
          fp, order, 100, 2, [&] (const unsigned char* row) {
            got.insert (got.end (), row, row + 100);
          });
      std::fclose (fp);
      ASSERT_EQ (e, raster_error::none);
      // indices_of_runs gives the rows the other way up.
      EXPECT_EQ (got, indices_of_runs ({ rows[1], rows[0] }));
    }
}

namespace
{
  // What a 64-bit pixel's stored channel V (signed, 8192 = 1) should give,
  // worked out here from the definitions: sRGB's transfer function for a
  // colour, a plain scale for alpha, both on 0..65535.
  std::uint16_t
  expected_sample (int v, bool alpha)
  {
    const double linear = std::min (1.0, std::max (0.0, v / 8192.0));
    double level = linear;
    if (! alpha)
      level = linear <= 0.0031308 ? 12.92 * linear
                                  : 1.055 * std::pow (linear, 1 / 2.4) - 0.055;
    return std::uint16_t (std::floor (level * 65535 + 0.5));
  }
}

// 64-bit pixels: blue, green, red and alpha, linear fixed point with 13
// fraction bits, become 16-bit sRGB colours (as a colormap) and 16-bit
// alpha, values outside 0..1 clamped; rows run from the bottom up.
TEST (DibRead, SixtyFourBitPixels)
{
  // Each pixel's blue, green, red, alpha, top row first.
  const int stored[2][3][4] = {
    { { 0, 8192, 4096, 8192 },  // 0, 1, a mid value
      { -100, 9000, 20, 4096 }, // below 0, above 1, in the linear part
      { -32768, 32767, 1, 0 } },
    { { 8191, 26, 25, -1 },
      { 1000, 2000, 3000, 9000 },
      { 4096, 4096, 4096, 1 } },
  };
  bitmap_spec s;
  s.width = 3;
  s.height = 2;
  s.bpp = 64;
  for (int y = 1; y >= 0; y--)
    for (const auto& pixel : stored[y])
      for (int v : pixel)
        s.pixels.insert (s.pixels.end (), { std::uint8_t (v & 0xFF),
                                            std::uint8_t ((v >> 8) & 0xFF) });
  indexed_image image;
  ASSERT_EQ (decode (make_bitmap (s), image), raster_error::none);
  ASSERT_EQ (image.alpha_bytes, 2);
  ASSERT_EQ (image.alpha.size (), 2u * 6);
  for (int k = 0; k < 6; k++)
    {
      const int* bgra = stored[k / 3][k % 3];
      const double* rgb
          = image.colormap.get () + 3 * index_at (image.pixels.get (), k);
      for (int c = 0; c < 3; c++)
        EXPECT_EQ (rgb[c] * 65535, expected_sample (bgra[2 - c], false))
            << "pixel " << k << ", channel " << c;
      std::uint16_t alpha;
      std::memcpy (&alpha, image.alpha.data () + 2 * k, 2);
      EXPECT_EQ (alpha, expected_sample (bgra[3], true)) << "pixel " << k;
    }
  // The colours 0 and 1 of the first pixel and the mid grey of the last
  // are four distinct colours with the rest: 6 in all, no two alike.
  EXPECT_EQ (image.colors, 6);
}
