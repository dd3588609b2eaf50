#pragma once
// The vector paths are x86's, each function marked with the instructions it
// uses beyond the build's own and chosen at run time by what the processor
// has (__builtin_cpu_supports); other processors take the scalar paths.

#if defined(__x86_64__) || defined(__i386__)
#define QUIMBLY_X86 1
#include <immintrin.h>
#endif
