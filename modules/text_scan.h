// Positional scanning of text held in memory, as fgets and scanf would read
// it from a stream.
//
// The text image reader is defined by a fixed sequence of fgets calls and
// scanf conversions.  Reading the whole file once and scanning it here gives
// the same positions and values many times faster.  The text must be
// followed by a NUL byte (strtod and strtoll look one past a number).

#if ! defined(text_scan_h)
#define text_scan_h 1

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>

namespace text_scan
{
  struct cursor
  {
    const char* pos;
    const char* end; // *end is NUL
  };

  // White space as scanf skips it in the C locale.
  inline bool
  is_space (char c)
  {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f'
           || c == '\r';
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
  is_hex_digit (char c)
  {
    return is_digit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }

  // True when P starts with WORD (lower case), in any letter case.
  inline bool
  starts_with_word (const char* p, const char* end, const char* word)
  {
    for (; *word; p++, word++)
      if (p == end || (*p | 0x20) != *word)
        return false;
    return true;
  }

  // scanf's "%i\n": an integer in C notation (a leading 0 for octal, 0x for
  // hexadecimal, an optional sign), then all white space after it.  A value
  // beyond the range of int is clamped to it.  When there is no integer,
  // only the leading white space is consumed and VALUE is left alone.
  inline bool
  scan_count (cursor& text, int& value)
  {
    skip_space (text);
    char* stop = nullptr;
    long long v = std::strtoll (text.pos, &stop, 0);
    if (stop == text.pos || stop > text.end)
      return false;
    // scanf takes the "x" of a "0x" that no hexadecimal digit follows.
    if (stop < text.end && (*stop == 'x' || *stop == 'X') && stop[-1] == '0')
      stop++;
    value = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int (v);
    text.pos = stop;
    skip_space (text);
    return true;
  }

  // The end of the longest text from P on that scanf's "%lf" takes as a
  // number (after the sign), or P when there is none.  Like scanf, and
  // unlike strtod, this takes an exponent mark that no digits follow ("1e",
  // "1e+"), and only the word of a NaN ("nan", not "nan(...)").
  inline const char*
  number_end (const char* p, const char* end)
  {
    if (starts_with_word (p, end, "nan"))
      return p + 3;
    if (starts_with_word (p, end, "infinity"))
      return p + 8;
    if (starts_with_word (p, end, "inf"))
      return (p + 3 < end && (p[3] | 0x20) == 'i') ? p : p + 3;

    bool hex = (end - p >= 2 && p[0] == '0' && (p[1] | 0x20) == 'x');
    auto is_mantissa_digit = hex ? is_hex_digit : is_digit;
    const char exponent_mark = hex ? 'p' : 'e';
    const char* q = hex ? p + 2 : p;
    const char* digits = q;
    while (q < end && is_mantissa_digit (*q))
      q++;
    bool any_digit = q > digits;
    if (q < end && *q == '.')
      {
        q++;
        const char* fraction = q;
        while (q < end && is_mantissa_digit (*q))
          q++;
        any_digit = any_digit || q > fraction;
      }
    if (! any_digit)
      return p;
    if (q < end && (*q | 0x20) == exponent_mark)
      {
        q++;
        if (q < end && (*q == '+' || *q == '-'))
          q++;
        while (q < end && is_digit (*q))
          q++;
      }
    return q;
  }

  // scanf's "%lf": a decimal or hexadecimal floating-point number, an
  // infinity or a NaN, with an optional sign, after white space.  When
  // there is no number, only the white space is consumed and VALUE is left
  // alone.
  inline bool
  scan_double (cursor& text, double& value)
  {
    skip_space (text);
    const char* p = text.pos;
    bool negative = false;
    if (p < text.end && (*p == '+' || *p == '-'))
      negative = (*p++ == '-');

    const char* stop = number_end (p, text.end);
    if (stop == p)
      return false;

    // Whole numbers of up to 15 digits, the bulk of an image, are exact
    // as integers.
    std::int64_t whole = 0;
    const char* q = p;
    while (q < stop && is_digit (*q) && q - p < 15)
      whole = whole * 10 + (*q++ - '0');
    if (q == stop)
      {
        value = double (negative ? -whole : whole);
        if (negative && whole == 0)
          value = -0.0;
        text.pos = stop;
        return true;
      }

    double magnitude = 0;
    auto [ptr, ec] = std::from_chars (p, stop, magnitude);
    if (ec != std::errc () || (ptr != stop && (ptr[0] | 0x20) != 'e'))
      {
        // Hexadecimal numbers and values beyond the range of double, which
        // strtod converts as scanf does.
        std::string token (p, stop);
        magnitude = std::strtod (token.c_str (), nullptr);
      }
    value = negative ? -magnitude : magnitude;
    text.pos = stop;
    return true;
  }
}

#endif
