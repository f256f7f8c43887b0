// Whether the speed units use the processor's vector instructions (SSE2):
// where the compiler targets them, unless the build turns them off
// (RASTERFNS_NO_SIMD, CMake's option RASTERFNS_SIMD=OFF), so that the plain
// reference versions that every unit keeps run instead.

#if ! defined(rastkit_simd_h)
#define rastkit_simd_h 1

#if defined(__SSE2__) && ! defined(RASTERFNS_NO_SIMD)
#define RASTERFNS_SSE2 1
#include <emmintrin.h>
#endif

#endif
