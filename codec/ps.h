// Encapsulated PostScript (level 2) of an indexed image.

#if ! defined(rastkit_ps_h)
#define rastkit_ps_h 1

#include <cstdint>
#include <cstdio>

#include "base/cancel_check.h"
#include "base/raster_error.h"
#include "codec/buffers.h"

namespace rastkit
{
  // The samples of an image of more than 256 colours: grey levels when
  // every colour is grey, else red, green and blue.
  enum class ps_color_model
  {
    grey,
    rgb
  };

  // Writes an EPS file that shows the image at one point per pixel, from
  // the origin, with an exact integer bounding box: an indexed colour space
  // holding the colormap (at 1, 2, 4 or 8 bits per index) for up to 256
  // colours, else DeviceGray or DeviceRGB as MODEL says.  The samples are
  // run-length encoded and then ASCII85 encoded; the page ends with
  // showpage, so the file prints and embeds alike.  An index of PIXELS at
  // or above COLORS is a bad value, found before anything is written.  With
  // FP null, only checks that the image can be written, the indices aside.
  raster_error write_postscript (std::FILE* fp, ps_color_model model,
                                 const double* colormap, std::int32_t colors,
                                 const pixel_header* pixels,
                                 cancel_check cancel = nullptr);
}

#endif
