// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include "command_processor.h"

extern char** environ;

namespace
{
  // Splits only at spaces, with runs of them counting as one, so " a  b " gives "a" and "b" and no
  // empty words; tabs stay inside words.
  std::vector<std::string>
  split_at_blanks (const std::string& text)
  {
    std::vector<std::string> words;
    std::size_t start = 0;
    while ((start = text.find_first_not_of (' ', start)) != std::string::npos)
      {
        std::size_t end = text.find (' ', start);
        if (end == std::string::npos)
          end = text.size ();
        words.push_back (text.substr (start, end - start));
        start = end;
      }
    return words;
  }

  // The environment with NAME=VALUE set, replacing any NAME there was.
  std::vector<std::string>
  environment_with (const std::string& assignment)
  {
    // The prefix keeps the "=", so an entry is dropped only for exactly NAME: "BOOKSHELF=" removes
    // "BOOKSHELF=x" but keeps "BOOKSHELFX=y".
    const std::string prefix = assignment.substr (0, assignment.find ('=') + 1);
    std::vector<std::string> env;
    for (char** e = environ; *e; e++)
      if (std::strncmp (*e, prefix.c_str (), prefix.size ()) != 0)
        env.push_back (*e);
    env.push_back (assignment);
    return env;
  }

  // The pointers point into STRINGS, which must outlive them and must not be changed; the final
  // null ends the array, as argv and envp require.
  std::vector<char*>
  pointers_to (std::vector<std::string>& strings)
  {
    std::vector<char*> pointers;
    pointers.reserve (strings.size () + 1);
    for (std::string& s : strings)
      pointers.push_back (s.data ());
    pointers.push_back (nullptr);
    return pointers;
  }
}

int
run_command_line (const char* line, std::size_t value_length,
                  const char* program)
{
  const std::string text = line;
  const std::string set = "SET ";
  if (text.compare (0, set.size (), set) != 0)
    return -1;
  // The search starts after "SET ", so an "=" right there means an empty NAME.
  const std::size_t equals = text.find ('=', set.size ());
  if (equals == std::string::npos || equals == set.size ()
      || value_length > text.size () - (equals + 1))
    return -1;

  // For "SET A=b & view x" with value_length 1, equals is 5 and value_end is 7, where " & view "
  // must begin.
  const std::size_t value_end = equals + 1 + value_length;
  const std::string separator = " & " + std::string (program) + " ";
  if (text.compare (value_end, separator.size (), separator) != 0)
    return -1;

  const std::string assignment
      = text.substr (set.size (), value_end - set.size ());
  std::vector<std::string> args = { program, "--" };
  for (std::string& word :
       split_at_blanks (text.substr (value_end + separator.size ())))
    args.push_back (std::move (word));
  std::vector<std::string> env = environment_with (assignment);
  std::vector<char*> argv = pointers_to (args);
  std::vector<char*> envp = pointers_to (env);

  pid_t pid;
  if (posix_spawnp (&pid, program, nullptr, nullptr, argv.data (), envp.data ())
      != 0)
    return -1;
  int status;
  // A wait cut short by a signal is retried; any other failure gives -1.
  while (waitpid (pid, &status, 0) < 0)
    if (errno != EINTR)
      return -1;
  // A PROGRAM ended by a signal has no exit status and also gives -1.
  return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}
