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

#if defined(__SANITIZE_ADDRESS__)
#define STORE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STORE_SANITIZED 1
#endif
#endif

#if defined(STORE_SANITIZED)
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

struct Block {
  std::atomic<uint32_t> uses;  // pieces in use, and one for the thread cutting from the block
  uint32_t used;               // bytes from the block's start handed out, this head included
};

constexpr size_t First_Piece = (sizeof(Block) + Alignment - 1) / Alignment * Alignment;

size_t Rounded(size_t n) { return (n + Alignment - 1) / Alignment * Alignment; }

#if defined(STORE_SANITIZED)
// The sanitizer builds keep each piece's size in the word before it, so that a piece given back
// is poisoned whole although its holder may not know its size (a value's room is asked for by
// length, and the length may change after).
constexpr size_t Size_Word = Alignment;

void Note_Size(char* piece, size_t n)
{
  char* word = piece - Size_Word;
  STORE_UNPOISON(word, Size_Word);
  memcpy(word, &n, sizeof n);
  STORE_POISON(word, Size_Word);
}

size_t Noted_Size(const char* piece)
{
  const char* word = piece - Size_Word;
  size_t n = 0;
  STORE_UNPOISON(word, Size_Word);
  memcpy(&n, word, sizeof n);
  STORE_POISON(word, Size_Word);
  return n;
}
#else
constexpr size_t Size_Word = 0;
#endif

#if defined(STORE_SANITIZED)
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
  STORE_POISON(static_cast<char*>(room) + First_Piece, Block_Size - First_Piece);
  return block;
}

// The calling thread's block, and the last text cut from it.
struct Cutting {
  Block* block = nullptr;
  const char* last_text = nullptr;
  size_t last_text_size = 0;
  ~Cutting()
  {
    if (block != nullptr)
      Release(block);
    block = nullptr;
    last_text = nullptr;
  }
};

thread_local Cutting Current;

// A block with room for n more bytes, the full one left to its pieces.
Block* Block_With_Room(size_t n)
{
  Block* block = Current.block;
  if (block != nullptr && block->used + n <= Block_Size)
    return block;
  if (block != nullptr)
    Release(block);
  Current.last_text = nullptr;
  Current.block = New_Block();
  return Current.block;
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
  n = Rounded(n);
  Block* block = Block_With_Room(Size_Word + n);
  if (block == nullptr)
    return nullptr;
  char* piece = reinterpret_cast<char*>(block) + block->used + Size_Word;
  block->used += static_cast<uint32_t>(Size_Word + n);
  block->uses.fetch_add(1, std::memory_order_relaxed);
#if defined(STORE_SANITIZED)
  Note_Size(piece, n);
#endif
  STORE_UNPOISON(piece, n);
  return piece;
}

void DICOM_Store_Give_Back(void* piece)
{
  if (piece == nullptr)
    return;
#if defined(STORE_SANITIZED)
  STORE_POISON(piece, Noted_Size(static_cast<char*>(piece)));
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
