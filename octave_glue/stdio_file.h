// A stdio stream owned by scope.
//
// error () leaves a module function by throwing, so a stream held as a bare
// FILE * would stay open on every error path.  The destructor closes what is
// still open; close () does the same but tells whether buffered output
// reached the file, which a writer must report.
//
// A writer opens its file for rewriting: opened (or created) without being
// emptied, so that a call refused after the open leaves an existing file as
// it was, and emptied by start_rewrite () once there is something to write.

#if ! defined(stdio_file_h)
#define stdio_file_h 1

#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class stdio_file
{
public:
  stdio_file (const std::string& name, const char* mode)
      : m_fp (std::fopen (name.c_str (), mode))
  {
  }

  enum rewrite_tag
  {
    for_rewriting
  };

  stdio_file (const std::string& name, rewrite_tag) : m_fp (nullptr)
  {
    int fd = ::open (name.c_str (), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0 && ! (m_fp = ::fdopen (fd, "wb")))
      ::close (fd);
  }

  // Empties a file opened for rewriting; devices and pipes have nothing to
  // empty.
  bool
  start_rewrite ()
  {
    struct stat st;
    if (std::fflush (m_fp) != 0 || ::fstat (fileno (m_fp), &st) != 0)
      return false;
    return ! S_ISREG (st.st_mode) || ::ftruncate (fileno (m_fp), 0) == 0;
  }

  stdio_file (const stdio_file&) = delete;
  stdio_file& operator= (const stdio_file&) = delete;

  ~stdio_file ()
  {
    if (m_fp)
      std::fclose (m_fp);
  }

  bool
  is_open () const
  {
    return m_fp != nullptr;
  }

  std::FILE*
  get () const
  {
    return m_fp;
  }

  // True when every write and the close itself succeeded.
  bool
  close ()
  {
    if (! m_fp)
      return true;
    bool ok = ! std::ferror (m_fp);
    ok = (std::fclose (m_fp) == 0) && ok;
    m_fp = nullptr;
    return ok;
  }

private:
  std::FILE* m_fp;
};

#endif
