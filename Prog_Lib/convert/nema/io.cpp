// Memory files of the JPEG codec and the block and line buffer sets that write the decoded
// samples of each scan component into its memory file.
#include <cstdlib>
#include <cstring>
#include <string>

#include "io.h"
#include "jpeg_internal.h"
#include "utility_memory.h"

namespace {

const char* const Source = "io";

enum { MEM_FREE = 0, MEM_READ = 1, MEM_WRITE = 2, MEM_CLOSED = 4 };

struct Memory_File {
  char* name;
  long long position;
  long long size;
  long long capacity;
  int mode;
  unsigned char* data;
  bool is_input;
};

Memory_File Files[JPEG_MEM_FILES + 1];  // slot 0 unused

// A file's first room, usually a whole plane reserved before it is written, is taken on large
// pages; later growth moves it with realloc.
bool grow_to(Memory_File* f, long long capacity)
{
  void* room = f->data ? realloc(f->data, static_cast<size_t>(capacity)) : Util_Malloc_Large(static_cast<size_t>(capacity));
  unsigned char* grown = static_cast<unsigned char*>(room);
  if (!grown) return false;
  f->data = grown;
  f->capacity = capacity;
  return true;
}

Memory_File* file_of(int slot)
{
  if (slot < 1 || slot > JPEG_MEM_FILES || Files[slot].mode == MEM_FREE) return nullptr;
  return &Files[slot];
}

// Growth is geometric so that a plane written line by line costs linear time. The bytes beyond
// the size are not cleared here: every byte up to the size has been written or zeroed by a seek,
// so that a plane's pages are touched once, by its samples. A plane's memory is a decoder's
// buffer like any other: what it grows by is held to the input bound, beside all the decode holds.
bool reserve(Memory_File* f, long long needed)
{
  if (needed <= f->capacity) return true;
  long long capacity = f->capacity < 4096 ? 4096 : f->capacity;
  while (capacity < needed) capacity *= 2;
  return JpegBufferAllowed(static_cast<uint64_t>(capacity - f->capacity)) && grow_to(f, capacity);
}

}  // namespace

int mem_open(const char* name, const char* mode)
{
  for (int slot = 1; slot <= JPEG_MEM_FILES; ++slot) {
    Memory_File& f = Files[slot];
    if (f.mode != MEM_FREE) continue;
    f.name = strdup(name);
    if (!f.name) return 0;
    f.position = 0;
    f.capacity = 0;
    if (mode[0] == 'r') {
      f.mode = MEM_READ;
      f.is_input = true;
      f.data = const_cast<unsigned char*>(Jpeg.input);
      f.size = static_cast<long long>(Jpeg.input_size);
    } else {
      f.mode = MEM_WRITE;
      f.is_input = false;
      f.data = nullptr;
      f.size = 0;
    }
    return slot;
  }
  return 0;
}

int mem_create(const char* name) { return mem_open(name, "wb"); }

int mem_reopen(int slot, const char* name, bool keep)
{
  Memory_File* f = file_of(slot);
  if (!f || f->is_input || !name) return 0;
  if (strcmp(f->name, name) != 0) {
    char* renamed = strdup(name);
    if (!renamed) return 0;
    free(f->name);
    f->name = renamed;
  }
  f->mode = MEM_WRITE;
  f->position = 0;
  if (!keep) f->size = 0;
  return slot;
}

void mem_reserve(int slot, long long size)
{
  Memory_File* f = file_of(slot);
  // A refusal or a failure leaves the growth to the writes.
  if (f && !f->is_input && size > f->capacity && JpegBufferFits(static_cast<uint64_t>(size - f->capacity)))
    grow_to(f, size);
}

void mem_free(int slot)
{
  Memory_File* f = file_of(slot);
  if (!f || f->is_input) return;
  free(f->data);
  free(f->name);
  *f = Memory_File{};
}

