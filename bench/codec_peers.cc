// The codec alone against stb_image, each decoding the same file into a
// buffer of interleaved samples in memory, as stb_image gives them: grey,
// or red, green and blue, one byte a sample (two for a 16-bit PPM, in the
// machine's order).  A bitmap that holds a JPEG or PNG stream is measured
// against its library alone (libjpeg, libpng) decoding the same stream
// from memory.  The floor is reading the file into memory.  Rows are
// printed as bench/print_row.m prints them (no memory columns).
//
// Usage: codec_peers N...  (the images are N x N, in a scratch folder).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include <jpeglib.h>
#include <png.h>
#include <stb/stb_image.h>

#include "codec/anymap.h"
#include "codec/dib.h"
#include "codec/samples.h"

namespace
{
  using clock_type = std::chrono::steady_clock;

  // Rows into one buffer, each where the image has it; a palette image's
  // indices become the red, green and blue of their entries, as stb_image
  // gives them.
  class buffer_sink : public rastkit::row_sink
  {
  public:
    // OUT must hold every row at ROW_BYTES apart; with a PALETTE, ROW_BYTES is COLUMNS x 3 and the
    // sink only points at the palette, so the vector must outlive the sink, as info.palette does
    // in decode_dib.
    buffer_sink (unsigned char* out, std::size_t row_bytes,
                 const std::vector<std::uint8_t>* palette = nullptr,
                 std::size_t columns = 0)
        : m_out (out), m_row_bytes (row_bytes), m_palette (palette),
          m_columns (columns)
    {
    }

    void
    take_row (std::uint64_t row, const unsigned char* samples) override
    {
      // A row's place comes from its number alone, so rows may arrive in any order, bottom-up as
      // well as top-down.
      unsigned char* out = m_out + row * m_row_bytes;
      if (! m_palette)
        {
          std::memcpy (out, samples, m_row_bytes);
          return;
        }
      // Each sample byte is an index whose entry starts at 3 x index, so index 5 copies palette
      // bytes 15 to 17 into one pixel's three output bytes.
      const std::uint8_t* entries = m_palette->data ();
      for (std::size_t x = 0; x < m_columns; x++, out += 3)
        std::memcpy (out, entries + 3 * std::size_t (samples[x]), 3);
    }

    // Rows of samples as they stand go straight to the buffer.
    unsigned char*
    room_for_rows (std::uint64_t first, std::uint64_t& count) override
    {
      (void)count;
      // Plain rows can be written in place, with no copy through take_row; a palette image gets
      // null, since its indices must still be expanded. COUNT is left as asked.
      return m_palette ? nullptr : m_out + first * m_row_bytes;
    }

  private:
    unsigned char* m_out;
    std::size_t m_row_bytes;
    const std::vector<std::uint8_t>* m_palette;
    std::size_t m_columns;
  };

  // A result's memory, fresh for every call as stb_image's is (malloc, no
  // zero fill; main makes every large block a new mapping).
  using buffer = std::unique_ptr<unsigned char, decltype (&std::free)>;

  buffer
  fresh_buffer (std::size_t bytes)
  {
    // Neither zeroed nor checked for null; std::free is the deleter, to match malloc.
    return buffer (static_cast<unsigned char*> (std::malloc (bytes)),
                   &std::free);
  }

  // Header, then a size check, then every row into a buffer of rows x row_bytes. False if the file
  // won't open or any step gives an error other than none. The file is closed on every path after
  // it opens. The buffer is freed when its block ends, so a call costs a full decode, and nothing
  // is kept.
  bool
  decode_anymap (const std::string& file)
  {
    std::FILE* fp = std::fopen (file.c_str (), "rb");
    if (! fp)
      return false;
    rastkit::anymap_info info;
    bool ok
        = rastkit::read_anymap_header (fp, info) == rastkit::raster_error::none
          && rastkit::check_anymap_size (fp, info)
                 == rastkit::raster_error::none;
    if (ok)
      {
        const rastkit::sample_layout layout
            = rastkit::anymap_sample_layout (info);
        // Dropped at the end of this block, as stb_image's result is in decode_stb.
        buffer out = fresh_buffer (layout.rows * layout.row_bytes ());
        buffer_sink sink (out.get (), layout.row_bytes ());
        ok = rastkit::read_anymap_rows (fp, info, sink)
             == rastkit::raster_error::none;
      }
    std::fclose (fp);
    return ok;
  }

