#include "local_NEMA_SPI.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "NEMA_Compression_Vendor.h"
#include "conv_image_bounds.h"
#include "utility_byte_order.h"
#include "utility_message.h"

// ---- Huffman -------------------------------------------------------------------------------

namespace {

constexpr int HUFF_WINDOW = 17;  // bits looked at for each pixel
constexpr uint32_t HUFF_WINDOW_MASK = (1u << HUFF_WINDOW) - 1;
constexpr int32_t HUFF_NONE = INT32_MAX;
// The codes of each length L form the nodes (1 << L) + code of a binary tree over the 17-bit
// windows; a window's leaf is (1 << 17) + window.
constexpr size_t HUFF_NODES = size_t{1} << (HUFF_WINDOW + 1);

// The entry that decodes each window: the first entry whose code begins it, or HUFF_NONE (an
// escape). A window lies under one node of each length, so the first entry over it is the
// smallest index on its path from the root: propagating the minimum down the tree gives every
// leaf its entry at once, in place of a search of the table for every pixel.
int32_t* Huff_Window_Table(HWND owner, const SPI_Storage* table)
{
  int32_t* node = static_cast<int32_t*>(malloc(HUFF_NODES * sizeof(int32_t)));
  if (node == nullptr) {
    BRIN_MALLOC_ERROR(owner, "Huff_min", HUFF_NODES, sizeof(int32_t));
    return nullptr;
  }
  for (size_t i = 0; i < HUFF_NODES; ++i)
    node[i] = HUFF_NONE;
  for (int32_t e = table != nullptr ? table->n - 1 : -1; e >= 0; --e) {
    const uint32_t length = table->Huffman[3 * e + 1];
    const uint32_t code = table->Huffman[3 * e + 2];
    if (code < (1u << length))  // a longer code lies above every window: it never matches
      node[(size_t{1} << length) + code] = e;
  }
  for (size_t i = 2; i < HUFF_NODES; ++i)
    if (node[i / 2] < node[i])
      node[i] = node[i / 2];
  return node;
}

// Code lengths come from the file: each must be 1 to 17 for its window range to exist.
bool Huff_Lengths_Valid(HWND owner, const SPI_Storage* table)
{
  if (table == nullptr)
    return true;
  if (table->n > 0 && table->Huffman == nullptr) {
    Util_Message(owner, Msg_Level_Error, MSG_ERROR_HEAD "Huffman table missing");
    return false;
  }
  for (int e = 0; e < table->n; ++e) {
    const unsigned length = table->Huffman[3 * e + 1];
    if (length < 1 || length > HUFF_WINDOW) {
      Util_Message(owner, Msg_Level_Error,
                   MSG_ERROR_HEAD "Huffman code length " STYLE_BLUE "%u" STYLE_BLACK
                                " of entry " STYLE_BLUE "%d" STYLE_BLACK " is not 1 to 17",
                   length, e);
      return false;
    }
  }
  return true;
}

}  // namespace

int SPI_Huffman_Decode(HWND owner, const SPI_Storage* table, const unsigned char* data, size_t size,
                       uint16_t* out, uint64_t n)
{
  if (!Huff_Lengths_Valid(owner, table))
    return 0;
  int32_t* node = Huff_Window_Table(owner, table);
  if (node == nullptr)
    return 0;
  const int32_t* leaf = node + (size_t{1} << HUFF_WINDOW);

  uint32_t accumulator = 0;
  int bits = 0;
  size_t next = 0;
  uint16_t value = 0;
  for (uint64_t pixel = 0; pixel < n; ++pixel) {
    // Bits past the data read as zeros: the last pixels' windows reach beyond the stream.
    while (bits < HUFF_WINDOW) {
      const uint32_t byte = next < size ? data[next++] : 0;
      accumulator = ((accumulator & HUFF_WINDOW_MASK) << 8) | byte;
      bits += 8;
    }
    const uint32_t window = (accumulator >> (bits - HUFF_WINDOW)) & HUFF_WINDOW_MASK;
    const int32_t e = leaf[window];
    if (e != HUFF_NONE) {
      value = static_cast<uint16_t>(value + static_cast<int16_t>(table->Huffman[3 * e]));
      bits -= table->Huffman[3 * e + 1];
    } else {
      const uint16_t step = static_cast<uint16_t>(window & 0x1FFF);
      value = static_cast<uint16_t>((window & 0x2000) != 0 ? value - step : value + step);
      bits -= HUFF_WINDOW;
    }
    out[pixel] = static_cast<uint16_t>(value & 0x7FFF);
  }
  free(node);
  return 1;
}

// ---- Lempel-Ziv ----------------------------------------------------------------------------

