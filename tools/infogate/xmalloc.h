// Allocation that ends the program when memory runs out, with the name of
// the function that could not get it.

#if ! defined(infogate_xmalloc_h)
#define infogate_xmalloc_h 1

#include <cstddef>

[[noreturn]] void out_of_memory (const char* function_name);

void* xmalloc (std::size_t size);

void* xrealloc (void* block, std::size_t size);

// A copy of TEXT from xmalloc.  (The C library's strdup returns null when
// memory runs out; this one does not return then.)
char* xstrdup (const char* text);

#endif
