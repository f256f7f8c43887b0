// The one-dimensional modified Huffman code of group 3 fax (ITU-T T.4),
// in which OS/2 2.x bitmaps of 1 bit a pixel may be stored (compression 3).

#if ! defined(rastkit_dib_huffman_h)
#define rastkit_dib_huffman_h 1

#include <cstdint>
#include <cstdio>
#include <functional>

#include "base/cancel_check.h"
#include "base/raster_error.h"

namespace rastkit
{
  // Which bit of each byte of the data comes first in the code: fax data
  // is stored either way (TIFF has a field that says which), a bitmap has
  // no such field.
  enum class huffman_bit_order
  {
    most_significant_first,
    least_significant_first
  };

  // The indices that white and black runs become.
  constexpr unsigned char huffman_white_index = 0;
  constexpr unsigned char huffman_black_index = 1;

  // Decodes ROWS rows of WIDTH pixels from the current position of FP, and
  // gives each to TAKE_ROW in the order the data holds them, as one byte a
  // pixel (huffman_white_index or huffman_black_index).  A row is a run of
  // white and a run of black in turn, starting with white (a white run of
  // 0 when the row starts black), whose lengths add up to exactly WIDTH;
  // EOL codes, each after any number of fill bits (0), may come before a
  // row.  Nothing is read beyond the last row's last code.
  //
  // A code that matches nothing is bad_code, a row whose runs pass WIDTH
  // row_too_long, a row ended by an EOL before WIDTH row_too_short; data
  // that ends before the last row is truncated.
  raster_error decode_modified_huffman (
      std::FILE* fp, huffman_bit_order order, std::uint64_t width,
      std::uint64_t rows,
      const std::function<void (const unsigned char*)>& take_row,
      cancel_check cancel = nullptr);
}

#endif