  bool
  decode_dib (const std::string& file)
  {
    std::FILE* fp = std::fopen (file.c_str (), "rb");
    if (! fp)
      return false;
    rastkit::dib_info info;
    bool ok
        = rastkit::read_dib_header (fp, info) == rastkit::raster_error::none
          && rastkit::find_dib_pixels (fp, info) == rastkit::raster_error::none;
    if (ok)
      {
        const rastkit::sample_layout layout = rastkit::dib_sample_layout (info);
        const bool indexed = layout.kind == rastkit::color_kind::indexed;
        // Three bytes a pixel for either kind: an indexed image is expanded to it through the
        // palette, and a 24-bit one is copied as the codec gives it.
        const std::size_t row_bytes = layout.columns * 3;
        buffer out = fresh_buffer (layout.rows * row_bytes);
        buffer_sink sink (out.get (), row_bytes,
                          indexed ? &info.palette : nullptr, layout.columns);
        ok = rastkit::read_dib_rows (fp, info, sink)
             == rastkit::raster_error::none;
      }
    std::fclose (fp);
    return ok;
  }

  bool
  decode_stb (const std::string& file, bool wide)
  {
    int w, h, channels;
    // A channel count of 0 keeps the file's own count; the 16-bit load is used only for the 16-bit
    // PPM, so its samples stay two bytes wide.
    void* pixels = wide ? static_cast<void*> (
                       stbi_load_16 (file.c_str (), &w, &h, &channels, 0))
                        : static_cast<void*> (
                            stbi_load (file.c_str (), &w, &h, &channels, 0));
    stbi_image_free (pixels);
    // Only the pointer's value is tested, after the free, so the load is still counted as a
    // success.
    return pixels != nullptr;
  }

  std::vector<unsigned char>
  file_bytes (const std::string& file)
  {
    // Empty if the file won't open; the loop stops at the first short read, whether that is the
    // end of the file or an error.
    std::vector<unsigned char> bytes;
    std::FILE* fp = std::fopen (file.c_str (), "rb");
    if (! fp)
      return bytes;
    unsigned char block[1 << 16];
    std::size_t got;
    while ((got = std::fread (block, 1, sizeof block, fp)) > 0)
      bytes.insert (bytes.end (), block, block + got);
    std::fclose (fp);
    return bytes;
  }

  // The JPEG stream after the bitmap's headers (at byte 54), decoded by
  // libjpeg alone into a buffer of RGB rows.
  bool
  decode_jpeg_alone (const std::string& file)
  {
    const std::vector<unsigned char> bytes = file_bytes (file);
    // 54 is the 14-byte file header plus the 40-byte info header that write_file puts before the
    // stream; a file of 54 bytes or fewer holds no stream.
    if (bytes.size () <= 54)
      return false;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error (&errors);
    jpeg_create_decompress (&cinfo);
    jpeg_mem_src (&cinfo, bytes.data () + 54, bytes.size () - 54);
    jpeg_read_header (&cinfo, TRUE);
    // Set between reading the header and starting, so the output is three bytes a pixel like the
    // other decoders' results.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress (&cinfo);
    const std::size_t row_bytes = std::size_t (cinfo.output_width) * 3;
    buffer out = fresh_buffer (cinfo.output_height * row_bytes);
    // jpeg_read_scanlines advances output_scanline, here by one row a call, so each row lands at
    // its own offset in the buffer.
    while (cinfo.output_scanline < cinfo.output_height)
      {
        JSAMPROW row = out.get () + cinfo.output_scanline * row_bytes;
        jpeg_read_scanlines (&cinfo, &row, 1);
      }
    jpeg_finish_decompress (&cinfo);
    jpeg_destroy_decompress (&cinfo);
    return true;
  }

