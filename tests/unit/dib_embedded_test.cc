// The JPEG and PNG streams inside bitmaps: streams that libpng and libjpeg
// write here decode to the pixels they were made from (exactly for PNG, of
// every colour type, depth and interlacing; within the loss of quality 100
// for JPEG), and damaged streams are refused for their reason.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include "codec/dib_embedded.h"

using namespace rastkit;

namespace
{
  // A row_sink that copies each delivered row into one buffer at row * row_bytes and counts how
  // often each row arrived. A row given twice or never is then visible to the test, even when its
  // bytes happen to match.
  class collected_rows : public row_sink
  {
  public:
    // Sizes the buffer from the layout that embedded_layout read. take_row writes without checking
    // its bounds, so the reader must keep every row index below layout.rows.
    collected_rows (const sample_layout& layout)
        : m_row_bytes (layout.row_bytes ()),
          m_bytes (layout.rows * layout.row_bytes ()), m_given (layout.rows, 0)
    {
    }

    void
    take_row (std::uint64_t row, const unsigned char* samples) override
    {
      std::memcpy (m_bytes.data () + row * m_row_bytes, samples, m_row_bytes);
      // A reader that hands out a row once per interlace pass, or skips one, ends with a count
      // other than 1 and fails each_row_once.
      m_given[row]++;
    }

    std::size_t m_row_bytes;
    std::vector<unsigned char> m_bytes;
    std::vector<int> m_given;
  };

  // The outcome of one decode. When the layout step fails, only error and layout are filled, bytes
  // stays empty and each_row_once stays false.
  struct decoded
  {
    raster_error error = raster_error::none;
    sample_layout layout;
    std::vector<unsigned char> bytes;
    bool each_row_once = false;
  };

  // Follows the reader's call order: embedded_layout first, because its layout sizes the sink,
  // then read_embedded_rows streams the rows into that sink. Rows are never read if the layout
  // step fails.
  decoded
  decode (embedded_format format, const std::vector<unsigned char>& stream)
  {
    decoded d;
    d.error
        = embedded_layout (format, stream.data (), stream.size (), d.layout);
    if (d.error != raster_error::none)
      return d;
    collected_rows rows (d.layout);
    d.error = read_embedded_rows (format, stream.data (), stream.size (),
                                  d.layout, rows);
    // Copied even when reading the rows fails, so a failed decode may carry partly filled rows.
    d.bytes = rows.m_bytes;
    // all_of is true on an empty range, so a layout of zero rows counts as every row once.
    d.each_row_once = std::all_of (rows.m_given.begin (), rows.m_given.end (),
                                   [] (int n) { return n == 1; });
    return d;
  }

  // --- PNG streams, written by libpng ---

  struct png_image_spec
  {
    // Shown by SCOPED_TRACE and by the failure message when libpng cannot write.
    const char* name;
    // A libpng PNG_COLOR_TYPE_ constant, also tested against the COLOR and ALPHA masks.
    int color_type;
    int bit_depth;
    bool interlaced;
    bool transparent_entry; // a tRNS chunk (palette: entry 1 half clear)
  };

  // libpng's write callback. The io pointer set by png_set_write_fn is the output vector, so the
  // chunks are appended in the order libpng emits them.
  void
  append_png (png_structp png, png_bytep data, png_size_t n)
  {
    auto* out = static_cast<std::vector<unsigned char>*> (png_get_io_ptr (png));
    out->insert (out->end (), data, data + n);
  }

  // The output is memory, so there is nothing to flush.
  void
  flush_nothing (png_structp)
  {
  }

