// The JPEG or PNG stream that a bitmap may carry in place of its pixels
// (compression 4 and 5 of a Windows 3 or later header), decoded with the
// libraries made for them: libjpeg(-turbo) and libpng.

#if ! defined(rastkit_dib_embedded_h)
#define rastkit_dib_embedded_h 1

#include <cstddef>

#include "base/cancel_check.h"
#include "base/raster_error.h"
#include "codec/samples.h"

namespace rastkit
{
  enum class embedded_format
  {
    jpeg,
    png
  };

  // The layout of the image in the SIZE bytes of stream at DATA: a JPEG
  // gives 8-bit grey or RGB (CMYK and other colour spaces are
  // unsupported); a PNG gives grey or RGB, with alpha when it has an alpha
  // channel or a transparent colour, 8 or 16 bits a sample (palettes
  // become RGB, grey of fewer bits 8-bit grey).
  raster_error embedded_layout (embedded_format format,
                                const unsigned char* data, std::size_t size,
                                sample_layout& layout);

  // Decodes the stream into SINK, every row from the top, laid out as
  // embedded_layout says.  A stream that the library finds corrupt is
  // bad_data, one that ends early truncated.
  raster_error read_embedded_rows (embedded_format format,
                                   const unsigned char* data, std::size_t size,
                                   const sample_layout& layout, row_sink& sink,
                                   cancel_check cancel = nullptr);
}

#endif
