// libFuzzer target: the anymap reader on arbitrary bytes.

#include <cstdint>
#include <cstdio>

#include "anymap.h"

extern "C" int
LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
  if (size == 0)
    return 0;
  std::FILE* fp = fmemopen (const_cast<std::uint8_t*> (data), size, "rb");
  if (! fp)
    return 0;
  rastkit::indexed_image image;
  rastkit::read_anymap (fp, image);
  std::fclose (fp);
  return 0;
}
