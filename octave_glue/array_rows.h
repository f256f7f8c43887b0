// Octave's arrays as the row sources that the writers pull from: the
// column-major planes of an image, a band of rows at a time, each element
// through a conversion to the samples of a row, or an index matrix
// through a colour table.

#if ! defined(array_rows_h)
#define array_rows_h 1

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include <octave/oct.h>

#include "base/transpose.h"
#include "codec/levels.h"
#include "codec/samples.h"

namespace array_rows
{
  // Writes the samples that a source gives of rows ROW0 to ROW0 + N - 1
  // into OUT, samples of the layout's size: those of row r, column c (one
  // channel, or three one after the other) from sample r x PITCH + c x
  // STRIDE of OUT on.
  using sample_source
      = std::function<void (std::size_t row0, std::size_t n, unsigned char* out,
                            std::size_t pitch, std::size_t stride)>;

  // Samples of the image as rows, converted a band of rows at a time from
  // Octave's column-major planes into the samples that the rows hold, so
  // that a row is one copy.  SOURCES give the colour channels and then the
  // alpha.
  class plane_rows : public rastkit::row_source
  {
  public:
    plane_rows (const rastkit::sample_layout& layout,
                std::vector<sample_source> sources)
        : m_layout (layout), m_sources (std::move (sources)),
          m_row_bytes (layout.row_bytes ()), m_pitch (pitch_for (m_row_bytes)),
          m_band_rows (
              std::max (transpose::band_rows (m_pitch, 1), min_band_rows)),
          m_band (m_band_rows * m_pitch)
    {
    }

    void
    fill_row (std::uint64_t row, unsigned char* samples) override
    {
      const std::uint64_t band = row / m_band_rows;
      if (! m_filled || band != m_current)
        gather (band);
      std::memcpy (samples,
                   m_band.data () + (row - band * m_band_rows) * m_pitch,
                   m_row_bytes);
    }

  private:
    // A band reads this many elements of each column at least, whatever
    // the width: fewer made the cost per pixel grow with the width (a
    // prefetched column of 8192 x 8192 x 3 uint16 took 2.3 ns per pixel at
    // 21 rows, 1.2 ns at 85).
    static constexpr std::size_t min_band_rows = 64;

    // The bytes from one row of the band to the next: an odd number of
    // cache lines, so that the rows of a band, which the sources write a
    // column at a time, fall in different lines of the cache even when a
    // row's bytes are a multiple of the page size.
    static std::size_t
    pitch_for (std::size_t row_bytes)
    {
      const std::size_t lines = (row_bytes + 63) / 64;
      return 64 * (lines % 2 == 0 ? lines + 1 : lines);
    }

    void
    gather (std::uint64_t band)
    {
      const std::size_t row0 = band * m_band_rows;
      const std::size_t n
          = std::min<std::size_t> (m_band_rows, m_layout.rows - row0);
      const std::size_t sample_bytes = m_layout.sample_bytes;
      const std::size_t channels = m_layout.channels ();
      // The colour channels come first, the alpha (from its own source)
      // last.
      for (std::size_t k = 0; k < m_sources.size (); k++)
        m_sources[k](row0, n,
                     m_band.data ()
                         + (k == 0 ? 0 : channels - 1) * sample_bytes,
                     m_pitch / sample_bytes, channels);
      m_current = band;
      m_filled = true;
    }

    rastkit::sample_layout m_layout;
    std::vector<sample_source> m_sources;
    std::size_t m_row_bytes;
    std::size_t m_pitch;
    std::size_t m_band_rows;
    std::vector<unsigned char> m_band;
    std::uint64_t m_current = 0;
    bool m_filled = false;
  };

  // A source of COUNT channels (1 or 3) from the planes of ARRAY, PLANE
  // elements apart (0 for its one plane in every channel), each element
  // through CONVERT into a SAMPLE; each column is read down in order.  The
  // array is held, so that its data stays.
  template <typename Sample, int count, typename Array, typename Convert>
  sample_source
  typed_planes (const Array& array, std::size_t plane, Convert convert)
  {
    const std::size_t rows = array.dims () (0);
    const std::size_t columns = array.dims () (1);
    return [array, rows, columns, plane,
            convert] (std::size_t row0, std::size_t n, unsigned char* band,
                      std::size_t pitch, std::size_t stride) {
      transpose::gather_planes<count> (
          array.data (), rows, columns, plane, row0, n,
          reinterpret_cast<Sample*> (band), pitch, stride, convert);
    };
  }

  // The same, for COUNT channels of samples of one byte, or of two when
  // WIDE.
  template <typename Array, typename Convert>
  sample_source
  planes_source (const Array& array, int count, std::size_t plane, bool wide,
                 Convert convert)
  {
    if (wide)
      return count == 3
                 ? typed_planes<std::uint16_t, 3> (array, plane, convert)
                 : typed_planes<std::uint16_t, 1> (array, plane, convert);
    return count == 3 ? typed_planes<std::uint8_t, 3> (array, plane, convert)
                      : typed_planes<std::uint8_t, 1> (array, plane, convert);
  }

