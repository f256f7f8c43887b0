// The speed units against their plain reference versions: the transposes
// (vector registers where the build has them, the columns shared with a
// second thread), the conversion of numbers to indices, the colour table's
// look-ups ahead and its indices made in place by two threads, and the
// huge-page advice's range, on odd sizes and every sample width.  Built with
// RASTERFNS_SIMD=OFF, the fast versions are the references, and these
// tests hold them to the plain element-by-element results all the same.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/page_memory.h"
#include "base/second_thread.h"
#include "base/transpose.h"
#include "codec/indices.h"
#include "codec/true_color.h"
#include "pixel_index.h"

using namespace rastkit;

namespace
{
  struct extent
  {
    std::size_t rows;
    std::size_t columns;
  };

  const extent odd_sizes[] = { { 1, 37 },   { 37, 1 },  { 15, 17 }, { 65, 63 },
                               { 4097, 3 }, { 64, 64 }, { 128, 48 } };

  template <typename T>
  std::vector<T>
  random_values (std::size_t n, std::mt19937& random)
  {
    std::vector<T> v (n);
    std::uniform_int_distribution<std::uint64_t> any;
    for (auto& x : v)
      {
        const std::uint64_t bits = any (random);
        if constexpr (std::is_floating_point<T>::value)
          x = T (bits % 100000) / 7;
        else
          x = T (bits);
      }
    return v;
  }

  void
  no_poll ()
  {
  }

  template <typename T>
  void
  check_transposes (std::mt19937& random)
  {
    for (const extent& e : odd_sizes)
      for (std::size_t channels = 1; channels <= 4; channels++)
        {
          SCOPED_TRACE (testing::Message ()
                        << e.rows << " x " << e.columns << " x " << channels
                        << ", " << sizeof (T) << "-byte samples");
          const std::size_t n = e.rows * e.columns;
          const std::vector<T> rows_major
              = random_values<T> (n * channels, random);

          // Row-major to column-major planes, a band of rows at a time.
          std::vector<T> planes (n * channels), expected (n * channels);
          std::vector<T*> plane_of;
          for (std::size_t k = 0; k < channels; k++)
            plane_of.push_back (planes.data () + k * n);
          for (std::size_t r = 0; r < e.rows; r++)
            for (std::size_t c = 0; c < e.columns; c++)
              for (std::size_t k = 0; k < channels; k++)
                expected[k * n + c * e.rows + r]
                    = rows_major[(r * e.columns + c) * channels + k];
          const std::size_t band = 2 * transpose::tile_rows;
          for (std::size_t r0 = 0; r0 < e.rows; r0 += band)
            transpose::scatter_tiles (
                rows_major.data () + r0 * e.columns * channels,
                std::min (band, e.rows - r0), e.columns, channels, r0, e.rows,
                plane_of.data (), [] (T x) { return x; }, no_poll);
          EXPECT_EQ (planes, expected);

          // Column-major planes back to interleaved rows.
          std::vector<T> gathered (n * channels);
          for (std::size_t r0 = 0; r0 < e.rows; r0 += band)
            {
              const std::size_t rows = std::min (band, e.rows - r0);
              T* out = gathered.data () + r0 * e.columns * channels;
              if (channels == 3)
                transpose::gather_planes<3> (
                    planes.data (), e.rows, e.columns, n, r0, rows, out,
                    e.columns * channels, channels, [] (T x) { return x; });
              else if (channels == 1)
                transpose::gather_planes<1> (planes.data (), e.rows, e.columns,
                                             n, r0, rows, out, e.columns, 1,
                                             [] (T x) { return x; });
              else
                for (std::size_t k = 0; k < channels; k++)
                  transpose::gather_planes<1> (planes.data () + k * n, e.rows,
                                               e.columns, 0, r0, rows, out + k,
                                               e.columns * channels, channels,
                                               [] (T x) { return x; });
            }
          EXPECT_EQ (gathered, rows_major);

          // A whole plane at once.
          std::vector<T> whole (n);
          transpose::gather_all_rows (
              planes.data (), e.rows, e.columns, whole.data (),
              [] (T x) { return x; }, no_poll);
          for (std::size_t k = 0; k < n; k++)
            ASSERT_EQ (whole[k], rows_major[k * channels]) << "at " << k;
        }
  }

