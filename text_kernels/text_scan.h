// Positional scanning of text held in memory, as fgets and scanf would read
// it from a stream.
//
// The text image reader is defined by a fixed sequence of fgets calls and
// scanf conversions.  Reading the whole file once and scanning it here gives
// the same positions and values many times faster.
//
// What a conversion consumes follows ISO C's rule for scanf, not any one C
// library (they differ on partial numbers, and have changed over time): the
// input item is the longest text that is a number or the beginning of one.
// When it is a whole number, the scan succeeds; when it is only the
// beginning of one ("-", ".", "1e", "1e+", "0x", "in", "nan(1"), the scan
// fails but the text is consumed, so the next scan starts after it; when
// there is no such text at all ("abc"), the scan fails and consumes nothing
// but the white space before it.

#if ! defined(text_scan_h)
#define text_scan_h 1

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

namespace text_scan
{
  struct cursor
  {
    const char* pos;
    const char* end;
  };

  // White space as scanf skips it in the C locale.
  inline bool
  is_space (char c)
  {
    // '\t', '\n', '\v', '\f' and '\r' are 9 to 13.
    return c == ' ' || static_cast<unsigned char> (c - '\t') <= '\r' - '\t';
  }

  inline void
  skip_space (cursor& text)
  {
    while (text.pos < text.end && is_space (*text.pos))
      text.pos++;
  }

  // What fgets with a buffer of MAX_CHARS + 1 bytes consumes: up to and
  // including a line feed, at most MAX_CHARS characters, or to the end.
  inline void
  skip_line (cursor& text, long max_chars)
  {
    for (long n = 0; n < max_chars && text.pos < text.end; n++)
      if (*text.pos++ == '\n')
        break;
  }

  inline bool
  is_digit (char c)
  {
    return c >= '0' && c <= '9';
  }

  inline bool
  is_octal_digit (char c)
  {
    return c >= '0' && c <= '7';
  }

  inline bool
  is_hex_digit (char c)
  {
    return is_digit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }

  inline int
  hex_digit_value (char c)
  {
    return is_digit (c) ? c - '0' : (c | 0x20) - 'a' + 10;
  }