uint64_t mem_held()
{
  uint64_t held = 0;
  for (int slot = 1; slot <= JPEG_MEM_FILES; ++slot)
    if (!Files[slot].is_input) held += static_cast<uint64_t>(Files[slot].capacity);
  return held;
}

void mem_close(int slot)
{
  if (Memory_File* f = file_of(slot)) f->mode = MEM_CLOSED;
}

long long mem_seek(int slot, long long offset, int whence)
{
  Memory_File* f = file_of(slot);
  if (!f) return -1;
  long long base = whence == 0 ? 0 : whence == 1 ? f->position : f->size;
  long long position = base + offset;
  if (position < 0) position = 0;
  if (f->is_input) {
    if (position > f->size) position = f->size;
  } else if (position > f->size) {
    if (!reserve(f, position)) return -1;
    memset(f->data + f->size, 0, static_cast<size_t>(position - f->size));  // the gap reads as zero bytes
    f->size = position;
  }
  f->position = position;
  return position;
}

long long mem_tell(int slot)
{
  Memory_File* f = file_of(slot);
  return f ? f->position : -1;
}

long long mem_size(int slot)
{
  Memory_File* f = file_of(slot);
  return f ? f->size : -1;
}

int mem_getc(int slot)
{
  Memory_File* f = file_of(slot);
  if (!f || f->position >= f->size) return -1;
  return f->data[f->position++];
}

int mem_ungetc(int byte, int slot)
{
  Memory_File* f = file_of(slot);
  if (!f || f->position <= 0) return -1;
  --f->position;
  // The input is the caller's constant block: stepping back is all a reading file may do.
  if (!f->is_input) f->data[f->position] = static_cast<unsigned char>(byte);
  return byte;
}

size_t mem_read(int slot, void* buffer, size_t count)
{
  Memory_File* f = file_of(slot);
  if (!f || f->position >= f->size) return 0;
  size_t n = static_cast<size_t>(f->size - f->position);
  if (count < n) n = count;
  memcpy(buffer, f->data + f->position, n);
  f->position += static_cast<long long>(n);
  return n;
}

size_t mem_write(int slot, const void* buffer, size_t count)
{
  Memory_File* f = file_of(slot);
  if (!f || f->is_input) return 0;
  long long end = f->position + static_cast<long long>(count);
  if (!reserve(f, end)) return 0;
  memcpy(f->data + f->position, buffer, count);
  f->position = end;
  if (end > f->size) f->size = end;
  return count;
}

const unsigned char* mem_find(const char* name, size_t* size)
{
  for (int slot = 1; slot <= JPEG_MEM_FILES; ++slot) {
    const Memory_File& f = Files[slot];
    if (f.mode == MEM_FREE || !f.name || strcmp(f.name, name) != 0) continue;
    *size = static_cast<size_t>(f.size);
    return f.data;
  }
  *size = 0;
  return nullptr;
}

namespace {

Memory_File* writing_file_named(const char* name)
{
  for (int slot = 1; slot <= JPEG_MEM_FILES; ++slot) {
    Memory_File& f = Files[slot];
    if (f.mode != MEM_FREE && !f.is_input && f.name && strcmp(f.name, name) == 0) return &f;
  }
  return nullptr;
}

unsigned char* take_data(Memory_File* f, size_t* size)
{
  unsigned char* data = f->data;
  *size = static_cast<size_t>(f->size);
  f->data = nullptr;
  f->size = f->capacity = f->position = 0;
  return data;
}

}  // namespace

unsigned char* mem_take(const char* name, size_t* size)
{
  *size = 0;
  Memory_File* f = writing_file_named(name);
  return f ? take_data(f, size) : nullptr;
}

unsigned char* mem_take_room(const char* name, size_t room, size_t* size)
{
  *size = 0;
  Memory_File* f = writing_file_named(name);
  return f && f->data && f->capacity >= static_cast<long long>(room) ? take_data(f, size) : nullptr;
}

