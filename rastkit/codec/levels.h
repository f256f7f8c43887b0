// Colormap values, 0..1, as the integer sample levels that files store.

#if ! defined(rastkit_levels_h)
#define rastkit_levels_h 1

#include <cmath>
#include <cstdint>

namespace rastkit
{
  // round (V x MAXVAL): how every writer stores a component.
  inline std::uint32_t
  level_of (double v, std::uint32_t maxval)
  {
    return std::uint32_t (std::lround (v * maxval));
  }

  inline unsigned char
  level_8 (double v)
  {
    return static_cast<unsigned char> (level_of (v, 255));
  }

  // Whether V is exactly one of the levels k / MAXVAL.
  inline bool
  is_level (double v, double maxval)
  {
    return std::round (v * maxval) / maxval == v;
  }
}

#endif
