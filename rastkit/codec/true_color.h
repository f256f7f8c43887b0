// Lossless indexing of true-colour pixels: the colormap of a true-colour
// image is exactly the distinct colours present, in ascending order of
// (red, green, blue), and each pixel becomes an index into it.

#if ! defined(rastkit_true_color_h)
#define rastkit_true_color_h 1

#include <cstdint>
#include <vector>

#include "buffers.h"
#include "cancel_check.h"
#include "raster_error.h"

namespace rastkit
{
  // IMAGE's pixel buffer (4-byte indices) holds 0xRRGGBB keys of 8-bit
  // samples; they become indices, and the colormap holds sample / MAXVAL.
  raster_error index_rgb24 (indexed_image& image, double maxval,
                            cancel_check cancel = nullptr);

  // KEYS hold the pixels as red << 32 | green << 16 | blue, row-major; the
  // indices go to IMAGE's pixel buffer (4-byte indices), and the colormap
  // holds sample / MAXVAL.
  raster_error index_rgb48 (const std::vector<std::uint64_t>& keys,
                            indexed_image& image, double maxval,
                            cancel_check cancel = nullptr);
}

#endif
