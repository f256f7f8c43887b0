// Encapsulated PostScript (level 2) of an image.

#if ! defined(rastkit_ps_h)
#define rastkit_ps_h 1

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/cancel_check.h"
#include "base/raster_error.h"
#include "codec/buffers.h"
#include "codec/samples.h"

namespace rastkit
{
  // The samples of an image of more than 256 colours: grey levels when
  // every colour is grey, else red, green and blue.
  enum class ps_color_model
  {
    grey,
    rgb
  };

  // The PostScript writer.  Writes an image given as rows of 8-bit
  // samples (LAYOUT's, without alpha) as an EPS file that shows it at one
  // point per pixel, from the origin, with an exact integer bounding box:
  // indices into PALETTE (red, green and blue of each entry, 1 to 256
  // entries) in an indexed colour space at 1, 2, 4 or 8 bits per index,
  // the fewest that hold the entries; grey levels in DeviceGray; red, green
  // and blue in DeviceRGB.  The samples are run-length encoded and then
  // ASCII85 encoded; the page ends with showpage, so the file prints and
  // embeds alike.  Every index must be below the number of entries.  With
  // FP null, only checks that the image can be written so.
  raster_error
  write_postscript_samples (std::FILE* fp, const sample_layout& layout,
                            const std::vector<std::uint8_t>& palette,
                            row_source& rows, cancel_check cancel = nullptr);

  // Writes PIXELS, indices into the COLORS colours of COLORMAP, through
  // write_postscript_samples: in an indexed colour space of exactly the
  // COLORS colours up to 256, beyond as grey levels or red, green and blue,
  // as MODEL says.  Components are stored as round (v x 255).  An index of
  // PIXELS at or above COLORS is a bad value, found before anything is
  // written.  With FP null, only checks that the image can be written, the
  // indices aside.
  raster_error write_postscript (std::FILE* fp, ps_color_model model,
                                 const double* colormap, std::int32_t colors,
                                 const pixel_header* pixels,
                                 cancel_check cancel = nullptr);
}

#endif
