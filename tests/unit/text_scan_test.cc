// The in-memory scanners: line skips against the C library's fgets, and
// the conversions against tables of ISO C's scanf rule, which no C library
// version can change.

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "text_kernels/text_scan.h"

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
    // fmemopen reads the string's bytes in place as a stream, so ftell after a single fgets tells
    // how many characters that fgets consumed; with max at most 31, the max + 1 bytes fgets may
    // store fit in the 64-byte buffer.
    std::FILE* fp
        = fmemopen (const_cast<char*> (text.data ()), text.size (), "r");
    char buf[64];
    // An empty text is not read at all, and its count is taken as 0 rather than asked of ftell.
    if (! text.empty ())
      std::fgets (buf, max + 1, fp);
    long consumed = text.empty () ? 0 : std::ftell (fp);
    std::fclose (fp);
    return consumed;
  }

  // One scan: the input, whether it succeeds, the value it gives (NaN
  // stands for any NaN), and how many characters it consumes.
  struct number_case
  {
    const char* input;
    bool ok;
    double value;
    // Counted from the start of the input, leading white space included.
    long consumed;
  };

  const double infinity = std::numeric_limits<double>::infinity ();
  const double not_a_number = std::numeric_limits<double>::quiet_NaN ();
  // A failed scan must leave the target as it was, so expect_scan checks for this value whenever
  // ok is false.
  const double untouched = 7.5;

  void
  expect_scan (const number_case& c)
  {
    std::string s = c.input;
    text_scan::cursor text = cursor_on (s);
    double value = untouched;
    EXPECT_EQ (text_scan::scan_double (text, value), c.ok) << c.input;
    EXPECT_EQ (text.pos - s.c_str (), c.consumed) << c.input;
    const double expected = c.ok ? c.value : untouched;
    if (std::isnan (expected))
      EXPECT_TRUE (std::isnan (value)) << c.input;
    else
      EXPECT_EQ (value, expected) << c.input;
    // The sign is checked apart, since == cannot tell 0 from -0 and isnan cannot tell NaN from
    // -NaN; "-0" and "-nan" expect the sign bit set.
    EXPECT_EQ (std::signbit (value), std::signbit (expected)) << c.input;
  }
}

