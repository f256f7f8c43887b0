// The in-memory scanners against the C library's fgets and sscanf, which
// define the positions and values of the text image reader.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "text_scan.h"

namespace
{
  text_scan::cursor
  cursor_on (const std::string& text)
  {
    return { text.c_str (), text.c_str () + text.size () };
  }

  // Characters that fgets (buffer of MAX + 1 bytes) consumes from TEXT.
  long
  fgets_consumes (const std::string& text, int max)
  {
    std::FILE* fp
        = fmemopen (const_cast<char*> (text.data ()), text.size (), "r");
    char buf[64];
    if (! text.empty ())
      std::fgets (buf, max + 1, fp);
    long consumed = text.empty () ? 0 : std::ftell (fp);
    std::fclose (fp);
    return consumed;
  }

  void
  expect_same_as_scanf (const std::string& input)
  {
    double c_value = 0;
    int c_consumed = 0;
    ASSERT_EQ (std::sscanf (input.c_str (), "%lf%n", &c_value, &c_consumed), 1)
        << input;

    double value = -12345;
    text_scan::cursor text = cursor_on (input);
    ASSERT_TRUE (text_scan::scan_double (text, value)) << input;
    EXPECT_EQ (text.pos - input.c_str (), c_consumed) << input;
    if (std::isnan (c_value))
      EXPECT_TRUE (std::isnan (value)) << input;
    else
      EXPECT_EQ (value, c_value) << input;
    EXPECT_EQ (std::signbit (value), std::signbit (c_value)) << input;
  }
}

TEST (TextScan, SkipLineAsFgets)
{
  const std::string texts[]
      = { "",
          "\n",
          "abc\n",
          "abc",
          "# name: map\nrest",
          "\r\n",
          "a\rb\n",
          "0123456789012345678901234567890123456789\nnext",
          "012345678901234567890123456789\n",
          "0123456789012345678901234567890\n",
          std::string ("a\0b\nc", 5) };
  for (const std::string& t : texts)
    for (int max : { 7, 10, 31 })
      {
        text_scan::cursor text = cursor_on (t);
        text_scan::skip_line (text, max);
        EXPECT_EQ (text.pos - t.c_str (), fgets_consumes (t, max))
            << "max " << max << " text " << t;
      }
}

TEST (TextScan, NumbersAsScanf)
{
  const char* inputs[] = { "0",
                           "-0",
                           "+0",
                           "1",
                           "-1",
                           "3.25",
                           "  \n\t 42 rest",
                           ".5",
                           "5.",
                           "-.5e-3",
                           "1e5",
                           "1E+5",
                           "1e",
                           "1e+",
                           "1.5e-x",
                           "12abc",
                           "0x10",
                           "0X1p4",
                           "-0x.8",
                           "inf",
                           "-INF",
                           "Infinity",
                           "nan",
                           "-nan",
                           "NaN(123)",
                           "nan(",
                           "1e400",
                           "-1e400",
                           "1e-400",
                           "4.9e-324",
                           "2.2250738585072011e-308",
                           "0.1000000000000000055511151231257827",
                           "123456789012345678901234567890",
                           "9007199254740993",
                           "  7\r\n",
                           "00012",
                           "1..2",
                           "1.2.3" };
  for (const char* input : inputs)
    expect_same_as_scanf (input);

  std::mt19937_64 rng (7);
  for (int i = 0; i < 100000; i++)
    {
      std::uint64_t bits = rng ();
      double v;
      std::memcpy (&v, &bits, sizeof v);
      char text[64];
      std::snprintf (text, sizeof text, i % 2 ? "%.17g" : "%a", v);
      expect_same_as_scanf (text);
    }
}

// Where there is no number, only the white space before it is consumed and
// the value is left as it was.  (scanf also fails on "0x" and "infinit",
// but may have taken some of their characters.)
TEST (TextScan, NoNumber)
{
  const char* inputs[]
      = { "",  "   ", " \n abc", "+", "-",  "+-5",      "-+5",
          ".", "e5",  " .e1",    "#", "0x", " infinit", "-0xg" };
  for (const char* input : inputs)
    {
      std::string s = input;
      text_scan::cursor text = cursor_on (s);
      double value = 7.5;
      EXPECT_FALSE (text_scan::scan_double (text, value)) << input;
      EXPECT_EQ (value, 7.5);
      EXPECT_EQ (text.pos - s.c_str (),
                 long (std::strspn (input, " \t\n\v\f\r")))
          << input;
    }
}

TEST (TextScan, NoCount)
{
  const char* inputs[] = { "", "   ", " \n abc", "+", "-", "+-5", " x1", "#" };
  for (const char* input : inputs)
    {
      std::string s = input;
      text_scan::cursor text = cursor_on (s);
      int count = -1;
      EXPECT_FALSE (text_scan::scan_count (text, count)) << input;
      EXPECT_EQ (count, -1);
      EXPECT_EQ (text.pos - s.c_str (),
                 long (std::strspn (input, " \t\n\v\f\r")))
          << input;
    }
}

TEST (TextScan, CountsAsScanf)
{
  const char* inputs[] = { "0",
                           "3",
                           " 12\n",
                           "-4",
                           "+5",
                           "010",
                           "0x10",
                           "0X1f",
                           "-0x10",
                           "08",
                           "0x",
                           "7abc",
                           "  255  \n\n  next" };
  for (const char* input : inputs)
    {
      int c_value = 0;
      int c_consumed = 0;
      // "%i\n": the number, then all white space after it.
      ASSERT_EQ (std::sscanf (input, "%i%n", &c_value, &c_consumed), 1);
      c_consumed += std::strspn (input + c_consumed, " \t\n\v\f\r");

      std::string s = input;
      text_scan::cursor text = cursor_on (s);
      int value = -1;
      ASSERT_TRUE (text_scan::scan_count (text, value)) << input;
      EXPECT_EQ (value, c_value) << input;
      EXPECT_EQ (text.pos - s.c_str (), c_consumed) << input;
    }
}

TEST (TextScan, CountsBeyondIntAreClamped)
{
  std::string big = "99999999999";
  text_scan::cursor text = cursor_on (big);
  int value = 0;
  ASSERT_TRUE (text_scan::scan_count (text, value));
  EXPECT_EQ (value, INT_MAX);
  std::string small = "-99999999999";
  text = cursor_on (small);
  ASSERT_TRUE (text_scan::scan_count (text, value));
  EXPECT_EQ (value, INT_MIN);
}
