// The fast "%3.0f" and "%7.5f" against the C library's own, on values
// chosen to be hard (ties, values a hair off a tie, signs of zero, the edges
// of the fast paths) and on many random ones.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text_kernels/fixed_format.h"

namespace
{
  std::string
  c_library (const char* format, double v)
  {
    char text[fixed_format::max_chars];
    std::snprintf (text, sizeof text, format, v);
    return text;
  }

  std::string
  fast_3_0f (double v)
  {
    char text[fixed_format::max_chars];
    int len = fixed_format::format_3_0f (v, text);
    EXPECT_EQ (std::size_t (len), std::strlen (text));
    return text;
  }

  std::string
  fast_7_5f (double v)
  {
    char text[fixed_format::max_chars];
    int len = fixed_format::format_7_5f (v, text);
    EXPECT_EQ (std::size_t (len), std::strlen (text));
    return text;
  }

  void
  expect_both_formats_match (double v)
  {
    EXPECT_EQ (fast_3_0f (v), c_library ("%3.0f", v)) << "value " << v;
    EXPECT_EQ (fast_7_5f (v), c_library ("%7.5f", v)) << "value " << v;
  }

  const double inf = std::numeric_limits<double>::infinity ();
  const double quiet_nan = std::numeric_limits<double>::quiet_NaN ();
}

TEST (FixedFormat, HardValues)
{
  const double values[] = { 0.0,
                            -0.0,
                            0.5,
                            1.5,
                            2.5,
                            -0.5,
                            -1.5,
                            -2.5,
                            0.49999999999999994,
                            -0.49999999999999994,
                            1e15,
                            -1e15,
                            999999999999999.5,
                            1e15 - 1,
                            4503599627370495.5,
                            4503599627370497.0,
                            1e10,
                            -1e10,
                            9999999999.999995,
                            1e16,
                            1e300,
                            -1e300,
                            1e-300,
                            -1e-300,
                            5e-324,
                            -5e-324,
                            0.000005,
                            -0.000005,
                            0.000015,
                            0.000025,
                            0.015625,
                            0.046875,
                            1.0 / 3,
                            2.0 / 3,
                            255.0,
                            12345.678915,
                            9.999995,
                            99999.999995,
                            0.123455,
                            123456.5,
                            std::nextafter (0.5, 0.0),
                            std::nextafter (0.5, 1.0),
                            std::nextafter (2.5, 0.0),
                            std::nextafter (2.5, 4.0),
                            std::nextafter (0.000015, 0.0),
                            std::nextafter (0.000015, 1.0),
                            inf,
                            -inf,
                            quiet_nan,
                            -quiet_nan };
  for (double v : values)
    expect_both_formats_match (v);
}

// Every double with exactly six decimals ending in 5 that is a multiple of
// 2^-6 is an exact tie for "%7.5f".
TEST (FixedFormat, ExactTiesOfFiveDecimals)
{
  for (int k = -20000; k <= 20000; k++)
    expect_both_formats_match (k / 64.0);
  for (int k = -2000; k <= 2000; k++)
    expect_both_formats_match (k / 1048576.0);
}

TEST (FixedFormat, HalvesAndNeighbours)
{
  for (int k = -5000; k <= 5000; k++)
    {
      double half = k + 0.5;
      expect_both_formats_match (half);
      expect_both_formats_match (std::nextafter (half, -inf));
      expect_both_formats_match (std::nextafter (half, inf));
      double tie5 = (k * 2 + 1) * 0.000005; // near, not exact, ties
      expect_both_formats_match (tie5);
      expect_both_formats_match (std::nextafter (tie5, -inf));
      expect_both_formats_match (std::nextafter (tie5, inf));
    }
}

// Whole numbers up to 999 come from a table: every one of them, the ones
// just outside it, and their neighbours, which do not.
TEST (FixedFormat, WholeNumbersOfTheTable)
{
  for (int k = -3; k <= 1003; k++)
    {
      expect_both_formats_match (k);
      expect_both_formats_match (std::nextafter (double (k), -inf));
      expect_both_formats_match (std::nextafter (double (k), inf));
    }
}

TEST (FixedFormat, RandomValues)
{
  std::mt19937_64 rng (20261212);
  std::uniform_real_distribution<double> unit (-1.0, 1.0);
  std::uniform_int_distribution<int> exponent (-30, 55);
  for (int i = 0; i < 300000; i++)
    expect_both_formats_match (std::ldexp (unit (rng), exponent (rng)));
  // Random bit patterns: every exponent, subnormals, NaNs with payloads.
  for (int i = 0; i < 300000; i++)
    {
      std::uint64_t bits = rng ();
      double v;
      std::memcpy (&v, &bits, sizeof v);
      expect_both_formats_match (v);
    }
}
