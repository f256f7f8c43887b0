// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "xmalloc.h"

void
out_of_memory (const char* function_name)
{
  // The caller's name in the message shows which allocation failed before abort ends the program.
  std::fprintf (stderr, "%s: Out of virtual memory!\n", function_name);
  std::abort ();
}

void*
xmalloc (std::size_t size)
{
  void* block = std::malloc (size);
  if (! block)
    out_of_memory ("xmalloc");
  return block;
}

void*
xrealloc (void* block, std::size_t size)
{
  // A null block goes to malloc, so xrealloc can also make a first allocation.
  void* resized = block ? std::realloc (block, size) : std::malloc (size);
  if (! resized)
    out_of_memory ("xrealloc");
  return resized;
}

char*
xstrdup (const char* text)
{
  // The extra byte holds the terminating null, so "abc" needs 4 bytes; memcpy returns its
  // destination, which is the new block.
  std::size_t size = std::strlen (text) + 1;
  return static_cast<char*> (std::memcpy (xmalloc (size), text, size));
}
