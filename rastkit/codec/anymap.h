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
  // the library's interface.  A PGM or PPM gets the maxval that
  // anymap_maxval_for gives, whichever of the two codes names it.
  enum class anymap_variant
  {
    pbm = 1,   // P4: the colormap holds only black and white
    pgm = 2,   // P5: every colour is grey
    ppm = 3,   // P6
    pgm16 = 4, // P5, for exact 16-bit levels that are not 8-bit ones
    ppm16 = 5  // P6, likewise
  };

  // The variant that holds COLORS colours of COLORMAP: the smallest kind
  // (bitmap, grey or colour), a 16-bit code when the colours are exact
  // 16-bit levels but not exact 8-bit ones (a colormap read from a 16-bit
  // file).  PostScript takes these codes too, for grey or colour.
  anymap_variant anymap_variant_for (const double* colormap,
                                     std::int32_t colors);

  // The maxval of a PGM or PPM of COLORS colours of COLORMAP: 255 when they
  // are all exact levels k / 255; else the smallest maxval of which they are
  // all exact levels, so that reading a file and writing it back loses
  // nothing; else 255, the colours rounded to its levels.
  std::uint32_t anymap_maxval_for (const double* colormap, std::int32_t colors);

  // Reads the first image of an anymap: P1 to P7, maxval 1 to 65535,
  // comments wherever white space may stand.  PBM gives the colormap
  // [white; black] and index = bit; PGM with maxval M gives the M + 1 grey
  // levels k / M and index = sample; PPM and RGB PAM give exactly the
  // distinct colours present (sample / maxval).  Alpha is ignored.
  raster_error read_anymap (std::FILE* fp, indexed_image& image,
                            cancel_check cancel = nullptr);

  // Writes PIXELS as raw PBM, PGM or PPM, as VARIANT says, with samples of
  // two bytes when the maxval is above 255; the colormap must fit it (only
  // black and white for PBM, only grey for PGM).  Every index of PIXELS
  // must be below COLORS.  With FP null, only checks that the image can be
  // written so.
  raster_error write_anymap (std::FILE* fp, anymap_variant variant,
                             const double* colormap, std::int32_t colors,
                             const pixel_header* pixels,
                             cancel_check cancel = nullptr);
}

#endif
