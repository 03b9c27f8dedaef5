// Buffers for whole images and planes, freed with free() like any other.
#pragma once
#include <cstddef>

// As malloc, for a buffer about to be written through: the large pages inside a buffer of a few
// megabytes or more are asked for where the system offers them, and the fresh pages of one of
// 64 KB or more are made present in one call. Its first touches then cost no page fault for
// every 4 KB, which for a freshly decoded image was more than the decoding.
void* Util_Malloc_Large(size_t bytes);

// As calloc, with the large pages of Util_Malloc_Large.
void* Util_Calloc_Large(size_t count, size_t size);
