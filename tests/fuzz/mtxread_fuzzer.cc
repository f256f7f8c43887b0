// libFuzzer target: mtxread on arbitrary bytes, as Octave calls it.

#include <cstdint>

#include "octave_session.h"

octave_value_list Fmtxread (const octave_value_list&, int);

extern "C" int
LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
  const std::string file = scratch_file ("in.img", data, size);
  octave_value_list out;
  if (octave_call (Fmtxread, ovl (file), 2, out)
      && (out.length () != 2 || out (1).columns () != 3))
    std::abort (); // an image without its colormap of three columns
  return 0;
}