namespace {

constexpr int32_t LZ_MAX_ENTRIES = 32767;  // codes 0 to 32766; 0xFFFF resets
constexpr uint16_t LZ_RESET = 0xFFFF;
constexpr uint16_t LZ_ENTRY_BIT = 0x8000;

// An entry is its prior sequence plus one value: the prior is another entry (parent) or a
// single literal (head, parent -1). Entries are thus kept in constant room each, however long
// the sequences grow, and written out by walking back along the parents.
struct LZ_Node {
  int32_t parent;
  int32_t length;
  int16_t head;
  int16_t last;
  int16_t first;
};

// The sequence the next entry is made from: nothing, a literal, or an entry.
struct LZ_Prior {
  bool set;
  int32_t entry;  // -1: the literal
  int16_t literal;
};

int16_t LZ_Prior_First(const LZ_Node* dict, const LZ_Prior& prior)
{
  return prior.entry < 0 ? prior.literal : dict[prior.entry].first;
}

void LZ_Add(LZ_Node* dict, int32_t* count, const LZ_Prior& prior, int16_t value)
{
  if (!prior.set || *count >= LZ_MAX_ENTRIES)
    return;
  LZ_Node& node = dict[(*count)++];
  node.parent = prior.entry;
  node.head = prior.literal;
  node.length = prior.entry < 0 ? 2 : dict[prior.entry].length + 1;
  node.first = LZ_Prior_First(dict, prior);
  node.last = value;
}

// Writes entry e at out[0 ..], stopping at room values; the number written.
uint64_t LZ_Write(const LZ_Node* dict, int32_t e, int16_t* out, uint64_t room)
{
  const uint64_t length = static_cast<uint64_t>(dict[e].length);
  for (uint64_t at = length - 1;; --at) {
    if (at < room)
      out[at] = dict[e].last;
    if (dict[e].parent < 0) {
      if (room > 0)
        out[0] = dict[e].head;
      break;
    }
    e = dict[e].parent;
  }
  return length < room ? length : room;
}

int16_t LZ_Literal(uint16_t code)
{
  return static_cast<int16_t>((code & 0x4000) != 0 ? code | 0x8000 : code);
}

}  // namespace

int64_t SPI_LZ_Decode(HWND owner, const uint16_t* codes, size_t count, int16_t* out, uint64_t n)
{
  LZ_Node* dict = static_cast<LZ_Node*>(calloc(LZ_MAX_ENTRIES, sizeof(LZ_Node)));
  if (dict == nullptr) {
    BRIN_CALLOC_ERROR(owner, "dict_val[dict_pos]", LZ_MAX_ENTRIES, sizeof(LZ_Node));
    return -1;
  }
  int32_t entries = 0;
  LZ_Prior prior = {false, -1, 0};
  uint64_t written = 0;
  for (size_t i = 0; i < count && written < n; ++i) {
    const uint16_t c = codes[i];
    if ((c & LZ_ENTRY_BIT) == 0) {
      const int16_t r = LZ_Literal(c);
      out[written++] = r;
      LZ_Add(dict, &entries, prior, r);
      prior = {true, -1, r};
    } else if (c == LZ_RESET) {
      entries = 0;
      prior = {false, -1, 0};
    } else {
      // A code may name the entry this very step defines (its first value is then the prior's),
      // never one beyond it, and never follow a reset or start the data.
      const int32_t code = c & 0x7FFF;
      if (!prior.set || code > entries) {
        written = UINT64_MAX;
        break;
      }
      const int16_t first = code < entries ? dict[code].first : LZ_Prior_First(dict, prior);
      LZ_Add(dict, &entries, prior, first);
      if (code >= entries) {
        written = UINT64_MAX;
        break;
      }
      written += LZ_Write(dict, code, out + written, n - written);
      prior = {true, code, 0};
    }
  }
  free(dict);
  return written == UINT64_MAX ? -1 : static_cast<int64_t>(written);
}

void SPI_LZ_Reconstruct(const int16_t* residuals, uint16_t* out, uint16_t x, uint16_t y)
{
  for (size_t row = 0; row < y; ++row) {
    for (size_t col = 0; col < x; ++col) {
      const size_t at = row * x + col;
      uint32_t prediction = 0;
      if (row == 0 && col > 0)
        prediction = out[at - 1];
      else if (row > 0 && col == 0)
        prediction = out[at - x];
      else if (row > 0)
        prediction = out[at - 1] + out[at - x] - out[at - x - 1];
      out[at] = static_cast<uint16_t>(prediction + static_cast<uint16_t>(residuals[at]));
    }
  }
}

// ---- gathering the compressed data and the two readers -----------------------------------------

