// The file a writer writes, such that a failed or interrupted write never
// loses the old one.
//
// The name is opened for writing as any program opens it, without
// truncating: the kernel follows symbolic links under its own rules
// (permissions, fs.protected_symlinks, loops), and a file that may not be
// written is refused with the system's reason.  The image then goes to a
// work file with no name (O_TMPFILE; a hidden ".rasterfns-XXXXXXXX" where the
// file system has none) in the folder of the file the name leads to, and
// on commit, once it is complete and on disk:
//
//  - a new name, or an old file that the work file can be exactly (owner,
//    group, mode, ACL and extended attributes, one link, not a mount
//    point, a rename the folder allows), takes the work file by rename;
//  - any other old file (hard links, another owner, a sticky folder, a
//    bind mount, a folder that takes no new file) is rewritten in place,
//    but only after the whole image is encoded and room for it reserved;
//  - a device or FIFO is written as the image is encoded.
//
// A full disk, no inodes or file descriptors left, an I/O error or an
// interrupt leave the old file as it was, and the work file goes with the
// process even after kill -9.  error () leaves a module by throwing: the
// destructor closes what is open and removes what was made.

#if ! defined(output_file_h)
#define output_file_h 1

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "base/stdio_file.h"

#if ! defined(STATX_ATTR_MOUNT_ROOT)
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

// A file descriptor owned by scope.
class unique_fd
{
public:
  explicit unique_fd (int fd = -1) noexcept : m_fd (fd) {}
  unique_fd (unique_fd&& other) noexcept : m_fd (other.release ()) {}
  unique_fd (const unique_fd&) = delete;
  unique_fd& operator= (const unique_fd&) = delete;

  unique_fd&
  operator= (unique_fd&& other) noexcept
  {
    reset (other.release ());
    return *this;
  }

  ~unique_fd () { reset (); }

  int
  get () const
  {
    return m_fd;
  }

  explicit operator bool () const { return m_fd >= 0; }

  int
  release ()
  {
    return std::exchange (m_fd, -1);
  }

  void
  reset (int fd = -1)
  {
    if (m_fd >= 0)
      ::close (m_fd);
    m_fd = fd;
  }

private:
  int m_fd;
};

class output_file
{
public:
  explicit output_file (const std::string& name)
  {
    m_error = open (name);
    if (m_error != 0)
      discard ();
  }

  output_file (const output_file&) = delete;
  output_file& operator= (const output_file&) = delete;

  ~output_file () { discard (); }

  bool
  is_open () const
  {
    return m_file.is_open ();
  }

  // The system's reason (an errno value) when the file could not be opened.
  int
  error () const
  {
    return m_error;
  }

  std::FILE*
  get () const
  {
    return m_file.get ();
  }

  // Puts what was written in place of the old file.  False when a write,
  // the sync, the close or the replacement failed; the old file is then as
  // it was, unless a rewrite in place failed midway (an I/O error after
  // its room was reserved).
  bool
  commit ()
  {
    std::FILE* fp = m_file.get ();
    if (! fp || std::fflush (fp) != 0 || std::ferror (fp))
      return false;
    bool ok = true;
    switch (m_way)
      {
      case way::stream:
        break;
      case way::rename:
        ok = ::fsync (::fileno (fp)) == 0 && rename_work_file ();
        // A folder may refuse what it could not be seen to refuse (a bind
        // mount's EBUSY): then the file is rewritten after all.
        if (! ok && m_target && rename_was_refused (errno))
          ok = rewrite_in_place ();
        break;
      case way::rewrite:
        ok = rewrite_in_place ();
        break;
      }
    ok = m_file.close () && ok;
    if (ok)
      m_created = false;
    return ok;
  }

private:
  enum class way
  {
    stream,  // straight to a device or FIFO
    rename,  // the work file takes the name
    rewrite, // the work file is copied into the old file
  };

