// Portable anymaps: PBM, PGM and PPM, plain and raw, and PAM.

#if ! defined(rastkit_anymap_h)
#define rastkit_anymap_h 1

#include <cstdint>
#include <cstdio>

#include "buffers.h"
#include "cancel_check.h"
#include "raster_error.h"

namespace rastkit
{
  // What an anymap is written as.  Their values are the variant codes of
  // the library's interface.
  enum class anymap_variant
  {
    pbm = 1,   // P4: the colormap holds only black and white
    pgm = 2,   // P5, maxval 255: every colour is grey
    ppm = 3,   // P6, maxval 255
    pgm16 = 4, // P5, maxval 65535
    ppm16 = 5  // P6, maxval 65535
  };

  // The variant that holds COLORS colours of COLORMAP: the smallest kind
  // (bitmap, grey or colour), at 16 bits when the colours are exact 16-bit
  // levels but not exact 8-bit ones (a colormap read from a 16-bit file),
  // so that reading a file and writing it back loses nothing.
  anymap_variant anymap_variant_for (const double* colormap,
                                     std::int32_t colors);

  // Reads the first image of an anymap: P1 to P7, maxval 1 to 65535,
  // comments wherever white space may stand.  PBM gives the colormap
  // [white; black] and index = bit; PGM with maxval M gives the M + 1 grey
  // levels k / M and index = sample; PPM and RGB PAM give exactly the
  // distinct colours present (sample / maxval).  Alpha is ignored.
  raster_error read_anymap (std::FILE* fp, indexed_image& image,
                            cancel_check cancel = nullptr);

  // Writes PIXELS as raw PBM, PGM or PPM, as VARIANT says; the colormap
  // must fit it (only black and white for PBM, only grey for PGM).  Every
  // index of PIXELS must be below COLORS.  With FP null, only checks that
  // the image can be written so.
  raster_error write_anymap (std::FILE* fp, anymap_variant variant,
                             const double* colormap, std::int32_t colors,
                             const pixel_header* pixels,
                             cancel_check cancel = nullptr);
}

#endif
