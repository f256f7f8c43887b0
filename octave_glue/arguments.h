// Argument checks that several modules make with the same words.

#if ! defined(arguments_h)
#define arguments_h 1

#include <string>

#include <octave/oct.h>

// The file name that argument ARG holds; an error "FUNCTION: WHICH argument
// must be a string" when it holds none.
inline std::string
file_name_argument (const octave_value& arg, const char* function,
                    const char* which)
{
  if (! arg.is_string ())
    error ("%s: %s argument must be a string", function, which);
  return arg.string_value ();
}

#endif
