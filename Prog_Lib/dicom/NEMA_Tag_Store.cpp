// The attribute store: blocks of 64 KiB aligned on their size, so that a piece finds its block
// from its own address, with a count of the pieces in use. The thread that cuts pieces from a
// block holds one count of its own until the block is full, so that a block is never freed
// while pieces may still be cut from it; pieces may be given back from any thread.
#include "NEMA_Tag_Store.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include <sys/mman.h>

#include "utility_sanitizer.h"

#if defined(BRIN_ADDRESS_SANITIZED)
#include <sanitizer/asan_interface.h>
#define STORE_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define STORE_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define STORE_POISON(address, size) ((void)(address), (void)(size))
#define STORE_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace {

constexpr size_t Block_Size = size_t{64} * 1024;
constexpr size_t Alignment = 8;
// Pieces up to this size (a short value of up to three bytes and its NUL) need no more than
// 4-byte alignment: they fill the gaps that the alignment of the others leaves.
constexpr size_t Small_Piece = 4;

struct Block {
  std::atomic<uint32_t> uses;  // pieces in use, and one for the thread cutting from the block
  uint32_t used;               // bytes from the block's start handed out, this head included
};

constexpr size_t Rounded(size_t n, size_t to) { return (n + to - 1) / to * to; }

constexpr size_t Head_Size = Rounded(sizeof(Block), Alignment);

#if defined(BRIN_ADDRESS_SANITIZED)
// The sanitizer builds note each piece's size, in 4-byte units (0: free), in a map after the
// block's head, so that a piece given back is poisoned whole although its holder may not know
// its size (a value's room is asked for by length, and the length may change after).
constexpr size_t Size_Map = Block_Size / Small_Piece;

uint8_t& Size_Unit(void* piece)
{
  auto at = reinterpret_cast<uintptr_t>(piece);
  auto* map = reinterpret_cast<uint8_t*>((at & ~(Block_Size - 1)) + Head_Size);
  return map[(at & (Block_Size - 1)) / Small_Piece];
}

// The sanitizer marks memory in runs of 8 bytes that may only end in unusable bytes: a small
// piece in the first half of a run is marked when the other half is free too, the run then whole.
void Poison_Given_Back(char* piece)
{
  const size_t n = Size_Unit(piece) * Small_Piece;
  Size_Unit(piece) = 0;
  const bool first_half = reinterpret_cast<uintptr_t>(piece) % Alignment == 0;
  if (n == Small_Piece && first_half && Size_Unit(piece + Small_Piece) == 0)
    STORE_POISON(piece, Alignment);
  else if (n == Small_Piece && !first_half && Size_Unit(piece - Small_Piece) == 0)
    STORE_POISON(piece - Small_Piece, Alignment);
  else
    STORE_POISON(piece, n);
}
#else
constexpr size_t Size_Map = 0;
#endif

constexpr size_t First_Piece = Head_Size + Size_Map;

#if defined(BRIN_ADDRESS_SANITIZED)
// The leak check reads the heap's chunks for pointers, not mapped pages: in the sanitizer builds
// the blocks are the heap's, so that what a node points at is seen as held, and a block whose
// pieces were never given back is reported as a leak.
void* New_Room() { return aligned_alloc(Block_Size, Block_Size); }
// n rooms that lie one after the other.
void Free_Rooms(void* first, size_t n)
{
  for (size_t k = 0; k < n; ++k)
    free(static_cast<char*>(first) + k * Block_Size);
}
#else
// Blocks of their own pages, aligned on their size, cut from runs of 32 mapped at once: a run
// one block longer is mapped and what lies outside the aligned blocks given back at once. (An
// aligned block of the heap would leave a gap beside each block that only smaller chunks could
// fill; a mapping of its own for each block would cost two unmappings for each, and an unmapping
// flushes every processor's page cache on a virtual machine.) Called with the kept blocks' lock
// held.
constexpr size_t Run_Blocks = 32;
char* Run_Next = nullptr;
size_t Run_Left = 0;

