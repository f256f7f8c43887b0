// The float map codec: the header as writers set it out (and the ways it
// goes wrong), rows in either byte order from the bottom up, and round
// trips through the writer.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "buffer_rows.h"
#include "codec/pfm.h"

using namespace rastkit;

namespace
{
  // The rows a reader gives, top row first.
  class collected_rows : public row_sink
  {
  public:
    collected_rows (std::size_t rows, std::size_t row_bytes)
        : m_row_bytes (row_bytes), m_samples (rows * row_bytes)
    {
    }

    void
    take_row (std::uint64_t row, const unsigned char* samples) override
    {
      std::memcpy (m_samples.data () + row * m_row_bytes, samples, m_row_bytes);
    }

    std::vector<float>
    floats () const
    {
      std::vector<float> v (m_samples.size () / 4);
      std::memcpy (v.data (), m_samples.data (), m_samples.size ());
      return v;
    }

  private:
    std::size_t m_row_bytes;
    std::vector<unsigned char> m_samples;
  };

  std::FILE*
  file_of (const std::string& bytes)
  {
    std::FILE* fp = std::tmpfile ();
    std::fwrite (bytes.data (), 1, bytes.size (), fp);
    std::rewind (fp);
    return fp;
  }

  // V's bytes, most significant first when BIG.
  std::string
  bytes_of (float v, bool big)
  {
    std::uint32_t u;
    std::memcpy (&u, &v, 4);
    std::string out (4, '\0');
    for (int k = 0; k < 4; k++)
      out[big ? k : 3 - k] = char ((u >> (24 - 8 * k)) & 0xFF);
    return out;
  }

  struct decoded
  {
    raster_error error;
    pfm_info info;
    std::vector<float> samples; // top row first
  };

  decoded
  decode (const std::string& file)
  {
    decoded d;
    std::FILE* fp = file_of (file);
    d.error = read_pfm_header (fp, d.info);
    if (d.error == raster_error::none)
      d.error = check_pfm_size (fp, d.info);
    if (d.error == raster_error::none)
      {
        const sample_layout layout = pfm_sample_layout (d.info);
        collected_rows rows (layout.rows, layout.row_bytes ());
        d.error = read_pfm_rows (fp, d.info, rows);
        d.samples = rows.floats ();
      }
    std::fclose (fp);
    return d;
  }
}

// The samples of a 2 x 2 colour image, bottom row first in the file, in
// either byte order, under the headers that writers set out.
TEST (PfmCodec, RowsBottomUpInEitherByteOrder)
{
  const float stored[] = { 0.5f, -1.0f, 2.0f,  0.0f, 1e-30f, 3.25f,   // bottom
                           1.0f, 0.25f, -0.5f, 7.0f, 8.0f,   1e20f }; // top
  struct header_case
  {
    const char* text; // %s: the sign of the scale
    double scale;
  };
  const header_case headers[] = {
    { "PF\n2 2\n%s1.0\n", 1.0 },
    { "PF 2 2 %s4.5\n", 4.5 },
    { "PF\r\n2\t2\r\n%s0.5e1\n", 5.0 },
  };
  for (const header_case& h : headers)
    for (bool big : { true, false })
      {
        char header[64];
        std::snprintf (header, sizeof header, h.text, big ? "" : "-");
        std::string file = header;
        for (float v : stored)
          file += bytes_of (v, big);
        const decoded d = decode (file);
        SCOPED_TRACE (testing::Message ()
                      << header << (big ? "big" : "little"));
        ASSERT_EQ (d.error, raster_error::none);
        EXPECT_EQ (d.info.channels, 3);
        EXPECT_EQ (d.info.width, 2u);
        EXPECT_EQ (d.info.height, 2u);
        EXPECT_EQ (d.info.scale, h.scale);
        EXPECT_EQ (d.info.little_endian, ! big);
        const std::vector<float> top_first ({ 1.0f, 0.25f, -0.5f, 7.0f, 8.0f,
                                              1e20f, 0.5f, -1.0f, 2.0f, 0.0f,
                                              1e-30f, 3.25f });
        EXPECT_EQ (d.samples, top_first);
      }
}

