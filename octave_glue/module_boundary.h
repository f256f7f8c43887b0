// The edge between a module and the interpreter.
//
// Octave reports its own errors by throwing execution_exception (and uses
// exceptions for interrupts and exit), which must pass through untouched.
// Any other C++ exception that leaves a module would end the interpreter, so
// it is turned into the module's own error here, once.

#if ! defined(module_boundary_h)
#define module_boundary_h 1

#include <exception>
#include <new>

#include <octave/oct.h>
#include <octave/quit.h>

template <typename Body>
octave_value_list
call_at_boundary (const char* name, Body body)
{
  try
    {
      return body ();
    }
  catch (const octave::execution_exception&)
    {
      throw;
    }
  catch (const octave::interrupt_exception&)
    {
      throw;
    }
  catch (const octave::exit_exception&)
    {
      throw;
    }
  catch (const std::bad_alloc&)
    {
      error_with_id ("Octave:bad-alloc",
                     "%s: out of memory or dimension too large for Octave's "
                     "index type",
                     name);
    }
  catch (const std::exception& e)
    {
      error ("%s: %s", name, e.what ());
    }
}

#endif
