// What imread and imfinfo share: which format a file holds, going through
// its images, and errors that name the file and the codec's reason.

#if ! defined(image_file_h)
#define image_file_h 1

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <octave/oct.h>

#include "base/stdio_file.h"
#include "codec/anymap.h"
#include "codec/dib.h"
#include "codec/pfm.h"
#include "rastkit/rastkit.h"

enum class image_format
{
  unknown,
  dib,
  anymap,
  pfm
};

// "FUNCTION: FILE: REASON", with the identifier of the codec's REASON.
[[noreturn]] inline void
image_file_error (const char* function, const std::string& file, int reason)
{
  error_with_id (rastkit_error_id (reason), "%s: %s: %s", function,
                 file.c_str (), rastkit_error_text (reason));
}

// Fails with the system's reason when FILE could not be opened as F.
inline void
require_open (const stdio_file& f, const char* function,
              const std::string& file)
{
  if (! f.is_open ())
    error_with_id ("rastkit:open-failed", "%s: %s: %s", function, file.c_str (),
                   std::strerror (errno));
}

// The palette of a bitmap as an Octave colormap of COLORS rows, at least
// the palette's entries; rows beyond them are black.
inline Matrix
palette_colormap (const rastkit::dib_info& info, octave_idx_type colors)
{
  const auto entries = octave_idx_type (info.palette.size () / 3);
  Matrix map (std::max (colors, entries), 3, 0.0);
  for (octave_idx_type i = 0; i < entries; i++)
    for (octave_idx_type c = 0; c < 3; c++)
      map (i, c) = info.palette[3 * i + c] / 255.0;
  return map;
}

// The format that the first bytes of FP announce; FP is rewound to its
// start, where the readers begin.
inline image_format
sniff_format (std::FILE* fp)
{
  unsigned char magic[2] = { 0, 0 };
  const std::size_t got = std::fread (magic, 1, 2, fp);
  std::rewind (fp);
  if (got == 2 && rastkit::is_dib_magic (magic[0], magic[1]))
    return image_format::dib;
  if (got == 2 && rastkit::is_anymap_magic (magic[0], magic[1]))
    return image_format::anymap;
  if (got == 2 && rastkit::is_pfm_magic (magic[0], magic[1]))
    return image_format::pfm;
  return image_format::unknown;
}

// The format of FILE, open as FP; an error when it is neither.
inline image_format
known_format (const char* function, const std::string& file, std::FILE* fp)
{
  const image_format format = sniff_format (fp);
  if (format == image_format::unknown)
    {
      if (std::ferror (fp))
        image_file_error (function, file, RASTKIT_READ_FAILED);
      error_with_id ("rastkit:not-this-format",
                     "%s: %s: not a BMP, PBM, PGM, PPM, PAM or PFM file",
                     function, file.c_str ());
    }
  return format;
}

// The headers of every image of an anymap stream, FP left after the last.
// A raster that the file cuts short ends the stream: its header is still
// listed, and LAST_CUT, when given, says so.  RASTER_OFFSETS, when given,
// gets where each raster starts in the file (-1 where a pipe cannot say).
inline std::vector<rastkit::anymap_info>
anymap_images (const char* function, const std::string& file, std::FILE* fp,
               bool* last_cut = nullptr,
               std::vector<long long>* raster_offsets = nullptr)
{
  std::vector<rastkit::anymap_info> images;
  int skipped;
  do
    {
      rastkit::anymap_info info;
      if (int reason = rastkit_run ([&] (rastkit::cancel_check) {
            return rastkit::read_anymap_header (fp, info);
          }))
        image_file_error (function, file, reason);
      if (raster_offsets)
        raster_offsets->push_back (ftello (fp));
      skipped = rastkit_run ([&] (rastkit::cancel_check) {
        return rastkit::skip_anymap_raster (fp, info);
      });
      if (skipped != 0 && skipped != RASTKIT_TRUNCATED)
        image_file_error (function, file, skipped);
      images.push_back (std::move (info));
    }
  while (skipped == 0 && rastkit::another_anymap_follows (fp));
  if (last_cut)
    *last_cut = skipped == RASTKIT_TRUNCATED;
  return images;
}

#endif
