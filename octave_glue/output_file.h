// The file a writer writes, such that a failed or interrupted write never
// loses the old one.
//
// A regular file, or a name not taken yet, is written as a new file beside
// it, which replaces the old one (rename) only once it is complete and
// closed without error; until then, and on every failure, the old file is
// as it was and the new one is removed.  The new file keeps the old one's
// permission bits (a new name gets what the umask allows), and a symbolic
// link stays a link: the file it names is replaced.  Anything else (a
// device such as /dev/stdout, a FIFO) is written in place.  When the folder
// takes no new file but the file itself may be written, it is rewritten in
// place, as the only way left.
//
// error () leaves a module by throwing: the destructor closes what is open
// and removes an unfinished new file.

#if ! defined(output_file_h)
#define output_file_h 1

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "stdio_file.h"

class output_file
{
public:
  explicit output_file (const std::string& name)
  {
    m_target = resolve_links (name);
    struct stat st;
    const bool exists = ::stat (m_target.c_str (), &st) == 0;
    if (exists && ! S_ISREG (st.st_mode))
      {
        open_in_place (O_WRONLY);
        return;
      }

    m_new_name = folder_of (m_target) + "/." + base_of (m_target) + ".XXXXXX";
    int fd = ::mkostemp (m_new_name.data (), O_CLOEXEC);
    if (fd < 0)
      {
        m_new_name.clear ();
        if (exists)
          open_in_place (O_WRONLY | O_TRUNC);
        return;
      }
    if (exists)
      {
        // Owner and group stay where they can (running as root).
        if (::fchown (fd, st.st_uid, st.st_gid) != 0)
          errno = 0;
        ::fchmod (fd, st.st_mode & 07777);
      }
    else
      ::fchmod (fd, 0666 & ~current_umask ());
    adopt (fd);
  }

  output_file (const output_file&) = delete;
  output_file& operator= (const output_file&) = delete;

  ~output_file ()
  {
    m_file.close ();
    if (! m_new_name.empty ())
      ::unlink (m_new_name.c_str ());
  }

  bool
  is_open () const
  {
    return m_file.is_open ();
  }

  std::FILE*
  get () const
  {
    return m_file.get ();
  }

  // Closes the stream and puts the new file in place.  False when a write,
  // the close or the rename failed; the old file is then untouched (unless
  // it was rewritten in place).
  bool
  commit ()
  {
    bool ok = m_file.close ();
    if (ok && ! m_new_name.empty ())
      {
        ok = ::rename (m_new_name.c_str (), m_target.c_str ()) == 0;
        if (ok)
          m_new_name.clear ();
      }
    return ok;
  }

private:
  void
  open_in_place (int flags)
  {
    adopt (::open (m_target.c_str (), flags | O_CLOEXEC));
  }

  void
  adopt (int fd)
  {
    std::FILE* fp = fd >= 0 ? ::fdopen (fd, "wb") : nullptr;
    if (fd >= 0 && ! fp)
      ::close (fd);
    m_file = stdio_file (fp);
  }

  // NAME with every symbolic link along the last component followed (at
  // most as many as the system follows), also to a file not there yet.
  static std::string
  resolve_links (std::string name)
  {
    for (int hops = 0; hops < 40; hops++)
      {
        struct stat st;
        if (::lstat (name.c_str (), &st) != 0 || ! S_ISLNK (st.st_mode))
          break;
        std::string link (PATH_MAX, '\0');
        ssize_t n = ::readlink (name.c_str (), link.data (), link.size ());
        if (n < 0 || std::size_t (n) >= link.size ())
          break;
        link.resize (n);
        if (link[0] != '/')
          link.insert (0, folder_of (name) + '/');
        name = link;
      }
    return name;
  }

  static std::string
  folder_of (const std::string& path)
  {
    std::string::size_type slash = path.find_last_of ('/');
    if (slash == std::string::npos)
      return ".";
    return slash == 0 ? "/" : path.substr (0, slash);
  }

  static std::string
  base_of (const std::string& path)
  {
    std::string::size_type slash = path.find_last_of ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
  }

  static mode_t
  current_umask ()
  {
    mode_t mask = ::umask (022);
    ::umask (mask);
    return mask;
  }

  stdio_file m_file;
  std::string m_target;
  std::string m_new_name; // while the new file is not in place
};

#endif
