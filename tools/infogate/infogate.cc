// infogate: takes the options of the GNU Info reader and shows an INF book
// with the INF viewer `view', with BOOKSHELF set to the directories named
// and the book's own.
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <getopt.h>

#include "command_processor.h"
#include "xmalloc.h"

int infogate_major_version = 1;
int infogate_minor_version = 0;
int infogate_patch_level = 0;

int dump_subnodes = 0;

static char* inf_file_name = nullptr;
static char* index_topic = nullptr;
static char* apropos_topic = nullptr;
static int print_version_flag = 0;
static int print_help_flag = 0;

// The search path, and later the whole command line, grown in place.
static char* infogatepath = nullptr;
static std::size_t infogatepath_size = 0;

enum path_mode
{
  PREPEND_ENTRY,
  APPEND_TEXT,
  PREPEND_TEXT
};

static struct option option_table[]
    = { { "apropos", required_argument, nullptr, 1 },
        { "directory", required_argument, nullptr, 'd' },
        { "node", required_argument, nullptr, 'n' },
        { "file", required_argument, nullptr, 'f' },
        { "subnodes", no_argument, &dump_subnodes, 1 },
        { "output", required_argument, nullptr, 'o' },
        { "help", no_argument, &print_help_flag, 1 },
        { "version", no_argument, &print_version_flag, 1 },
        { "dribble", required_argument, nullptr, 2 },
        { "restore", required_argument, nullptr, 3 },
        { "index-search", required_argument, nullptr, 4 },
        { nullptr, 0, nullptr, 0 } };

static const char* short_options = "d:n:f:o:sh?";

static const char* help_text
    = "Here is a quick description of InfoGate's options.  For a more "
      "complete\n"
      "description of how to use InfoGate, type `infogate infogate options'.\n"
      "\n"
      "   --directory DIR\t\tAdd DIR to BOOKSHELF.\n"
      "   --file FILENAME\t\tSpecify INF file to visit.\n"
      "   --index-search STRING        Specify STRING to search for in the "
      "index.\n"
      "   --node NODENAME\t\tSpecify nodes in first visited INF file.\n"
      "   --output FILENAME\t\tOutput selected nodes to FILENAME.\n"
      "   --dribble FILENAME\t\tRemember user keystrokes in FILENAME.\n"
      "   --restore FILENAME\t\tRead initial keystrokes from FILENAME.\n"
      "   --subnodes\t\t\tRecursively output menu items.\n"
      "   --help\t\t\tGet this help message.\n"
      "   --version\t\t\tDisplay InfoGate's version information.\n"
      "\n"
      "Remaining arguments to InfoGate are treated as the names of menu\n"
      "items in the initial node visited.  You can easily move to the\n"
      "node of your choice by specifying the menu names which describe\n"
      "the path to that node.  For example, `infogate emacs buffers'.\n";

static char*
convert_slashes (char* text)
{
  for (char* p = text; *p; p++)
    if (*p == '/')
      *p = '\\';
  return text;
}

// The position just after the last "\" of TEXT (slashes converted first),
// or TEXT itself when it has none.
static char*
file_base_name (char* text)
{
  convert_slashes (text);
  char* last = std::strrchr (text, '\\');
  return last ? last + 1 : text;
}

static const char*
version_text ()
{
  static char* text = nullptr;
  if (! text)
    {
      text = static_cast<char*> (xmalloc (50));
      int n = std::snprintf (text, 50, "%d.%d", infogate_major_version,
                             infogate_minor_version);
      if (infogate_patch_level != 0)
        n += std::snprintf (text + n, 50 - n, "-p%d", infogate_patch_level);
      std::snprintf (text + n, 50 - n, " for OS/2 2.x and Warp");
    }
  return text;
}

[[noreturn]] static void
show_usage ()
{
  std::fprintf (stderr, "\nInfoGate, Version %s.\n", version_text ());
  std::fprintf (
      stderr, "%s\n%s\n%s\n%s\n%s\n",
      "Usage: infogate -f INF-file [-d dir] [-o outfile-file] [-n "
      "node-name]...",
      "               [--directory dir] [--file INF-file] [--node "
      "node-name]...",
      "               [--help] [--output output-file] [--subnodes] [--version]",
      "               [--dribble dribble-file] [--restore from-file]",
      "               [--index-search string] [menu-selection ...]");
  std::exit (1);
}

