// The compiled-in data dictionary: row parsing, the sorted group and entry lists, lookups.
#include "NEMA_Dictionary.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "NEMA_Tag_Attribute.h"
#include "utility_message.h"
#include "utility_string.h"

#include "NEMA_Dictionary_Rows.inc"

namespace {

// Where the element texts of a row start and where its name starts.
constexpr size_t Group_Text = 1;
constexpr size_t Element_Text = 6;
constexpr size_t Name_Start = 12;
constexpr size_t VM_Text_Max = 10;

struct Dictionary_State {
  DICOM_Dictionary_Group* head;
  uint8_t built;
  uint64_t generation;  // changes with every entry added or freed
};
Dictionary_State Dictionary = {nullptr, 0, 1};

// The tags this thread looked up last and their entries (NULL: not in the dictionary). A stream
// repeats its tags (the items and delimiters of sequences above all), and a lookup walks the
// group list from its start: a file of millions of items would spend most of its read there.
struct Recent_Lookup {
  uint64_t generation;  // the dictionary's when found; 0: empty
  uint16_t group;
  uint16_t element;
  DICOM_Dictionary_Entry* entry;
};
constexpr unsigned Recent_Lookups = 16;
thread_local Recent_Lookup Recent[Recent_Lookups];

Recent_Lookup& Recent_Slot(uint16_t group, uint16_t element)
{
  return Recent[(group ^ element) % Recent_Lookups];
}

DICOM_Dictionary_Entry* Search(uint16_t group, uint16_t element)
{
  for (DICOM_Dictionary_Group* node = Dictionary.head; node != nullptr; node = node->next) {
    uint16_t key = group & node->mask;
    uint16_t own = node->group & node->mask;
    if (key < own)
      return nullptr;
    if (key != own)
      continue;
    for (DICOM_Dictionary_Entry* entry = node->entry; entry != nullptr; entry = entry->next) {
      if (entry->element >= element) {
        if (entry->element == element)
          return entry;
        break;
      }
    }
  }
  return nullptr;
}

bool Ends_With(const char* text, size_t length, const char* tail)
{
  size_t n = strlen(tail);
  return length >= n && memcmp(text + length - n, tail, n) == 0;
}

void Trim_Right(char* text)
{
  size_t length = strlen(text);
  while (length > 0 && isspace(static_cast<unsigned char>(text[length - 1])))
    text[--length] = '\0';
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

// Cuts the "(VR VM) or (VR VM)" alternatives off the end of text. 1, or 0 for a syntax error.
int Split_Alternatives(char* text, Row_Pairs* pairs)
{
  size_t length = strlen(text);
  while (length > 0 && text[length - 1] == ')') {
    if (pairs->count == DICOM_DICTIONARY_MAX_VR)
      return 0;
    text[--length] = '\0';
    Trim_Right(text);
    if (!DICOM_Dictionary_Split_VR_VM(text, pairs->VR[pairs->count], pairs->VM[pairs->count]))
      return 0;
    ++pairs->count;
    length = strlen(text);
    if (length == 0 || text[length - 1] != '(')
      return 0;
    text[--length] = '\0';
    Trim_Right(text);
    length = strlen(text);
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
  snprintf(work, sizeof work, "%s", row);
  Trim_Right(work);
  size_t length = strlen(work);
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
    Trim_Right(work);
  }
  Row_Pairs pairs = {};
  if (!Split_Alternatives(work + Name_Start, &pairs))
    return -1;
  if (pairs.count == 0 && Ends_In_VM(work, strlen(work)) && strlen(work) > Name_Start) {
    if (!DICOM_Dictionary_Split_VR_VM(work + Name_Start, pairs.VR[0], pairs.VM[0]))
      return -1;
    pairs.count = 1;
  }
  char name[DICOM_DICTIONARY_NAME_SIZE];
  snprintf(name, sizeof name, "%.80s", strlen(work) > Name_Start ? work + Name_Start : "");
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
  Trim_Right(text);
  char* blank = strrchr(text, ' ');
  if (blank == nullptr || strlen(blank + 1) == 0)
    return 0;
  snprintf(VM, VM_Text_Max + 1, "%s", blank + 1);
  *blank = '\0';
  Trim_Right(text);
  size_t length = strlen(text);
  if (length < 2)
    return 0;
  VR[0] = text[length - 2];
  VR[1] = text[length - 1];
  VR[2] = '\0';
  text[length - 2] = '\0';
  Trim_Right(text);
  return 1;
}

int DICOM_Dictionary_Insert(uint16_t group, uint16_t group_mask, uint16_t element,
                            uint16_t element_mask, const char* name, int nb_VR,
                            const char* const* VR, const char* const* VM)
{
  uint16_t key = group & group_mask;
  DICOM_Dictionary_Group** link = &Dictionary.head;
  while (*link != nullptr && ((*link)->group & group_mask) < key)
    link = &(*link)->next;
  if (*link == nullptr || ((*link)->group & group_mask) != key) {
    auto* node = static_cast<DICOM_Dictionary_Group*>(calloc(1, sizeof(DICOM_Dictionary_Group)));
    if (node == nullptr) {
      BRIN_CALLOC_ERROR(Main_Hwnd, "DICOM_Dictionary_Group", 1, sizeof(DICOM_Dictionary_Group));
      return 0;
    }
    node->group = key;
    node->mask = group_mask;
    node->next = *link;
    *link = node;
  }
  DICOM_Dictionary_Entry** place = &(*link)->entry;
  while (*place != nullptr && (*place)->element < element)
    place = &(*place)->next;
  if (*place != nullptr && (*place)->element == element) {
    Util_Message(Main_Hwnd, Msg_Level_Warning,
                 "    " STYLE_EMPH_ON STYLE_YELLOW "WARNING:" STYLE_BLACK
                 " duplicate tag (%04x,%04x) in definition file",
                 group, element);
    return 0;
  }
  auto* entry = static_cast<DICOM_Dictionary_Entry*>(calloc(1, sizeof(DICOM_Dictionary_Entry)));
  if (entry == nullptr) {
    BRIN_CALLOC_ERROR(Main_Hwnd, "DICOM_Dictionary_Entry", 1, sizeof(DICOM_Dictionary_Entry));
    return 0;
  }
  ++Dictionary.generation;
  entry->group = group;
  entry->element = element;
  entry->mask = element_mask;
  entry->nb_VR = static_cast<int8_t>(nb_VR);
  snprintf(entry->name, sizeof entry->name, "%-.80s", name);
  entry->VR[0] = DICOM_Code('R', 'T');
  entry->VM[0][0] = DICOM_VM_OPEN;
  int count = abs(nb_VR) < DICOM_DICTIONARY_MAX_VR ? abs(nb_VR) : DICOM_DICTIONARY_MAX_VR;
  for (int i = 0; i < count; ++i) {
    entry->VR[i] = DICOM_Code(VR[i][0], VR[i][0] != '\0' ? VR[i][1] : '\0');
    Parse_VM(VM[i], &entry->VM[i][0], &entry->VM[i][1]);
  }
  entry->next = *place;
  *place = entry;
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
  while (Dictionary.head != nullptr) {
    DICOM_Dictionary_Group* node = Dictionary.head;
    Dictionary.head = node->next;
    while (node->entry != nullptr) {
      DICOM_Dictionary_Entry* entry = node->entry;
      node->entry = entry->next;
      free(entry);
    }
    free(node);
  }
  Dictionary.built = 0;
  ++Dictionary.generation;
}
