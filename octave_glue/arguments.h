// Argument checks that several modules make with the same words.

#if ! defined(arguments_h)
#define arguments_h 1

#include <algorithm>
#include <cctype>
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

// TEXT in lower case (ASCII): options' names and values match in any case.
inline std::string
lowercase (std::string text)
{
  std::transform (text.begin (), text.end (), text.begin (),
                  [] (unsigned char c) { return char (std::tolower (c)); });
  return text;
}

// A PARAM, VALUE pair: the name in lower case and as given.
struct option
{
  std::string name;
  std::string given;
  octave_value value;
};

// The PARAM, VALUE pairs of ARGS from FIRST on, an even count that the
// caller has checked: TAKE (OPTION) for each, which returns false for a
// name it does not know.  Errors are FUNCTION's: "PARAM must be a string",
// "invalid PARAMETER 'NAME'" (as given).
template <typename Take>
void
for_each_option (const char* function, const octave_value_list& args, int first,
                 Take take)
{
  for (int k = first; k + 1 < args.length (); k += 2)
    {
      if (! args (k).is_string ())
        error ("%s: PARAM must be a string", function);
      const std::string given = args (k).string_value ();
      if (! take (option{ lowercase (given), given, args (k + 1) }))
        error ("%s: invalid PARAMETER '%s'", function, given.c_str ());
    }
}

#endif