bool Map_Run()
{
  const size_t wide_size = (Run_Blocks + 1) * Block_Size;
  void* wide = mmap(nullptr, wide_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (wide == MAP_FAILED)
    return false;
  auto start = reinterpret_cast<uintptr_t>(wide);
  uintptr_t aligned = (start + Block_Size - 1) & ~(Block_Size - 1);
  if (aligned > start)
    munmap(wide, aligned - start);
  size_t after = start + wide_size - (aligned + Run_Blocks * Block_Size);
  if (after > 0)
    munmap(reinterpret_cast<void*>(aligned + Run_Blocks * Block_Size), after);
  Run_Next = reinterpret_cast<char*>(aligned);
  Run_Left = Run_Blocks;
  return true;
}

void* New_Room()
{
  if (Run_Left == 0 && !Map_Run())
    return nullptr;
  void* room = Run_Next;
  Run_Next += Block_Size;
  --Run_Left;
  return room;
}

// n rooms that lie one after the other, in one call.
void Free_Rooms(void* first, size_t n) { munmap(first, n * Block_Size); }
#endif

// Emptied blocks are kept for the next ones: a folder scan frees a file's attributes and fills
// the next file's at once, and a block given back to the system and mapped again costs more than
// the scan's reading of it. When a folder's records are freed together the kept blocks reach
// Kept_Most (32 MiB) and all but Kept_Least go back at once, neighbours in one piece, so that
// unmapping costs a call for each run of blocks rather than for each block.
constexpr int Kept_Most = 512;
constexpr int Kept_Least = 32;
struct Kept_Blocks {
  std::mutex lock;
  void* room[Kept_Most];
  int count = 0;
};
Kept_Blocks& Kept()
{
  static Kept_Blocks* kept = new Kept_Blocks;  // never destroyed: threads may give back at exit
  return *kept;
}

// Gives the kept rooms from index `from` on back to the system, neighbours together.
void Free_Kept_From(Kept_Blocks& kept, int from)
{
  std::sort(kept.room + from, kept.room + kept.count);
  for (int k = from; k < kept.count;) {
    int end = k + 1;
    while (end < kept.count &&
           static_cast<char*>(kept.room[end]) == static_cast<char*>(kept.room[end - 1]) + Block_Size)
      ++end;
    STORE_UNPOISON(kept.room[k], (end - k) * Block_Size);
    Free_Rooms(kept.room[k], end - k);
    k = end;
  }
  kept.count = from;
}

// A room emptied: kept, and the kept ones beyond the few given back when they are many.
void Drop_Room(void* room)
{
  Kept_Blocks& kept = Kept();
  std::lock_guard<std::mutex> hold(kept.lock);
  kept.room[kept.count++] = room;
  if (kept.count == Kept_Most)
    Free_Kept_From(kept, Kept_Least);
}

// A kept room, else a new one.
void* Take_Room()
{
  Kept_Blocks& kept = Kept();
  std::lock_guard<std::mutex> hold(kept.lock);
  if (kept.count == 0)
    return New_Room();
  void* room = kept.room[--kept.count];
  STORE_UNPOISON(room, First_Piece);
  return room;
}

void Release(Block* block)
{
  if (block->uses.fetch_sub(1, std::memory_order_acq_rel) != 1)
    return;
  block->~Block();
  STORE_POISON(block, Block_Size);
  Drop_Room(block);
}

Block* New_Block()
{
  void* room = Take_Room();
  if (room == nullptr)
    return nullptr;
  auto* block = new (room) Block;
  block->uses.store(1, std::memory_order_relaxed);
  block->used = static_cast<uint32_t>(First_Piece);
  memset(static_cast<char*>(room) + Head_Size, 0, Size_Map);
  STORE_POISON(static_cast<char*>(room) + First_Piece, Block_Size - First_Piece);
  return block;
}

// The calling thread's block, the gap that the alignment of a piece left before it, and the
// last text cut from the block.
struct Cutting {
  Block* block = nullptr;
  char* gap = nullptr;
  const char* last_text = nullptr;
  size_t last_text_size = 0;
  ~Cutting()
  {
    if (block != nullptr)
      Release(block);
    block = nullptr;
    gap = nullptr;
    last_text = nullptr;
  }
};

thread_local Cutting Current;

// A block with room for n more bytes at the next multiple of `align`, the full one left to its
// pieces.
Block* Block_With_Room(size_t n, size_t align)
{
  Block* block = Current.block;
  if (block != nullptr && Rounded(block->used, align) + n <= Block_Size)
    return block;
  if (block != nullptr)
    Release(block);
  Current.gap = nullptr;
  Current.last_text = nullptr;
  Current.block = New_Block();
  return Current.block;
}

// The place of a piece of n bytes (a multiple of `align`) in the calling thread's block; a gap
// that aligning it leaves is kept for the next small piece.
char* Cut(size_t n, size_t align)
{
  Block* block = Block_With_Room(n, align);
  if (block == nullptr)
    return nullptr;
  auto at = static_cast<uint32_t>(Rounded(block->used, align));
  if (at != block->used)
    Current.gap = reinterpret_cast<char*>(block) + block->used;
  block->used = at + static_cast<uint32_t>(n);
  return reinterpret_cast<char*>(block) + at;
}

Block* Block_Of(void* piece)
{
  return reinterpret_cast<Block*>(reinterpret_cast<uintptr_t>(piece) & ~(Block_Size - 1));
}

}  // namespace

void* DICOM_Store_Take(size_t n)
{
  if (n == 0 || n > DICOM_STORE_LARGEST)
    return nullptr;
  const bool small = n <= Small_Piece;
  n = small ? Small_Piece : Rounded(n, Alignment);
  char* piece = small ? Current.gap : nullptr;
  if (piece != nullptr)
    Current.gap = nullptr;
  else
    piece = Cut(n, small ? Small_Piece : Alignment);
  if (piece == nullptr)
    return nullptr;
  Current.block->uses.fetch_add(1, std::memory_order_relaxed);
#if defined(BRIN_ADDRESS_SANITIZED)
  Size_Unit(piece) = static_cast<uint8_t>(n / Small_Piece);
#endif
  STORE_UNPOISON(piece, n);
  return piece;
}

void DICOM_Store_Give_Back(void* piece)
{
  if (piece == nullptr)
    return;
#if defined(BRIN_ADDRESS_SANITIZED)
  Poison_Given_Back(static_cast<char*>(piece));
#endif
  Release(Block_Of(piece));
}

void DICOM_Store_Give_Back_Text(char* text)
{
  if (text != nullptr)
    Release(Block_Of(text));
}

char* DICOM_Store_Text(const char* text, size_t n)
{
  if (Current.last_text != nullptr && Current.last_text_size == n &&
      memcmp(Current.last_text, text, n) == 0) {
    Current.block->uses.fetch_add(1, std::memory_order_relaxed);
    return const_cast<char*>(Current.last_text);
  }
  auto* copy = static_cast<char*>(DICOM_Store_Take(n + 1));
  if (copy == nullptr)
    return nullptr;
  memcpy(copy, text, n);
  copy[n] = '\0';
  Current.last_text = copy;
  Current.last_text_size = n;
  return copy;
}