  // A WIDTH x HEIGHT PNG of SPEC whose stored samples come from SAMPLE
  // (row, byte of the row); returns the stream, and the samples it holds
  // as the decoder must give them in EXPECTED.
  std::vector<unsigned char>
  make_png (const png_image_spec& spec, std::uint32_t width,
            std::uint32_t height, std::vector<unsigned char>& expected)
  {
    std::vector<unsigned char> out;
    png_structp png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr,
                                               nullptr, nullptr);
    png_infop info = png_create_info_struct (png);
    // libpng's error handler longjmps here. The structs are freed, the failure is recorded, and an
    // empty stream is returned.
    if (setjmp (png_jmpbuf (png)))
      {
        png_destroy_write_struct (&png, &info);
        ADD_FAILURE () << "libpng could not write " << spec.name;
        return {};
      }
    png_set_write_fn (png, &out, append_png, flush_nothing);
    png_set_IHDR (png, info, width, height, spec.bit_depth, spec.color_type,
                  spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                  PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Three entries; palette pixels are later set to (y + b) % 3, so every index stays inside the
    // palette.
    const png_color palette[3]
        = { { 10, 20, 30 }, { 200, 100, 50 }, { 0, 255, 128 } };
    // Entry 0 is opaque and entry 1 is half clear. Entry 2 has no tRNS value, so the expected
    // alpha for it is 255.
    const png_byte alphas[2] = { 255, 128 };
    if (spec.color_type == PNG_COLOR_TYPE_PALETTE)
      {
        png_set_PLTE (png, info, palette, 3);
        if (spec.transparent_entry)
          png_set_tRNS (png, info, alphas, 2, nullptr);
      }
    png_write_info (png, info);

    // Read after png_write_info. A palette image has 1 channel, whose byte is the index.
    const int channels = png_get_channels (png, info);
    // Row bits rounded up to whole bytes. For grey 1 at width 13: (13 + 7) / 8 = 2 bytes, with 3
    // unused bits. For RGBA 16: 13 * 4 * 16 = 832 bits, which is 104 bytes.
    const std::size_t stored_row_bytes
        = (std::size_t (width) * channels * spec.bit_depth + 7) / 8;
    std::vector<std::vector<unsigned char>> rows (height);
    for (std::uint32_t y = 0; y < height; y++)
      {
        rows[y].resize (stored_row_bytes);
        for (std::size_t b = 0; b < stored_row_bytes; b++)
          rows[y][b] = (unsigned char)((y * 37 + b * 11 + b / 3) & 0xFF);
        if (spec.color_type == PNG_COLOR_TYPE_PALETTE)
          for (std::size_t b = 0; b < stored_row_bytes; b++)
            rows[y][b] = (unsigned char)((y + b) % 3);
      }
    std::vector<png_bytep> pointers;
    for (auto& r : rows)
      pointers.push_back (r.data ());
    // Rows are given whole; libpng splits them into the Adam7 passes itself when the image is
    // interlaced.
    png_write_image (png, pointers.data ());
    png_write_end (png, nullptr);
    png_destroy_write_struct (&png, &info);

    // What the decoder gives: palettes as RGB (with the entry's alpha),
    // grey of fewer bits stretched to 8, 16-bit samples in the machine's
    // order.
    expected.clear ();
    // For palette and sub-byte grey the channel count is 1, so the c loop runs once per pixel.
    for (std::uint32_t y = 0; y < height; y++)
      for (std::uint32_t x = 0; x < width; x++)
        for (int c = 0; c < channels; c++)
          {
            const std::vector<unsigned char>& r = rows[y];
            if (spec.color_type == PNG_COLOR_TYPE_PALETTE)
              {
                const png_color& p = palette[r[x]];
                expected.insert (expected.end (), { p.red, p.green, p.blue });
                if (spec.transparent_entry)
                  expected.push_back (r[x] < 2 ? alphas[r[x]] : 255);
              }
            else if (spec.bit_depth < 8)
              {
                // Pixels are packed from the high bits down. For depth 4 at x = 3: per_byte = 2,
                // shift = 8 - 4 * 2 = 0, giving the low nibble of r[1]. Stretching maps 5 to 5 *
                // 255 / 15 = 85, and a 1-bit 1 to 255.
                const int per_byte = 8 / spec.bit_depth;
                const int shift = 8 - spec.bit_depth * (1 + x % per_byte);
                const int v
                    = (r[x / per_byte] >> shift) & ((1 << spec.bit_depth) - 1);
                expected.push_back (
                    (unsigned char)(v * 255 / ((1 << spec.bit_depth) - 1)));
              }
            else if (spec.bit_depth == 8)
              expected.push_back (r[x * channels + c]);
            else
              {
                const std::size_t at = 2 * (x * channels + c);
                // The stream holds samples most significant byte first. Assembling v and copying
                // its bytes yields the host order the decoder must give.
                const std::uint16_t v = std::uint16_t (r[at] << 8 | r[at + 1]);
                unsigned char bytes[2];
                std::memcpy (bytes, &v, 2);
                expected.insert (expected.end (), { bytes[0], bytes[1] });
              }
          }
    return out;
  }

  // --- JPEG streams, written by libjpeg ---

