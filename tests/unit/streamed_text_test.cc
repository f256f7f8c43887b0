// The scanners on a file read a block at a time must consume and find
// exactly what they do on the whole text in memory, wherever the blocks
// happen to end: the text comes through a pipe in pieces of random size,
// so that numbers, white space and line ends are cut in every way.

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "text_kernels/streamed_text.h"

namespace
{
  // What one step of a reader gives: its result, the value it scanned and
  // where the text stands after it.
  struct step_outcome
  {
    bool found;
    double value;
    std::uint64_t offset;

    bool
    operator== (const step_outcome& other) const
    {
      bool same_value = value == other.value
                        || (std::isnan (value) && std::isnan (other.value));
      return found == other.found && same_value && offset == other.offset;
    }
  };

  enum class step
  {
    skip_line_31,
    skip_line_7,
    scan_count,
    scan_double,
    skip_space
  };

  step_outcome
  run_in_memory (text_scan::cursor& text, const char* start, step s,
                 double& holding)
  {
    bool found = true;
    int count = -1;
    switch (s)
      {
      case step::skip_line_31:
        text_scan::skip_line (text, 31);
        break;
      case step::skip_line_7:
        text_scan::skip_line (text, 7);
        break;
      case step::scan_count:
        found = text_scan::scan_count (text, count);
        holding = count;
        break;
      case step::scan_double:
        found = text_scan::scan_double (text, holding);
        break;
      case step::skip_space:
        text_scan::skip_space (text);
        break;
      }
    return { found, holding, std::uint64_t (text.pos - start) };
  }

  step_outcome
  run_streamed (streamed_text& text, step s, double& holding)
  {
    bool found = true;
    int count = -1;
    switch (s)
      {
      case step::skip_line_31:
        text.skip_line (31);
        break;
      case step::skip_line_7:
        text.skip_line (7);
        break;
      case step::scan_count:
        found = text.scan_count (count);
        holding = count;
        break;
      case step::scan_double:
        found = text.scan_double (holding);
        break;
      case step::skip_space:
        text.skip_space ();
        break;
      }
    return { found, holding, text.offset () };
  }

  // Text made of pieces that numbers, partial numbers, words, white space
  // and line ends are made of.
  std::string
  random_text (std::mt19937& random, std::size_t pieces)
  {
    static const char* const parts[] = {
      "0",     "7",    "12",    "-",     "+",   ".",     "5e",   "e",    "E+",
      "1e-3",  "0x",   "0x1F",  "p4",    "inf", "inity", "nan",  "NaN(", "abc)",
      ")",     "#",    " ",     "  ",    "\t",  "\n",    "\r\n", "name", ": ",
      "rows:", "3.25", "1e308", "1e999", "010", "9",     "0.5e+"
    };
    std::uniform_int_distribution<std::size_t> pick (
        0, sizeof parts / sizeof parts[0] - 1);
    std::string text;
    for (std::size_t i = 0; i < pieces; i++)
      text += parts[pick (random)];
    return text;
  }

  // Writes TEXT into a pipe in pieces of 1 to MAX_PIECE bytes, on a thread
  // of its own; returns the read end.
  int
  pipe_fed_with (const std::string& text, std::size_t max_piece, unsigned seed,
                 std::thread& writer)
  {
    int ends[2];
    if (pipe (ends) != 0)
      return -1;
    writer = std::thread ([=] () {
      std::mt19937 random (seed);
      std::uniform_int_distribution<std::size_t> piece (1, max_piece);
      for (std::size_t at = 0; at < text.size ();)
        {
          std::size_t n = std::min (piece (random), text.size () - at);
          if (write (ends[1], text.data () + at, n) != ssize_t (n))
            break;
          at += n;
        }
      close (ends[1]);
    });
    return ends[0];
  }

  void
  expect_same_steps (const std::string& text, std::size_t max_piece,
                     unsigned seed)
  {
    // A failed check stops reading; the writer then finds the pipe closed.
    std::signal (SIGPIPE, SIG_IGN);
    std::mt19937 random (seed);
    std::uniform_int_distribution<int> pick (0, 4);
    std::thread writer;
    int fd = pipe_fed_with (text, max_piece, seed, writer);
    ASSERT_GE (fd, 0);
    std::string mismatch;
    bool exhausted = false, failed = true;
    {
      streamed_text streamed (fd);
      text_scan::cursor whole{ text.data (), text.data () + text.size () };
      double holding_whole = 0, holding_streamed = 0;
      for (int k = 0; mismatch.empty () && (whole.pos < whole.end || k < 8);
           k++)
        {
          step s = step (pick (random));
          step_outcome expected
              = run_in_memory (whole, text.data (), s, holding_whole);
          step_outcome got = run_streamed (streamed, s, holding_streamed);
          if (! (expected == got))
            mismatch = "step " + std::to_string (k) + " ("
                       + std::to_string (int (s)) + ") at offset "
                       + std::to_string (expected.offset) + " of "
                       + std::to_string (text.size ()) + ": streamed at "
                       + std::to_string (got.offset);
        }
      if (mismatch.empty ())
        {
          exhausted = streamed.exhausted ();
          failed = streamed.failed ();
        }
    }
    close (fd);
    writer.join ();
    EXPECT_EQ (mismatch, "");
    EXPECT_TRUE (exhausted);
    EXPECT_FALSE (failed);
  }
}

TEST (streamed_text, scans_as_in_memory_however_the_text_arrives)
{
  std::mt19937 random (17);
  for (unsigned round = 0; round < 300; round++)
    {
      std::string text = random_text (random, 1 + round % 97);
      expect_same_steps (text, round % 3 == 0 ? 1 : 1 + round % 13, round);
    }
}

// Tokens and runs of white space longer than a block: a number of 300,000
// digits is one number, however the reads cut it.
TEST (streamed_text, tokens_longer_than_a_block)
{
  const std::string digits (300000, '7');
  const std::string text = std::string (200000, ' ') + "1." + digits + "5 "
                           + std::string (70000, '\n') + "0x" + digits
                           + "p-3 9";
  expect_same_steps (text, 70000, 1);
  expect_same_steps (text, 3, 2);
}

// A file that cannot be read (a directory) ends the text there and says so.
TEST (streamed_text, read_error)
{
  int fd = open ("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE (fd, 0);
  streamed_text text (fd);
  double value = 3;
  EXPECT_FALSE (text.scan_double (value));
  EXPECT_EQ (value, 3);
  EXPECT_TRUE (text.failed ());
  EXPECT_TRUE (text.exhausted ());
  close (fd);
}