  // Opens NAME as described at the top; the errno value of a failure, or 0.
  int
  open (const std::string& name)
  {
    if (name.empty ())
      return ENOENT;
    // O_NONBLOCK: a FIFO that nobody reads says so (ENXIO) rather than
    // hang before the file's kind is known.
    unique_fd target (
        ::open (name.c_str (), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (! target && errno == ENXIO)
      target.reset (::open (name.c_str (), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (! target && errno == ENOENT)
      {
        struct stat st;
        if (::lstat (name.c_str (), &st) != 0 || ! S_ISLNK (st.st_mode))
          return open_new (name);
        // A link to a file not there yet: the kernel makes it where the
        // link leads, under its rules, and it is removed again should the
        // write fail.
        target.reset (::open (name.c_str (),
                              O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666));
        m_created = bool (target);
      }
    if (! target)
      return errno;

    struct stat st;
    if (::fstat (target.get (), &st) != 0)
      return errno;
    if (! S_ISREG (st.st_mode))
      {
        ::fcntl (target.get (), F_SETFL, 0);
        return adopt (std::move (target));
      }
    m_target = std::move (target);
    m_old = st;

    if (! locate_target () || ! rename_is_allowed ())
      return open_for_rewrite ();
    unique_fd work;
    if (int reason = make_work_file (0600, work))
      return is_folder_refusal (reason) ? open_for_rewrite () : reason;
    m_way = copy_identity (work.get ()) ? way::rename : way::rewrite;
    return adopt (std::move (work));
  }

  // A name that leads to no file: the work file is made in its folder.
  int
  open_new (const std::string& name)
  {
    const std::string::size_type slash = name.find_last_of ('/');
    m_base = slash == std::string::npos ? name : name.substr (slash + 1);
    if (m_base.empty ())
      return EISDIR;
    if (int reason = open_folder (slash == std::string::npos ? std::string (".")
                                  : slash == 0               ? std::string ("/")
                                               : name.substr (0, slash)))
      return reason;
    struct stat st;
    if (::fstatat (m_folder.get (), m_base.c_str (), &st, AT_SYMLINK_NOFOLLOW)
        == 0)
      return EEXIST; // made meanwhile
    if (errno != ENOENT)
      return errno; // a name too long, say
    unique_fd work;
    if (int reason = make_work_file (0666, work))
      return reason;
    m_way = way::rename;
    return adopt (std::move (work));
  }

  // The old file is rewritten in place: its new contents wait in a work
  // file beside it or, where the folder takes none, in memory.
  int
  open_for_rewrite ()
  {
    m_way = way::rewrite;
    unique_fd work;
    if (m_folder && make_work_file (0600, work) == 0)
      return adopt (std::move (work));
    work.reset (::memfd_create ("rasterfns", MFD_CLOEXEC));
    if (! work)
      return errno;
    return adopt (std::move (work));
  }

  // The folder and name of the open old file, from the kernel's own name
  // for it, checked to be that file.
  bool
  locate_target ()
  {
    const std::string path = proc_path (m_target.get ());
    std::string link (4096, '\0');
    for (;;)
      {
        ssize_t n = ::readlink (path.c_str (), link.data (), link.size ());
        if (n < 0)
          return false;
        if (std::size_t (n) < link.size ())
          {
            link.resize (n);
            break;
          }
        link.resize (2 * link.size ());
      }
    if (link.empty () || link[0] != '/')
      return false;
    const std::string::size_type slash = link.find_last_of ('/');
    m_base = link.substr (slash + 1);
    if (open_folder (slash == 0 ? std::string ("/") : link.substr (0, slash))
        != 0)
      return false;
    struct stat st;
    return ::fstatat (m_folder.get (), m_base.c_str (), &st,
                      AT_SYMLINK_NOFOLLOW)
               == 0
           && st.st_dev == m_old.st_dev && st.st_ino == m_old.st_ino;
  }

  int
  open_folder (const std::string& folder)
  {
    // Read access lets the folder be synced; without it, the path will do
    // (and its fsync fails, to no harm).
    m_folder.reset (
        ::open (folder.c_str (), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (! m_folder && errno == EACCES)
      m_folder.reset (
          ::open (folder.c_str (), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return m_folder ? 0 : errno;
  }

  // Whether renaming over the old file leaves every other name of it, and
  // its mount, as they were, and the folder lets this process do it.
  bool
  rename_is_allowed () const
  {
    if (m_old.st_nlink != 1)
      return false;
    struct statx sx;
    if (::statx (m_target.get (), "", AT_EMPTY_PATH, STATX_BASIC_STATS, &sx)
            == 0
        && (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT))
      return false;
    struct stat folder;
    if (::fstat (m_folder.get (), &folder) != 0
        || folder.st_dev != m_old.st_dev)
      return false;
    // In a sticky folder (/tmp) only the owner of the file or the folder
    // may replace the file.
    const uid_t me = ::geteuid ();
    return ! (folder.st_mode & S_ISVTX) || me == 0 || me == m_old.st_uid
           || me == folder.st_uid;
  }

  // Makes the work file WORK in the folder, with the permission bits MODE
  // less the umask.
  int
  make_work_file (mode_t mode, unique_fd& work)
  {
    work.reset (
        ::openat (m_folder.get (), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    if (work)
      return 0;
    // A file system without unnamed files says EOPNOTSUPP; a kernel that
    // does not know them, EISDIR.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
      return errno;
    for (int attempt = 0; attempt < 100; attempt++)
      {
        std::string name = random_name ();
        work.reset (::openat (m_folder.get (), name.c_str (),
                              O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (work)
          {
            m_work_name = std::move (name);
            return 0;
          }
        if (errno != EEXIST)
          return errno;
      }
    return EEXIST;
  }

  // Makes the work file WORK the old file's like: owner and group first,
  // since a change of owner clears the set-ID bits that the mode restores.
  // False when this process may not do all of it.
  bool
  copy_identity (int work) const
  {
    struct stat st;
    if (::fstat (work, &st) != 0)
      return false;
    if ((st.st_uid != m_old.st_uid || st.st_gid != m_old.st_gid)
        && ::fchown (work, m_old.st_uid, m_old.st_gid) != 0)
      return false;
    if (! copy_attributes (m_target.get (), work)
        || ::fchmod (work, m_old.st_mode & 07777) != 0
        || ::fstat (work, &st) != 0)
      return false;
    return st.st_uid == m_old.st_uid && st.st_gid == m_old.st_gid
           && st.st_mode == m_old.st_mode;
  }

  // The extended attributes of FROM (its ACL among them) on TO, and no
  // others, such as a default ACL inherited from the folder.
  static bool
  copy_attributes (int from, int to)
  {
    std::vector<std::string> names;
    if (! attribute_names (from, names))
      return false;
    std::vector<std::string> others;
    if (! attribute_names (to, others))
      return false;
    for (const std::string& name : others)
      if (std::find (names.begin (), names.end (), name) == names.end ()
          && ::fremovexattr (to, name.c_str ()) != 0)
        return false;
    std::vector<char> value;
    for (const std::string& name : names)
      {
        ssize_t size = ::fgetxattr (from, name.c_str (), nullptr, 0);
        if (size < 0)
          return false;
        value.resize (std::size_t (size) + 1);
        size = ::fgetxattr (from, name.c_str (), value.data (), value.size ());
        if (size < 0
            || ::fsetxattr (to, name.c_str (), value.data (), size, 0) != 0)
          return false;
      }
    return true;
  }

  static bool
  attribute_names (int fd, std::vector<std::string>& names)
  {
    names.clear ();
    ssize_t size = ::flistxattr (fd, nullptr, 0);
    if (size < 0)
      return errno == ENOTSUP; // a file system without them
    std::vector<char> list (std::size_t (size) + 1);
    size = ::flistxattr (fd, list.data (), list.size ());
    if (size < 0)
      return false;
    for (std::size_t k = 0; k < std::size_t (size);
         k += names.back ().size () + 1)
      names.emplace_back (&list[k]);
    return true;
  }

  // The work file, complete and synced, takes the name; the folder is
  // then synced so that the rename itself survives a power cut.
  bool
  rename_work_file ()
  {
    const int work = ::fileno (m_file.get ());
    if (m_work_name.empty ())
      {
        // A name for the unnamed file first, since linkat replaces
        // nothing; AT_EMPTY_PATH needs a capability, /proc does not.
        std::string name = random_name ();
        if (::linkat (work, "", m_folder.get (), name.c_str (), AT_EMPTY_PATH)
                != 0
            && ::linkat (AT_FDCWD, proc_path (work).c_str (), m_folder.get (),
                         name.c_str (), AT_SYMLINK_FOLLOW)
                   != 0)
          return false;
        m_work_name = std::move (name);
      }
    if (::renameat (m_folder.get (), m_work_name.c_str (), m_folder.get (),
                    m_base.c_str ())
        != 0)
      {
        const int reason = errno;
        ::unlinkat (m_folder.get (), m_work_name.c_str (), 0);
        m_work_name.clear ();
        errno = reason;
        return false;
      }
    m_work_name.clear ();
    ::fsync (m_folder.get ());
    return true;
  }

  static bool
  rename_was_refused (int reason)
  {
    return reason == EBUSY || reason == EPERM || reason == EACCES
           || reason == EXDEV;
  }

  static bool
  is_folder_refusal (int reason)
  {
    return reason == EACCES || reason == EPERM || reason == EROFS;
  }

  // Copies the work file into the old file, after reserving the room it
  // needs, so that a full disk stops the rewrite before it begins.
  bool
  rewrite_in_place ()
  {
    const int work = ::fileno (m_file.get ());
    const int target = m_target.get ();
    struct stat st;
    if (::fstat (work, &st) != 0)
      return false;
    const off_t size = st.st_size;
    if (size > 0 && ::fallocate (target, FALLOC_FL_KEEP_SIZE, 0, size) != 0
        && errno != EOPNOTSUPP && errno != ENOSYS)
      {
        const int reason = errno;
        // Gives back what was reserved beyond the old end.
        if (::fstat (target, &st) == 0 && ::ftruncate (target, st.st_size))
          errno = 0;
        errno = reason;
        return false;
      }
    std::vector<char> chunk (std::size_t (1) << 20);
    for (off_t at = 0; at < size;)
      {
        ssize_t n = ::pread (work, chunk.data (), chunk.size (), at);
        if (n <= 0)
          return false;
        for (ssize_t done = 0; done < n;)
          {
            ssize_t w = ::pwrite (target, chunk.data () + done,
                                  std::size_t (n - done), at + done);
            if (w < 0)
              return false;
            done += w;
          }
        at += n;
      }
    return ::ftruncate (target, size) == 0 && ::fsync (target) == 0;
  }

  // Hands FD to the stdio stream that the writer writes; 0, or the errno
  // value of a failure.
  int
  adopt (unique_fd fd)
  {
    std::FILE* fp = ::fdopen (fd.get (), "wb");
    if (! fp)
      return errno;
    fd.release ();
    m_file = stdio_file (fp);
    return 0;
  }

  // Closes and removes what is not wanted any more: the work file, and a
  // file that was made through a link for a write that failed.
  void
  discard ()
  {
    m_file.close ();
    if (! m_work_name.empty ())
      ::unlinkat (m_folder.get (), m_work_name.c_str (), 0);
    m_work_name.clear ();
    struct stat st;
    if (m_created && m_folder
        && ::fstatat (m_folder.get (), m_base.c_str (), &st,
                      AT_SYMLINK_NOFOLLOW)
               == 0
        && st.st_dev == m_old.st_dev && st.st_ino == m_old.st_ino
        && st.st_size == 0)
      ::unlinkat (m_folder.get (), m_base.c_str (), 0);
    m_created = false;
  }

  static std::string
  proc_path (int fd)
  {
    return "/proc/self/fd/" + std::to_string (fd);
  }

  // A hidden name of fixed length, whatever the length of the target's.
  static std::string
  random_name ()
  {
    static const char letters[]
        = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[8];
    if (::getrandom (bytes, sizeof bytes, GRND_NONBLOCK) != sizeof bytes)
      {
        static unsigned counter;
        unsigned long seed = (unsigned long)::getpid () * 2654435761u
                             + (unsigned long)(&bytes) + ++counter;
        for (unsigned char& b : bytes)
          b = (unsigned char)(seed >>= 5);
      }
    std::string name = ".rasterfns-";
    for (unsigned char b : bytes)
      name += letters[b % (sizeof letters - 1)];
    return name;
  }

  stdio_file m_file;
  way m_way = way::stream;
  unique_fd m_target; // the old file, open for writing
  struct stat m_old = {};
  unique_fd m_folder;      // the folder of the name the work file takes
  std::string m_base;      // that name, in m_folder
  std::string m_work_name; // while the work file has a name of its own
  bool m_created = false;  // the old file was made through a link
  int m_error = 0;
};

#endif
