// Parser registries and the parse walk: every top-level attribute goes to the parser registered
// for its group, its SPI group or its private creator text.
#include "NEMA_Tag_Parse.h"

#include <cstdlib>
#include <cstring>

#include "NEMA_Tag_Complement.h"
#include "utility_message.h"
#include "utility_string.h"

namespace {

// The source name the allocation reports give for this file.
const char Source_Name[] = "NEMA_Tag_Parse";

// The creator value bytes a lookup compares.
constexpr int32_t Creator_Value_Max = 64;

// One growable registry: entries in registration order.
template <typename Entry>
struct Registry {
  Entry* entries = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  const char* name;

  explicit Registry(const char* registry_name) : name(registry_name) {}

  // Returns the new last entry, or NULL (with the realloc report) when the array cannot grow.
  // The array doubles when full: the reader registers every parser again for each file.
  Entry* Grow()
  {
    if (count == capacity) {
      size_t wanted = static_cast<size_t>(count) + 1;
      size_t room = capacity > 0 ? 2 * static_cast<size_t>(capacity) : 16;
      void* grown = realloc(entries, room * sizeof(Entry));
      if (grown == nullptr) {
        Util_Alloc_Error(Main_Hwnd, __LINE__, Source_Name, "realloc", name, wanted, sizeof(Entry));
        return nullptr;
      }
      entries = static_cast<Entry*>(grown);
      capacity = static_cast<int32_t>(room);
    }
    return &entries[count++];
  }

  // Forgets the entries; the array is kept for the next registrations.
  void Clear() { count = 0; }
};

Registry<NEMA_Parse_Group_Entry> List_Group("List_Group");
Registry<NEMA_Parse_Group_Entry> List_SPI("List_SPI");
Registry<NEMA_Parse_Private_Entry> List_Private("List_Private");

int Add_Group_Entry(Registry<NEMA_Parse_Group_Entry>& registry, uint16_t group,
                    NEMA_Parse_Fct parser)
{
  NEMA_Parse_Group_Entry* entry = registry.Grow();
  if (entry == nullptr)
    return 0;
  entry->group = group;
  entry->parser = parser;
  return 1;
}

NEMA_Parse_Fct Find_Group(const Registry<NEMA_Parse_Group_Entry>& registry, uint16_t group)
{
  for (int32_t i = 0; i < registry.count; ++i)
    if (registry.entries[i].group == group)
      return registry.entries[i].parser;
  return nullptr;
}

// The first registration whose whole creator text starts the file's creator text.
NEMA_Parse_Fct Find_Private(const char* creator)
{
  for (int32_t i = 0; i < List_Private.count; ++i) {
    const NEMA_Parse_Private_Entry& entry = List_Private.entries[i];
    if (strncmp(entry.creator, creator, strlen(entry.creator)) == 0)
      return entry.parser;
  }
  return nullptr;
}

}  // namespace

int DICOM_Attribute_Parse_Add_Group(uint16_t group, NEMA_Parse_Fct parser)
{
  return Add_Group_Entry(List_Group, group, parser);
}

int DICOM_Attribute_Parse_Add_SPI(uint16_t group, NEMA_Parse_Fct parser)
{
  return Add_Group_Entry(List_SPI, group, parser);
}

int DICOM_Attribute_Parse_Add_Private(const char* creator, NEMA_Parse_Fct parser)
{
  NEMA_Parse_Private_Entry* entry = List_Private.Grow();
  if (entry == nullptr)
    return 0;
  // The field holds DICOM_CREATOR_MAX characters; a longer text keeps its start. The field is
  // cleared once and the text copied over it, as the readers register their parsers per file.
  memset(entry->creator, 0, sizeof(entry->creator));
  if (creator != nullptr)
    memcpy(entry->creator, creator, strnlen(creator, sizeof(entry->creator) - 1));
  entry->parser = parser;
  return 1;
}

void DICOM_Attribute_Parse_Reset(void)
{
  List_Group.Clear();
  List_SPI.Clear();
  List_Private.Clear();
}

Brin_Image** DICOM_Attribute_Parse(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* first,
                                   Brin_Image** list)
{
  Util_Message(ctx, MSG_TRACE_3, "in DICOM_Attribute_Parse()");
  // Creator elements are never parsed, so no parser unlinks one: each private attribute's
  // creator search may start at the creator the walk met.
  DICOM_Creator_Cache creators;
  for (DICOM_Attribute* node = first; node != nullptr;) {
    // A parser may unlink what it consumed: the next node is taken first.
    DICOM_Attribute* next = node->next;
    if (Util_Message_Wanted(MSG_TRACE_3))
      Util_Message(ctx, MSG_TRACE_3, "DICOM_Attribute_Parse (%04x,%04x)", node->group,
                   node->element);
    creators.Note(node);
    list = DICOM_Attribute_Parse_Tag(ctx, root, creators.Start(first, node), node, list);
    if (list == nullptr)
      return nullptr;
    node = next;
  }
  return list;
}

Brin_Image** DICOM_Attribute_Parse_Tag(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* first,
                                       DICOM_Attribute* node, Brin_Image** list)
{
  if (node->flags & DICOM_FLAG_PRIVATE) {
    NEMA_Parse_Fct spi = Find_Group(List_SPI, node->group);
    if (spi != nullptr)
      return spi(ctx, root, node, list);
  }
  if (node->group & 1)
    return DICOM_Attribute_Parse_Private(ctx, root, first, node, list);
  NEMA_Parse_Fct parser = Find_Group(List_Group, node->group);
  return parser != nullptr ? parser(ctx, root, node, list) : list;
}

Brin_Image** DICOM_Attribute_Parse_Private(HWND ctx, DICOM_Sequence_Root* root,
                                           DICOM_Attribute* first, DICOM_Attribute* node,
                                           Brin_Image** list)
{
  // Group lengths, creator elements and the rest of the block below 0x1000 are not parsed.
  if (node->element < 0x1000)
    return list;
  const DICOM_Attribute* creator_node = DICOM_Attribute_Get(
      ctx, root, first, node->group, static_cast<uint16_t>(node->element >> 8));
  if (creator_node == nullptr || creator_node->data == nullptr || creator_node->length <= 0)
    return list;
  char creator[Creator_Value_Max + 1];
  int32_t length = creator_node->length < Creator_Value_Max ? creator_node->length
                                                            : Creator_Value_Max;
  memcpy(creator, creator_node->data, static_cast<size_t>(length));
  creator[length] = '\0';
  Util_Trim(creator);
  NEMA_Parse_Fct parser = Find_Private(creator);
  return parser != nullptr ? parser(ctx, root, node, list) : list;
}
