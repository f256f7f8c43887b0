// A command processor of our own for the one command line infogate hands
// over, "SET NAME=VALUE & PROGRAM ARGS", which runs it without any shell:
// NAME=VALUE goes into the environment of PROGRAM, which is looked up on
// the PATH and started with ARGS split at blanks (the line has no quoting),
// and waited for.

#if ! defined(infogate_command_processor_h)
#define infogate_command_processor_h 1

// Runs LINE, which must have the form above with the given PROGRAM.  The
// assignment ends at the first " & PROGRAM " of the line, so that names
// holding "&", ";" or any other command character only ever reach PROGRAM
// as text, and nothing but PROGRAM can start.  Returns PROGRAM's exit
// status, or -1 when the line is not of that form or PROGRAM cannot be
// started.
int run_command_line (const char* line, const char* program);

#endif
