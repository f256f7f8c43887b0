// Checked reads and writes on a stdio stream, and little-endian fields.

#if ! defined(rastkit_stream_io_h)
#define rastkit_stream_io_h 1

#include <cstdint>
#include <cstdio>
#include <vector>

#include <sys/stat.h>

#include "raster_error.h"

namespace rastkit
{
  // Reads exactly N bytes: a short read is a truncated file, unless the
  // stream reports an I/O error.
  inline raster_error
  read_exact (std::FILE* fp, void* buf, std::size_t n)
  {
    if (std::fread (buf, 1, n, fp) == n)
      return raster_error::none;
    return std::ferror (fp) ? raster_error::read_failed
                            : raster_error::truncated;
  }

  inline raster_error
  write_all (std::FILE* fp, const void* buf, std::size_t n)
  {
    return std::fwrite (buf, 1, n, fp) == n ? raster_error::none
                                            : raster_error::write_failed;
  }

  // Bytes from the current position to the end of a regular file, or -1
  // when the stream is not a regular file (a pipe) and the size is unknown.
  inline long long
  bytes_remaining (std::FILE* fp)
  {
    struct stat st;
    off_t pos = ftello (fp);
    if (fstat (fileno (fp), &st) != 0 || ! S_ISREG (st.st_mode) || pos < 0)
      return -1;
    return st.st_size > pos ? st.st_size - pos : 0;
  }

  // Everything from the current position to the end of the stream.
  inline raster_error
  read_rest (std::FILE* fp, std::vector<unsigned char>& data)
  {
    unsigned char block[65536];
    std::size_t got;
    while ((got = std::fread (block, 1, sizeof block, fp)) > 0)
      data.insert (data.end (), block, block + got);
    return std::ferror (fp) ? raster_error::read_failed : raster_error::none;
  }

  inline std::uint16_t
  get_u16 (const unsigned char* p)
  {
    return std::uint16_t (p[0] | (p[1] << 8));
  }

  inline std::uint32_t
  get_u32 (const unsigned char* p)
  {
    return std::uint32_t (p[0]) | (std::uint32_t (p[1]) << 8)
           | (std::uint32_t (p[2]) << 16) | (std::uint32_t (p[3]) << 24);
  }

  inline void
  put_u16 (unsigned char* p, std::uint32_t v)
  {
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
  }

  inline void
  put_u32 (unsigned char* p, std::uint32_t v)
  {
    for (int i = 0; i < 4; i++)
      p[i] = (v >> (8 * i)) & 0xFF;
  }
}

#endif
