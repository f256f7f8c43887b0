// libFuzzer target: the anymap reader on arbitrary bytes.

#include <cstdint>
#include <cstdio>

#include "codec/anymap.h"
#include "fuzz_input.h"

extern "C" int
LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
  std::FILE* fp = open_fuzz_input (data, size);
  if (! fp)
    return 0;
  // The first image decoded, the ones after it passed over, as a reader
  // of a stream of images does.
  rastkit::indexed_image image;
  if (rastkit::read_anymap (fp, image) == rastkit::raster_error::none)
    while (rastkit::another_anymap_follows (fp))
      {
        rastkit::anymap_info next;
        if (rastkit::read_anymap_header (fp, next)
                != rastkit::raster_error::none
            || rastkit::skip_anymap_raster (fp, next)
                   != rastkit::raster_error::none)
          break;
      }
  std::fclose (fp);
  return 0;
}