namespace {

constexpr uint16_t SPI_FIRST_GROUP = 0x7F00;

bool SPI_Is_Data_Group(uint16_t group)
{
  return (group & 0xFF00) == SPI_FIRST_GROUP;
}

// The next group named by a (7Fxx,0011) value.
int SPI_Next_Group(HWND owner, NEMA_Source* source, uint8_t mode, uint32_t length, uint16_t* next)
{
  if (length < 2 || length == NEMA_UNDEFINED_LENGTH) {
    Util_Message(owner, Msg_Level_Error, MSG_ERROR_HEAD "reading compressed data");
    return 0;
  }
  return NEMA_Read_Short(owner, source, mode, 2, next) && NEMA_Skip(owner, source, length - 2);
}

// Walks the data groups from the source's position and gathers their (7Fxx,0010) values. The
// Huffman walk follows the chain of next groups from 7F00 and fails on anything else; the
// Lempel-Ziv walk takes the data groups as they come and ends at the first other group.
int SPI_Walk(HWND owner, NEMA_Source* source, const Brin_Image* ima, bool lz, Vendor_Comp_Data* comp)
{
  const uint8_t mode = ima->NEMA_transfert;
  uint16_t expected = SPI_FIRST_GROUP;
  for (;;) {
    uint16_t group = 0, element = 0, VR = 0;
    uint32_t length = 0;
    if (!NEMA_Get_Data_Element(owner, source, mode, &group, &element, &VR, &length, ima->file_size)) {
      if (lz)
        return 1;
      Util_Message(owner, MSG_TRACE, "Expecting group 0x%04x got nothing", expected);
      return 0;
    }
    if (lz ? !SPI_Is_Data_Group(group) : group != expected) {
      if (lz) {
        Util_Message(owner, MSG_TRACE, "Expecting group 0x7Fxx got 0x%04x", group);
        return 1;
      }
      Vendor_Unexpected_Group(owner, expected, group,
                              __LINE__, __FILE__);
      return 0;
    }
    int ok = 1;
    if (element == 0x0000) {
      ok = NEMA_Skip(owner, source, length == NEMA_UNDEFINED_LENGTH ? -1 : length);
      Vendor_Group_Title(owner, group);
    } else if (element == 0x0010) {
      ok = VENDOR_COMP_READ(owner, source, mode, length, comp);
    } else if (element == 0x0011) {
      uint16_t next = 0;
      ok = SPI_Next_Group(owner, source, mode, length, &next);
      if (ok && !lz) {
        if (next == 0)
          return 1;
        expected = next;
      }
    } else {
      Util_Message(owner, Msg_Level_Error, MSG_ERROR_HEAD "reading compressed data");
      return 0;
    }
    if (!ok)
      return 0;
  }
}

// The compressed bytes of the record; 1, or 0 after the messages (comp then empty).
int SPI_Gather(HWND owner, const Brin_Image* ima, bool lz, Vendor_Comp_Data* comp)
{
  NEMA_Source source;
  if (!Vendor_Open_At(owner, &source, ima))
    return 0;
  Vendor_Trace_Mode(owner, "--> mode", ima->NEMA_transfert);
  const int gathered = SPI_Walk(owner, &source, ima, lz, comp);
  NEMA_Source_Close(&source);
  if (!gathered) {
    free(comp->data);
    *comp = {};
  }
  return gathered;
}

// The x * y 16-bit values of the record, filled from `input` coded bytes of which a valid stream
// needs `least_input`.
uint16_t* SPI_New_Pixels(HWND owner, const Brin_Image* ima, const char* var, uint64_t least_input,
                         uint64_t input)
{
  const uint64_t pixels = static_cast<uint64_t>(ima->x) * ima->y;
  return static_cast<uint16_t*>(
      Image_Output_Buffer(owner, pixels, sizeof(uint16_t), least_input, input, var));
}

// Each Lempel-Ziv code gives the values of one entry, and the k-th code's entry holds at most k
// values (an entry is an earlier one and one value more): k codes give at most k (k + 1) / 2
// values, so n values take at least sqrt(2 n) - 1 codes of 2 bytes.
uint64_t SPI_LZ_Least_Input(uint64_t n)
{
  const uint64_t codes = static_cast<uint64_t>(std::sqrt(2.0 * static_cast<double>(n)));
  return codes > 1 ? 2 * (codes - 1) : 0;
}

}  // namespace

