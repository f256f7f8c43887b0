// An Octave interpreter inside a libFuzzer target, so that the functions
// of the modules compiled into the target run as they run in Octave, and
// a scratch file that a fuzzed call reads or writes.

#if ! defined(octave_session_h)
#define octave_session_h 1

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <dirent.h>
#include <unistd.h>

#include <octave/oct.h>
#include <octave/interpreter.h>
#include <octave/parse.h>

// Starts the interpreter, once, with every warning off (a warning is an
// answer, and printing it would slow the fuzzer down).  Octave installs
// handlers for signals that the sanitizers and libFuzzer handle (crashes,
// timeouts): theirs are put back.
inline void
start_octave ()
{
  static const int kept[]
      = { SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT, SIGALRM,
          SIGINT,  SIGTERM, SIGUSR1, SIGUSR2, SIGXFSZ, SIGPIPE };
  constexpr std::size_t count = sizeof kept / sizeof kept[0];
  struct sigaction saved[count];
  for (std::size_t k = 0; k < count; k++)
    sigaction (kept[k], nullptr, &saved[k]);

  auto* interpreter = new octave::interpreter ();
  interpreter->initialize_history (false);
  if (interpreter->execute () != 0)
    std::abort ();
  octave::feval ("warning", ovl ("off", "all"));

  for (std::size_t k = 0; k < count; k++)
    sigaction (kept[k], &saved[k], nullptr);
}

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
inline std::string
scratch_path (const std::string& name)
{
  static const std::string folder = [] {
    std::string pattern = access ("/dev/shm", W_OK) == 0
                              ? "/dev/shm/rasterfns-fuzz-XXXXXX"
                              : "/tmp/rasterfns-fuzz-XXXXXX";
    if (! mkdtemp (pattern.data ()))
      std::abort ();
    static std::string removed;
    removed = pattern;
    std::atexit ([] {
      if (DIR* d = opendir (removed.c_str ()))
        {
          while (dirent* e = readdir (d))
            if (e->d_name[0] != '.')
              unlink ((removed + "/" + e->d_name).c_str ());
          closedir (d);
        }
      rmdir (removed.c_str ());
    });
    return pattern;
  }();
  return folder + "/" + name;
}

// The scratch file NAME, holding the SIZE bytes of DATA; its path.
inline std::string
scratch_file (const std::string& name, const std::uint8_t* data,
              std::size_t size)
{
  const std::string path = scratch_path (name);
  std::FILE* fp = std::fopen (path.c_str (), "wb");
  if (! fp || std::fwrite (data, 1, size, fp) != size || std::fclose (fp) != 0)
    std::abort ();
  return path;
}

#endif
