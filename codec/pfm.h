// Portable float maps (PFM): netpbm's images of 32-bit floating-point
// samples, "Pf" for grey and "PF" for colour.  The header is three lines of
// text: the magic number, the width and height, and a scale whose sign
// gives the byte order of the samples (negative: little-endian) and whose
// size the file's maker may give a meaning to; the rows follow, from the
// bottom of the image up.

#if ! defined(rastkit_pfm_h)
#define rastkit_pfm_h 1

#include <cstdint>
#include <cstdio>

#include "base/cancel_check.h"
#include "base/raster_error.h"
#include "codec/samples.h"

namespace rastkit
{
  struct pfm_info
  {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    int channels = 1;   // 1 (grey, "Pf") or 3 (colour, "PF")
    double scale = 1.0; // the size of the header's scale, never 0
    bool little_endian = false;
  };

  // Whether a file that starts with the bytes B0, B1 is a float map.
  constexpr bool
  is_pfm_magic (int b0, int b1)
  {
    return b0 == 'P' && (b1 == 'F' || b1 == 'f');
  }

  // Reads and checks the header from the current position of FP, which is
  // left at the first sample.
  raster_error read_pfm_header (std::FILE* fp, pfm_info& info);

  // Rows of 4-byte samples in the machine's byte order, grey or red,
  // green and blue.
  sample_layout pfm_sample_layout (const pfm_info& info);

  // After read_pfm_header: checks that a regular file holds the whole
  // raster, so that a caller may then allocate for the image.
  raster_error check_pfm_size (std::FILE* fp, const pfm_info& info);

  // Gives every row to SINK, as pfm_sample_layout lays it out, in the
  // file's order (the bottom row first); the samples are as stored,
  // infinities and NaNs included.
  raster_error read_pfm_rows (std::FILE* fp, const pfm_info& info,
                              row_sink& sink, cancel_check cancel = nullptr);

  // Writes INFO's header (its scale, with the sign of its byte order) and
  // the rows of ROWS, laid out as pfm_sample_layout says, bottom row first.
  // With FP null, only checks that the image can be written so.
  raster_error write_pfm (std::FILE* fp, const pfm_info& info, row_source& rows,
                          cancel_check cancel = nullptr);
}

#endif
