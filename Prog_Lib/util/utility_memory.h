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

// As free, for a malloc buffer that its holder is done with (a record's pixels): the last such
// buffer of 64 KB to 64 MB (as the allocator counts it) is kept, and handed out by the next
// Util_Malloc_Large or Util_Calloc_Large of about its size (at least three quarters of it),
// whose pages are then present already: where a fresh page costs a fault, filling an image's
// fresh buffer costs several times reading it. The buffer kept before is freed.
void Util_Free_Large(void* buffer);

// For a loop that keeps many small records (the headers of a folder): called before each one,
// it has the heap grow in steps of several large pages and asks for large pages on each new
// step. Where every fresh 4 KB page costs a fault that is dearer than reading a header, the
// records of a few thousand files otherwise cost more in faults than in reading. Advice only,
// as for the buffers above; the records stay ordinary malloc memory.
void Util_Heap_Large_Pages(void);