  // A cursor over the stream: png_from_memory moves DATA forward and LEFT down by each read.
  struct memory_stream
  {
    const unsigned char* data;
    std::size_t left;
  };

  void
  png_from_memory (png_structp png, png_bytep out, png_size_t n)
  {
    auto* m = static_cast<memory_stream*> (png_get_io_ptr (png));
    // A request for more than is left raises a libpng error instead of reading past the stream.
    if (n > m->left)
      png_error (png, "short");
    std::memcpy (out, m->data, n);
    m->data += n;
    m->left -= n;
  }

  // The PNG stream after the bitmap's headers, decoded by libpng alone.
  bool
  decode_png_alone (const std::string& file)
  {
    const std::vector<unsigned char> bytes = file_bytes (file);
    if (bytes.size () <= 54)
      return false;
    memory_stream m = { bytes.data () + 54, bytes.size () - 54 };
    png_structp png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr,
                                              nullptr, nullptr);
    png_infop info = png_create_info_struct (png);
    png_set_read_fn (png, &m, png_from_memory);
    png_read_info (png, info);
    const std::size_t rows = png_get_image_height (png, info);
    // No transforms are set, so rows stay in the stream's own format; for the 8-bit RGB that
    // picture_stream writes, that is N x 3 bytes.
    const std::size_t row_bytes = png_get_rowbytes (png, info);
    buffer out = fresh_buffer (rows * row_bytes);
    for (std::size_t y = 0; y < rows; y++)
      png_read_row (png, out.get () + y * row_bytes, nullptr);
    png_read_end (png, nullptr);
    png_destroy_read_struct (&png, &info, nullptr);
    return true;
  }

  // The floor: the whole file in one fread into fresh memory, its size found by seeking to the
  // end. True only if every byte arrived.
  bool
  read_whole (const std::string& file)
  {
    std::FILE* fp = std::fopen (file.c_str (), "rb");
    if (! fp)
      return false;
    std::fseek (fp, 0, SEEK_END);
    const std::size_t size = std::size_t (std::ftell (fp));
    std::rewind (fp);
    buffer out = fresh_buffer (size);
    const bool ok = std::fread (out.get (), 1, size, fp) == size;
    std::fclose (fp);
    return ok;
  }

  // Low byte first, as a bitmap's fields are: 54 with 4 bytes gives 0x36, 0, 0, 0.
  void
  put_le (std::vector<unsigned char>& b, std::uint32_t v, int bytes)
  {
    for (int i = 0; i < bytes; i++)
      b.push_back ((v >> (8 * i)) & 0xFF);
  }

  // libpng's write callback: appends each chunk to the vector set as the I/O pointer. The flush
  // below does nothing, since there is no file to flush.
  void
  append_png (png_structp png, png_bytep data, png_size_t n)
  {
    auto* out = static_cast<std::vector<unsigned char>*> (png_get_io_ptr (png));
    out->insert (out->end (), data, data + n);
  }

  void
  flush_nothing (png_structp)
  {
  }

  // An N x N RGB picture of smooth gradients with some noise, as a
  // photograph has, encoded by libjpeg (quality 90) or libpng.
  std::vector<unsigned char>
  picture_stream (bool jpeg, std::size_t n, std::mt19937& random)
  {
    // x and y weights always sum to 4 across channels, so 4 x n scales to 256: at n 1024, x and y
    // 512 and c 0, (512 + 1536 + noise up to 7) x 256 / 4096 gives 128.
    std::vector<unsigned char> rgb (n * n * 3);
    for (std::size_t y = 0; y < n; y++)
      for (std::size_t x = 0; x < n; x++)
        for (int c = 0; c < 3; c++)
          rgb[(y * n + x) * 3 + c]
              = (unsigned char)((x * (c + 1) + y * (3 - c) + random () % 8)
                                * 256 / (4 * n));
    std::vector<unsigned char> out;
    if (jpeg)
      {
        jpeg_compress_struct cinfo;
        jpeg_error_mgr errors;
        cinfo.err = jpeg_std_error (&errors);
        jpeg_create_compress (&cinfo);
        unsigned char* data = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest (&cinfo, &data, &size);
        cinfo.image_width = cinfo.image_height = JDIMENSION (n);
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        jpeg_set_defaults (&cinfo);
        jpeg_set_quality (&cinfo, 90, TRUE);
        jpeg_start_compress (&cinfo, TRUE);
        while (cinfo.next_scanline < n)
          {
            JSAMPROW row = rgb.data () + cinfo.next_scanline * n * 3;
            jpeg_write_scanlines (&cinfo, &row, 1);
          }
        jpeg_finish_compress (&cinfo);
        jpeg_destroy_compress (&cinfo);
        // The buffer that jpeg_mem_dest allocated is copied out, then released with std::free.
        out.assign (data, data + size);
        std::free (data);
        return out;
      }
    png_structp png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr,
                                               nullptr, nullptr);
    png_infop info = png_create_info_struct (png);
    // Every byte libpng writes goes to OUT through append_png; the header asks for 8-bit RGB, not
    // interlaced.
    png_set_write_fn (png, &out, append_png, flush_nothing);
    png_set_IHDR (png, info, png_uint_32 (n), png_uint_32 (n), 8,
                  PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                  PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info (png, info);
    for (std::size_t y = 0; y < n; y++)
      png_write_row (png, rgb.data () + y * n * 3);
    png_write_end (png, nullptr);
    png_destroy_write_struct (&png, &info);
    return out;
  }

  // An N x N image of random samples: a PGM, a PPM (MAXVAL 255 or 65535)
  // or an uncompressed bitmap of BPP 8 (a palette of 256 random colours)
  // or 24; or a bitmap that holds a JPEG or PNG stream of a picture.
  void
  write_file (const std::string& file, const std::string& kind, std::size_t n,
              std::mt19937& random)
  {
    std::vector<unsigned char> bytes;
    std::size_t samples = 0;
    if (kind == "bmpjpeg" || kind == "bmppng")
      {
        const std::vector<unsigned char> stream
            = picture_stream (kind == "bmpjpeg", n, random);
        bytes = { 'B', 'M' };
        // The file size, two reserved fields, the pixel offset 54 and a 40-byte info header of N x
        // N. Compression 4 or 5 marks a JPEG or PNG stream, and its length goes in the image size
        // field. The bit count stays 0.
        put_le (bytes, 54 + stream.size (), 4);
        put_le (bytes, 0, 4);
        put_le (bytes, 54, 4);
        put_le (bytes, 40, 4);
        put_le (bytes, n, 4);
        put_le (bytes, n, 4);
        put_le (bytes, 1, 2);
        put_le (bytes, 0, 2);
        put_le (bytes, kind == "bmpjpeg" ? 4 : 5, 4);
        put_le (bytes, stream.size (), 4);
        for (int k = 0; k < 4; k++)
          put_le (bytes, 0, 4);
        bytes.insert (bytes.end (), stream.begin (), stream.end ());
      }
    else if (kind == "bmp8" || kind == "bmp24")
      {
        const int bpp = kind == "bmp8" ? 8 : 24;
        // Rows padded to four bytes: at N 10 and BPP 24, (240 + 31) / 32 = 8 words, 32 bytes, of
        // which 2 are padding.
        const std::uint32_t stride = ((n * bpp + 31) / 32) * 4;
        // The 1024 bytes are 256 palette entries of four bytes each.
        const std::uint32_t offset = 14 + 40 + (bpp == 8 ? 1024 : 0);
        bytes = { 'B', 'M' };
        put_le (bytes, offset + stride * n, 4);
        put_le (bytes, 0, 4);
        put_le (bytes, offset, 4);
        put_le (bytes, 40, 4);
        put_le (bytes, n, 4);
        put_le (bytes, n, 4);
        put_le (bytes, 1, 2);
        put_le (bytes, bpp, 2);
        // Compression, image size, two resolutions, colours used and colours important; only the
        // fifth, colours used, is 256, and only for the 8-bit bitmap.
        for (int k = 0; k < 6; k++)
          put_le (bytes, k == 4 && bpp == 8 ? 256 : 0, 4);
        if (bpp == 8)
          for (int k = 0; k < 1024; k++)
            bytes.push_back (k % 4 == 3 ? 0 : random () & 0xFF);
        // Padding included: the whole pixel area is random bytes.
        samples = stride * n;
      }
    else
      {
        const bool colour = kind != "pgm";
        const bool wide = kind == "ppm16";
        const std::string head = std::string (colour ? "P6\n" : "P5\n")
                                 + std::to_string (n) + " " + std::to_string (n)
                                 + "\n" + (wide ? "65535\n" : "255\n");
        bytes.assign (head.begin (), head.end ());
        // A 16-bit PPM has two bytes a sample: at N 4, 4 x 4 x 3 x 2 = 96 bytes.
        samples = n * n * (colour ? 3 : 1) * (wide ? 2 : 1);
      }
    for (std::size_t k = 0; k < samples; k++)
      bytes.push_back (random () & 0xFF);
    std::FILE* fp = std::fopen (file.c_str (), "wb");
    // Any failure to open, write or close ends the program, so no decoder is timed against a
    // partial file.
    if (! fp
        || std::fwrite (bytes.data (), 1, bytes.size (), fp) != bytes.size ()
        || std::fclose (fp) != 0)
      {
        std::perror (file.c_str ());
        std::exit (1);
      }
  }

  // The median seconds of RUNS calls of each of CALLS, taken in turns so
  // that changes in the machine's load fall on all alike.
  std::vector<double>
  median_seconds (const std::vector<std::function<bool ()>>& calls, int runs)
  {
    std::vector<std::vector<double>> times (calls.size ());
    // One untimed call each first, which also ends the program if any call fails before timing
    // starts.
    for (const auto& call : calls)
      if (! call ())
        {
          std::fprintf (stderr, "codec_peers: a decoder failed\n");
          std::exit (1);
        }
    // Each round times every call once, in order, so a change in load falls within a round on all
    // alike.
    for (int r = 0; r < runs; r++)
      for (std::size_t k = 0; k < calls.size (); k++)
        {
          const auto start = clock_type::now ();
          if (! calls[k]())
            {
              std::fprintf (stderr, "codec_peers: a decoder failed\n");
              std::exit (1);
            }
          times[k].push_back (
              std::chrono::duration<double> (clock_type::now () - start)
                  .count ());
        }
    std::vector<double> medians;
    for (auto& t : times)
      {
        std::sort (t.begin (), t.end ());
        // The middle time, or the mean of the two middle ones for an even count: with 31 runs both
        // indices are 15.
        medians.push_back ((t[(t.size () - 1) / 2] + t[t.size () / 2]) / 2);
      }
    return medians;
  }

  // As bench/print_row.m prints numbers: three significant digits.
  std::string
  significant (double x, const char* unit)
  {
    char text[32];
    // Fewer decimals as the value grows: 123.4 prints as 123, 12.34 as 12.3, 0.01234 as 0.012.
    std::snprintf (text, sizeof text,
                   x >= 100  ? "%.0f%s"
                   : x >= 10 ? "%.1f%s"
                   : x >= 1  ? "%.2f%s"
                             : "%.3f%s",
                   x, unit);
    return text;
  }
}