  // Every tile shape that scatter_tiles hands transpose_tile, the vector
  // version against the one sample at a time.
  template <typename T>
  void
  check_tiles (std::mt19937& random)
  {
    constexpr std::size_t pitch = transpose::tile_rows + 8;
    for (std::size_t n : { 1, 8, 15, 16, 32, 64 })
      for (std::size_t m : { 1, 3, 8, 16, 17, 64 })
        for (std::size_t channels = 1; channels <= (sizeof (T) <= 2 ? 4 : 1);
             channels++)
          {
            const std::size_t stride = m * channels + 5;
            const std::vector<T> src = random_values<T> (n * stride, random);
            std::vector<T> fast (m * channels * pitch, T (0));
            std::vector<T> plain = fast;
            transpose::transpose_tile (src.data (), stride, channels, n, m,
                                       fast.data (), pitch);
            transpose::transpose_tile_plainly (src.data (), stride, channels, n,
                                               m, plain.data (), pitch);
            EXPECT_EQ (fast, plain) << n << " x " << m << " x " << channels;
          }
  }
}

TEST (SpeedUnits, TransposesOfEveryWidth)
{
  std::mt19937 random (1);
  check_transposes<std::uint8_t> (random);
  check_transposes<std::uint16_t> (random);
  check_transposes<std::uint32_t> (random);
  check_transposes<double> (random);
}

TEST (SpeedUnits, TilesAgainstTheirReference)
{
  std::mt19937 random (2);
  check_tiles<std::uint8_t> (random);
  check_tiles<std::uint16_t> (random);
  check_tiles<double> (random);
}

// Each piece of shared work is done once, those that the helper takes on
// another thread; a piece the caller takes may throw, and the helper's
// piece is over by then; a helper that does not come leaves its pieces to
// the caller.
TEST (SpeedUnits, SecondThreadSharesEachPieceOnce)
{
  second_thread helper (true);
  if (usable_processors () < 2)
    {
      EXPECT_FALSE (helper.active ());
      GTEST_SKIP () << "one processor: the caller does all the work";
    }
  ASSERT_TRUE (helper.active ());
  const std::thread::id caller = std::this_thread::get_id ();
  for (std::size_t count : { 1, 7, 1000 })
    for (std::size_t step : { 1, 3, 1000 })
      {
        std::vector<int> done (count, 0);
        std::atomic<int> helper_pieces{ 0 }, wrong_thread{ 0 };
        auto work = [&] (std::size_t first, std::size_t end, bool on_caller) {
          for (std::size_t k = first; k < end; k++)
            done[k]++;
          if ((std::this_thread::get_id () == caller) != on_caller)
            wrong_thread++;
          if (! on_caller)
            helper_pieces++;
          // Slow pieces, so that the helper surely comes for some.
          std::this_thread::sleep_for (std::chrono::microseconds (200));
        };
        helper.share (count, step, work);
        SCOPED_TRACE (testing::Message () << count << " in steps of " << step);
        EXPECT_EQ (done, std::vector<int> (count, 1));
        EXPECT_EQ (wrong_thread.load (), 0);
        if (count / step >= 100)
          {
            EXPECT_GT (helper_pieces.load (), 0);
          }
      }

  // Each side waits (a while) for the other to hold a piece; the caller
  // then throws while the helper still works on its own.
  std::atomic<bool> caller_in{ false }, helper_in{ false };
  std::atomic<int> helper_pieces_done{ 0 };
  auto wait_for = [] (const std::atomic<bool>& flag) {
    for (int k = 0; k < 2000 && ! flag; k++)
      std::this_thread::sleep_for (std::chrono::milliseconds (1));
  };
  auto failing = [&] (std::size_t, std::size_t, bool on_caller) {
    if (on_caller)
      {
        caller_in = true;
        wait_for (helper_in);
        throw std::runtime_error ("interrupted");
      }
    helper_in = true;
    wait_for (caller_in);
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    helper_pieces_done++;
  };
  EXPECT_THROW (helper.share (2, 1, failing), std::runtime_error);
  EXPECT_EQ (helper_pieces_done.load (), 1);
}

namespace
{
  // Row-major samples into column-major planes with the columns shared
  // with a second thread, against the same alone, on widths of whole
  // pieces and not.
  template <typename T>
  void
  check_shared_scatter (second_thread& helper, std::mt19937& random)
  {
    const extent sizes[]
        = { { 3, 129 }, { 65, 300 }, { 130, 1000 }, { 7, 64 } };
    for (const extent& e : sizes)
      for (std::size_t channels = 1; channels <= 4; channels++)
        {
          const std::size_t n = e.rows * e.columns;
          const std::vector<T> rows_major
              = random_values<T> (n * channels, random);
          std::vector<T> alone (n * channels), shared (n * channels);
          std::vector<T*> alone_planes, shared_planes;
          for (std::size_t k = 0; k < channels; k++)
            {
              alone_planes.push_back (alone.data () + k * n);
              shared_planes.push_back (shared.data () + k * n);
            }
          const std::size_t band = transpose::tile_rows;
          for (std::size_t r0 = 0; r0 < e.rows; r0 += band)
            {
              const T* first = rows_major.data () + r0 * e.columns * channels;
              const std::size_t rows = std::min (band, e.rows - r0);
              transpose::scatter_tiles (
                  first, rows, e.columns, channels, r0, e.rows,
                  alone_planes.data (), [] (T x) { return x; }, no_poll);
              transpose::scatter_tiles_shared (
                  helper, first, e.columns * channels, rows, e.columns,
                  channels, r0, e.rows, shared_planes.data (),
                  [] (T x) { return x; }, no_poll);
            }
          EXPECT_EQ (shared, alone)
              << e.rows << " x " << e.columns << " x " << channels << ", "
              << sizeof (T) << "-byte samples";
        }
  }
}

