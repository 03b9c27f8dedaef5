// JPEG codec: memory files and the block and line buffer sets of the scan components.
#ifndef BRIN_JPEG_IO_H
#define BRIN_JPEG_IO_H

#include "jpeg_internal.h"

// Memory files (io).
int mem_open(const char* name, const char* mode);
int mem_create(const char* name);
// Opens a writing file again for writing from its start, under name: with keep its data stays for
// the writes to go over, without it the file is emptied and keeps only its room. The slot, or 0.
int mem_reopen(int slot, const char* name, bool keep);
// Makes room for size bytes in a writing file, so that writes up to there do not move its data;
// its size stays. Without room (the input bound may refuse it) the file grows as it is written,
// each growth held to that bound.
void mem_reserve(int slot, long long size);
// Frees a writing file, data and name, and gives its slot back.
void mem_free(int slot);
// The rooms of every writing file: the planes the decode holds.
uint64_t mem_held();
void mem_close(int slot);
long long mem_seek(int slot, long long offset, int whence);
long long mem_tell(int slot);
int mem_getc(int slot);
int mem_ungetc(int byte, int slot);
size_t mem_read(int slot, void* buffer, size_t count);
size_t mem_write(int slot, const void* buffer, size_t count);
const unsigned char* mem_find(const char* name, size_t* size);
// As mem_find, and the caller takes the data over (to free it): the file is left empty.
unsigned char* mem_take(const char* name, size_t* size);
// As mem_take when the file's room holds room bytes; else NULL, and the file stays as it is.
unsigned char* mem_take_room(const char* name, size_t room, size_t* size);
long long mem_size(int slot);
void mem_close_all();

// Buffer sets (io).
int MakeIob(int type, int flags, int wsize);
void FreeIobs();
// A new frame header: the planes of the frame before go, none of its scans may show them.
void FreeFramePlanes();
// Every byte the decode holds for its scans: the planes' rooms and the scan's working lines.
uint64_t JpegHeldBytes();
void InstallIob(int index);
void RewindIob();
void FlushIob();
void SeekEndIob();
void CloseIobFile();
void TerminateFile();
void UpdateIobSizes();
void StoreBlock(const Codec_Block block);
void TraceIob(const IOBUF* iob);
int* LineRow(IOBUF* iob, int row);    // row 0: the line above; rows 1..V: the MDU line
void WriteLineRows();                 // writes the current MDU line and moves to the next

#endif
