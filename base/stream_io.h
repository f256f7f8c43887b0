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

#include "base/raster_error.h"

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

  // Reads past the next N bytes, for a stream that cannot seek (a pipe):
  // a stream that ends first is a truncated file, unless it reports an I/O
  // error.
  inline raster_error
  skip_by_reading (std::FILE* fp, std::uint64_t n)
  {
    unsigned char block[4096];
    while (n > 0)
      {
        const std::size_t chunk = std::min<std::uint64_t> (n, sizeof block);
        if (raster_error e = read_exact (fp, block, chunk);
            e != raster_error::none)
          return e;
        n -= chunk;
      }
    return raster_error::none;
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

  // Bytes of a stream read a block at a time, for a decoder whose data has
  // no length of its own (compressed codes), so that memory stays at one
  // block.  A pipe is read only as far as the decoder asks, since a read
  // ahead could wait for data that the image does not need.
  class block_reader
  {
  public:
    explicit block_reader (std::FILE* fp)
        : m_fp (fp), m_read_ahead (bytes_remaining (fp) >= 0),
          m_block (block_bytes)
    {
    }

    // The next N bytes (N at most a block), or null when the stream ends
    // before them; end_reason () then tells why.
    const unsigned char*
    take (std::size_t n)
    {
      if (m_end - m_pos < n && ! refill (n))
        return nullptr;
      const unsigned char* p = m_block.data () + m_pos;
      m_pos += n;
      return p;
    }

    raster_error
    end_reason () const
    {
      return std::ferror (m_fp) ? raster_error::read_failed
                                : raster_error::truncated;
    }

  private:
    static constexpr std::size_t block_bytes = std::size_t (1) << 16;

    bool
    refill (std::size_t n)
    {
      std::memmove (m_block.data (), m_block.data () + m_pos, m_end - m_pos);
      m_end -= m_pos;
      m_pos = 0;
      const std::size_t wanted = m_read_ahead ? block_bytes : n;
      while (m_end < n)
        {
          std::size_t got
              = std::fread (m_block.data () + m_end, 1, wanted - m_end, m_fp);
          if (got == 0)
            return false;
          m_end += got;
        }
      return true;
    }

    std::FILE* m_fp;
    bool m_read_ahead;
    std::vector<unsigned char> m_block;
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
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

  // Whether the machine keeps the least significant byte of a number first.
  constexpr bool machine_is_little_endian
      = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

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
