// The rows that a decoder gives, as an indexed image's pixel buffer and
// alpha: what the bitmap and the anymap readers share.

#if ! defined(rastkit_indexed_sink_h)
#define rastkit_indexed_sink_h 1

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/buffers.h"
#include "codec/samples.h"
#include "codec/true_color.h"

namespace rastkit
{
  // How indexed_sink keeps the rows, beyond what their layout says.
  struct indexed_sink_options
  {
    unsigned flip = 0; // the bits an index gives (1 for PBM: 1 is black)
    distinct_colors* colors = nullptr;    // of 8-bit colours, or none
    color_numbering* numbering = nullptr; // of 16-bit colours
    bool track_highest = false;           // of one-byte indices
  };

  // Each row of samples (LAYOUT's) into IMAGE, whose pixel buffer and alpha
  // are allocated for the whole image:
  // - an index or a grey level per pixel stays as it is, but for the bits
  //   of FLIP;
  // - a colour of 8-bit samples becomes its key 0xRRGGBB (4-byte indices),
  //   and goes into COLORS when there is such a table;
  // - a colour of 16-bit samples becomes its number from NUMBERING;
  // - the last sample of each pixel goes to the alpha, when the image has
  //   one.
  class indexed_sink : public row_sink
  {
  public:
    indexed_sink (const sample_layout& layout, indexed_image& image,
                  const indexed_sink_options& options)
        : m_pixels (image.pixels.get ()), m_alpha (image.alpha),
          m_channels (std::size_t (layout.channels ())),
          m_sample_bytes (std::size_t (layout.sample_bytes)),
          m_truecolor (layout.kind == color_kind::truecolor),
          m_options (options)
    {
    }

    void
    take_row (std::uint64_t row, const unsigned char* s) override
    {
      const std::size_t width = m_pixels->columns;
      const std::size_t first = row * width;
      if (! m_alpha.empty ())
        {
          const std::size_t bytes = m_sample_bytes;
          const std::size_t pixel_bytes = m_channels * bytes;
          unsigned char* out = m_alpha.data () + first * bytes;
          for (std::size_t x = 0; x < width; x++)
            std::memcpy (out + x * bytes,
                         s + x * pixel_bytes + pixel_bytes - bytes, bytes);
        }
      unsigned char* data = pixel_data (m_pixels);
      const std::size_t index_bytes = m_pixels->index_bytes;
      if (! m_truecolor)
        {
          if (m_channels == 1 && ! m_options.flip)
            {
              std::memcpy (data + index_bytes * first, s, index_bytes * width);
              if (index_bytes == 1 && m_options.track_highest)
                note_highest (s, width);
            }
          else if (index_bytes == 1)
            for (std::size_t x = 0; x < width; x++)
              data[first + x] = s[x * m_channels] ^ m_options.flip;
          else
            for (std::size_t x = 0; x < width; x++)
              std::memcpy (data + 2 * (first + x), s + 2 * x * m_channels, 2);
          return;
        }
      auto* keys = reinterpret_cast<std::uint32_t*> (data) + first;
      if (m_sample_bytes == 2)
        {
          const std::size_t step = 2 * m_channels;
          auto key_at = [s, step] (std::size_t x) {
            std::uint16_t rgb[3];
            std::memcpy (rgb, s + x * step, sizeof rgb);
            return (std::uint64_t (rgb[0]) << 32)
                   | (std::uint64_t (rgb[1]) << 16) | rgb[2];
          };
          m_options.numbering->number_row (key_at, width, keys);
        }
      else
        store_rgb24_keys (s, width, m_channels, 0, keys, m_options.colors);
    }

    // The pixel buffer itself, where each sample is its pixel's index as
    // it stands.
    unsigned char*
    room_for_rows (std::uint64_t first, std::uint64_t& count) override
    {
      (void)count;
      if (m_truecolor || m_channels != 1 || m_options.flip
          || std::size_t (m_pixels->index_bytes) != m_sample_bytes)
        return nullptr;
      return pixel_data (m_pixels)
             + first * std::size_t (m_pixels->columns) * m_sample_bytes;
    }

    void
    rows_written (std::uint64_t first, std::uint64_t count) override
    {
      if (m_sample_bytes == 1 && m_options.track_highest)
        note_highest (pixel_data (m_pixels)
                          + first * std::size_t (m_pixels->columns),
                      count * std::size_t (m_pixels->columns));
    }

    // The highest one-byte index of the rows so far, when tracked.
    unsigned
    highest_index () const
    {
      return m_highest_index;
    }

  private:
    void
    note_highest (const unsigned char* indices, std::size_t n)
    {
      unsigned char highest = m_highest_index;
      for (std::size_t k = 0; k < n; k++)
        highest = std::max (highest, indices[k]);
      m_highest_index = highest;
    }

    pixel_header* m_pixels;
    std::vector<unsigned char>& m_alpha;
    std::size_t m_channels;
    std::size_t m_sample_bytes;
    bool m_truecolor;
    indexed_sink_options m_options;
    unsigned char m_highest_index = 0;
  };
}

#endif
