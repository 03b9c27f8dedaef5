// The compiled-in data dictionary: row parsing, the sorted group and entry arrays, lookups.
#include "NEMA_Dictionary.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "NEMA_Tag_Attribute.h"
#include "utility_memory.h"
#include "utility_message.h"
#include "utility_string.h"

#include "NEMA_Dictionary_Rows.inc"

namespace {

// Where the element texts of a row start and where its name starts.
constexpr size_t Group_Text = 1;
constexpr size_t Element_Text = 6;
constexpr size_t Name_Start = 12;
constexpr size_t VM_Text_Max = 10;

// A group node: its entries in ascending element order, searched by bisection.
struct Group_Node {
  DICOM_Dictionary_Group head;
  std::vector<DICOM_Dictionary_Entry*> entries;
};

// The entries themselves, in blocks that never move, so that the pointers lookups hand out stay
// valid while rows are added. The first block holds every compiled-in row: the build fills it
// in one go, its pages made present at once rather than faulted in one by one.
struct Entry_Store {
  std::vector<DICOM_Dictionary_Entry*> blocks;
  size_t last_capacity;
  size_t last_used;
};

// The process-wide dictionary: group nodes in ascending order of group AND mask, the nodes with
// wildcard digits among them, and the entries.
struct Dictionary_State {
  std::vector<Group_Node> groups;
  std::vector<size_t> wildcard_groups;  // indexes into groups, ascending
  Entry_Store store;
  uint8_t built;
  uint64_t generation;  // changes with every entry added or freed
  // Every group mask inserted so far had its digits in front ("50xx", not "5x0x"): then the
  // nodes stay in ascending group order, which a mask with a wildcard before a digit can upset.
  bool prefix_masks_only;
};
Dictionary_State Dictionary = {{}, {}, {{}, 0, 0}, 0, 1, true};

// A mask whose digits all come before its wildcards (0xFFFF, 0xFF00): masking with it keeps
// ascending groups ascending.
bool Is_Prefix_Mask(uint16_t mask)
{
  uint16_t wildcards = static_cast<uint16_t>(~mask);
  return (wildcards & (wildcards + 1)) == 0;
}

size_t Compiled_Rows()
{
  size_t rows = 0;
  for (const DICOM_Dictionary_Table& table : DICOM_Dictionary_Tables)
    rows += table.count;
  return rows;
}

// A new, zeroed entry of the store; NULL when memory ran out.
DICOM_Dictionary_Entry* New_Entry(Entry_Store& store)
{
  if (store.last_used == store.last_capacity) {
    size_t capacity = store.blocks.empty() ? Compiled_Rows() : 256;
    auto* block = static_cast<DICOM_Dictionary_Entry*>(
        Util_Malloc_Large(capacity * sizeof(DICOM_Dictionary_Entry)));
    if (block == nullptr)
      return nullptr;
    store.blocks.push_back(block);
    store.last_capacity = capacity;
    store.last_used = 0;
  }
  DICOM_Dictionary_Entry* entry = &store.blocks.back()[store.last_used++];
  *entry = {};
  return entry;
}

void Free_Store(Entry_Store& store)
{
  for (DICOM_Dictionary_Entry* block : store.blocks)
    free(block);
  store = {{}, 0, 0};
}

// The tags this thread looked up last and their entries (NULL: not in the dictionary). A stream
// repeats its tags (the items and delimiters of sequences above all): a file of millions of
// items finds most of its tags here without a search. The files of a folder share most of their
// tags too, some eighty each: room for some two thousand, spread by a multiplicative hash, lets
// the next file find nearly all of them here (with a few hundred, the tags of a folder that share
// a place put each other out at every file).
struct Recent_Lookup {
  uint64_t generation;  // the dictionary's when found; 0: empty
  uint16_t group;
  uint16_t element;
  DICOM_Dictionary_Entry* entry;
};
constexpr unsigned Recent_Bits = 11;
constexpr unsigned Recent_Lookups = 1u << Recent_Bits;
thread_local Recent_Lookup Recent[Recent_Lookups];

Recent_Lookup& Recent_Slot(uint16_t group, uint16_t element)
{
  const uint32_t tag = (static_cast<uint32_t>(group) << 16) | element;
  return Recent[(tag * 2654435761u) >> (32 - Recent_Bits)];
}

// text cut to size - 1 characters into out, as "%.*s" would print it.
void Copy_Cut(char* out, size_t size, const char* text)
{
  size_t n = strnlen(text, size - 1);
  memcpy(out, text, n);
  out[n] = '\0';
}

bool Ends_With(const char* text, size_t length, const char* tail)
{
  size_t n = strlen(tail);
  return length >= n && memcmp(text + length - n, tail, n) == 0;
}

// isspace in the C locale, without the call: the rows are padded with many blanks.
bool Is_Blank(char c)
{
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Cuts the blanks off the end of text, which holds length characters; the length left. The
// rows' alignment blanks are passed eight at a time; only the first character cut needs its NUL,
// as nothing reads a text past its end.
bool Eight_Blanks(const char* text)
{
  uint64_t word = 0;
  memcpy(&word, text, sizeof word);
  return word == 0x2020202020202020u;
}

size_t Trim_Right(char* text, size_t length)
{
  size_t end = length;
  while (end >= 8 && Eight_Blanks(text + end - 8))
    end -= 8;
  while (end > 0 && Is_Blank(text[end - 1]))
    --end;
  if (end < length)
    text[end] = '\0';
  return end;
}

// Four tag characters as a number and a mask: a hexadecimal digit puts 0xF at its nibble, any
// other character is a wildcard read as 0.
uint16_t Parse_Tag_Part(const char* text, uint16_t* mask)
{
  uint16_t value = 0;
  *mask = 0;
  for (int i = 0; i < 4; ++i) {
    int shift = 12 - 4 * i;
    int digit = Util_Hex_Digit(text[i]);
    if (digit >= 0) {
      value = static_cast<uint16_t>(value | (digit << shift));
      *mask = static_cast<uint16_t>(*mask | (0xF << shift));
    }
  }
  return value;
}

// A VM text as minimum and maximum: "1", "16", "1-3", "1-n", "2-2n".
void Parse_VM(const char* text, uint16_t* minimum, uint16_t* maximum)
{
  size_t length = strlen(text);
  if (length == 1 && text[0] >= '0' && text[0] <= '9') {  // most rows: "1"
    *minimum = *maximum = static_cast<uint16_t>(text[0] - '0');
    return;
  }
  const char* dash = strchr(text, '-');
  if (length == 1 || dash == nullptr || dash >= text + length - 1) {
    *minimum = *maximum = static_cast<uint16_t>(strtoul(text, nullptr, 10));
    return;
  }
  *minimum = static_cast<uint16_t>(strtoul(text, nullptr, 10));
  if (dash[1] == 'n' || dash[2] == 'n')
    *maximum = DICOM_VM_OPEN;
  else
    *maximum = static_cast<uint16_t>(strtoul(dash + 1, nullptr, 10));
}

// A VM written at the end of a row: a digit, or an open range ("1-n", "2-2n").
bool Ends_In_VM(const char* text, size_t length)
{
  if (length == 0)
    return false;
  char last = text[length - 1];
  if (isdigit(static_cast<unsigned char>(last)))
    return true;
  return last == 'n' && ((length >= 2 && text[length - 2] == '-') ||
                         (length >= 3 && text[length - 3] == '-'));
}

void Syntax_Error(const char* row)
{
  Util_Message(Main_Hwnd, Msg_Level_Warning,
               "    " STYLE_EMPH_ON STYLE_YELLOW "WARNING:" STYLE_BLACK
               " Syntax error in definition file for %12.12s",
               row);
}

struct Row_Pairs {
  char VR[DICOM_DICTIONARY_MAX_VR][3];
  char VM[DICOM_DICTIONARY_MAX_VR][VM_Text_Max + 1];
  int count;  // slots are filled from the row's last alternative to its first
};

// DICOM_Dictionary_Split_VR_VM over text of length characters; *length is what is left.
bool Split_Pair(char* text, size_t* length, char* VR, char* VM)
{
  size_t n = Trim_Right(text, *length);
  char* blank = static_cast<char*>(memrchr(text, ' ', n));
  if (blank == nullptr || blank[1] == '\0') {
    *length = n;
    return false;
  }
  Copy_Cut(VM, VM_Text_Max + 1, blank + 1);
  *blank = '\0';
  n = Trim_Right(text, static_cast<size_t>(blank - text));
  if (n < 2) {
    *length = n;
    return false;
  }
  VR[0] = text[n - 2];
  VR[1] = text[n - 1];
  VR[2] = '\0';
  text[n - 2] = '\0';
  *length = Trim_Right(text, n - 2);
  return true;
}

// Cuts the "(VR VM) or (VR VM)" alternatives off the end of text, which holds *length
// characters. 1, or 0 for a syntax error; *length is what is left.
int Split_Alternatives(char* text, size_t* text_length, Row_Pairs* pairs)
{
  size_t& length = *text_length;
  while (length > 0 && text[length - 1] == ')') {
    if (pairs->count == DICOM_DICTIONARY_MAX_VR)
      return 0;
    text[--length] = '\0';
    if (!Split_Pair(text, &length, pairs->VR[pairs->count], pairs->VM[pairs->count]))
      return 0;
    ++pairs->count;
    if (length == 0 || text[length - 1] != '(')
      return 0;
    text[--length] = '\0';
    length = Trim_Right(text, length);
    // Only an " or" that joins two alternatives is cut: a name may end in "or" too.
    if (Ends_With(text, length, " or") && length > 3) {
      size_t before = length - 3;
      while (before > 0 && text[before - 1] == ' ')
        --before;
      if (before > 0 && text[before - 1] == ')') {
        text[length - 3] = '\0';
        length -= 3;
      }
    }
  }
  return 1;
}

// Parses one row and inserts it: 1 inserted, 0 duplicate, -1 syntax error.
int Parse_Row(const char* row)
{
  char work[DICOM_DICTIONARY_ROW_SIZE];
  Copy_Cut(work, sizeof work, row);
  size_t length = Trim_Right(work, strlen(work));
  if (length < Name_Start - 1 || work[0] != '(' || work[5] != ',' || work[10] != ')')
    return -1;
  uint16_t group_mask = 0;
  uint16_t element_mask = 0;
  uint16_t group = Parse_Tag_Part(work + Group_Text, &group_mask);
  uint16_t element = Parse_Tag_Part(work + Element_Text, &element_mask);

  bool retired = false;
  if (length >= Name_Start + 3 && Ends_With(work, length, "RET")) {
    retired = true;
    work[length - 4] = '\0';
    length = Trim_Right(work, length - 4);
  }
  Row_Pairs pairs = {};
  // The alternatives and the single pair are cut from the name's part of the row: its text
  // starts at Name_Start, or is empty when the row is no longer.
  size_t rest = length > Name_Start ? length - Name_Start : 0;
  char* text = length > Name_Start ? work + Name_Start : work + length;
  if (!Split_Alternatives(text, &rest, &pairs))
    return -1;
  length = static_cast<size_t>(text - work) + rest;
  if (pairs.count == 0 && Ends_In_VM(work, length) && length > Name_Start) {
    if (!Split_Pair(text, &rest, pairs.VR[0], pairs.VM[0]))
      return -1;
    length = Name_Start + rest;
    pairs.count = 1;
  }
  char name[DICOM_DICTIONARY_NAME_SIZE];
  Copy_Cut(name, sizeof name, length > Name_Start ? work + Name_Start : "");
  Util_Trim(name);

  // Back into the row's order for the insert.
  const char* VR[DICOM_DICTIONARY_MAX_VR];
  const char* VM[DICOM_DICTIONARY_MAX_VR];
  for (int i = 0; i < pairs.count; ++i) {
    VR[i] = pairs.VR[pairs.count - 1 - i];
    VM[i] = pairs.VM[pairs.count - 1 - i];
  }
  int nb_VR = retired ? -pairs.count : pairs.count;
  return DICOM_Dictionary_Insert(group, group_mask, element, element_mask, name, nb_VR, VR, VM);
}

}  // namespace

int DICOM_Dictionary_Split_VR_VM(char* text, char* VR, char* VM)
{
  size_t length = strlen(text);
  return Split_Pair(text, &length, VR, VM) ? 1 : 0;
}

int DICOM_Dictionary_Insert(uint16_t group, uint16_t group_mask, uint16_t element,
                            uint16_t element_mask, const char* name, int nb_VR,
                            const char* const* VR, const char* const* VM)
{
  // The group node: the first in order whose group, under the row's mask, is not below the
  // row's; a new one at that place when it is not the row's.
  uint16_t key = group & group_mask;
  std::vector<Group_Node>& groups = Dictionary.groups;
  size_t at = 0;
  if (Dictionary.prefix_masks_only && Is_Prefix_Mask(group_mask)) {
    // The nodes are in ascending group order and the mask keeps that order: bisection finds the
    // place the walk below would.
    at = static_cast<size_t>(
        std::partition_point(groups.begin(), groups.end(),
                             [&](const Group_Node& n) { return (n.head.group & group_mask) < key; }) -
        groups.begin());
  } else {
    Dictionary.prefix_masks_only = Dictionary.prefix_masks_only && Is_Prefix_Mask(group_mask);
    while (at < groups.size() && (groups[at].head.group & group_mask) < key)
      ++at;
  }
  if (at == groups.size() || (groups[at].head.group & group_mask) != key) {
    Group_Node node;
    node.head = {key, group_mask, nullptr};
    groups.insert(groups.begin() + static_cast<ptrdiff_t>(at), std::move(node));
    Dictionary.wildcard_groups.clear();
    for (size_t i = 0; i < groups.size(); ++i)
      if (groups[i].head.mask != 0xFFFF)
        Dictionary.wildcard_groups.push_back(i);
  }
  std::vector<DICOM_Dictionary_Entry*>& entries = groups[at].entries;
  auto place = std::lower_bound(
      entries.begin(), entries.end(), element,
      [](const DICOM_Dictionary_Entry* e, uint16_t wanted) { return e->element < wanted; });
  if (place != entries.end() && (*place)->element == element) {
    Util_Message(Main_Hwnd, Msg_Level_Warning,
                 "    " STYLE_EMPH_ON STYLE_YELLOW "WARNING:" STYLE_BLACK
                 " duplicate tag (%04x,%04x) in definition file",
                 group, element);
    return 0;
  }
  DICOM_Dictionary_Entry* entry = New_Entry(Dictionary.store);
  if (entry == nullptr)
    return 0;
  ++Dictionary.generation;
  entry->group = group;
  entry->element = element;
  entry->mask = element_mask;
  entry->nb_VR = static_cast<int8_t>(nb_VR);
  Copy_Cut(entry->name, sizeof entry->name, name);
  entry->VR[0] = DICOM_Code('R', 'T');
  entry->VM[0][0] = DICOM_VM_OPEN;
  int count = abs(nb_VR) < DICOM_DICTIONARY_MAX_VR ? abs(nb_VR) : DICOM_DICTIONARY_MAX_VR;
  for (int i = 0; i < count; ++i) {
    entry->VR[i] = DICOM_Code(VR[i][0], VR[i][0] != '\0' ? VR[i][1] : '\0');
    Parse_VM(VM[i], &entry->VM[i][0], &entry->VM[i][1]);
  }
  // The entries of a group stay linked in order too, as the record describes them.
  entry->next = place != entries.end() ? *place : nullptr;
  if (place != entries.begin())
    (*(place - 1))->next = entry;
  place = entries.insert(place, entry);
  groups[at].head.entry = entries.front();
  return 1;
}

int DICOM_Dictionary_Parse_Table(const char* const* rows, size_t count)
{
  int inserted = 0;
  for (size_t i = 0; i < count; ++i) {
    int result = Parse_Row(rows[i]);
    if (result < 0) {
      Syntax_Error(rows[i]);
      break;
    }
    inserted += result;
  }
  return inserted;
}

const DICOM_Dictionary_Table* DICOM_Dictionary_Tables_Get(size_t* count)
{
  *count = std::size(DICOM_Dictionary_Tables);
  return DICOM_Dictionary_Tables;
}

int DICOM_Dictionary_Build(void)
{
  if (Dictionary.built)
    return 0;
  Dictionary.built = 1;
  int inserted = 0;
  for (const DICOM_Dictionary_Table& table : DICOM_Dictionary_Tables)
    inserted += DICOM_Dictionary_Parse_Table(table.rows, table.count);
  return inserted;
}

namespace {

DICOM_Dictionary_Entry* Find_Element(const Group_Node& node, uint16_t element)
{
  auto place = std::lower_bound(
      node.entries.begin(), node.entries.end(), element,
      [](const DICOM_Dictionary_Entry* e, uint16_t wanted) { return e->element < wanted; });
  return place != node.entries.end() && (*place)->element == element ? *place : nullptr;
}

// The groups are searched in ascending order of group AND mask; a node that the tag's group,
// under the node's mask, falls short of ends the search. Nodes with wildcard digits are few and
// come first for a group they match, then the one node of the group itself, found by bisection.
DICOM_Dictionary_Entry* Search(uint16_t group, uint16_t element)
{
  const std::vector<Group_Node>& groups = Dictionary.groups;
  for (size_t index : Dictionary.wildcard_groups) {
    const DICOM_Dictionary_Group& node = groups[index].head;
    uint16_t own = node.group & node.mask;
    if (own > group)
      break;
    uint16_t key = group & node.mask;
    if (key < own)
      return nullptr;
    if (key != own)
      continue;
    if (DICOM_Dictionary_Entry* entry = Find_Element(groups[index], element))
      return entry;
  }
  auto node = std::lower_bound(groups.begin(), groups.end(), group,
                               [](const Group_Node& n, uint16_t wanted) {
                                 return (n.head.group & n.head.mask) < wanted;
                               });
  if (node == groups.end() || node->head.mask != 0xFFFF || node->head.group != group)
    return nullptr;
  return Find_Element(*node, element);
}

}  // namespace

DICOM_Dictionary_Entry* DICOM_Dictionary_Get(uint16_t group, uint16_t element)
{
  if (!Dictionary.built)
    DICOM_Dictionary_Build();
  if (group & 1)
    return nullptr;
  Recent_Lookup& recent = Recent_Slot(group, element);
  if (recent.generation != Dictionary.generation || recent.group != group ||
      recent.element != element)
    recent = {Dictionary.generation, group, element, Search(group, element)};
  return recent.entry;
}

void DICOM_Dictionary_Reset(void)
{
  Dictionary.groups.clear();
  Dictionary.wildcard_groups.clear();
  Free_Store(Dictionary.store);
  Dictionary.prefix_masks_only = true;
  Dictionary.built = 0;
  ++Dictionary.generation;
}