void mem_close_all()
{
  for (int slot = 1; slot <= JPEG_MEM_FILES; ++slot) {
    Memory_File& f = Files[slot];
    if (!f.is_input) free(f.data);
    free(f.name);
    f = Memory_File{};
  }
}

// ---- buffer sets ----

namespace {

// A component has one plane for its frame: a later scan of it writes into the plane its first
// scan made, over the earlier samples (after an SOI under the new name). A new plane for every
// scan would be granted the frame's input bound each time, and a few hundred bytes of scan
// headers would make as many planes. Another frame header frees them all (FreeFramePlanes).
int component_plane(int id)
{
  Codec_Frame* fr = Jpeg.frame;
  if (fr->plane[id]) return mem_reopen(fr->plane[id], fr->file_name[id], fr->scanned[id]);
  return fr->plane[id] = mem_create(fr->file_name[id]);
}

// The working memory of a set: its lines, their fill counts and one line in file format.
uint64_t iob_working_bytes(int nbuf, int stride)
{
  const uint64_t cells = static_cast<uint64_t>(nbuf) * static_cast<uint64_t>(stride);
  return cells * sizeof(int) + static_cast<uint64_t>(nbuf) * sizeof(int) + static_cast<uint64_t>(stride) * 4 + 1;
}

// Makes the set of scan component index in its slot, where the decode's count of what it holds
// finds it from the start.
void make_one_iob(int index, int type, int flags, int wsize)
{
  Codec_Frame* fr = Jpeg.frame;
  Codec_Scan* sc = Jpeg.scan;
  int id = sc->ci[index];
  IOBUF* iob = static_cast<IOBUF*>(calloc(1, sizeof(IOBUF)));
  sc->iob[index] = iob;
  if (!iob) {
    jpeg_where_error("MakeIob", Source, __LINE__);
    jpeg_error("Cannot allocate IOBUF structure.");
    jpeg_fail(JPEG_ERR_MEMORY);
    return;
  }
  bool one = sc->Ns == 1;
  iob->type = type;
  iob->hf = one ? 1 : fr->H[id];
  iob->vf = one ? 1 : fr->V[id];
  iob->nbuf = type == 0 ? 8 * iob->vf : iob->vf + 1;
  iob->wsize = wsize;
  iob->width = fr->width[id];
  iob->height = fr->height[id];
  iob->flags = flags;
  iob->default_value = 1 << (fr->P - Jpeg.point_transform - 1);
  long long per_mdu = type == 0 ? 8LL * iob->hf : iob->hf;
  long long stride = per_mdu * sc->mdus_per_line;
  if (stride < iob->width) stride = iob->width;
  iob->stride = static_cast<int>(stride);
  size_t cells = static_cast<size_t>(iob->nbuf) * static_cast<size_t>(stride);
  // The working lines of an MDU line are held to the input bound like the plane they fill.
  if (!JpegBufferAllowed(iob_working_bytes(iob->nbuf, iob->stride))) return;
  iob->lines = static_cast<int*>(calloc(cells, sizeof(int)));
  iob->fill = static_cast<int*>(calloc(static_cast<size_t>(iob->nbuf), sizeof(int)));
  iob->bytes = static_cast<unsigned char*>(malloc(static_cast<size_t>(stride) * 4 + 1));
  if (!iob->lines || !iob->fill || !iob->bytes) {
    jpeg_where_error("MakeXBuffer", Source, __LINE__);
    jpeg_error("Cannot allocate buffer memory.");
    jpeg_fail(JPEG_ERR_MEMORY);
    return;
  }
  iob->file = component_plane(id);
  if (!iob->file) {
    jpeg_where_error("MakeIob", Source, __LINE__);
    jpeg_error("Cannot open file.");
    jpeg_fail(JPEG_ERR_FILE);
    return;
  }
  // The plane is written whole, line by line: its room is taken at once instead of by doublings.
  // A frame-sized luma plane of a colour scan gets the room of the colour result too, which the
  // conversion writes over it (pack_planes): one buffer instead of the plane and a fresh one.
  long long room = static_cast<long long>(iob->width) * iob->height * wsize;
  bool colour_luma = index == 0 && sc->Ns == 3 && fr->type != 3 && wsize == 1 && iob->width == fr->X &&
                     iob->height == fr->Y && HoldsYCbCr(sc->ci);
  mem_reserve(iob->file, colour_luma ? 3 * room : room);
}

void free_iob(IOBUF* iob)
{
  if (!iob) return;
  free(iob->lines);
  free(iob->fill);
  free(iob->bytes);
  free(iob);
}

// Writes samples [0, count) of one buffer line as component line `line`, value << point
// transform, most significant byte first.
void write_line(IOBUF* iob, const int* samples, int count, int line)
{
  if (count <= 0 || line < 0 || (iob->height > 0 && line >= iob->height)) return;
  if (count > iob->width) count = iob->width;
  unsigned char* out = iob->bytes;
  int shift = Jpeg.point_transform;
  if (iob->wsize == 1) {
    for (int i = 0; i < count; ++i) *out++ = static_cast<unsigned char>(static_cast<uint32_t>(samples[i]) << shift);
  } else if (iob->wsize == 2) {
    for (int i = 0; i < count; ++i) {
      uint32_t v = static_cast<uint32_t>(samples[i]) << shift;
      *out++ = static_cast<unsigned char>(v >> 8);
      *out++ = static_cast<unsigned char>(v);
    }
  } else {
    for (int i = 0; i < count; ++i) {
      uint32_t v = static_cast<uint32_t>(samples[i]) << shift;
      for (int b = iob->wsize - 1; b >= 0; --b) *out++ = static_cast<unsigned char>(v >> (8 * b));
    }
  }
  long long position = static_cast<long long>(line) * iob->width * iob->wsize;
  size_t n = static_cast<size_t>(out - iob->bytes);
  if (mem_seek(iob->file, position, 0) != position || mem_write(iob->file, iob->bytes, n) != n) {
    jpeg_where_error("FlushBuffer", Source, __LINE__);
    jpeg_error("Cannot flush buffer.");
    jpeg_fail(JPEG_ERR_FLUSH);
  }
}

void flush_block_set(IOBUF* iob)
{
  for (int j = 0; j < iob->nbuf && !Jpeg.error; ++j) {
    write_line(iob, iob->lines + static_cast<size_t>(j) * iob->stride, iob->fill[j], iob->first_line + j);
    iob->fill[j] = 0;
  }
}

void flush_line_set(IOBUF* iob)
{
  for (int j = 1; j < iob->nbuf && !Jpeg.error; ++j) {
    write_line(iob, LineRow(iob, j), iob->fill[j], iob->first_line + j - 1);
    iob->fill[j] = 0;
  }
}

// Brings a short component file to width x height x word size: the last byte is set to 0x80,
// the gap reads as 0.
void extend_file(IOBUF* iob, bool warn_when_long)
{
  long long target = static_cast<long long>(iob->width) * iob->height * iob->wsize;
  long long actual = mem_size(iob->file);
  if (actual == target) return;
  jpeg_where_warning("SeekEndIob", Source, __LINE__);
  jpeg_warning("End not flush, making flush (actual: %lld != target:%lld)", actual, target);
  if (actual < target) {
    unsigned char mark = 0x80;
    if (mem_seek(iob->file, target - 1, 0) != target - 1 || mem_write(iob->file, &mark, 1) != 1) {
      jpeg_error("Cannot flush buffer.");
      jpeg_fail(JPEG_ERR_FLUSH);
    }
  } else if (warn_when_long) {
    jpeg_warning("file is too large, only first %lld bytes valid", target);
  }
}

}  // namespace