int
main (int argc, char** argv)
{
  // Exit status 2 for a usage error; 1 for a failure to run.
  if (argc < 2)
    {
      std::fprintf (stderr, "usage: codec_peers N...\n");
      return 2;
    }
  // Every result of a megabyte or more is a new mapping whose pages fault
  // in as it is written, for every decoder alike, as in a program that
  // decodes an image once.
  mallopt (M_MMAP_THRESHOLD, 1 << 20);
  // mkdtemp writes the folder's name over the XXXXXX, so it needs a writable array.
  char folder[] = "/tmp/codec-peers-XXXXXX";
  if (! mkdtemp (folder))
    {
      std::perror ("mkdtemp");
      return 1;
    }
  struct kind
  {
    const char* name;
    const char* label;
  };
  const kind kinds[] = { { "pgm", "8-bit PGM to memory" },
                         { "ppm", "8-bit PPM to memory" },
                         { "ppm16", "16-bit PPM to memory" },
                         { "bmp8", "8-bit indexed BMP to RGB in memory" },
                         { "bmp24", "24-bit BMP to RGB in memory" },
                         { "bmpjpeg", "JPEG inside a BMP to RGB in memory" },
                         { "bmppng", "PNG inside a BMP to RGB in memory" } };
  // A fixed seed makes the same arguments give the same files each time the program runs.
  std::mt19937 random (42);
  for (int a = 1; a < argc; a++)
    {
      const std::size_t n = std::strtoul (argv[a], nullptr, 10);
      // Fewer runs for larger images: N 2048 gets 9, N 8192 gets 5.
      const int runs = n <= 1024 ? 31 : n <= 4096 ? 9 : 5;
      for (const kind& k : kinds)
        {
          const std::string file = std::string (folder) + "/image." + k.name;
          write_file (file, k.name, n, random);
          const std::string name_of_kind = k.name;
          // Only the bitmap kinds start with 'b', and those go to decode_dib.
          const bool bmp = k.name[0] == 'b';
          const bool wide = name_of_kind == "ppm16";
          const char* peer = name_of_kind == "bmpjpeg"  ? "libjpeg alone"
                             : name_of_kind == "bmppng" ? "libpng alone"
                                                        : "stb_image";
          // Results come back in call order: t[0] the codec, t[1] its peer, t[2] the floor.
          const std::vector<double> t = median_seconds (
              { [&] () {
                 return bmp ? decode_dib (file) : decode_anymap (file);
               },
                [&] () {
                  if (name_of_kind == "bmpjpeg")
                    return decode_jpeg_alone (file);
                  if (name_of_kind == "bmppng")
                    return decode_png_alone (file);
                  return decode_stb (file, wide);
                },
                [&] () { return read_whole (file); } },
              runs);
          const std::string name = "codec " + std::to_string (n) + "x"
                                   + std::to_string (n) + ", " + k.label;
          // Codec, peer and floor times, then the peer's time over the codec's (above 1x when the
          // codec is faster) and the codec's over the floor's; the three "-" stand in the memory
          // columns.
          std::printf ("%-38s  %11s  %-30s  %11s  %11s  %8s  %10s  %12s  %12s  "
                       "%12s\n",
                       name.c_str (), significant (1000 * t[0], " ms").c_str (),
                       peer, significant (1000 * t[1], " ms").c_str (),
                       significant (1000 * t[2], " ms").c_str (),
                       significant (t[1] / t[0], "x").c_str (),
                       significant (t[0] / t[2], "x").c_str (), "-", "-", "-");
          std::fflush (stdout);
          // Each file is removed once its row is printed, so the folder is empty and rmdir can
          // remove it at the end.
          unlink (file.c_str ());
        }
    }
  rmdir (folder);
  return 0;
}