  std::vector<unsigned char>
  make_jpeg (const std::vector<unsigned char>& samples, std::uint32_t width,
             std::uint32_t height, int components)
  {
    // Writes interleaved samples (width * components bytes per row) at quality 100 into a buffer
    // that jpeg_mem_dest allocates. The buffer is copied into a vector and then freed.
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error (&errors);
    jpeg_create_compress (&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest (&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // Must follow in_color_space, since jpeg_set_defaults derives the component setup from it;
    // quality then forces baseline tables.
    jpeg_set_defaults (&cinfo);
    jpeg_set_quality (&cinfo, 100, TRUE);
    for (int c = 0; c < components; c++) // no chroma subsampling
      cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress (&cinfo, TRUE);
    // next_scanline advances by one per written line and also picks the source row.
    while (cinfo.next_scanline < height)
      {
        JSAMPROW row = const_cast<unsigned char*> (samples.data ())
                       + cinfo.next_scanline * width * components;
        jpeg_write_scanlines (&cinfo, &row, 1);
      }
    jpeg_finish_compress (&cinfo);
    jpeg_destroy_compress (&cinfo);
    std::vector<unsigned char> out (buffer, buffer + size);
    std::free (buffer);
    return out;
  }
}

// The width 13 makes packed rows end in a partial byte and makes the interlace passes uneven.
TEST (DibEmbedded, PngOfEveryKind)
{
  const png_image_spec specs[] = {
    { "RGB 8", PNG_COLOR_TYPE_RGB, 8, false, false },
    { "RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false },
    { "grey 8", PNG_COLOR_TYPE_GRAY, 8, false, false },
    { "grey + alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false },
    { "RGB 16", PNG_COLOR_TYPE_RGB, 16, false, false },
    { "RGBA 16, interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 16, true, false },
    { "grey 1", PNG_COLOR_TYPE_GRAY, 1, false, false },
    { "grey 4, interlaced", PNG_COLOR_TYPE_GRAY, 4, true, false },
    { "palette", PNG_COLOR_TYPE_PALETTE, 8, false, false },
    { "palette with transparency", PNG_COLOR_TYPE_PALETTE, 8, false, true },
  };
  for (const png_image_spec& spec : specs)
    {
      SCOPED_TRACE (spec.name);
      std::vector<unsigned char> expected;
      const std::vector<unsigned char> stream
          = make_png (spec, 13, 9, expected);
      const decoded d = decode (embedded_format::png, stream);
      ASSERT_EQ (d.error, raster_error::none);
      EXPECT_EQ (d.layout.rows, 9u);
      EXPECT_EQ (d.layout.columns, 13u);
      // PNG_COLOR_MASK_COLOR is set for palette images too, so they must decode as truecolor.
      // Alpha comes from the alpha mask or from a tRNS chunk.
      const bool colour = (spec.color_type & PNG_COLOR_MASK_COLOR) != 0;
      EXPECT_EQ (d.layout.kind,
                 colour ? color_kind::truecolor : color_kind::grey);
      EXPECT_EQ (d.layout.alpha, (spec.color_type & PNG_COLOR_MASK_ALPHA) != 0
                                     || spec.transparent_entry);
      // Two bytes per sample only at depth 16; 1, 4 and 8 bits all decode to one byte.
      EXPECT_EQ (d.layout.sample_bytes, spec.bit_depth == 16 ? 2 : 1);
      EXPECT_TRUE (d.each_row_once);
      EXPECT_EQ (d.bytes, expected);
    }
}

TEST (DibEmbedded, JpegWithinItsLoss)
{
  for (int components : { 1, 3 })
    {
      SCOPED_TRACE (testing::Message () << components << " components");
      const std::uint32_t width = 21, height = 10;
      // The ramps stay within a byte: channel 0 runs 0 to 200, channel 1 runs 0 to 180, and
      // channel 2 runs 200 down to 100.
      std::vector<unsigned char> samples (width * height * components);
      // Smooth ramps, different in each channel, so that a swapped channel
      // or a flipped row is far off.
      for (std::uint32_t y = 0; y < height; y++)
        for (std::uint32_t x = 0; x < width; x++)
          for (int c = 0; c < components; c++)
            samples[(y * width + x) * components + c]
                = (unsigned char)(c == 0   ? 10 * x
                                  : c == 1 ? 20 * y
                                           : 200 - 5 * x);
      const decoded d = decode (embedded_format::jpeg,
                                make_jpeg (samples, width, height, components));
      ASSERT_EQ (d.error, raster_error::none);
      EXPECT_EQ (d.layout.kind,
                 components == 3 ? color_kind::truecolor : color_kind::grey);
      EXPECT_FALSE (d.layout.alpha);
      // Checked first, so the loop below cannot read past either buffer.
      ASSERT_EQ (d.bytes.size (), samples.size ());
      int worst = 0;
      for (std::size_t k = 0; k < samples.size (); k++)
        worst
            = std::max (worst, std::abs (int (d.bytes[k]) - int (samples[k])));
      // Loose enough for quality-100 rounding. A swapped channel is far beyond it: at x = 0, y = 5
      // the channels are 0, 100 and 200.
      EXPECT_LE (worst, 6);
    }
}

// Streams cut short, damaged, or claiming more than their bytes can hold.
TEST (DibEmbedded, DamagedStreams)
{
  // Filled by make_png but not compared here.
  std::vector<unsigned char> expected;
  const png_image_spec rgb = { "RGB 8", PNG_COLOR_TYPE_RGB, 8, false, false };
  const std::vector<unsigned char> png = make_png (rgb, 40, 30, expected);
  std::vector<unsigned char> grey (64 * 48, 128);
  const std::vector<unsigned char> jpeg = make_jpeg (grey, 64, 48, 1);

  // The lambdas take copies, so png and jpeg stay whole for the other cases.
  auto cut = [] (std::vector<unsigned char> v, std::size_t keep) {
    v.resize (keep);
    return v;
  };
  auto flipped = [] (std::vector<unsigned char> v, std::size_t at) {
    // Byte 50 lies past the 33 bytes of signature and IHDR, in a later chunk whose bytes then no
    // longer match its CRC.
    v[at] ^= 0x55;
    return v;
  };
  // A PNG header claiming 30000 x 30000 pixels, with its CRC made right.
  std::vector<unsigned char> huge (png.begin (), png.begin () + 33);
  // IHDR data starts at offset 16 (8 bytes of signature, 4 of length, 4 of type). Width is at 16
  // and height at 20, each big-endian, and 0x7530 is 30000.
  for (int k : { 16, 20 })
    {
      huge[k] = 0;
      huge[k + 1] = 0;
      huge[k + 2] = 0x75;
      huge[k + 3] = 0x30;
    }
  // The CRC covers the chunk type and its 13 data bytes, 17 bytes from offset 12. It is stored
  // big-endian at 29 to 32.
  const std::uint32_t crc = std::uint32_t (crc32 (0, huge.data () + 12, 17));
  for (int b = 0; b < 4; b++)
    huge[29 + b] = (unsigned char)(crc >> (24 - 8 * b));
  // The real 40 x 30 data follows, far less than the claimed size needs, so the expected refusal
  // is truncated.
  huge.insert (huge.end (), png.begin () + 33, png.end ());

  struct bad_case
  {
    const char* name;
    embedded_format format;
    std::vector<unsigned char> stream;
    raster_error expected;
  };
  // A cut at 20 bytes ends inside IHDR. A stream of the other format, and an empty one, count as
  // bad data rather than truncated.
  const bad_case cases[] = {
    { "PNG cut in its pixels", embedded_format::png,
      cut (png, png.size () - 30), raster_error::truncated },
    { "PNG cut in its header", embedded_format::png, cut (png, 20),
      raster_error::truncated },
    { "PNG with a damaged chunk", embedded_format::png, flipped (png, 50),
      raster_error::bad_data },
    { "not a PNG", embedded_format::png, jpeg, raster_error::bad_data },
    { "PNG claiming more than its data can make", embedded_format::png, huge,
      raster_error::truncated },
    { "JPEG cut in its pixels", embedded_format::jpeg,
      cut (jpeg, jpeg.size () - 40), raster_error::truncated },
    { "JPEG cut in its header", embedded_format::jpeg, cut (jpeg, 30),
      raster_error::truncated },
    { "not a JPEG", embedded_format::jpeg, png, raster_error::bad_data },
    { "nothing", embedded_format::jpeg, {}, raster_error::bad_data },
  };
  // The case name goes with each failure, since the loop has no SCOPED_TRACE.
  for (const bad_case& c : cases)
    EXPECT_EQ (decode (c.format, c.stream).error, c.expected) << c.name;
}