// Ends the program after --version or --help, whose text is all they are
// asked for: when it cannot be written, saying so is the only way the
// caller learns that it did not get it.
[[noreturn]] static void
exit_after_output ()
{
  if (std::fflush (stdout) == 0 && ! std::ferror (stdout)
      && std::fclose (stdout) == 0)
    std::exit (0);
  // errno was cleared before the text, so it holds the reason if any.
  if (errno != 0)
    std::fprintf (stderr, "infogate: write error: %s\n", std::strerror (errno));
  else
    std::fprintf (stderr, "infogate: write error\n");
  std::exit (1);
}

[[noreturn]] static void
show_version ()
{
  errno = 0;
  std::printf ("InfoGate, Version %s.\n", version_text ());
  exit_after_output ();
}

[[noreturn]] static void
show_help ()
{
  errno = 0;
  std::printf ("%s", help_text);
  exit_after_output ();
}

static void
add_to_path (const char* text, path_mode mode)
{
  char* entry = nullptr;
  if (mode == PREPEND_ENTRY)
    text = entry = convert_slashes (xstrdup (text));

  if (! infogatepath)
    {
      infogatepath_size = std::strlen (text) + 200;
      infogatepath = static_cast<char*> (xmalloc (infogatepath_size));
      infogatepath[0] = '\0';
    }

  const std::size_t t = std::strlen (text);
  const std::size_t p = std::strlen (infogatepath);
  if (t + p + 2 >= infogatepath_size)
    {
      infogatepath_size += 2 * (t + p) + 2;
      infogatepath
          = static_cast<char*> (xrealloc (infogatepath, infogatepath_size));
    }

  if (p == 0 || mode == APPEND_TEXT)
    std::strcat (infogatepath, text);
  else
    {
      char* old = xstrdup (infogatepath);
      std::strcpy (infogatepath, text);
      if (mode == PREPEND_ENTRY)
        std::strcat (infogatepath, ";");
      std::strcat (infogatepath, old);
      std::free (old);
    }
  std::free (entry);
}

static void
replace (char*& field, const char* value)
{
  std::free (field);
  field = xstrdup (value);
}

int
main (int argc, char** argv)
{
  convert_slashes (argv[0]);

  static char stdout_buffer[5120];
  std::setvbuf (stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);

  int c;
  while ((c = getopt_long (argc, argv, short_options, option_table, nullptr))
         != -1)
    switch (c)
      {
      case 0:
        break;
      case 'd':
        add_to_path (optarg, PREPEND_ENTRY);
        break;
      case 'f':
        replace (inf_file_name, optarg);
        convert_slashes (inf_file_name);
        break;
      case 1:
        replace (apropos_topic, optarg);
        break;
      case 4:
        replace (index_topic, optarg);
        break;
      case 's':
        dump_subnodes = 1;
        break;
      case 'h':
        print_help_flag = 1;
        break;
      case 'n':
      case 'o':
      case 2:
      case 3:
        break; // Info reader options that have no meaning for view
      default:
        show_usage ();
      }

  if (! inf_file_name)
    {
      std::fprintf (stderr, "\nInfoGate, Version %s.\n", version_text ());
      std::fprintf (stderr, "Error: No file to visit.\n");
    }
  if (print_version_flag)
    show_version ();
  if (print_help_flag)
    show_help ();
  if (! inf_file_name)
    return 1; // nothing for the viewer to show

  if (! infogatepath)
    {
      const char* bookshelf = std::getenv ("BOOKSHELF");
      add_to_path (bookshelf ? bookshelf : ".;h:/data/info", PREPEND_ENTRY);
    }

  char* book_directory = xstrdup (inf_file_name);
  char* base = file_base_name (book_directory);
  if (base != book_directory)
    {
      *base = '\0';
      add_to_path (book_directory, PREPEND_ENTRY);
    }
  std::free (book_directory);

  // The command processor is told where the search path ends, as any text
  // in it, " & view " too, must stay part of BOOKSHELF.
  const std::size_t bookshelf_length = std::strlen (infogatepath);
  add_to_path ("SET BOOKSHELF=", PREPEND_TEXT);
  add_to_path (" & view ", APPEND_TEXT);
  add_to_path (inf_file_name, APPEND_TEXT);
  add_to_path (" ", APPEND_TEXT);
  if (index_topic)
    add_to_path (index_topic, APPEND_TEXT);
  else if (apropos_topic)
    add_to_path (apropos_topic, APPEND_TEXT);

  // What the viewer makes of the book is its own affair.
  std::fflush (stdout);
  run_command_line (infogatepath, bookshelf_length, "view");
  return 0;
}
