// libFuzzer target: the anymap reader on arbitrary bytes.

#include <cstdint>
#include <cstdio>

#include "anymap.h"
#include "fuzz_input.h"

extern "C" int
LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
  std::FILE* fp = open_fuzz_input (data, size);
  if (! fp)
    return 0;
  rastkit::indexed_image image;
  rastkit::read_anymap (fp, image);
  std::fclose (fp);
  return 0;
}