TEST (SpeedUnits, ScatterSharedAsAlone)
{
  std::mt19937 random (5);
  second_thread helper (true);
  check_shared_scatter<std::uint8_t> (helper, random);
  check_shared_scatter<std::uint16_t> (helper, random);
  check_shared_scatter<double> (helper, random);
}

// True-colour images large enough for narrow_indices to share its bands
// with a second thread, whose indices are written in place over the keys
// of the same buffer: every pixel's index must still name its own colour,
// at each index width.
TEST (SpeedUnits, ColourIndicesInPlaceByTwoThreads)
{
  constexpr std::size_t columns = 2048;
  constexpr std::size_t rows = second_thread_bytes / 4 / columns;
  std::mt19937 random (6);
  for (std::uint32_t palette : { 200u, 5000u, 100000u })
    {
      SCOPED_TRACE (testing::Message () << palette << " colours");
      // Distinct colours: an odd multiplier permutes the 2^24 of them.
      std::vector<std::uint32_t> colours (palette);
      for (std::uint32_t k = 0; k < palette; k++)
        colours[k] = (k * 0x9E3779B1u) & 0xFFFFFF;
      std::vector<std::uint32_t> keys (rows * columns);
      for (std::size_t k = 0; k < keys.size (); k++)
        keys[k] = colours[k < palette ? k : random () % palette];

      for (bool by_table : { true, false })
        {
          indexed_image image;
          image.pixels = allocate_pixels (rows, columns, 4);
          ASSERT_TRUE (image.pixels);
          auto* stored = reinterpret_cast<std::uint32_t*> (
              pixel_data (image.pixels.get ()));
          std::unique_ptr<distinct_colors> table;
          color_numbering numbering (keys.size (), 7);
          if (by_table)
            {
              table = std::make_unique<distinct_colors> ();
              for (std::size_t k = 0; k < keys.size (); k++)
                table->add (stored[k] = keys[k]);
              ASSERT_EQ (index_rgb24 (image, table.get (), 255),
                         raster_error::none);
            }
          else
            {
              auto key_at = [&] (std::size_t x) {
                const std::uint32_t c = keys[x];
                return std::uint64_t (c >> 16) << 32
                       | std::uint64_t ((c >> 8) & 0xFF) << 16 | (c & 0xFF);
              };
              numbering.number_row (key_at, keys.size (), stored);
              ASSERT_EQ (index_rgb48 (numbering, image, 255),
                         raster_error::none);
            }
          SCOPED_TRACE (by_table ? "a table of all colours" : "numbered");
          ASSERT_EQ (std::uint32_t (image.colors), palette);
          const double* map = image.colormap.get ();
          for (std::size_t k = 0; k < keys.size (); k++)
            {
              const std::uint32_t i = index_at (image.pixels.get (), k);
              ASSERT_LT (i, palette) << "at " << k;
              const std::uint32_t colour
                  = std::uint32_t (map[3 * i] * 255) << 16
                    | std::uint32_t (map[3 * i + 1] * 255) << 8
                    | std::uint32_t (map[3 * i + 2] * 255);
              ASSERT_EQ (colour, keys[k]) << "at " << k;
            }
        }
    }
}

namespace
{
  // Numbers that an index image may hold, counted from FIRST, and when
  // not ALL_GOOD one bad one among them: a whole number out of range, and
  // for floating point also a fraction, a negative, NaN or infinity.
  template <typename T>
  std::vector<T>
  index_numbers (std::size_t n, std::uint32_t colors, std::uint32_t first,
                 bool all_good, std::mt19937& random)
  {
    std::uniform_int_distribution<std::uint32_t> index (first,
                                                        first + colors - 1);
    std::vector<T> v (n);
    for (auto& x : v)
      x = T (index (random));
    if (all_good)
      return v;
    if constexpr (std::is_floating_point<T>::value)
      {
        const T bad[] = { T (first) - 1,
                          T (first + colors),
                          T (1.5),
                          T (-3),
                          std::numeric_limits<T>::quiet_NaN (),
                          std::numeric_limits<T>::infinity () };
        v[random () % n] = bad[random () % 6];
      }
    else
      v[random () % n] = T (first + colors); // for uint8, 256 wraps to 0
    return v;
  }

