// A stdio stream owned by scope.
//
// error () leaves a module function by throwing, so a stream held as a bare
// FILE * would stay open on every error path.  The destructor closes what is
// still open; close () does the same but tells whether buffered output
// reached the file, which a writer must report.

#if ! defined(stdio_file_h)
#define stdio_file_h 1

#include <cstdio>
#include <string>
#include <utility>

#include <sys/stat.h>

class stdio_file
{
public:
  stdio_file (const std::string& name, const char* mode)
      : m_fp (std::fopen (name.c_str (), mode))
  {
  }

  // Takes over FP, which may be null.
  explicit stdio_file (std::FILE* fp = nullptr) : m_fp (fp) {}

  stdio_file (const stdio_file&) = delete;
  stdio_file& operator= (const stdio_file&) = delete;

  stdio_file&
  operator= (stdio_file&& other) noexcept
  {
    std::swap (m_fp, other.m_fp);
    return *this;
  }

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

  // Whether the stream is a folder, which fopen opens for reading.
  bool
  is_folder () const
  {
    struct stat st;
    return m_fp && ::fstat (::fileno (m_fp), &st) == 0 && S_ISDIR (st.st_mode);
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
