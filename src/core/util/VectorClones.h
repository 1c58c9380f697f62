#pragma once
// Marks a function whose loops run on whole vectors: it is compiled twice, for AVX2 and for the
// baseline, and the loader picks the one the processor runs. The AVX2 copy does not fuse
// multiplies and adds, so both copies compute bit-identical results.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ORVIX_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ORVIX_VECTOR_CLONES
#endif