int MakeIob(int type, int flags, int wsize)
{
  FreeIobs();
  if (type != 0 && type != 1) {
    jpeg_where_error("MakeIob", Source, __LINE__);
    jpeg_error("Illegal type specified: %d.", type);
    jpeg_fail(JPEG_ERR_PARAM);
    return 0;
  }
  for (int i = 0; i < Jpeg.scan->Ns; ++i) {
    make_one_iob(i, type, flags, wsize);
    if (Jpeg.error) return 0;
  }
  return 1;
}

void FreeFramePlanes()
{
  Codec_Frame* fr = Jpeg.frame;
  for (int id = 0; id < JPEG_IDENTIFIERS; ++id) {
    mem_free(fr->plane[id]);
    fr->plane[id] = 0;
  }
}

uint64_t JpegHeldBytes()
{
  uint64_t held = mem_held();
  if (!Jpeg.scan) return held;
  for (const IOBUF* iob : Jpeg.scan->iob)
    if (iob && iob->lines) held += iob_working_bytes(iob->nbuf, iob->stride);
  return held;
}

void FreeIobs()
{
  if (!Jpeg.scan) return;
  for (int i = 0; i < JPEG_SCAN_SLOTS; ++i) {
    free_iob(Jpeg.scan->iob[i]);
    Jpeg.scan->iob[i] = nullptr;
  }
  Jpeg.current_iob = nullptr;
}

