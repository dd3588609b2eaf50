#pragma once
// The vector instructions of x86, for a build for such a processor: there
// QUIMBLY_X86 is defined and the intrinsics are at hand; other processors take
// the scalar paths.

#if defined(__x86_64__) || defined(__i386__)
#define QUIMBLY_X86 1
#include <immintrin.h>
#endif
