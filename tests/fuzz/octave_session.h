// An Octave interpreter inside a libFuzzer target, so that the functions
// of the modules compiled into the target run as they run in Octave, and
// scratch files that a fuzzed call reads or writes.  octave_session.cc
// starts the interpreter before the first input (LLVMFuzzerInitialize).

#if ! defined(octave_session_h)
#define octave_session_h 1

#include <cstdint>
#include <string>

#include <octave/oct.h>
#include <octave/interpreter.h>

// FUNCTION (ARGS) as Octave calls it; false when it ends in an Octave
// error, which is a refusal, not a fault.  Any other exception escapes and
// ends the fuzzer.
template <typename Function>
bool
octave_call (Function function, const octave_value_list& args, int nargout,
             octave_value_list& out)
{
  try
    {
      out = function (args, nargout);
      return true;
    }
  catch (const octave::execution_exception&)
    {
      return false;
    }
}

// NAME in a folder of this process's own, in memory where /dev/shm is,
// emptied and removed at exit.
std::string scratch_path (const std::string& name);

// The scratch file NAME, holding the SIZE bytes of DATA; its path.
std::string scratch_file (const std::string& name, const std::uint8_t* data,
                          std::size_t size);

#endif