int SPI_Read_Image(HWND owner, Brin_Image* ima)
{
  Util_Message(owner, MSG_TRACE, "in SPI_Read_Image()");
  Vendor_Comp_Data comp = {};
  if (ima->x == 0 || ima->y == 0 || !SPI_Gather(owner, ima, false, &comp))
    return 0;
  unsigned char* comp_swap = static_cast<unsigned char*>(malloc(comp.size > 0 ? comp.size : 1));
  if (comp_swap == nullptr) {
    BRIN_MALLOC_ERROR(owner, "comp_swap", comp.size, 1);
    free(comp.data);
    return 0;
  }
  for (size_t i = 0; i < comp.size; ++i)
    comp_swap[i] = comp.data[(i ^ 1) < comp.size ? (i ^ 1) : i];  // a last odd byte stays
  free(comp.data);

  // Every code of the table is at least a bit long.
  uint16_t* data = SPI_New_Pixels(owner, ima, "ima->data",
                                  Image_Least_Bytes(static_cast<uint64_t>(ima->x) * ima->y, 1),
                                  comp.size);
  const SPI_Storage* table =
      ima->g2.storage_kind == STORAGE_SPI ? static_cast<const SPI_Storage*>(ima->g2.storage) : nullptr;
  const int decoded = data != nullptr &&
                      SPI_Huffman_Decode(owner, table, comp_swap, comp.size, data,
                                         static_cast<uint64_t>(ima->x) * ima->y);
  free(comp_swap);
  if (!decoded) {
    free(data);
    return 0;
  }
  Vendor_Set_Pixels16(ima, data);
  return 1;
}

int SPI_Read_Image_LZ(HWND owner, Brin_Image* ima)
{
  Vendor_Comp_Data comp = {};
  if (ima->x == 0 || ima->y == 0 || !SPI_Gather(owner, ima, true, &comp))
    return 0;
  // The codes are 16-bit words in the record's byte order (the read already swapped the pairs
  // of a word-swapped stream).
  std::vector<uint16_t> codes(comp.size / 2);
  for (size_t i = 0; i < codes.size(); ++i)
    codes[i] = static_cast<uint16_t>(
        Util_Get_Short(ima->NEMA_transfert & NEMA_MODE_BIG_ENDIAN, comp.data + 2 * i));
  free(comp.data);
  const uint64_t n = static_cast<uint64_t>(ima->x) * ima->y;
  const uint64_t least = SPI_LZ_Least_Input(n);
  int16_t* residuals =
      reinterpret_cast<int16_t*>(SPI_New_Pixels(owner, ima, "Lempel_Ziv", least, comp.size));
  if (residuals == nullptr)
    return 0;
  const int64_t written = SPI_LZ_Decode(owner, codes.data(), codes.size(), residuals, n);
  if (written < 0 || static_cast<uint64_t>(written) < n) {
    Util_Message(owner, Msg_Level_Error, MSG_ERROR_HEAD "reading compressed data");
    free(residuals);
    return 0;
  }
  uint16_t* data = SPI_New_Pixels(owner, ima, "ima->data", least, comp.size);
  if (data != nullptr) {
    SPI_LZ_Reconstruct(residuals, data, ima->x, ima->y);
    Vendor_Set_Pixels16(ima, data);
  }
  free(residuals);
  return data != nullptr ? 1 : 0;
}

// ---- storage copy and free -----------------------------------------------------------------

int SPI_Copy_Header(HWND owner, Brin_Image* target, Brin_Image* source)
{
  Util_Message(owner, MSG_TRACE_2, "in SPI_Copy_Header()");
  target->g2.storage = nullptr;
  const SPI_Storage* s_comp = static_cast<const SPI_Storage*>(source->g2.storage);
  if (s_comp == nullptr)
    return 1;
  SPI_Storage* t_comp = static_cast<SPI_Storage*>(calloc(1, sizeof(SPI_Storage)));
  if (t_comp == nullptr) {
    BRIN_CALLOC_ERROR(owner, "target->g2.storage", 1, sizeof(SPI_Storage));
    return 0;
  }
  *t_comp = *s_comp;
  t_comp->Huffman = nullptr;
  if (s_comp->n > 0 && s_comp->Huffman != nullptr) {
    const size_t words = 3 * static_cast<size_t>(s_comp->n);
    t_comp->Huffman = static_cast<uint16_t*>(malloc(words * sizeof(uint16_t)));
    if (t_comp->Huffman == nullptr) {
      BRIN_MALLOC_ERROR(owner, "t_comp->Huffman", words, sizeof(uint16_t));
      free(t_comp);
      return 0;
    }
    memcpy(t_comp->Huffman, s_comp->Huffman, words * sizeof(uint16_t));
  } else {
    t_comp->n = 0;
  }
  target->g2.storage = t_comp;
  return 1;
}

void SPI_Free_Header(HWND owner, Brin_Image* ima)
{
  Util_Message(owner, MSG_TRACE_2, "in SPI_Free_Header()");
  SPI_Storage* comp = static_cast<SPI_Storage*>(ima->g2.storage);
  if (comp != nullptr)
    free(comp->Huffman);
  free(comp);
  ima->g2.storage = nullptr;
}
