// Checked reads and writes on a stdio stream, buffered output, the rest
// of an input stream, and little-endian fields.

#if ! defined(rastkit_stream_io_h)
#define rastkit_stream_io_h 1

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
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
    if (long long size = bytes_remaining (fp); size > 0)
      data.reserve (data.size () + std::size_t (size));
    unsigned char block[65536];
    std::size_t got;
    while ((got = std::fread (block, 1, sizeof block, fp)) > 0)
      data.insert (data.end (), block, block + got);
    return std::ferror (fp) ? raster_error::read_failed : raster_error::none;
  }

  // The rest of a stream, for a decoder that must know how many bytes there
  // are before it allocates anything.  A regular file is read where it is;
  // anything else (a pipe), or any stream when the caller wants the bytes
  // themselves, is read into memory first and then read from there.
  class remaining_input
  {
  public:
    remaining_input () = default;
    remaining_input (const remaining_input&) = delete;
    remaining_input& operator= (const remaining_input&) = delete;

    ~remaining_input ()
    {
      if (m_memory_stream)
        std::fclose (m_memory_stream);
    }

    raster_error
    open (std::FILE* fp, bool in_memory = false)
    {
      m_stream = fp;
      long long size = in_memory ? -1 : bytes_remaining (fp);
      if (size >= 0)
        {
          m_size = std::uint64_t (size);
          return raster_error::none;
        }
      if (raster_error e = read_rest (fp, m_bytes); e != raster_error::none)
        return e;
      m_size = m_bytes.size ();
      // fmemopen refuses an empty buffer; an empty rest is never read.
      if (m_bytes.empty ())
        return raster_error::none;
      m_memory_stream = fmemopen (m_bytes.data (), m_bytes.size (), "rb");
      if (! m_memory_stream)
        return raster_error::out_of_memory;
      m_stream = m_memory_stream;
      return raster_error::none;
    }

    std::FILE*
    stream () const
    {
      return m_stream;
    }

    std::uint64_t
    size () const
    {
      return m_size;
    }

    // The bytes, when they were read into memory.
    const std::vector<unsigned char>&
    bytes () const
    {
      return m_bytes;
    }

  private:
    std::FILE* m_stream = nullptr;
    std::FILE* m_memory_stream = nullptr;
    std::vector<unsigned char> m_bytes;
    std::uint64_t m_size = 0;
  };

  // Output gathered in large blocks before it goes to the stream: a write
  // call per number or per character would cost more than producing them.
  // A failed write is kept and reported by every later flush ().
  class buffered_writer
  {
  public:
    explicit buffered_writer (std::FILE* fp) : m_fp (fp), m_block (block_bytes)
    {
    }

    buffered_writer (const buffered_writer&) = delete;
    buffered_writer& operator= (const buffered_writer&) = delete;

    // What is left unwritten goes out; its failure shows in the stream's
    // error state.
    ~buffered_writer () { flush (); }

    void
    put (char c)
    {
      if (m_used == m_block.size ())
        flush ();
      m_block[m_used++] = c;
    }

    void
    put (std::string_view text)
    {
      while (! text.empty ())
        {
          if (m_used == m_block.size ())
            flush ();
          std::size_t n = std::min (text.size (), m_block.size () - m_used);
          std::memcpy (m_block.data () + m_used, text.data (), n);
          m_used += n;
          text.remove_prefix (n);
        }
    }

    raster_error
    flush ()
    {
      if (m_used > 0
          && write_all (m_fp, m_block.data (), m_used) != raster_error::none)
        m_failed = true;
      m_used = 0;
      return m_failed ? raster_error::write_failed : raster_error::none;
    }

  private:
    static constexpr std::size_t block_bytes = std::size_t (1) << 20;

    std::FILE* m_fp;
    std::vector<char> m_block;
    std::size_t m_used = 0;
    bool m_failed = false;
  };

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