// Headers that are not a float map's, and rasters cut short.
TEST (PfmCodec, RefusedHeadersAndShortRasters)
{
  const std::string four_samples (16, '\0');
  struct bad_case
  {
    std::string file;
    raster_error expected;
  };
  const bad_case cases[] = {
    { "PG\n1 1\n1\n" + four_samples, raster_error::not_this_format },
    { "PF1 1\n1\n" + four_samples, raster_error::bad_header },
    { "Pf\n0 1\n1\n" + four_samples, raster_error::bad_header },
    { "Pf\n1 -1\n1\n" + four_samples, raster_error::bad_header },
    { "Pf\n1 1\n0\n" + four_samples, raster_error::bad_header },
    { "Pf\n1 1\n-0.0\n" + four_samples, raster_error::bad_header },
    { "Pf\n1 1\n1e999\n" + four_samples, raster_error::bad_header },
    { "Pf\n1 1\nnan\n" + four_samples, raster_error::bad_header },
    { "Pf\n1 1\n1.0.0\n" + four_samples, raster_error::bad_header },
    { "Pf\n1 1\n" + std::string (100, '1') + "\n", raster_error::bad_header },
    { "Pf\n99999999 99999999\n1\n", raster_error::too_large },
    { "Pf\n1 1\n1", raster_error::truncated },
    { "Pf\n1 1", raster_error::truncated },
    { "Pf\n2 1\n1\n" + std::string (7, '\0'), raster_error::truncated },
    { "PF\n1 1\n-1\n" + std::string (8, '\0'), raster_error::truncated },
  };
  for (const bad_case& c : cases)
    {
      const decoded d = decode (c.file);
      EXPECT_EQ (d.error, c.expected) << c.file.substr (0, 24);
    }
}

// What the writer writes reads back as it was, in either byte order,
// through a grey and a colour image whose rows differ; what it cannot
// write is refused before a byte is written.
TEST (PfmCodec, RoundTrips)
{
  for (int channels : { 1, 3 })
    for (bool little : { true, false })
      {
        pfm_info info;
        info.width = 5;
        info.height = 4;
        info.channels = channels;
        info.scale = 2.5;
        info.little_endian = little;
        const std::size_t n = info.width * info.height * channels;
        std::vector<float> top_first (n);
        for (std::size_t k = 0; k < n; k++)
          top_first[k] = float (k) * 0.75f - 3.0f;
        top_first[1] = std::numeric_limits<float>::infinity ();
        std::vector<unsigned char> samples (n * 4);
        std::memcpy (samples.data (), top_first.data (), samples.size ());
        buffer_rows rows (samples, info.width * channels * 4);

        std::FILE* fp = std::tmpfile ();
        ASSERT_EQ (write_pfm (fp, info, rows), raster_error::none);
        std::string file (std::size_t (std::ftell (fp)), '\0');
        std::rewind (fp);
        ASSERT_EQ (std::fread (file.data (), 1, file.size (), fp),
                   file.size ());
        std::fclose (fp);

        const decoded d = decode (file);
        SCOPED_TRACE (testing::Message ()
                      << channels << " channels, "
                      << (little ? "little" : "big") << "-endian");
        ASSERT_EQ (d.error, raster_error::none);
        EXPECT_EQ (d.info.scale, 2.5);
        EXPECT_EQ (d.info.little_endian, little);
        EXPECT_EQ (d.samples, top_first);
      }

  std::vector<unsigned char> none;
  buffer_rows rows (none, 0);
  pfm_info bad;
  bad.width = 1;
  bad.height = 1;
  for (double scale : { 0.0, -1.0, std::nan ("") })
    {
      bad.scale = scale;
      EXPECT_EQ (write_pfm (nullptr, bad, rows), raster_error::bad_value);
    }
  bad.scale = 1;
  bad.channels = 2;
  EXPECT_EQ (write_pfm (nullptr, bad, rows), raster_error::bad_value);
}
