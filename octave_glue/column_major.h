// Octave's matrices are column-major; files and the raster library's
// buffers are row-major.  Converting between the two a band of rows at a
// time keeps both sides of the band in the cache, so that each cache line
// and page of the matrix is touched once per band rather than once per row.

#if ! defined(column_major_h)
#define column_major_h 1

#include <algorithm>
#include <cstddef>

namespace column_major
{
  // The row-major side of a band takes about this much memory.  Measured on
  // 4096 x 4096 images (dibwrite, dibread, bareread; mtxwrite and mtxread
  // are bound by the text and did not care), against 1 MiB: 64 KiB was
  // 1.8 to 1.9x slower, 256 KiB 1.1 to 1.4x, 2 MiB 0.95 to 1.5x, 4 MiB
  // 1.5 to 3.5x.
  constexpr std::size_t band_bytes = 1024 * 1024;

  // Rows per band of a matrix of COLS columns whose row-major elements take
  // ELEMENT_BYTES each.
  inline std::size_t
  band_rows (std::size_t cols, std::size_t element_bytes)
  {
    return std::max<std::size_t> (1, band_bytes / (cols * element_bytes));
  }

  // Columns per call of a conversion's POLL: the first band of a new
  // matrix touches every page of it, so a band may take seconds while the
  // memory is first faulted in; a group of columns takes milliseconds.
  constexpr std::size_t poll_columns = 256;

  // Rows ROW0 to ROW0 + NROWS - 1 of the ROWS x COLS column-major matrix IN
  // into the row-major BAND, each element through CONVERT; POLL () is
  // called before each group of columns (to notice an interrupt).
  template <typename In, typename Out, typename Convert, typename Poll>
  void
  gather_rows (const In* in, std::size_t rows, std::size_t cols,
               std::size_t row0, std::size_t nrows, Out* band, Convert convert,
               Poll poll)
  {
    for (std::size_t c = 0; c < cols; c++)
      {
        if (c % poll_columns == 0)
          poll ();
        const In* src = in + c * rows + row0;
        for (std::size_t r = 0; r < nrows; r++)
          band[r * cols + c] = convert (src[r]);
      }
  }

  // The NROWS rows of the row-major BAND into rows ROW0 on of the ROWS x
  // COLS column-major matrix OUT, each element through CONVERT; POLL () is
  // called before each group of columns.
  template <typename In, typename Out, typename Convert, typename Poll>
  void
  scatter_rows (const In* band, std::size_t nrows, std::size_t cols,
                std::size_t row0, std::size_t rows, Out* out, Convert convert,
                Poll poll)
  {
    for (std::size_t c = 0; c < cols; c++)
      {
        if (c % poll_columns == 0)
          poll ();
        Out* dst = out + c * rows + row0;
        const In* src = band + c;
        for (std::size_t r = 0; r < nrows; r++)
          dst[r] = convert (src[r * cols]);
      }
  }
}

#endif