void InstallIob(int index)
{
  Jpeg.current_iob = Jpeg.scan->iob[index];
  if (!Jpeg.current_iob) jpeg_where_trace("InstallIob", Source, __LINE__);
}

void RewindIob()
{
  IOBUF* iob = Jpeg.current_iob;
  if (!iob) return;
  iob->hpos = 0;
  iob->vpos = iob->type == 1 ? -1 : 0;
  iob->first_line = 0;
  for (int j = 0; j < iob->nbuf; ++j) iob->fill[j] = 0;
  if (iob->type == 1) {
    iob->default_value = 1 << (Jpeg.frame->P - Jpeg.point_transform - 1);
    size_t cells = static_cast<size_t>(iob->nbuf) * iob->stride;
    for (size_t i = 0; i < cells; ++i) iob->lines[i] = iob->default_value;
  }
}

void FlushIob()
{
  IOBUF* iob = Jpeg.current_iob;
  if (!iob) return;
  if (Jpeg.trace > 3) jpeg_trace("FlushIob() --> IOB: %p  Flushing buffers", static_cast<void*>(iob));
  if (iob->type == 0) flush_block_set(iob);
  else flush_line_set(iob);
}

void SeekEndIob()
{
  if (Jpeg.current_iob) extend_file(Jpeg.current_iob, true);
}

void CloseIobFile()
{
  if (Jpeg.current_iob) mem_close(Jpeg.current_iob->file);
}

void TerminateFile()
{
  Codec_Frame* fr = Jpeg.frame;
  if (!fr || !Jpeg.scan) return;
  if (fr->Y == 0) {
    jpeg_where_warning("TerminateFile", Source, __LINE__);
    jpeg_warning("Unknown number of lines. Cannot flush file.");
    return;
  }
  if (Jpeg.trace > 0) jpeg_trace("TerminateFile() --> GH:%d  GW:%d  R:%d", fr->Y, fr->X, fr->resync);
  IOBUF* saved = Jpeg.current_iob;
  int saved_error = Jpeg.error;
  Jpeg.error = 0;  // the flush runs even though the decode is ending
  for (int i = 0; i < Jpeg.scan->Ns; ++i) {
    IOBUF* iob = Jpeg.scan->iob[i];
    if (!iob || !iob->file) continue;
    int id = Jpeg.scan->ci[i];
    if (Jpeg.trace > 0)
      jpeg_trace("TerminateFile() -->> C:%d  N:%s  H:%d  W:%d  hf:%d  vf:%d", i, fr->file_name[id],
                 iob->height, iob->width, iob->hf, iob->vf);
    Jpeg.current_iob = iob;
    FlushIob();
    extend_file(iob, false);
  }
  Jpeg.current_iob = saved;
  if (saved_error) Jpeg.error = saved_error;
}

