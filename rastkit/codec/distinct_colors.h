// The distinct colours among many 0xRRGGBB pixels.
//
// A bitmap of all 2^24 colours with a running count per 64-bit word finds
// any colour's index in constant time; the tables take 3 MiB whatever the
// image.

#if ! defined(rastkit_distinct_colors_h)
#define rastkit_distinct_colors_h 1

#include <cstdint>
#include <vector>

namespace rastkit
{
  class distinct_colors
  {
  public:
    distinct_colors () : m_present (words, 0), m_rank_before (words, 0) {}

    void
    add (std::uint32_t rgb)
    {
      m_present[rgb >> 6] |= std::uint64_t (1) << (rgb & 63);
    }

    // Call once all colours are added; returns how many are distinct.
    std::uint32_t
    count_and_rank ()
    {
      std::uint32_t total = 0;
      for (std::size_t w = 0; w < words; w++)
        {
          m_rank_before[w] = total;
          total += __builtin_popcountll (m_present[w]);
        }
      return total;
    }

    std::uint32_t
    index_of (std::uint32_t rgb) const
    {
      std::uint64_t below = (std::uint64_t (1) << (rgb & 63)) - 1;
      return m_rank_before[rgb >> 6]
             + __builtin_popcountll (m_present[rgb >> 6] & below);
    }

    // Writes the distinct colours, in index order, as colormap rows of
    // sample / MAXVAL.
    void
    fill_colormap (double* colormap, double maxval) const
    {
      for (std::size_t w = 0; w < words; w++)
        for (std::uint64_t bits = m_present[w]; bits != 0; bits &= bits - 1)
          {
            std::uint32_t rgb = std::uint32_t (w * 64 + __builtin_ctzll (bits));
            *colormap++ = ((rgb >> 16) & 0xFF) / maxval;
            *colormap++ = ((rgb >> 8) & 0xFF) / maxval;
            *colormap++ = (rgb & 0xFF) / maxval;
          }
    }

  private:
    static constexpr std::size_t words = (std::size_t (1) << 24) / 64;

    std::vector<std::uint64_t> m_present;
    std::vector<std::uint32_t> m_rank_before;
  };
}

#endif
