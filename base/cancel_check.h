// How a caller stops a long read or write: the codec asks the caller's
// check between bands of work (at most about a million pixels or a
// megabyte apart), and returns raster_error::cancelled when it says stop,
// having released what it allocated.

#if ! defined(rastkit_cancel_check_h)
#define rastkit_cancel_check_h 1

#include <algorithm>
#include <cstddef>

namespace rastkit
{
  // True asks to stop.  Null never does.
  using cancel_check = bool (*) ();

  inline bool
  cancel_requested (cancel_check check)
  {
    return check && check ();
  }

  // Calls BODY (first, end) for the items 0 to N - 1 in bands of a million,
  // asking CHECK before each; false when it asked to stop.
  template <typename Body>
  bool
  for_each_band (std::size_t n, cancel_check check, Body body)
  {
    const std::size_t band = std::size_t (1) << 20;
    for (std::size_t first = 0; first < n; first += band)
      {
        if (cancel_requested (check))
          return false;
        body (first, std::min (n, first + band));
      }
    return true;
  }
}

#endif
