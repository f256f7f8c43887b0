// The distinct colours among many 0xRRGGBB pixels.
//
// A bitmap of all 2^24 colours finds any colour's index in constant time:
// each 64-bit word holds the bits of 32 colours and, above them, how many
// colours come before the word, so that an index takes one load.  The
// table takes 4 MiB whatever the image.

#if ! defined(rastkit_distinct_colors_h)
#define rastkit_distinct_colors_h 1

#include <cstdint>

#include "base/page_memory.h"

namespace rastkit
{
  class distinct_colors
  {
  public:
    distinct_colors () : m_words (words) {}

    void
    add (std::uint32_t rgb)
    {
      m_words[rgb >> 5] |= std::uint64_t (1) << (rgb & 31);
    }

    // Call once all colours are added; returns how many are distinct.
    std::uint32_t count_and_rank ();

    std::uint32_t
    index_of (std::uint32_t rgb) const
    {
      const std::uint64_t word = m_words[rgb >> 5];
      const std::uint32_t below = (std::uint32_t (1) << (rgb & 31)) - 1;
      return std::uint32_t (word >> 32)
             + __builtin_popcount (std::uint32_t (word) & below);
    }

    // Writes the distinct colours, in index order, as colormap rows of
    // sample / MAXVAL.
    void fill_colormap (double* colormap, double maxval) const;

  private:
    static constexpr std::size_t words = (std::size_t (1) << 24) / 32;

    zeroed_array<std::uint64_t> m_words;
  };
}

#endif
