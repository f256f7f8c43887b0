// The file a writer adds an image to, such that a failed or interrupted
// write leaves it as it was.
//
// The name is opened for appending as any program opens it (a new file is
// made when there is none), and the old end is noted.  Until commit says
// that the whole addition is on disk, the destructor cuts the file back to
// its old end: a full disk, an I/O error, an error () that leaves a module
// by throwing and an interrupt all leave the old bytes and nothing more.
// (Only a kill -9 in the middle of the addition can leave part of it.)  A
// FIFO or a device is written as the image is encoded; there is nothing to
// cut back.

#if ! defined(appending_file_h)
#define appending_file_h 1

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/output_file.h"

class appending_file
{
public:
  explicit appending_file (const std::string& name)
  {
    m_fd.reset (::open (name.c_str (),
                        O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY,
                        0666));
    struct stat st;
    if (! m_fd || ::fstat (m_fd.get (), &st) != 0)
      {
        m_error = errno;
        m_fd.reset ();
        return;
      }
    m_regular = S_ISREG (st.st_mode);
    m_old_size = m_regular ? std::uint64_t (st.st_size) : 0;
    // The stream writes through a descriptor of its own, so that the one
    // kept here can still cut the file back once the stream is closed.
    unique_fd stream_fd (::dup (m_fd.get ()));
    if (stream_fd)
      m_fp = ::fdopen (stream_fd.get (), "ab");
    if (! m_fp)
      {
        m_error = errno;
        m_fd.reset ();
        return;
      }
    stream_fd.release ();
  }

  appending_file (const appending_file&) = delete;
  appending_file& operator= (const appending_file&) = delete;

  ~appending_file ()
  {
    if (m_fp)
      std::fclose (m_fp);
    if (m_fd && ! m_committed && m_regular)
      (void)::ftruncate (m_fd.get (), off_t (m_old_size));
  }

  bool
  is_open () const
  {
    return m_fp != nullptr;
  }

  // The system's reason when the file could not be opened.
  int
  error () const
  {
    return m_error;
  }

  std::FILE*
  get () const
  {
    return m_fp;
  }

  // Whether the file held no bytes before the addition.
  bool
  was_empty () const
  {
    return m_old_size == 0;
  }

  // The first N bytes the file held (fewer when it is shorter) into OUT;
  // for a FIFO or a device, none.
  std::size_t
  read_start (unsigned char* out, std::size_t n) const
  {
    if (! m_regular)
      return 0;
    const ssize_t got = ::pread (m_fd.get (), out, n, 0);
    return got > 0 ? std::size_t (got) : 0;
  }

  // Whether the whole addition reached the disk; the file keeps it only
  // then.
  bool
  commit ()
  {
    std::FILE* fp = m_fp;
    m_fp = nullptr;
    const bool written = std::fflush (fp) == 0;
    const bool closed = std::fclose (fp) == 0;
    if (! written || ! closed || (m_regular && ::fsync (m_fd.get ()) != 0))
      return false;
    m_committed = true;
    return true;
  }

private:
  unique_fd m_fd;
  std::FILE* m_fp = nullptr;
  std::uint64_t m_old_size = 0;
  bool m_regular = false;
  bool m_committed = false;
  int m_error = 0;
};

#endif