TEST (TextScan, SkipLineAsFgets)
{
  // fgets with a buffer of max + 1 stops after max characters or at a newline: for max 31, thirty
  // digits and a newline are consumed whole, while thirty-one digits stop just before the newline;
  // the embedded NUL and the lone \r are passed over like any other character.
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

// Whole numbers, as strtod reads them.
TEST (TextScan, Numbers)
{
  // The long cases check rounding to nearest: 9007199254740993 lies halfway between two doubles
  // and must come back as the even one, 9007199254740992.
  const number_case cases[] = {
    { "0", true, 0, 1 },
    { "-0", true, -0.0, 2 },
    { "+0", true, 0, 2 },
    { "1", true, 1, 1 },
    { "-1", true, -1, 2 },
    { "3.25", true, 3.25, 4 },
    { "  \n\t 42 rest", true, 42, 7 },
    { ".5", true, 0.5, 2 },
    { "5.", true, 5, 2 },
    { "-.5e-3", true, -0.5e-3, 6 },
    { "1e5", true, 1e5, 3 },
    { "1E+5", true, 1e5, 4 },
    { "12abc", true, 12, 2 },
    { "1..2", true, 1, 2 },
    { "1.2.3", true, 1.2, 3 },
    { "00012", true, 12, 5 },
    { "  7\r\n", true, 7, 3 },
    { "0x10", true, 16, 4 },
    { "0X1p4", true, 16, 5 },
    { "-0x.8", true, -0.5, 5 },
    { "0x1P-1074", true, 4.9406564584124654e-324, 9 },
    { "inf", true, infinity, 3 },
    { "-INF", true, -infinity, 4 },
    { "Infinity", true, infinity, 8 },
    { "infx", true, infinity, 3 },
    { "nan", true, not_a_number, 3 },
    { "-nan", true, -not_a_number, 4 },
    { "NaN(123)", true, not_a_number, 8 },
    { "nan()", true, not_a_number, 5 },
    { "nan(a_Z9) 1", true, not_a_number, 9 },
    { "1e400", true, infinity, 5 },
    { "-1e400", true, -infinity, 6 },
    { "1e-400", true, 0, 6 },
    { "4.9e-324", true, 4.9406564584124654e-324, 8 },
    { "2.2250738585072011e-308", true, 2.2250738585072011e-308, 23 },
    { "0.1000000000000000055511151231257827", true, 0.1, 36 },
    { "123456789012345678901234567890", true, 1.2345678901234568e29, 30 },
    { "9007199254740993", true, 9007199254740992.0, 16 },
    { "123456789012345 6", true, 123456789012345.0, 15 },
    { "123456789012345e1", true, 1234567890123450.0, 17 },
    { "-999999999999999.5", true, -999999999999999.5, 18 },
  };
  for (const number_case& c : cases)
    expect_scan (c);
}

// The beginning of a number is consumed, and the scan fails; text that
// cannot begin a number is not consumed.
TEST (TextScan, PartialNumbersFail)
{
  // A failure still moves the cursor past leading white space and the part of a number taken so
  // far: "1.5e-x" consumes the five characters "1.5e-", while "#" and "e5" consume nothing.
  const number_case cases[] = {
    { "", false, 0, 0 },         { "   ", false, 0, 3 },
    { " \n abc", false, 0, 3 },  { "#", false, 0, 0 },
    { "e5", false, 0, 0 },       { "+", false, 0, 1 },
    { "- 5", false, 0, 1 },      { "+-5", false, 0, 1 },
    { ".", false, 0, 1 },        { " .e1", false, 0, 2 },
    { "1e", false, 0, 2 },       { "1e+", false, 0, 3 },
    { "1.5e-x", false, 0, 5 },   { "1E 5", false, 0, 2 },
    { "0x", false, 0, 2 },       { "-0xg", false, 0, 3 },
    { "0x.p1", false, 0, 3 },    { "0x1p", false, 0, 4 },
    { "i", false, 0, 1 },        { "in", false, 0, 2 },
    { " infinit", false, 0, 8 }, { "na", false, 0, 2 },
    { "nan(", false, 0, 4 },     { "nan(12 )", false, 0, 6 },
  };
  for (const number_case& c : cases)
    expect_scan (c);
}

// Every double printed in full comes back to the same bits.
TEST (TextScan, PrintedNumbersRoundTrip)
{
  std::mt19937_64 rng (7);
  for (int i = 0; i < 100000; i++)
    {
      // Random 64-bit patterns reach subnormals, infinities and both zeros; NaN patterns are
      // passed over.
      std::uint64_t bits = rng ();
      double v;
      std::memcpy (&v, &bits, sizeof v);
      if (std::isnan (v))
        continue;
      char printed[64];
      // Odd rounds print seventeen significant digits, even rounds hexadecimal %a; either way the
      // scan must take the whole printed string and give the same double.
      std::snprintf (printed, sizeof printed, i % 2 ? "%.17g" : "%a", v);
      expect_scan ({ printed, true, v, long (std::strlen (printed)) });
    }
}

// "%i\n": the count, then the white space after it.  A failed scan keeps
// the count and consumes what it took of the item, but not the white space
// after it.
TEST (TextScan, Counts)
{
  // As %i does, a leading 0 reads the count in octal and 0x in hexadecimal, so "010" is 8 and "08"
  // stops after its 0; counts beyond int are clamped to INT_MAX or INT_MIN and still consume every
  // digit.
  struct count_case
  {
    const char* input;
    bool ok;
    int value;
    long consumed;
  } cases[] = {
    { "0", true, 0, 1 },
    { "3", true, 3, 1 },
    { " 12\n", true, 12, 4 },
    { "-4", true, -4, 2 },
    { "+5", true, 5, 2 },
    { "010", true, 8, 3 },
    { "0x10", true, 16, 4 },
    { "0X1f", true, 31, 4 },
    { "-0x10", true, -16, 5 },
    { "08", true, 0, 1 },
    { "0b1", true, 0, 1 },
    { "7abc", true, 7, 1 },
    { "  255  \n\n  next", true, 255, 11 },
    { "99999999999", true, INT_MAX, 11 },
    { "-99999999999", true, INT_MIN, 12 },
    { "2147483648", true, INT_MAX, 10 },
    { "-2147483648", true, INT_MIN, 11 },
    { "0xffffffffffffffffffff", true, INT_MAX, 22 },
    { "", false, 0, 0 },
    { "   ", false, 0, 3 },
    { " \n abc", false, 0, 3 },
    { "#", false, 0, 0 },
    { " x1", false, 0, 1 },
    { "+", false, 0, 1 },
    { "- 5", false, 0, 1 },
    { "+-5", false, 0, 1 },
    { "0x \n", false, 0, 2 },
    { "0xg", false, 0, 2 },
  };
  for (const count_case& c : cases)
    {
      std::string s = c.input;
      text_scan::cursor text = cursor_on (s);
      // Starting at -1 shows whether a failed scan left the count alone.
      int value = -1;
      EXPECT_EQ (text_scan::scan_count (text, value), c.ok) << c.input;
      EXPECT_EQ (value, c.ok ? c.value : -1) << c.input;
      // On success the white space after the count is consumed too: "  255  \n\n  next" stops at
      // "next", after 11 characters.
      EXPECT_EQ (text.pos - s.c_str (), c.consumed) << c.input;
    }
}
