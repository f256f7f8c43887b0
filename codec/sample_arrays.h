// Rows of samples, as the codec decodes them, into Octave's column-major
// arrays: the image (rows x columns x colour channels) and its alpha
// (rows x columns).  Rows are gathered a band of transpose::tile_rows at
// a time and then written a tile at a time (transpose::scatter_tiles),
// so that each cache line of the arrays is written whole, once; the tiles
// of a large image are shared with a second thread.

#if ! defined(sample_arrays_h)
#define sample_arrays_h 1

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include "base/second_thread.h"
#include "base/transpose.h"
#include "codec/samples.h"

// SAMPLE is the element type of the arrays: bool, std::uint8_t,
// std::uint16_t or float, whose size matches the layout's sample size.  Rows may
// come in any order as long as those of a band come together, as they do
// from every decoder (top-down or bottom-up).
template <typename Sample> class column_major_sink : public rastkit::row_sink
{
public:
  // IMAGE holds rows x columns x colour channels samples, ALPHA rows x
  // columns (null when the layout has no alpha).  With LEVELS, a table
  // with an entry for each value up to the layout's maxval, every sample
  // goes in as its entry there.
  column_major_sink (const rastkit::sample_layout& layout, Sample* image,
                     Sample* alpha, const Sample* levels = nullptr)
      : m_rows (layout.rows), m_columns (layout.columns),
        m_channels (layout.channels ()),
        m_color_channels (layout.channels () - (layout.alpha ? 1 : 0)),
        m_image (image), m_alpha (alpha), m_levels (levels),
        m_helper (std::uint64_t (m_rows) * m_columns * m_channels
                      * sizeof (Sample)
                  >= rastkit::second_thread_bytes),
        m_band_rows (m_helper.active () ? shared_band_rows ()
                                        : transpose::tile_rows),
        m_band (new Sample[m_band_rows * m_columns * m_channels])
  {
    static_assert (sizeof (Sample) == 1 || sizeof (Sample) == 2
                       || std::is_same<Sample, float>::value,
                   "samples are one or two bytes, or floats");
  }

  void
  take_row (std::uint64_t row, const unsigned char* samples) override
  {
    enter_band (row / m_band_rows);
    Sample* out = m_band.get () + (row % m_band_rows) * row_samples ();
    if (m_levels)
      for (std::size_t k = 0; k < row_samples (); k++)
        out[k] = level_of (samples + k * sizeof (Sample));
    else
      std::memcpy (out, samples, row_samples () * sizeof (Sample));
    m_pending = true;
  }

  // The rest of the band that row FIRST falls in.
  unsigned char*
  room_for_rows (std::uint64_t first, std::uint64_t& count) override
  {
    enter_band (first / m_band_rows);
    const std::uint64_t in_band = first % m_band_rows;
    count = std::min<std::uint64_t> (count, m_band_rows - in_band);
    return reinterpret_cast<unsigned char*> (m_band.get ()
                                             + in_band * row_samples ());
  }

  void
  rows_written (std::uint64_t first, std::uint64_t count) override
  {
    if (m_levels)
      {
        Sample* rows = m_band.get () + (first % m_band_rows) * row_samples ();
        for (std::size_t k = 0; k < count * row_samples (); k++)
          rows[k] = level_of (rows + k);
      }
    m_pending = true;
  }

  // Rows of blue, green and red (no alpha) fill the colour planes in the
  // reverse order.
  bool
  accept_blue_first () override
  {
    if (m_channels != 3 || m_color_channels != 3)
      return false;
    m_blue_first = true;
    return true;
  }

  // Writes the last band; call once the decoder has given every row.
  void
  finish ()
  {
    flush ();
  }

private:
  std::size_t
  row_samples () const
  {
    return m_columns * m_channels;
  }

  // Rows of a band whose tiles are shared with the helper: whole tiles,
  // about transpose::band_bytes of them, so that handing over a part costs
  // little beside it.
  std::size_t
  shared_band_rows () const
  {
    const std::size_t tiles
        = transpose::band_bytes
          / (transpose::tile_rows * m_columns * m_channels * sizeof (Sample));
    return transpose::tile_rows * std::max<std::size_t> (1, tiles);
  }

  // The entry in LEVELS of the sample stored at AT.
  Sample
  level_of (const void* at) const
  {
    std::conditional_t<
        sizeof (Sample) == 1, std::uint8_t,
        std::conditional_t<sizeof (Sample) == 2, std::uint16_t, std::uint32_t>>
        v;
    std::memcpy (&v, at, sizeof (Sample));
    return m_levels[v];
  }

  // Makes BAND the one the rows go to, writing out the one before.
  void
  enter_band (std::uint64_t band)
  {
    if (band != m_current_band)
      {
        flush ();
        m_current_band = band;
      }
  }

  void
  flush ()
  {
    if (! m_pending)
      return;
    m_pending = false;
    const std::size_t row0 = m_current_band * m_band_rows;
    const std::size_t n = std::min<std::size_t> (m_band_rows, m_rows - row0);
    const std::size_t plane = m_rows * m_columns;
    Sample* planes[4];
    for (int k = 0; k < m_channels; k++)
      {
        const int color = m_blue_first ? m_color_channels - 1 - k : k;
        planes[k] = k < m_color_channels ? m_image + color * plane : m_alpha;
      }
    transpose::scatter_tiles_shared (
        m_helper, m_band.get (), row_samples (), n, m_columns, m_channels, row0,
        m_rows, planes, [] (Sample v) { return v; }, [] () {});
  }

  std::size_t m_rows;
  std::size_t m_columns;
  int m_channels;
  int m_color_channels;
  Sample* m_image;
  Sample* m_alpha;
  const Sample* m_levels;
  rastkit::second_thread m_helper;
  std::size_t m_band_rows;
  std::unique_ptr<Sample[]> m_band;
  std::uint64_t m_current_band = 0;
  bool m_blue_first = false;
  bool m_pending = false;
};

#endif
