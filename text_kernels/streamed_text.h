// The scanners of text_scan.h on a file read a block at a time, with the
// same positions and values as on the whole text in memory.
//
// A scan that stops before the end of what has been read has seen every
// character it depends on.  One that reaches that end may have been cut
// short ("1" of "12", "inf" of "infinity"), so it is run again from the same
// place with more text, until it stops before the end or the file has
// ended.  White space is consumed as it is read, so that a long run of it
// costs no memory.
//
// The file descriptor is read directly, not through stdio, so that a pipe
// yields what has arrived instead of waiting for a whole block: nothing
// after what the scans need is waited for.

#if ! defined(streamed_text_h)
#define streamed_text_h 1

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "text_kernels/text_scan.h"

class streamed_text
{
public:
  // FD must not have been read from through a stdio stream.
  explicit streamed_text (int fd) : m_fd (fd), m_block (initial_block_bytes) {}

  // Bytes consumed so far.
  std::uint64_t
  offset () const
  {
    return m_discarded + m_pos;
  }

  // The file has ended (or could not be read) and every byte of it has
  // been consumed.
  bool
  exhausted ()
  {
    if (m_pos == m_end && ! m_at_end)
      refill ();
    return m_pos == m_end && m_at_end;
  }

  // A read of the file failed; it then counts as ended there.
  bool
  failed () const
  {
    return m_failed;
  }

  void
  skip_space ()
  {
    for (;;)
      {
        while (m_pos < m_end && text_scan::is_space (m_block[m_pos]))
          m_pos++;
        if (m_pos < m_end || m_at_end)
          return;
        refill ();
      }
  }

  void
  skip_line (long max_chars)
  {
    run ([&] (text_scan::cursor& text) {
      text_scan::skip_line (text, max_chars);
      return true;
    });
  }

  bool
  scan_double (double& value)
  {
    skip_space ();
    double attempt = value;
    bool found = run ([&] (text_scan::cursor& text) {
      attempt = value;
      return text_scan::scan_double (text, attempt);
    });
    value = attempt;
    return found;
  }

  // scanf's "%i\n".
  bool
  scan_count (int& value)
  {
    skip_space ();
    int attempt = value;
    bool found = run ([&] (text_scan::cursor& text) {
      attempt = value;
      return text_scan::scan_integer (text, attempt);
    });
    value = attempt;
    if (found)
      skip_space ();
    return found;
  }

private:
  static constexpr std::size_t initial_block_bytes = std::size_t (1) << 16;
  // Enough for any number of usual length, so that few scans run twice.
  static constexpr std::size_t lookahead_bytes = 256;

  template <typename Scan>
  bool
  run (Scan scan)
  {
    if (m_end - m_pos < lookahead_bytes && ! m_at_end)
      refill ();
    for (;;)
      {
        text_scan::cursor text{ m_block.data () + m_pos,
                                m_block.data () + m_end };
        bool result = scan (text);
        if (text.pos < text.end || m_at_end)
          {
            m_pos = text.pos - m_block.data ();
            return result;
          }
        refill ();
      }
  }

  // Reads more of the file after what is kept from M_POS on, growing the
  // block when that fills half of it (one very long number).
  void
  refill ()
  {
    const std::size_t kept = m_end - m_pos;
    std::memmove (m_block.data (), m_block.data () + m_pos, kept);
    m_discarded += m_pos;
    m_pos = 0;
    m_end = kept;
    if (kept > m_block.size () / 2)
      m_block.resize (2 * m_block.size ());
    ssize_t got;
    do
      got = ::read (m_fd, m_block.data () + m_end, m_block.size () - m_end);
    while (got < 0 && errno == EINTR);
    if (got <= 0)
      {
        m_at_end = true;
        m_failed = got < 0;
        return;
      }
    m_end += std::size_t (got);
  }

  int m_fd;
  std::vector<char> m_block;
  std::size_t m_pos = 0;
  std::size_t m_end = 0;
  std::uint64_t m_discarded = 0;
  bool m_at_end = false;
  bool m_failed = false;
};

#endif
