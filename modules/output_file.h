// An output file that is opened before it is emptied, written through a
// buffer, and owned by scope.
//
// A writer first makes sure that it can open its file, then checks the rest
// of its arguments, and only empties the file once there is something to
// write, so that a refused call leaves an existing file as it was.  Every
// write and the close are checked: a full disk is an error, not success.

#if ! defined(output_file_h)
#define output_file_h 1

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class output_file
{
public:
  // Opens NAME for writing, creating it if need be, without emptying it.
  explicit output_file (const std::string& name)
      : m_fd (::open (name.c_str (), O_WRONLY | O_CREAT | O_CLOEXEC, 0666))
  {
    m_buffer.reserve (buffer_size);
  }

  output_file (const output_file&) = delete;
  output_file& operator= (const output_file&) = delete;

  ~output_file ()
  {
    if (m_fd >= 0)
      ::close (m_fd);
  }

  bool
  is_open () const
  {
    return m_fd >= 0;
  }

  // Empties a regular file before the first write (devices and pipes have
  // nothing to empty).
  void
  start ()
  {
    struct stat st;
    if (::fstat (m_fd, &st) != 0
        || (S_ISREG (st.st_mode) && ::ftruncate (m_fd, 0) != 0))
      m_failed = true;
  }

  void
  write (std::string_view text)
  {
    m_buffer.append (text);
    if (m_buffer.size () >= buffer_size)
      flush ();
  }

  void
  write (char c)
  {
    m_buffer.push_back (c);
    if (m_buffer.size () >= buffer_size)
      flush ();
  }

  // True when everything reached the file and the close succeeded.
  bool
  close ()
  {
    flush ();
    int fd = m_fd;
    m_fd = -1;
    return ::close (fd) == 0 && ! m_failed;
  }

private:
  static constexpr std::size_t buffer_size = 1 << 20;

  void
  flush ()
  {
    const char* p = m_buffer.data ();
    std::size_t left = m_buffer.size ();
    while (left > 0 && ! m_failed)
      {
        ssize_t n = ::write (m_fd, p, left);
        if (n < 0 && errno == EINTR)
          continue;
        if (n <= 0)
          m_failed = true;
        else
          {
            p += n;
            left -= n;
          }
      }
    m_buffer.clear ();
  }

  int m_fd;
  bool m_failed = false;
  std::string m_buffer;
};

#endif
