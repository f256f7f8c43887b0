// A command processor of our own for the one command line infogate hands
// over, "SET NAME=VALUE & PROGRAM ARGS", which runs it without any shell:
// NAME=VALUE goes into the environment of PROGRAM, which is looked up on
// the PATH and started with "--" and then ARGS split at blanks (the line
// has no quoting), and waited for.

#if ! defined(infogate_command_processor_h)
#define infogate_command_processor_h 1

#include <cstddef>

// Runs LINE, which must have the form above with the given PROGRAM and a
// VALUE of VALUE_LENGTH bytes.  VALUE may hold anything, " & PROGRAM "
// included, so the caller, who built the line, says where it ends: looking
// for the separator would let a value end the assignment early.  NAME ends
// at the first "=", as a name never holds one.  ARGS come from names and
// topics of any kind, so they all follow "--": none of them is ever taken
// as an option or a command of PROGRAM, and nothing but PROGRAM can start.
// Returns PROGRAM's exit status, or -1 when the line is not of that form or
// PROGRAM cannot be started.
int run_command_line (const char* line, std::size_t value_length,
                      const char* program);

#endif
