// picshow: shows an image file with an external viewer and deletes the file
// once the viewer has ended.
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later
//
//   picshow FILE X   detach: starts a copy of itself with FILE, in a
//                    session of its own, and ends at once with the copy's
//                    process id (-1 if it could not be started)
//   picshow FILE     view: starts the viewer on FILE, waits until the
//                    viewer and everything it started have ended, deletes
//                    FILE, and ends with the viewer's process id (-1 if it
//                    could not be started)
//
// Many viewers hand the picture to a background process of their own and
// end at once, so waiting for the viewer alone would delete FILE while it
// is still being shown.  Waiting for every child would also wait for
// whatever picshow inherited from the program that exec'd it.  So picshow
// forks a keeper, which inherits none of those children, and the keeper
// starts the viewer as the child subreaper of the viewer's family: orphans
// of that family become the keeper's children, and the keeper ends only
// when none is left.  picshow waits for the keeper alone, and learns the
// viewer's process id from it through a pipe.
//
// The viewer is OCTAVE_IMAGE_VIEWER, given OCTAVE_IMAGE_VIEWER_OPT as one
// argument before FILE when that is set; without OCTAVE_IMAGE_VIEWER it is
// PICSHOW_DEFAULT_VIEWER, given FILE alone (as ./FILE when FILE begins with
// a dash).  Programs are started with an argument vector, never through a
// shell.  Nothing is printed.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#if ! defined(PICSHOW_DEFAULT_VIEWER)
#define PICSHOW_DEFAULT_VIEWER "display"
#endif

extern char** environ;

namespace
{
  // The detach command line of old had to fit this buffer; a FILE too long
  // for it is still refused.
  constexpr std::size_t command_buffer_size = 1024;

  struct spawn_setup
  {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;

    explicit spawn_setup (bool detached)
    {
      posix_spawnattr_init (&attributes);
      posix_spawn_file_actions_init (&actions);
      // A session of its own: the viewer outlives a closed terminal.
      posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID);
      if (detached)
        // The copy has no console; its error output is discarded.
        for (int fd = 0; fd <= 2; fd++)
          posix_spawn_file_actions_addopen (&actions, fd, "/dev/null",
                                            fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }

    ~spawn_setup ()
    {
      posix_spawn_file_actions_destroy (&actions);
      posix_spawnattr_destroy (&attributes);
    }
  };

  // The new process id, or -1.
  pid_t
  start (const char* program, std::vector<const char*> args, bool use_path,
         bool detached)
  {
    args.push_back (nullptr);
    spawn_setup setup (detached);
    pid_t pid;
    auto argv = const_cast<char* const*> (args.data ());
    int error = use_path ? posix_spawnp (&pid, program, &setup.actions,
                                         &setup.attributes, argv, environ)
                         : posix_spawn (&pid, program, &setup.actions,
                                        &setup.attributes, argv, environ);
    return error == 0 ? pid : -1;
  }

  int
  detach (const char* program_name, const char* file)
  {
    int length
        = std::snprintf (nullptr, 0, "start /PM /PGM picshow %s 2>NUL", file);
    if (length < 0 || std::size_t (length) + 1 > command_buffer_size)
      return -1;
    return start ("/proc/self/exe", { program_name, file }, false, true);
  }

  // The keeper: starts the viewer, reports its process id, and ends once
  // the viewer and all it started have ended.
  [[noreturn]] void
  keep (const std::vector<const char*>& args, int report)
  {
    prctl (PR_SET_CHILD_SUBREAPER, 1);
    pid_t viewer = start (args[0], args, true, false);
    // Four bytes always fit into the empty pipe.  Were the write to fail
    // all the same, picshow would find the pipe empty and take the viewer
    // for one that did not start.
    bool reported = write (report, &viewer, sizeof viewer) == sizeof viewer;
    while (wait (nullptr) != -1 || errno == EINTR)
      ;
    _exit (reported ? 0 : 1);
  }

  int
  view (const char* file)
  {
    const char* viewer = std::getenv ("OCTAVE_IMAGE_VIEWER");
    const char* option = std::getenv ("OCTAVE_IMAGE_VIEWER_OPT");
    std::vector<const char*> args;
    if (viewer)
      {
        args = { viewer };
        if (option)
          args.push_back (option);
      }
    else
      args = { PICSHOW_DEFAULT_VIEWER };
    // A name that begins with a dash would be an option to the viewer, and
    // not every viewer ends its options at "--": "./" names the same file.
    const std::string name
        = file[0] == '-' ? "./" + std::string (file) : std::string (file);
    args.push_back (name.c_str ());

    // The pipe is read only after the keeper has ended, so reading never
    // blocks, and an empty pipe means no report.
    pid_t pid = -1;
    int report[2];
    if (pipe2 (report, O_CLOEXEC | O_NONBLOCK) == 0)
      {
        pid_t keeper = fork ();
        if (keeper == 0)
          keep (args, report[1]);
        if (keeper != -1)
          {
            while (waitpid (keeper, nullptr, 0) == -1 && errno == EINTR)
              ;
            if (read (report[0], &pid, sizeof pid) != sizeof pid)
              pid = -1;
          }
        close (report[0]);
        close (report[1]);
      }
    unlink (file);
    return pid;
  }
}

int
main (int argc, char** argv)
{
  if (argc == 3)
    return detach (argv[0], argv[1]);
  if (argc == 2)
    return view (argv[1]);
  return -1;
}