  // round (F x MAXVAL) of a fraction clamped to 0..1 (NaN is 0).
  inline std::uint32_t
  scaled (double f, std::uint32_t maxval)
  {
    if (! (f > 0))
      return 0;
    if (f >= 1)
      return maxval;
    return rastkit::level_of (f, maxval);
  }

  // round (V x MAXVAL / FULL) in integers, half up.
  inline std::uint32_t
  rescaled (std::uint32_t v, std::uint32_t full, std::uint32_t maxval)
  {
    return std::uint32_t ((2 * std::uint64_t (v) * maxval + full)
                          / (2 * std::uint64_t (full)));
  }

  // A source of the one plane of ARRAY (uint8 or uint16), whose elements
  // are the samples as they stand.  Rows of one sample a pixel are a part
  // of the column-major array turned a tile at a time (in vector registers
  // where the processor has them): the array's columns are the rows of
  // its transpose, and ROW0 to ROW0 + N - 1 a stretch of each.
  template <typename Array>
  sample_source
  unchanged_plane (const Array& array)
  {
    using sample
        = std::conditional_t<sizeof (typename Array::element_type) == 1,
                             std::uint8_t, std::uint16_t>;
    const std::size_t rows = array.dims () (0);
    const std::size_t columns = array.dims () (1);
    auto same = [] (sample x) { return x; };
    return [array, rows, columns, same] (std::size_t row0, std::size_t n,
                                         unsigned char* band, std::size_t pitch,
                                         std::size_t stride) {
      const auto* in = reinterpret_cast<const sample*> (array.data ());
      auto* out = reinterpret_cast<sample*> (band);
      if (stride != 1)
        {
          transpose::gather_planes<1> (in, rows, columns, 0, row0, n, out,
                                       pitch, stride, same);
          return;
        }
      sample* const planes[] = { out };
      transpose::scatter_tiles_strided (in + row0, rows, columns, n, 1, 0,
                                        pitch, planes, same, [] () {});
    };
  }

  // COUNT channels of unsigned integers, PLANE elements apart, FULL their
  // full scale, as samples of 0..MAXVAL.  (The sources hold a copy of an
  // Octave array, whose reference count frees it; clang's analyzer does not
  // follow the count and reports a leak where there is none.)
  template <typename Array>
  sample_source
  integer_planes (const Array& array, int count, std::size_t plane,
                  std::uint32_t full, std::uint32_t maxval)
  {
    using element = typename Array::element_type;
    const bool wide = maxval > 255;
    if (maxval == full && count == 1 && plane == 0)
      return unchanged_plane (array);
    if (maxval == full)
      // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks)
      return planes_source (array, count, plane, wide, [] (element x) {
        return std::uint32_t (x.value ());
      });
    // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks)
    return planes_source (array, count, plane, wide,
                          [full, maxval] (element x) {
                            return rescaled (x.value (), full, maxval);
                          });
  }

  // A source of the COUNT channels (1 or 3) of an indexed image, whose
  // index k (counted from 0), through TO_INDEX, becomes the COUNT samples
  // from TABLE[COUNT x k] on; each column is read down in order.  The array
  // and the table are held.
  template <typename Sample, int count, typename Array, typename ToIndex>
  sample_source
  typed_lookup (const Array& array, std::vector<Sample> table, ToIndex to_index)
  {
    const std::size_t rows = array.dims () (0);
    const std::size_t columns = array.dims () (1);
    return [array, rows, columns, table = std::move (table),
            to_index] (std::size_t row0, std::size_t n, unsigned char* band,
                       std::size_t pitch, std::size_t stride) {
      const Sample* samples = table.data ();
      transpose::gather_pixels<1> (
          array.data (), rows, columns, 0, row0, n,
          reinterpret_cast<Sample*> (band), pitch, stride,
          [samples, to_index] (const auto* src, Sample* dst) {
            const Sample* entry = samples + count * to_index (*src);
            for (int k = 0; k < count; k++)
              dst[k] = entry[k];
          });
    };
  }

  // The same, for COUNT samples per colour in TABLE, each a SAMPLE.
  template <typename Sample, typename Array, typename ToIndex>
  sample_source
  lookup_of_width (const Array& array, const std::vector<std::uint32_t>& table,
                   int count, ToIndex to_index)
  {
    std::vector<Sample> samples (table.begin (), table.end ());
    return count == 3
               ? typed_lookup<Sample, 3> (array, std::move (samples), to_index)
               : typed_lookup<Sample, 1> (array, std::move (samples), to_index);
  }

  // The same, samples of one byte, or of two when WIDE.
  template <typename Array, typename ToIndex>
  sample_source
  lookup_source (const Array& array, const std::vector<std::uint32_t>& table,
                 int count, bool wide, ToIndex to_index)
  {
    if (wide)
      return lookup_of_width<std::uint16_t> (array, table, count, to_index);
    return lookup_of_width<std::uint8_t> (array, table, count, to_index);
  }
}

#endif
