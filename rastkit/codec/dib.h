// OS/2 and Windows bitmaps (BMP, DIB).

#if ! defined(rastkit_dib_h)
#define rastkit_dib_h 1

#include <cstdint>
#include <cstdio>

#include "buffers.h"
#include "cancel_check.h"
#include "raster_error.h"

namespace rastkit
{
  // The variants a bitmap is written in.  Their values are the variant
  // codes of the library's interface.
  enum class dib_variant
  {
    windows = 1, // BITMAPINFOHEADER (40 bytes), palette of exactly the
                 // colours used, 4 bytes each
    os2 = 2      // OS/2 1.x BITMAPCOREHEADER (12 bytes), palette of
                 // 2^depth entries, 3 bytes each
  };

  // Reads a bitmap from the current position of FP: every header variant
  // in use (OS/2 1.x and 2.x, Windows 3 to 5), depths 1, 2, 4, 8, 16, 24
  // and 32, RLE4, RLE8 and OS/2 RLE24, bit fields, top-down rows.  Palette
  // images keep their palette and indices (a palette is extended with black
  // to cover any index beyond it); true-colour images get the colormap of
  // their distinct colours, so that nothing is lost.  Alpha is ignored.
  raster_error read_dib (std::FILE* fp, indexed_image& image,
                         cancel_check cancel = nullptr);

  // Writes PIXELS, indices into the COLORS colours of COLORMAP, at the
  // smallest depth of 1, 4 or 8 bits that holds them, or as 24-bit true
  // colour for more than 256 colours.  Components are stored as
  // round (v x 255).  Every index of PIXELS must be below COLORS.
  // With FP null, only checks that the image can be written so.
  raster_error write_dib (std::FILE* fp, dib_variant variant,
                          const double* colormap, std::int32_t colors,
                          const pixel_header* pixels,
                          cancel_check cancel = nullptr);
}

#endif