void UpdateIobSizes()
{
  for (int i = 0; i < Jpeg.scan->Ns; ++i) {
    IOBUF* iob = Jpeg.scan->iob[i];
    if (!iob) continue;
    iob->width = Jpeg.frame->width[Jpeg.scan->ci[i]];
    iob->height = Jpeg.frame->height[Jpeg.scan->ci[i]];
  }
}

// Places one 8x8 block at the set's position and advances in MDU order: the blocks of one
// MDU row by row, then the next MDU to the right, then the next MDU line.
void StoreBlock(const Codec_Block block)
{
  IOBUF* iob = Jpeg.current_iob;
  if (!iob) return;
  int row0 = 8 * (iob->vpos % iob->vf);
  int col0 = 8 * iob->hpos;
  int cols = iob->stride - col0;
  if (cols > 8) cols = 8;
  for (int r = 0; r < 8 && cols > 0; ++r) {
    int* dst = iob->lines + static_cast<size_t>(row0 + r) * iob->stride + col0;
    if (cols == 8) memcpy(dst, block + 8 * r, 8 * sizeof(int));  // a whole row of the block, mostly
    else for (int c = 0; c < cols; ++c) dst[c] = block[8 * r + c];
    if (iob->fill[row0 + r] < col0 + cols) iob->fill[row0 + r] = col0 + cols;
  }
  ++iob->hpos;
  if (iob->hpos % iob->hf != 0) return;
  ++iob->vpos;
  if (iob->vpos % iob->vf != 0) {
    iob->hpos -= iob->hf;  // next block row of the same MDU
    return;
  }
  if (iob->hpos >= Jpeg.scan->mdus_per_line * iob->hf) {
    flush_block_set(iob);
    iob->hpos = 0;
    iob->first_line = 8 * iob->vpos;
    if (Jpeg.trace > 0)
      jpeg_trace("BlockMoveTo() --> %p  Moving To [Horizontal:Vertical] [%d:%d]", static_cast<void*>(iob),
                 iob->hpos, iob->vpos);
  } else {
    iob->vpos -= iob->vf;  // next MDU to the right
  }
}

int* LineRow(IOBUF* iob, int row) { return iob->lines + static_cast<size_t>(row) * iob->stride; }

void WriteLineRows()
{
  IOBUF* iob = Jpeg.current_iob;
  if (!iob) return;
  for (int j = 1; j < iob->nbuf; ++j) iob->fill[j] = iob->stride;
  flush_line_set(iob);
  // The last line of this MDU line is the line above the next one.
  memcpy(LineRow(iob, 0), LineRow(iob, iob->vf), static_cast<size_t>(iob->stride) * sizeof(int));
  iob->first_line += iob->vf;
  iob->vpos += iob->vf;
  if (Jpeg.trace > 3)
    jpeg_trace("LineMoveTo() --> %p  Moving To [Horizontal:Vertical] [%d:%d] ", static_cast<void*>(iob),
               iob->hpos, iob->vpos);
}

void TraceIob(const IOBUF* iob)
{
  if (!iob) {
    jpeg_trace("*** Iob ID: NULL ***");
    return;
  }
  jpeg_trace("*** Iob ID: %p ***", static_cast<const void*>(iob));
  jpeg_trace("Number of Buffers: %d  Width: %d  Height: %d", iob->nbuf, iob->width, iob->height);
  jpeg_trace("hpos: %d  vpos: %d  hor-freq: %d  ver-freq: %d", iob->hpos, iob->vpos, iob->hf, iob->vf);
  jpeg_trace("filed: %d  flags: %d  BufferListId: %p", iob->file, iob->flags, static_cast<void*>(iob->lines));
}
