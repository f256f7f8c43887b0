// libFuzzer target: bareread on arbitrary bytes and arguments, its samples
// compared with the file's bytes.  The first five bytes are the arguments:
// header bytes, rows and columns (each 0 to 63, so the image stays small),
// and the sample format (8, 16, -16, or one that must be refused); the
// rest is the file.

#include <cstdint>

#include "octave_session.h"

octave_value_list Fbareread (const octave_value_list&, int);

extern "C" int
LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
  if (size < 5)
    return 0;
  const std::size_t header = data[0];
  const octave_idx_type rows = data[1] % 64;
  const octave_idx_type columns = data[2] % 64;
  static const double formats[] = { 8, 16, -16, 12 };
  const double bpp = formats[data[3] % 4];
  const bool as_double = data[4] & 1; // else the counts come as int32
  const std::uint8_t* bytes = data + 5;
  const std::size_t length = size - 5;
  const std::string file = scratch_file ("in.raw", bytes, length);

  auto count = [&] (double v) {
    return as_double ? octave_value (v) : octave_value (octave_int32 (v));
  };
  octave_value_list out;
  const bool read = octave_call (
      Fbareread,
      ovl (count (double (header)), count (double (rows)),
           count (double (columns)), octave_value (bpp), octave_value (file)),
      2, out);
  if (! read)
    {
      if (bpp != 12 && rows != 0 && columns != 0)
        std::abort (); // a valid request refused
      return 0;
    }
  if (bpp == 12 || rows == 0 || columns == 0)
    std::abort (); // an invalid request answered

  // Sample k of the file is element (k / columns, k % columns); what the
  // file does not hold is 0.
  const Matrix image = out (0).matrix_value ();
  if (image.rows () != rows || image.columns () != columns)
    std::abort ();
  const std::size_t width = bpp == 8 ? 1 : 2;
  for (octave_idx_type k = 0; k < rows * columns; k++)
    {
      const std::size_t at = header + std::size_t (k) * width;
      double expected = 0;
      if (at + width <= length)
        {
          if (width == 1)
            expected = bytes[at];
          else
            {
              const unsigned first = bytes[at], second = bytes[at + 1];
              const unsigned v
                  = bpp == 16 ? second << 8 | first : first << 8 | second;
              expected = v >= 32768 ? double (v) - 65536 : double (v);
            }
        }
      if (image (k / columns, k % columns) != expected)
        std::abort ();
    }
  if (out (1).matrix_value () != Matrix (1, 3, 0.0))
    std::abort ();
  return 0;
}
