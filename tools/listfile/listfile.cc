// listfile: copies a file to standard output, byte for byte.
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Exit status: 0 when the whole file was copied, -1 when not given exactly
// one argument, -2 when the file cannot be opened, -3 when reading it fails,
// -4 when writing or closing standard output fails, and -5 when standard
// output is the file itself (listfile FILE >> FILE would copy the file
// onto its own end until the disk is full).  Nothing is printed.

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
  enum exit_status
  {
    copied = 0,
    usage = -1,
    cannot_open = -2,
    read_failed = -3,
    write_failed = -4,
    output_is_input = -5
  };

  // The same regular file, by device and inode.
  bool
  same_regular_file (int a, int b)
  {
    struct stat sa, sb;
    return fstat (a, &sa) == 0 && fstat (b, &sb) == 0 && S_ISREG (sa.st_mode)
           && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }

  bool
  write_all (int fd, const char* data, ssize_t size)
  {
    while (size > 0)
      {
        ssize_t n = write (fd, data, size);
        if (n < 0 && errno == EINTR)
          continue;
        if (n <= 0)
          return false;
        data += n;
        size -= n;
      }
    return true;
  }

  exit_status
  copy (int in, int out)
  {
    static char buffer[128 * 1024];
    for (;;)
      {
        ssize_t n = read (in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
          continue;
        if (n < 0)
          return read_failed;
        if (n == 0)
          return copied;
        if (! write_all (out, buffer, n))
          return write_failed;
      }
  }
}

int
main (int argc, char** argv)
{
  if (argc != 2)
    return usage;
  // Checked first: with standard output closed, the file would be opened
  // as descriptor 1.
  if (fcntl (STDOUT_FILENO, F_GETFD) == -1)
    return write_failed;
  int in = open (argv[1], O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return cannot_open;
  if (same_regular_file (in, STDOUT_FILENO))
    {
      close (in);
      return output_is_input;
    }
  exit_status status = copy (in, STDOUT_FILENO);
  close (in);
  if (close (STDOUT_FILENO) != 0 && status == copied)
    status = write_failed;
  return status;
}