  // A character of the n-char-sequence of "nan(n-char-sequence)".
  inline bool
  is_nan_char (char c)
  {
    return is_digit (c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_';
  }

  template <typename Predicate>
  const char*
  skip_while (const char* p, const char* end, Predicate is_wanted)
  {
    while (p < end && is_wanted (*p))
      p++;
    return p;
  }

  // The longest text from P on that is a number or the beginning of one,
  // and whether it is a whole number.
  struct input_item
  {
    const char* end;
    bool complete;
  };

  // How many characters from P on spell the beginning of WORD (lower
  // case), in any letter case.
  inline long
  word_prefix_length (const char* p, const char* end, const char* word)
  {
    long n = 0;
    while (word[n] && p + n < end && (p[n] | 0x20) == word[n])
      n++;
    return n;
  }

  // An optional exponent: MARK, an optional sign, digits.  A mark that no
  // digits follow leaves the item incomplete.
  inline input_item
  exponent_item (const char* p, const char* end, char mark)
  {
    if (p == end || (*p | 0x20) != mark)
      return { p, true };
    const char* q = p + 1;
    if (q < end && (*q == '+' || *q == '-'))
      q++;
    const char* digits_end = skip_while (q, end, is_digit);
    return { digits_end, digits_end > q };
  }

  // Digits, an optional point and digits (at least one digit in all), and
  // an optional exponent after MARK.  IS_MANTISSA_DIGIT is chosen once per
  // number, and is a type of its own, so that the loops over the digits
  // test them inline instead of through a pointer.
  template <typename Predicate>
  input_item
  mantissa_item (const char* p, const char* end, Predicate is_mantissa_digit,
                 char mark)
  {
    const char* q = skip_while (p, end, is_mantissa_digit);
    bool any_digit = q > p;
    if (q < end && *q == '.')
      {
        const char* fraction_end = skip_while (q + 1, end, is_mantissa_digit);
        any_digit = any_digit || fraction_end > q + 1;
        q = fraction_end;
      }
    if (! any_digit)
      return { q, false };
    return exponent_item (q, end, mark);
  }

  // The item of strtod's subject sequence after the sign: decimal and
  // hexadecimal floating constants, "inf", "infinity", "nan" and
  // "nan(n-char-sequence)", in any letter case.
  inline input_item
  float_item (const char* p, const char* end)
  {
    if (p == end)
      return { p, false };

    if ((*p | 0x20) == 'i')
      {
        long n = word_prefix_length (p, end, "infinity");
        return { p + n, n == 3 || n == 8 };
      }
    if ((*p | 0x20) == 'n')
      {
        long n = word_prefix_length (p, end, "nan");
        if (n < 3 || p + 3 == end || p[3] != '(')
          return { p + n, n == 3 };
        const char* q = skip_while (p + 4, end, is_nan_char);
        if (q < end && *q == ')')
          return { q + 1, true };
        return { q, false };
      }

    const bool hex = (end - p >= 2 && p[0] == '0' && (p[1] | 0x20) == 'x');
    if (hex)
      return mantissa_item (
          p + 2, end, [] (char c) { return is_hex_digit (c); }, 'p');
    return mantissa_item (
        p, end, [] (char c) { return is_digit (c); }, 'e');
  }

  // scanf's "%lf": a decimal or hexadecimal floating-point number, an
  // infinity or a NaN, with an optional sign, after white space.  On
  // success VALUE is set; on failure it is left alone.
  inline bool
  scan_double (cursor& text, double& value)
  {
    skip_space (text);
    const char* p = text.pos;
    bool negative = false;
    if (p < text.end && (*p == '+' || *p == '-'))
      negative = (*p++ == '-');

    // Whole decimal numbers of up to 15 digits, the bulk of an image, are
    // read in one pass, exact as integers: the digits end the item when no
    // point or exponent follows them.
    if (p < text.end && is_digit (*p)
        && ! (text.end - p >= 2 && p[0] == '0' && (p[1] | 0x20) == 'x'))
      {
        const char* limit = text.end - p > 15 ? p + 15 : text.end;
        std::int64_t whole = 0;
        const char* q = p;
        while (q < limit && is_digit (*q))
          whole = whole * 10 + (*q++ - '0');
        if (q == text.end
            || (! is_digit (*q) && *q != '.' && (*q | 0x20) != 'e'))
          {
            text.pos = q;
            value = negative ? -double (whole) : double (whole);
            return true;
          }
      }

    const input_item item = float_item (p, text.end);
    text.pos = item.end;
    if (! item.complete)
      return false;
    const char* stop = item.end;

    double magnitude;
    if ((*p | 0x20) == 'i')
      magnitude = std::numeric_limits<double>::infinity ();
    else if ((*p | 0x20) == 'n')
      magnitude = std::numeric_limits<double>::quiet_NaN ();
    else
      {
        // Whole numbers of up to 15 digits, the bulk of an image, are exact
        // as integers.
        std::int64_t whole = 0;
        const char* q = p;
        while (q < stop && is_digit (*q) && q - p < 15)
          whole = whole * 10 + (*q++ - '0');
        if (q == stop)
          magnitude = double (whole);
        else
          {
            auto [ptr, ec] = std::from_chars (p, stop, magnitude);
            if (ec != std::errc () || ptr != stop)
              {
                // Hexadecimal numbers and values beyond the range of
                // double, which strtod converts as scanf does.
                std::string token (p, stop);
                magnitude = std::strtod (token.c_str (), nullptr);
              }
          }
      }
    value = negative ? -magnitude : magnitude;
    return true;
  }

  // scanf's "%i": an integer in C notation (a leading 0 for octal, 0x for
  // hexadecimal, an optional sign) after white space.  A value beyond the
  // range of int is clamped to it.  On failure VALUE is left alone.
  inline bool
  scan_integer (cursor& text, int& value)
  {
    skip_space (text);
    const char* p = text.pos;
    bool negative = false;
    if (p < text.end && (*p == '+' || *p == '-'))
      negative = (*p++ == '-');

    int base = 10;
    const char* digits = p;
    if (text.end - p >= 2 && p[0] == '0' && (p[1] | 0x20) == 'x')
      {
        base = 16;
        digits = p + 2;
      }
    else if (p < text.end && *p == '0')
      base = 8;
    auto is_base_digit = base == 16  ? is_hex_digit
                         : base == 8 ? is_octal_digit
                                     : is_digit;
    const char* stop = skip_while (digits, text.end, is_base_digit);
    text.pos = stop;
    if (stop == digits)
      return false;

    // Past this, the value is clamped anyway.
    const std::uint64_t limit = std::uint64_t (INT_MAX) + 1;
    std::uint64_t magnitude = 0;
    for (const char* q = digits; q < stop && magnitude <= limit; q++)
      magnitude = magnitude * base + hex_digit_value (*q);
    if (negative)
      value = magnitude >= limit ? INT_MIN : -int (magnitude);
    else
      value = magnitude > INT_MAX ? INT_MAX : int (magnitude);
    return true;
  }

  // scanf's "%i\n": "%i", then all white space after it.  On failure the
  // white space after the item is not consumed, as scanf stops at the
  // failed conversion.
  inline bool
  scan_count (cursor& text, int& value)
  {
    if (! scan_integer (text, value))
      return false;
    skip_space (text);
    return true;
  }
}

#endif