  template <typename T, typename Index>
  void
  check_indices (std::mt19937& random)
  {
    const std::uint32_t first = std::is_floating_point<T>::value ? 1 : 0;
    for (const extent& e : odd_sizes)
      for (std::uint32_t colors : { 1u, 2u, 255u, 256u })
        for (bool all_good : { true, false })
          {
            const std::vector<T> in = index_numbers<T> (
                e.rows * e.columns, colors, first, all_good, random);
            std::vector<Index> fast (in.size ()), plain (in.size ());
            const bool fast_fits
                = indices_from_numbers (in.data (), e.rows, e.columns, first,
                                        colors, fast.data (), no_poll);
            const bool plain_fits = indices_from_numbers_plainly (
                in.data (), e.rows, e.columns, first, colors, plain.data (),
                no_poll);
            SCOPED_TRACE (testing::Message ()
                          << e.rows << " x " << e.columns << ", " << colors
                          << " colours, " << sizeof (T) << "-byte numbers");
            EXPECT_EQ (fast_fits, plain_fits);
            EXPECT_EQ (numbers_fit (in.data (), in.size (), first, colors),
                       plain_fits);
            EXPECT_EQ (
                numbers_fit_plainly (in.data (), in.size (), first, colors),
                plain_fits);
            if (plain_fits)
              {
                EXPECT_EQ (fast, plain);
              }
            if (all_good)
              {
                EXPECT_TRUE (fast_fits);
              }
          }
  }
}

TEST (SpeedUnits, IndicesFromNumbersOfEveryClass)
{
  std::mt19937 random (3);
  check_indices<double, std::uint8_t> (random);
  check_indices<double, std::uint16_t> (random);
  check_indices<double, std::uint32_t> (random);
  check_indices<float, std::uint8_t> (random);
  check_indices<std::uint8_t, std::uint8_t> (random);
  check_indices<std::uint16_t, std::uint16_t> (random);
}

// Rows of colours numbered with look-ups ahead, as a large image's table
// outgrows the caches, against the same rows numbered one after the other.
TEST (SpeedUnits, ColourNumberingAhead)
{
  constexpr std::size_t width = 4097, rows = 80;
  std::mt19937_64 random (4);
  std::vector<std::uint64_t> keys (width * rows);
  for (auto& k : keys)
    k = random () & ((std::uint64_t (1) << 48) - 1);
  for (std::size_t k = 0; k < keys.size (); k += 3)
    keys[k] = keys[k / 2]; // colours that come again
  color_numbering ahead (keys.size (), 99), plainly (keys.size (), 99);
  std::vector<std::uint32_t> a (width), b (width);
  for (std::size_t r = 0; r < rows; r++)
    {
      const std::uint64_t* row = keys.data () + r * width;
      auto key_at = [row] (std::size_t x) { return row[x]; };
      ahead.number_row (key_at, width, a.data ());
      plainly.number_row_plainly (key_at, width, b.data ());
      ASSERT_EQ (a, b) << "row " << r;
    }
}

// The huge pages advised inside a block: those, and only those, that lie
// wholly within it.
TEST (SpeedUnits, HugePagesInsideABlock)
{
  constexpr std::size_t page = page_memory::huge_page;
  const std::size_t starts[] = { 0, 1, page - 1, page, page + 4096 };
  const std::size_t sizes[]
      = { 0, 1, page - 1, page, page + 1, 2 * page, 3 * page - 7, 5 * page };
  for (std::size_t start : starts)
    for (std::size_t bytes : sizes)
      {
        const auto* address = reinterpret_cast<const void*> (start + 64 * page);
        const page_memory::page_run run
            = page_memory::huge_pages_inside (address, bytes);
        std::size_t first = 0, count = 0;
        for (std::size_t p = 64 * page; p < 80 * page; p += page)
          if (p >= start + 64 * page && p + page <= start + 64 * page + bytes)
            {
              if (count == 0)
                first = p - (start + 64 * page);
              count++;
            }
        EXPECT_EQ (run.bytes, count * page) << start << " + " << bytes;
        if (count > 0)
          {
            EXPECT_EQ (run.offset, first) << start << " + " << bytes;
          }
      }
}
