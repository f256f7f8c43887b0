// Portable anymaps: PBM, PGM and PPM, plain and raw, and PAM.

#if ! defined(rastkit_anymap_h)
#define rastkit_anymap_h 1

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/cancel_check.h"
#include "base/raster_error.h"
#include "codec/buffers.h"
#include "codec/samples.h"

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

  // One image's header.
  struct anymap_info
  {
    char magic = 0; // '1' to '7', as in "P1" to "P7"
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t maxval = 0;
    std::uint32_t depth = 1; // samples per pixel, alpha included
    color_kind kind = color_kind::grey;
    bool alpha = false;
    bool plain = false;     // P1 to P3: numbers in text
    std::string tuple_type; // PAM's TUPLTYPE
    // The header's comments without their '#', one per line; only the
    // first 64 KiB of them are kept.
    std::string comments;
  };

  // Reads and checks an image's header from the current position of FP.
  raster_error read_anymap_header (std::FILE* fp, anymap_info& info);

  // Whether a file that starts with the bytes B0, B1 is an anymap ("P1" to
  // "P7").
  constexpr bool
  is_anymap_magic (int b0, int b1)
  {
    return b0 == 'P' && b1 >= '1' && b1 <= '7';
  }

  // What read_anymap_rows gives: one sample for bilevel (1 white, 0 black)
  // and grey images, three for colour, then alpha if the tuple type has it,
  // each as stored in the file (1 byte, 2 above maxval 255).
  sample_layout anymap_sample_layout (const anymap_info& info);

  // Checks, after read_anymap_header, that a regular file holds the
  // raster the header announces, so that a caller may then allocate for it.
  raster_error check_anymap_size (std::FILE* fp, const anymap_info& info);

  // Decodes the raster that follows read_anymap_header into SINK; a
  // sample above maxval is a bad value.
  raster_error read_anymap_rows (std::FILE* fp, const anymap_info& info,
                                 row_sink& sink, cancel_check cancel = nullptr);

  // Passes over the raster that follows read_anymap_header.
  raster_error skip_anymap_raster (std::FILE* fp, const anymap_info& info);

  // After a raster: whether another image follows (a stream of images, as
  // netpbm writes them), skipping the white space before it.
  bool another_anymap_follows (std::FILE* fp);

  // Reads the first image of an anymap: P1 to P7, maxval 1 to 65535,
  // comments wherever white space may stand.  PBM gives the colormap
  // [white; black] and index = bit; PGM with maxval M gives the M + 1 grey
  // levels k / M and index = sample; PPM and RGB PAM give exactly the
  // distinct colours present (sample / maxval).  Alpha, when the tuple
  // type has it, goes to IMAGE.alpha as stored.
  raster_error read_anymap (std::FILE* fp, indexed_image& image,
                            cancel_check cancel = nullptr);

  // The anymap writer.  Writes an image given as rows of samples, each
  // within LAYOUT.maxval (up to 65535; 1 for bilevel, where 1 is white):
  // PBM, PGM or PPM by the layout's kind, as numbers in text when PLAIN;
  // PAM, whose tuple type follows the kind and alpha, when PAM or when
  // there is alpha (which the other variants cannot hold, nor plain text).
  // With FP null, only checks that the image can be written so.
  raster_error write_anymap_samples (std::FILE* fp, const sample_layout& layout,
                                     bool plain, bool pam, row_source& rows,
                                     cancel_check cancel = nullptr);

  // Writes PIXELS as raw PBM, PGM or PPM, as VARIANT says, through
  // write_anymap_samples, with samples of two bytes when the maxval is
  // above 255; the colormap must fit it (only black and white for PBM, only
  // grey for PGM).  An index of PIXELS at
  // or above COLORS is a bad value, found before anything is written.  With
  // FP null, only checks that the image can be written so, the indices
  // aside.
  raster_error write_anymap (std::FILE* fp, anymap_variant variant,
                             const double* colormap, std::int32_t colors,
                             const pixel_header* pixels,
                             cancel_check cancel = nullptr);
}

#endif
