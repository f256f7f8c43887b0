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

  // The whole ROWS x COLS column-major matrix IN into the row-major OUT,
  // each element through CONVERT; POLL () is called now and then (to
  // notice an interrupt).
  //
  // A group of columns at a time goes down all the rows, a cache line of
  // each column of the group after the other, so that every column is read
  // in order from start to end and the rows are written in short runs.  The
  // pages in use at once are those of one group, however large the matrix:
  // bands of rows across every column (gather_rows) touch a page of each
  // column per band, which made the cost per element grow 3 to 4 times
  // from 1024 x 1024 to 8192 x 8192.  Measured at 4096 x 4096 (doubles to
  // 1, 2 and 4 bytes): groups of 8 to 16 columns and steps of 8 rows were
  // 3 to 5 times faster than bands; 32 and more columns, or steps of 16
  // rows, lost up to half of that.
  //
  // A full step of a column (gather_step elements) goes through
  // CONVERT_STEP (SRC, DST, STRIDE), which converts the elements from SRC
  // on into DST[0], DST[STRIDE], ...: a converter that does several at a
  // time; the last rows, fewer than a step, go through CONVERT.
  constexpr std::size_t gather_step = 8;

  template <typename In, typename Out, typename Convert, typename ConvertStep,
            typename Poll>
  void
  gather_all_rows (const In* in, std::size_t rows, std::size_t cols, Out* out,
                   Convert convert, ConvertStep convert_step, Poll poll)
  {
    constexpr std::size_t group = 16;
    constexpr std::size_t step = gather_step;
    const std::size_t groups_per_poll
        = std::max<std::size_t> (1, (std::size_t (1) << 16) / (rows * group));
    for (std::size_t c0 = 0; c0 < cols; c0 += group)
      {
        if (c0 / group % groups_per_poll == 0)
          poll ();
        const std::size_t c1 = std::min (cols, c0 + group);
        std::size_t r0 = 0;
        for (; r0 + step <= rows; r0 += step)
          for (std::size_t c = c0; c < c1; c++)
            convert_step (in + c * rows + r0, out + r0 * cols + c, cols);
        for (std::size_t c = c0; c < c1; c++)
          for (std::size_t r = r0; r < rows; r++)
            out[r * cols + c] = convert (in[c * rows + r]);
      }
  }

  // The same, every element through CONVERT.
  template <typename In, typename Out, typename Convert, typename Poll>
  void
  gather_all_rows (const In* in, std::size_t rows, std::size_t cols, Out* out,
                   Convert convert, Poll poll)
  {
    gather_all_rows (
        in, rows, cols, out, convert,
        [&] (const In* src, Out* dst, std::size_t stride) {
          for (std::size_t r = 0; r < gather_step; r++)
            dst[r * stride] = convert (src[r]);
        },
        poll);
  }

  // Rows of a tile of scatter_tiles.
  constexpr std::size_t tile_rows = 64;

  // The NROWS rows of BAND, row-major with CHANNELS samples per pixel, into
  // rows ROW0 on of ROWS x COLS column-major planes: the samples of channel
  // K go to PLANES[K], each through CONVERT.  POLL () is called before each
  // tile_rows rows (to notice an interrupt).
  //
  // A tile of 64 rows by 64 columns at a time: its rows are read in order
  // into a small buffer, turned there, and each of its columns goes to its
  // plane as one run.  Reading a column of the row-major side straight
  // down, a column of a band at a time, puts every sample of it in
  // one set of the processor's cache when a row's length is a multiple of
  // 4 KiB, as it is for a width of 4096 or 8192, and the cache then holds
  // only 8 of them.  Measured from 1-, 2- and 4-byte indices to doubles,
  // 1024 x 1024 to 8192 x 8192: tiles 1.3 to 2.5 times faster than bands;
  // tiles of 32 rows or 32 columns no better than 64.
  template <typename In, typename Out, typename Convert, typename Poll>
  void
  scatter_tiles (const In* band, std::size_t nrows, std::size_t cols,
                 std::size_t channels, std::size_t row0, std::size_t rows,
                 Out* const* planes, Convert convert, Poll poll)
  {
    constexpr std::size_t tile_cols = 64;
    // Buffer rows apart; not a power of two, for the reason above.  The
    // buffer holds the samples as they come, narrower than what they
    // become, and a column is converted as a run, which the compiler does
    // several samples at a time.
    constexpr std::size_t pitch = tile_rows + 8;
    In turned[tile_cols * pitch];
    const std::size_t stride = cols * channels;
    for (std::size_t r0 = 0; r0 < nrows; r0 += tile_rows)
      {
        poll ();
        const std::size_t n = std::min (tile_rows, nrows - r0);
        for (std::size_t c0 = 0; c0 < cols; c0 += tile_cols)
          {
            const std::size_t m = std::min (tile_cols, cols - c0);
            for (std::size_t k = 0; k < channels; k++)
              {
                const In* src = band + r0 * stride + c0 * channels + k;
                for (std::size_t r = 0; r < n; r++, src += stride)
                  for (std::size_t c = 0; c < m; c++)
                    turned[c * pitch + r] = src[c * channels];
                Out* dst = planes[k] + c0 * rows + row0 + r0;
                for (std::size_t c = 0; c < m; c++, dst += rows)
                  {
                    const In* column = turned + c * pitch;
                    for (std::size_t r = 0; r < n; r++)
                      dst[r] = convert (column[r]);
                  }
              }
          }
      }
  }
}

#endif
