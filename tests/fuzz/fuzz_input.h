// The fuzzer's bytes as the stream a reader gets.  The last byte chooses
// how: a memory stream, which the readers treat as a pipe (its size
// unknown), or a regular file (an in-memory one), whose size they check
// what the header announces against.  Both branches are fuzzed.

#if ! defined(fuzz_input_h)
#define fuzz_input_h 1

#include <cstdint>
#include <cstdio>

#include <sys/mman.h>
#include <unistd.h>

// Null when there is nothing to read or no stream can be made.
inline std::FILE*
open_fuzz_input (const std::uint8_t* data, std::size_t size)
{
  if (size < 2)
    return nullptr;
  const bool as_regular_file = data[size - 1] & 1;
  size--;
  if (! as_regular_file)
    return fmemopen (const_cast<std::uint8_t*> (data), size, "rb");

  int fd = memfd_create ("fuzz-input", MFD_CLOEXEC);
  if (fd < 0)
    return nullptr;
  std::FILE* fp = nullptr;
  if (write (fd, data, size) == ssize_t (size) && lseek (fd, 0, SEEK_SET) == 0)
    fp = fdopen (fd, "rb");
  if (! fp)
    close (fd);
  return fp;
}

#endif
