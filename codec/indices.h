// Colour indices from the numbers of a column-major image (Octave's
// matrices): the one conversion of numbers to indices, which every writer
// of an indexed image goes through.

#if ! defined(rastkit_indices_h)
#define rastkit_indices_h 1

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/simd.h"
#include "base/transpose.h"

namespace rastkit
{
  // The index that VALUE less OFFSET names among COLORS colours, and
  // whether it names one: a whole number within 0..COLORS-1.  Without a
  // branch: within that range the conversion truncates, and gives the value
  // back only when it is whole; outside, it converts 0 instead, which never
  // gives a value outside back (NaN included).
  inline std::int64_t
  index_of (double value, double offset, double colors, bool& fits)
  {
    const double v = value - offset;
    const double in_range = v >= 0 && v < colors ? v : 0;
    const std::int64_t index = std::int64_t (in_range);
    fits &= double (index) == v;
    return index;
  }

#if defined(RASTERFNS_SSE2)
  // index_of for two doubles at a time in vector registers, clamped to
  // 0..COLORS-1 instead: max gives its second operand, 0, for a value that
  // is not a number.  Whether every number so far came back whole and
  // within range is kept until all_fit is asked.
  class index_pairs
  {
  public:
    index_pairs (double offset, double colors)
        : m_less (_mm_set1_pd (offset)), m_zero (_mm_setzero_pd ()),
          m_top (_mm_set1_pd (colors - 1)),
          m_fits (_mm_cmpeq_pd (m_zero, m_zero))
    {
    }

    // The indices of the two numbers at SRC, in the low half.
    __m128i
    of (const double* src)
    {
      const __m128d v = _mm_sub_pd (_mm_loadu_pd (src), m_less);
      const __m128i index
          = _mm_cvttpd_epi32 (_mm_min_pd (_mm_max_pd (v, m_zero), m_top));
      m_fits = _mm_and_pd (m_fits, _mm_cmpeq_pd (_mm_cvtepi32_pd (index), v));
      return index;
    }

    bool
    all_fit () const
    {
      return _mm_movemask_pd (m_fits) == 3;
    }

  private:
    __m128d m_less, m_zero, m_top, m_fits;
  };
#endif

  // Whether each of the N numbers from IN on, less OFFSET, is a whole
  // number within 0..COLORS-1, one at a time.
  template <typename T>
  bool
  numbers_fit_plainly (const T* in, std::size_t n, double offset, double colors)
  {
    bool fits = true;
    for (std::size_t k = 0; k < n; k++)
      index_of (double (in[k]), offset, colors, fits);
    return fits;
  }

  // The same, doubles two at a time (index_pairs) where the processor has
  // vector registers.
  template <typename T>
  bool
  numbers_fit (const T* in, std::size_t n, double offset, double colors)
  {
#if defined(RASTERFNS_SSE2)
    if constexpr (std::is_same<T, double>::value)
      if (colors <= 2147483647.0)
        {
          index_pairs pairs (offset, colors);
          std::size_t k = 0;
          for (; k + 2 <= n; k += 2)
            pairs.of (in + k);
          return pairs.all_fit ()
                 && numbers_fit_plainly (in + k, n - k, offset, colors);
        }
#endif
    return numbers_fit_plainly (in, n, offset, colors);
  }

  // The ROWS x COLS column-major numbers IN, less OFFSET, as row-major
  // indices OUT into COLORS colours, one at a time; false when one is not
  // a whole number within 0..COLORS-1.  Every number is converted, and the
  // flag looked at once all are.  Numbers of an unsigned integer type are
  // whole and never negative (OFFSET 0).  POLL () is called now and then
  // (to notice an interrupt).
  template <typename T, typename Index, typename Poll>
  bool
  indices_from_numbers_plainly (const T* in, std::size_t rows, std::size_t cols,
                                double offset, std::uint32_t colors, Index* out,
                                Poll poll)
  {
    bool fits = true;
    if constexpr (std::is_floating_point<T>::value)
      transpose::gather_all_rows (
          in, rows, cols, out,
          [&] (T value) {
            return Index (index_of (double (value), offset, colors, fits));
          },
          poll);
    else
      transpose::gather_all_rows (
          in, rows, cols, out,
          [&] (T value) {
            const std::uint32_t index = value;
            fits &= index < colors;
            return Index (index);
          },
          poll);
    return fits;
  }

  // The same, doubles two at a time (index_pairs) where the processor has
  // vector registers.  Measured at 4096 x 4096 (dibwrite of 256 colours,
  // CPU time): 1.27 times as fast as one at a time.
  template <typename T, typename Index, typename Poll>
  bool
  indices_from_numbers (const T* in, std::size_t rows, std::size_t cols,
                        double offset, std::uint32_t colors, Index* out,
                        Poll poll)
  {
    if constexpr (! std::is_floating_point<T>::value
                  && sizeof (T) == sizeof (Index))
      {
        // Indices of the index's own width: the matrix is transposed as it
        // is, a tile at a time (in vector registers where the processor
        // has them), the column-major IN read as the rows of its
        // transpose; they fit when the largest does.
        T highest = 0;
        for (std::size_t k = 0; k < rows * cols; k++)
          highest = std::max (highest, in[k]);
        Index* planes[] = { out };
        transpose::scatter_tiles (
            in, cols, rows, 1, 0, cols, planes, [] (T value) { return value; },
            poll);
        return std::uint64_t (highest) < colors;
      }
#if defined(RASTERFNS_SSE2)
    if constexpr (std::is_same<T, double>::value)
      {
        bool fits = true;
        index_pairs pairs (offset, double (colors));
        transpose::gather_all_rows (
            in, rows, cols, out,
            [&] (double value) {
              return Index (index_of (value, offset, colors, fits));
            },
            [&] (const double* src, Index* dst, std::size_t stride) {
              alignas (16) std::int32_t indices[transpose::gather_step];
              for (std::size_t r = 0; r < transpose::gather_step; r += 2)
                _mm_storel_epi64 (reinterpret_cast<__m128i*> (indices + r),
                                  pairs.of (src + r));
              for (std::size_t r = 0; r < transpose::gather_step; r++)
                dst[r * stride] = Index (indices[r]);
            },
            poll);
        return fits && pairs.all_fit ();
      }
#endif
    return indices_from_numbers_plainly (in, rows, cols, offset, colors, out,
                                         poll);
  }
}

#endif
