// The project's one transposer.  Octave's matrices are column-major;
// files and the raster library's buffers are row-major.  Converting
// between the two a band of rows at a time keeps both sides of the band in
// the cache, so that each cache line and page of the matrix is touched
// once per band rather than once per row.  Column-major to row-major:
// gather_planes (a band) and gather_all_rows (a whole matrix); row-major
// to column-major: scatter_tiles.

#if ! defined(transpose_h)
#define transpose_h 1

#include <algorithm>
#include <cstddef>

#include "base/second_thread.h"
#include "base/simd.h"

namespace transpose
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

  // Asks the memory for the BYTES from P on, which a loop reads soon: a
  // band reads a short stretch of each column, and each column is a new
  // page, which the processor would not guess in time.
  inline void
  prefetch (const void* p, std::size_t bytes)
  {
#if defined(__GNUC__)
    const char* first = static_cast<const char*> (p);
    for (std::size_t b = 0; b < bytes + 64; b += 64)
      __builtin_prefetch (first + b);
#else
    (void)p;
    (void)bytes;
#endif
  }

  // Columns ahead of the one being converted that gather_planes prefetches.
  constexpr std::size_t prefetch_columns = 4;

  // Rows ROW0 to ROW0 + N - 1 of column-major planes of ROWS x COLUMNS
  // elements from IN on, PLANE elements apart, into the row-major OUT, a
  // pixel at a time: PUT (SRC, DST) writes the pixel whose element of the
  // first plane is at SRC (of plane K at SRC[K x PLANE]) from DST on; the
  // pixel of (R, C) starts at OUT[(R - ROW0) x PITCH + C x STRIDE].  Each
  // column is read down in order while the same column of the next ones,
  // in each of the first PLANES_READ planes, is prefetched.
  template <int planes_read, typename In, typename Out, typename Put>
  void
  gather_pixels (const In* in, std::size_t rows, std::size_t columns,
                 std::size_t plane, std::size_t row0, std::size_t n, Out* out,
                 std::size_t pitch, std::size_t stride, Put put)
  {
    for (std::size_t c = 0; c < columns; c++)
      {
        if (c + prefetch_columns < columns)
          for (int k = 0; k < planes_read; k++)
            prefetch (in + k * plane + (c + prefetch_columns) * rows + row0,
                      n * sizeof (In));
        const In* src = in + c * rows + row0;
        Out* dst = out + c * stride;
        for (std::size_t r = 0; r < n; r++)
          put (src + r, dst + r * pitch);
      }
  }

  // The same for COUNT planes whose elements go through CONVERT, a sample
  // each: element (R, C) of plane K goes to
  // OUT[(R - ROW0) x PITCH + C x STRIDE + K] (PLANE 0: one plane gives
  // every channel).
  template <int count, typename In, typename Out, typename Convert>
  void
  gather_planes (const In* in, std::size_t rows, std::size_t columns,
                 std::size_t plane, std::size_t row0, std::size_t n, Out* out,
                 std::size_t pitch, std::size_t stride, Convert convert)
  {
    gather_pixels<count> (in, rows, columns, plane, row0, n, out, pitch, stride,
                          [plane, convert] (const In* src, Out* dst) {
                            for (int k = 0; k < count; k++)
                              dst[k] = Out (convert (src[k * plane]));
                          });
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

  // Rows and columns of a tile of scatter_tiles.
  constexpr std::size_t tile_rows = 64;
  constexpr std::size_t tile_cols = 64;

#if defined(RASTERFNS_SSE2)
  // The 8 x 8 two-byte units of ROWS transposed in registers: COLUMNS[C] gets
  // unit C of each of ROWS[0] to ROWS[7].  Each stage interleaves pairs of
  // registers in units twice as wide as the stage before (2, 4, 8 bytes).
  inline void
  transpose_8x8_units (const __m128i* rows, __m128i* columns)
  {
    __m128i pairs[8], quads[8];
    // pairs[k], pairs[k + 4]: rows 2k and 2k + 1 of columns 0-3, 4-7.
    for (int k = 0; k < 4; k++)
      {
        pairs[k] = _mm_unpacklo_epi16 (rows[2 * k], rows[2 * k + 1]);
        pairs[k + 4] = _mm_unpackhi_epi16 (rows[2 * k], rows[2 * k + 1]);
      }
    // quads[2p + k]: rows 4k to 4k + 3 of columns 2p and 2p + 1.
    for (int h = 0; h < 2; h++)
      for (int k = 0; k < 2; k++)
        {
          const __m128i a = pairs[4 * h + 2 * k], b = pairs[4 * h + 2 * k + 1];
          quads[4 * h + k] = _mm_unpacklo_epi32 (a, b);
          quads[4 * h + 2 + k] = _mm_unpackhi_epi32 (a, b);
        }
    for (int p = 0; p < 4; p++)
      {
        columns[2 * p] = _mm_unpacklo_epi64 (quads[2 * p], quads[2 * p + 1]);
        columns[2 * p + 1]
            = _mm_unpackhi_epi64 (quads[2 * p], quads[2 * p + 1]);
      }
  }

  // The 16 x 16 bytes from SRC, rows SRC_STRIDE apart, transposed into DST,
  // rows DST_STRIDE apart: row R of DST is column R of SRC.  Interleaving
  // the bytes of each pair of rows makes two 8 x 8 matrices of two-byte
  // units, one for columns 0-7 and one for 8-15, which are then transposed as such:
  // 64 instructions for 256 bytes, where a byte at a time takes a load and
  // a store for each.
  inline void
  transpose_16x16_bytes (const unsigned char* src, std::size_t src_stride,
                         unsigned char* dst, std::size_t dst_stride)
  {
    __m128i rows[16], pairs[16], columns[16];
    for (int r = 0; r < 16; r++)
      rows[r] = _mm_loadu_si128 (
          reinterpret_cast<const __m128i*> (src + r * src_stride));
    // pairs[k], pairs[k + 8]: rows 2k and 2k + 1 of columns 0-7, 8-15.
    for (int k = 0; k < 8; k++)
      {
        pairs[k] = _mm_unpacklo_epi8 (rows[2 * k], rows[2 * k + 1]);
        pairs[k + 8] = _mm_unpackhi_epi8 (rows[2 * k], rows[2 * k + 1]);
      }
    transpose_8x8_units (pairs, columns);
    transpose_8x8_units (pairs + 8, columns + 8);
    for (int c = 0; c < 16; c++)
      _mm_storeu_si128 (reinterpret_cast<__m128i*> (dst + c * dst_stride),
                        columns[c]);
  }

  // The same for 8 x 8 samples of two bytes, SRC_STRIDE and DST_STRIDE
  // samples apart.
  inline void
  transpose_8x8_words (const unsigned char* src, std::size_t src_stride,
                       unsigned char* dst, std::size_t dst_stride)
  {
    __m128i rows[8], columns[8];
    for (int r = 0; r < 8; r++)
      rows[r] = _mm_loadu_si128 (
          reinterpret_cast<const __m128i*> (src + 2 * r * src_stride));
    transpose_8x8_units (rows, columns);
    for (int c = 0; c < 8; c++)
      _mm_storeu_si128 (reinterpret_cast<__m128i*> (dst + 2 * c * dst_stride),
                        columns[c]);
  }
#endif

  // The N x M tile at SRC, rows STRIDE samples apart and CHANNELS samples
  // to a pixel, transposed into TRANSPOSED: sample K of column C of the
  // tile goes to TRANSPOSED + (C * CHANNELS + K) * PITCH, one sample at a
  // time: the reference of transpose_tile.
  template <typename In>
  inline void
  transpose_tile_plainly (const In* src, std::size_t stride,
                          std::size_t channels, std::size_t n, std::size_t m,
                          In* transposed, std::size_t pitch)
  {
    const std::size_t width = m * channels;
    for (std::size_t r = 0; r < n; r++, src += stride)
      for (std::size_t c = 0; c < width; c++)
        transposed[c * pitch + r] = src[c];
  }

  // The same, one- and two-byte samples 16 x 16 and 8 x 8 at a time in
  // vector registers where the tile's sides allow, all channels together:
  // a row of the tile is a row of M * CHANNELS samples.
  template <typename In>
  inline void
  transpose_tile (const In* src, std::size_t stride, std::size_t channels,
                  std::size_t n, std::size_t m, In* transposed,
                  std::size_t pitch)
  {
#if defined(RASTERFNS_SSE2)
    const std::size_t width = m * channels;
    const auto* from = reinterpret_cast<const unsigned char*> (src);
    auto* to = reinterpret_cast<unsigned char*> (transposed);
    if constexpr (sizeof (In) == 1)
      if (n % 16 == 0 && width % 16 == 0)
        {
          for (std::size_t r = 0; r < n; r += 16)
            for (std::size_t c = 0; c < width; c += 16)
              transpose_16x16_bytes (from + r * stride + c, stride,
                                     to + c * pitch + r, pitch);
          return;
        }
    if constexpr (sizeof (In) == 2)
      if (n % 8 == 0 && width % 8 == 0)
        {
          for (std::size_t r = 0; r < n; r += 8)
            for (std::size_t c = 0; c < width; c += 8)
              transpose_8x8_words (from + 2 * (r * stride + c), stride,
                                   to + 2 * (c * pitch + r), pitch);
          return;
        }
#endif
    transpose_tile_plainly (src, stride, channels, n, m, transposed, pitch);
  }

  // Only the channel at SRC of the same tile, for samples that are not
  // transposed together: column C goes to TRANSPOSED + C * PITCH.
  template <typename In>
  inline void
  transpose_channel (const In* src, std::size_t stride, std::size_t channels,
                     std::size_t n, std::size_t m, In* transposed,
                     std::size_t pitch)
  {
    for (std::size_t r = 0; r < n; r++, src += stride)
      for (std::size_t c = 0; c < m; c++)
        transposed[c * pitch + r] = src[c * channels];
  }

  // The NROWS rows of BAND, row-major with CHANNELS samples per pixel, into
  // rows ROW0 on of ROWS x COLS column-major planes: the samples of channel
  // K go to PLANES[K], each through CONVERT.  POLL () is called before each
  // group of poll_columns columns of tile_rows rows (to notice an
  // interrupt).
  //
  // A tile of 64 rows by 64 columns at a time: its rows are read in order
  // into a small buffer, transposed there, and each of its columns goes to its
  // plane as one run.  Reading a column of the row-major side straight
  // down, a column of a band at a time, puts every sample of it in
  // one set of the processor's cache when a row's length is a multiple of
  // 4 KiB, as it is for a width of 4096 or 8192, and the cache then holds
  // only 8 of them.  Measured from 1-, 2- and 4-byte indices to doubles,
  // 1024 x 1024 to 8192 x 8192: tiles 1.3 to 2.5 times faster than bands;
  // tiles of 32 rows or 32 columns no better than 64.
  //
  // STRIDE is the samples from one row of BAND to the next: COLS x
  // CHANNELS for a band of its own (scatter_tiles), more for part of the
  // rows of a larger matrix.
  template <typename In, typename Out, typename Convert, typename Poll>
  void
  scatter_tiles_strided (const In* band, std::size_t stride, std::size_t nrows,
                         std::size_t cols, std::size_t channels,
                         std::size_t row0, std::size_t rows, Out* const* planes,
                         Convert convert, Poll poll)
  {
    // Buffer rows apart; not a power of two, for the reason above.  The
    // buffer holds the samples as they come, narrower than what they
    // become, and a column is converted as a run, which the compiler does
    // several samples at a time.
    constexpr std::size_t pitch = tile_rows + 8;
    // All the channels of a tile are transposed at once; a tile of one
    // channel of wider samples (doubles) is the most that fits.
    constexpr std::size_t most_channels = sizeof (In) <= 2 ? 4 : 1;
    In transposed[most_channels * tile_cols * pitch];
    const bool together = channels <= most_channels;
    for (std::size_t r0 = 0; r0 < nrows; r0 += tile_rows)
      {
        const std::size_t n = std::min (tile_rows, nrows - r0);
        for (std::size_t c0 = 0; c0 < cols; c0 += tile_cols)
          {
            if (c0 % poll_columns == 0)
              poll ();
            const std::size_t m = std::min (tile_cols, cols - c0);
            const In* first = band + r0 * stride + c0 * channels;
            if (together)
              transpose_tile (first, stride, channels, n, m, transposed, pitch);
            for (std::size_t k = 0; k < channels; k++)
              {
                if (! together)
                  transpose_channel (first + k, stride, channels, n, m,
                                     transposed, pitch);
                const In* column = transposed + (together ? k : 0) * pitch;
                const std::size_t column_step
                    = (together ? channels : 1) * pitch;
                Out* dst = planes[k] + c0 * rows + row0 + r0;
                // A whole column of a tile as a loop of known length,
                // which the compiler unrolls into vector moves; as a loop
                // of any length, a plain copy of two-byte samples became a
                // string move, slow to start for each run.  (Single bytes
                // were faster as they were.)
                for (std::size_t c = 0; c < m;
                     c++, dst += rows, column += column_step)
                  if (sizeof (Out) > 1 && n == tile_rows)
                    for (std::size_t r = 0; r < tile_rows; r++)
                      dst[r] = convert (column[r]);
                  else
                    for (std::size_t r = 0; r < n; r++)
                      dst[r] = convert (column[r]);
              }
          }
      }
  }

  // scatter_tiles_strided with the columns shared between the caller and
  // HELPER, in pieces of whole tiles (so that both keep the vector
  // transposes): the caller's pieces call POLL, the helper's do not.
  template <typename In, typename Out, typename Convert, typename Poll>
  void
  scatter_tiles_shared (rastkit::second_thread& helper, const In* band,
                        std::size_t stride, std::size_t nrows, std::size_t cols,
                        std::size_t channels, std::size_t row0,
                        std::size_t rows, Out* const* planes, Convert convert,
                        Poll poll)
  {
    constexpr std::size_t most_planes = 4;
    if (channels > most_planes)
      {
        scatter_tiles_strided (band, stride, nrows, cols, channels, row0, rows,
                               planes, convert, poll);
        return;
      }
    auto columns = [&] (std::size_t c0, std::size_t c1, bool caller) {
      Out* moved[most_planes];
      for (std::size_t k = 0; k < channels; k++)
        moved[k] = planes[k] + c0 * rows;
      if (caller)
        scatter_tiles_strided (band + c0 * channels, stride, nrows, c1 - c0,
                               channels, row0, rows, moved, convert, poll);
      else
        scatter_tiles_strided (band + c0 * channels, stride, nrows, c1 - c0,
                               channels, row0, rows, moved, convert, [] () {});
    };
    // About 32 pieces a band: few enough that taking one costs nothing
    // beside it, enough that neither thread waits long for the other.
    const std::size_t tiles = (cols + tile_cols - 1) / tile_cols;
    const std::size_t step = tile_cols * std::max<std::size_t> (1, tiles / 32);
    helper.share (cols, step, columns);
  }

  // scatter_tiles_strided of a band of its own.
  template <typename In, typename Out, typename Convert, typename Poll>
  void
  scatter_tiles (const In* band, std::size_t nrows, std::size_t cols,
                 std::size_t channels, std::size_t row0, std::size_t rows,
                 Out* const* planes, Convert convert, Poll poll)
  {
    scatter_tiles_strided (band, cols * channels, nrows, cols, channels, row0,
                           rows, planes, convert, poll);
  }
}

#endif
