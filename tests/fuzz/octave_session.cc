// The Octave interpreter of the fuzz targets that run the modules, and
// their scratch files.

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <dirent.h>
#include <unistd.h>

#include <octave/parse.h>

#include "octave_session.h"

// Starts the interpreter before the first input, with every warning off
// (a warning is an answer, and printing it would slow the fuzzer down).
// Octave installs handlers for signals that the sanitizers and libFuzzer
// handle (crashes, timeouts): theirs are put back.
extern "C" int
LLVMFuzzerInitialize (int*, char***)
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
  return 0;
}

// NAME in a folder of this process's own, in memory where /dev/shm is,
// emptied and removed at exit.
std::string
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
std::string
scratch_file (const std::string& name, const std::uint8_t* data,
              std::size_t size)
{
  const std::string path = scratch_path (name);
  std::FILE* fp = std::fopen (path.c_str (), "wb");
  if (! fp || std::fwrite (data, 1, size, fp) != size || std::fclose (fp) != 0)
    std::abort ();
  return path;
}
