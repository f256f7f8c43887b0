// libFuzzer target: the bitmap reader on arbitrary bytes.

#include <cstdint>
#include <cstdio>

#include "codec/dib.h"
#include "fuzz_input.h"

extern "C" int
LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
  std::FILE* fp = open_fuzz_input (data, size);
  if (! fp)
    return 0;
  rastkit::indexed_image image;
  rastkit::read_dib (fp, image);
  std::fclose (fp);
  return 0;
}
