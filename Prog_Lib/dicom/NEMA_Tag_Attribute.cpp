// Attribute tree and sequence cursor: the cursor operations that follow a walk into sequences
// and items, the descent from a list to the cursor's depth, and lookup, ordered creation,
// appending, deletion and freeing of nodes.
#include "NEMA_Tag_Attribute.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "NEMA_Dictionary.h"
#include "NEMA_Tag_Copy.h"
#include "NEMA_Tag_Store.h"
#include "utility_message.h"

namespace {

// The source name the allocation reports give for this file.
const char Source_Name[] = "NEMA_Tag_Attribute";

constexpr int Trace_Level = MSG_TRACE_4;

bool Valid_Index(int d) { return d >= 0 && d < DICOM_MAX_DEPTH; }

bool Tag_Matches(const DICOM_Attribute* node, uint16_t group, uint16_t element)
{
  return (group == 0xFFFF || node->group == group) &&
         (element == 0xFFFF || node->element == element);
}

// The banners indent four blanks per nesting step.
struct Indent {
  char text[4 * DICOM_MAX_DEPTH + 1];
  explicit Indent(uint32_t steps)
  {
    uint32_t blanks = 4 * (steps < DICOM_MAX_DEPTH ? steps : DICOM_MAX_DEPTH);
    memset(text, ' ', blanks);
    text[blanks] = '\0';
  }
};

void Trace_Item_Number(HWND ctx, const DICOM_Sequence_Root* root)
{
  Util_Message(ctx, Trace_Level, "-> Item_Number[%d] = %d", static_cast<int>(root->depth),
               static_cast<int>(root->Item_Number[root->depth]));
}

DICOM_Attribute* New_Node(HWND ctx) { return DICOM_Attribute_New(ctx, "insert"); }

// Room for n bytes: from the store for a short value, else from the heap; *stored tells which.
unsigned char* Value_Room(size_t n, bool* stored)
{
  void* room = n <= DICOM_STORE_VALUE_MAX + 1 ? DICOM_Store_Take(n) : nullptr;
  *stored = room != nullptr;
  if (room == nullptr)
    room = malloc(n);
  return static_cast<unsigned char*>(room);
}

// Frees a piece node points at where its store bit says it is, and clears the bit. A stored
// description may be shared with other attributes: it is given back as a text.
void Free_Held(DICOM_Attribute* node, void* piece, uint8_t bit)
{
  if ((node->store & bit) == 0)
    free(piece);
  else if (bit == DICOM_STORE_DESCRIPTION)
    DICOM_Store_Give_Back_Text(static_cast<char*>(piece));
  else
    DICOM_Store_Give_Back(piece);
  node->store = static_cast<uint8_t>(node->store & ~bit);
}

void Take_Room(DICOM_Attribute* node, unsigned char* room, bool stored)
{
  DICOM_Attribute_Free_Value(node);
  node->data = room;
  if (stored)
    node->store = static_cast<uint8_t>(node->store | DICOM_STORE_VALUE);
}

bool Has_Items(const DICOM_Attribute* node) { return (node->store & DICOM_STORE_ITEMS) != 0; }

int32_t Item_Capacity(const DICOM_Attribute* node)
{
  return Has_Items(node) ? node->link.items->capacity : 0;
}

// The node's word holds the tail hint again, which its item array held.
void Free_Items(DICOM_Attribute* node)
{
  if (!Has_Items(node))
    return;
  DICOM_Item_Head* head = node->link.items;
  node->link.tail = head->tail;
  free(head);
  node->store = static_cast<uint8_t>(node->store & ~DICOM_STORE_ITEMS);
}

// Turns a fresh node into the sequence node the cursor entered from depth d: "SQ", one empty
// item slot. Returns 0 when the item array cannot be had.
int Make_Sequence_Node(HWND ctx, const DICOM_Sequence_Root* root, int d, DICOM_Attribute* node)
{
  if (!DICOM_Attribute_Grow_Items(ctx, node, 1, "insert->item", Source_Name, __LINE__))
    return 0;
  node->depth = static_cast<uint8_t>(d);
  node->flags = root->flags[d];
  node->group = root->group[d];
  node->element = root->element[d];
  node->VR_read = VR_SQ;
  node->VR_dict = VR_SQ;
  return 1;
}

// Appends through the first node's tail hint when it is set, else by walking; the hint then
// designates the new last node.
void Append_Node(DICOM_Attribute** head, DICOM_Attribute* node)
{
  node->next = nullptr;
  DICOM_Attribute* first = *head;
  if (first == nullptr) {
    *head = node;
    DICOM_Attribute_Set_Tail(node, node);
    return;
  }
  DICOM_Attribute_Set_Tail(node, nullptr);
  DICOM_Attribute* last = DICOM_Attribute_Tail(first);
  if (last == nullptr)
    last = first;
  while (last->next != nullptr)
    last = last->next;
  last->next = node;
  DICOM_Attribute_Set_Tail(first, node);
}

int Compare_Key(const DICOM_Attribute* node, uint16_t group, uint16_t element)
{
  if (node->group != group)
    return node->group < group ? -1 : 1;
  if (node->element != element)
    return node->element < element ? -1 : 1;
  return 0;
}

void Trace_Get_Step(HWND ctx, const DICOM_Attribute*, const void* arg)
{
  const auto* key = static_cast<const uint16_t*>(arg);
  Util_Message(ctx, Trace_Level, "in DICOM_Attribute_Get(%04x,%04x)", key[0], key[1]);
}

void Trace_Delete_Step(HWND ctx, const DICOM_Attribute*, const void* arg)
{
  const auto* key = static_cast<const uint16_t*>(arg);
  Util_Message(ctx, Trace_Level, "in DICOM_Attribute_Delete(%04x,%04x)", key[0], key[1]);
}

void Trace_Insert(HWND ctx, const DICOM_Attribute* source)
{
  if (!Util_Message_Wanted(Trace_Level))
    return;
  char vr0 = static_cast<char>(source->VR_read >> 8);
  char vr1 = static_cast<char>(source->VR_read & 0xFF);
  Util_Message(ctx, Trace_Level, "in DICOM_Attribute_Insert(%04x,%04x) %c%c %d bytes",
               source->group, source->element, vr0 != 0 ? vr0 : '-', vr1 != 0 ? vr1 : '-',
               static_cast<int>(source->length));
}

void Free_List(HWND ctx, DICOM_Attribute* list)
{
  while (list != nullptr) {
    DICOM_Attribute* next = list->next;
    DICOM_Attribute_Free(ctx, list);
    list = next;
  }
}

}  // namespace

// ---- cursor ------------------------------------------------------------------------------------

void DICOM_Attribute_Sequence_Reset(HWND ctx, DICOM_Sequence_Root* root)
{
  Util_Message(ctx, Trace_Level, "in DICOM_Attribute_Sequence_Reset()");
  memset(root, 0, sizeof(*root));
  Trace_Item_Number(ctx, root);
}

int DICOM_Attribute_Sequence_Depth(HWND, DICOM_Sequence_Root* root)
{
  return static_cast<int>(root->depth);
}

void DICOM_Attribute_Sequence_Get(HWND, DICOM_Sequence_Root* root, int d, uint16_t* group,
                                  uint16_t* element, uint16_t* flags)
{
  bool valid = Valid_Index(d);
  if (group != nullptr)
    *group = valid ? root->group[d] : 0;
  if (element != nullptr)
    *element = valid ? root->element[d] : 0;
  if (flags != nullptr)
    *flags = valid ? root->flags[d] : 0;
}

void DICOM_Attribute_Sequence_Set(HWND, DICOM_Sequence_Root* root, int d, uint16_t group,
                                  uint16_t element, uint16_t flags)
{
  if (!Valid_Index(d))
    return;
  root->group[d] = group;
  root->element[d] = element;
  root->flags[d] = flags;
}

int DICOM_Attribute_Sequence_Start(HWND ctx, DICOM_Sequence_Root* root, uint16_t group,
                                   uint16_t element, uint16_t flags, int banner)
{
  Util_Message(ctx, Trace_Level, "in DICOM_Attribute_Sequence_Start(%04x,%04x)", group, element);
  if (banner != 0)
    Util_Message(ctx, banner, "%s------------------------ ---- Sequence in ----(depth=%d)-----",
                 Indent(root->depth).text, static_cast<int>(root->depth));
  // Deeper nesting than the cursor can follow shares the last level, so that no index ever
  // leaves the arrays.
  if (root->depth >= DICOM_MAX_DEPTH)
    root->depth = DICOM_MAX_DEPTH - 1;
  DICOM_Attribute_Sequence_Set(ctx, root, static_cast<int>(root->depth), group, element, flags);
  root->depth++;
  if (root->depth >= DICOM_MAX_DEPTH) {
    Util_Message(ctx, Msg_Level_Warning,
                 MSG_WARNING_HEAD "To many \"sequences\" in DICOM stream");
    root->depth = DICOM_MAX_DEPTH - 1;
  }
  root->Item_Number[root->depth] = 0;
  Trace_Item_Number(ctx, root);
  return static_cast<int>(root->depth);
}

int DICOM_Attribute_Sequence_Stop(HWND ctx, DICOM_Sequence_Root* root, int banner)
{
  Util_Message(ctx, Trace_Level, "in DICOM_Attribute_Sequence_Stop()");
  if (root->depth == 0) {
    Util_Message(ctx, Msg_Level_Warning,
                 MSG_WARNING_HEAD "To many \"out of sequences\" in DICOM stream (%04x,%04x)",
                 root->group[0], root->element[0]);
    return 0;
  }
  if (root->depth >= DICOM_MAX_DEPTH)
    root->depth = DICOM_MAX_DEPTH - 1;
  if (banner != 0)
    Util_Message(ctx, banner, "%s------------------------ ---- Sequence out --------------",
                 Indent(root->depth - 1).text);
  root->Item_Number[root->depth] = 0;
  root->depth--;
  return static_cast<int>(root->depth);
}

int DICOM_Attribute_Item_Start(HWND ctx, DICOM_Sequence_Root* root, int banner)
{
  Util_Message(ctx, Trace_Level, "in DICOM_Attribute_Item_Start()");
  if (root->depth >= DICOM_MAX_DEPTH)
    root->depth = DICOM_MAX_DEPTH - 1;
  root->Item_Number[root->depth]++;
  if (banner != 0)
    Util_Message(ctx, banner, "%s------------------------ ---- Item[%d] in ---------------",
                 Indent(root->depth).text, static_cast<int>(root->Item_Number[root->depth]));
  Util_Message(ctx, Trace_Level, "-> root->Item_Number[%d] = %d", static_cast<int>(root->depth),
               static_cast<int>(root->Item_Number[root->depth]));
  return 1;
}

int DICOM_Attribute_Item_Stop(HWND ctx, DICOM_Sequence_Root* root, int banner)
{
  Util_Message(ctx, Trace_Level, "in DICOM_Attribute_Item_Stop()");
  if (root->depth >= DICOM_MAX_DEPTH)
    root->depth = DICOM_MAX_DEPTH - 1;
  if (banner != 0)
    Util_Message(ctx, banner, "%s------------------------ ---- Item[%d] out --------------",
                 Indent(root->depth).text, static_cast<int>(root->Item_Number[root->depth]));
  Trace_Item_Number(ctx, root);
  return 1;
}

void DICOM_Attribute_Item_Pass(HWND, DICOM_Sequence_Root* root)
{
  if (root->depth >= DICOM_MAX_DEPTH)
    root->depth = DICOM_MAX_DEPTH - 1;
  root->Item_Number[root->depth]++;
}

int DICOM_Attribute_Sequence_End(HWND ctx, DICOM_Sequence_Root* root, int d)
{
  Util_Message(ctx, Trace_Level, "in DICOM_Attribute_Sequence_End(depth:%d)", d);
  if (!Valid_Index(d))
    return -1;
  return static_cast<int>(root->Item_Number[d]) - 1;
}

// ---- tree --------------------------------------------------------------------------------------

int DICOM_Attribute_Set_Value(HWND ctx, DICOM_Attribute* node, const void* bytes, size_t n,
                              const char* var, const char* source_name, int line)
{
  // The copy is made before the old value goes: bytes may lie in it.
  bool stored = false;
  unsigned char* copy = Value_Room(n + 1, &stored);
  if (copy == nullptr) {
    Util_Alloc_Error(ctx, line, source_name, "malloc", var, n, 1);
    return 0;
  }
  memcpy(copy, bytes, n);
  copy[n] = '\0';
  Take_Room(node, copy, stored);
  node->length = static_cast<int32_t>(n);
  return 1;
}

unsigned char* DICOM_Attribute_Value_Room(HWND ctx, DICOM_Attribute* node, size_t n,
                                          const char* var, const char* source_name, int line)
{
  bool stored = false;
  unsigned char* room = Value_Room(n + 1, &stored);
  if (room == nullptr) {
    Util_Alloc_Error(ctx, line, source_name, "malloc", var, n, 1);
    return nullptr;
  }
  Take_Room(node, room, stored);
  return room;
}

void DICOM_Attribute_Adopt_Value(DICOM_Attribute* node, unsigned char* data)
{
  DICOM_Attribute_Free_Value(node);
  node->data = data;
}

unsigned char* DICOM_Attribute_Resize_Value(DICOM_Attribute* node, size_t n, size_t keep)
{
  if ((node->store & DICOM_STORE_VALUE) == 0) {
    auto* grown = static_cast<unsigned char*>(realloc(node->data, n));
    if (grown != nullptr)
      node->data = grown;
    return grown;
  }
  bool stored = false;
  unsigned char* room = Value_Room(n, &stored);
  if (room == nullptr)
    return nullptr;
  memcpy(room, node->data, keep < n ? keep : n);
  Take_Room(node, room, stored);
  return room;
}

void DICOM_Attribute_Free_Value(DICOM_Attribute* node)
{
  Free_Held(node, node->data, DICOM_STORE_VALUE);
  node->data = nullptr;
}

int DICOM_Attribute_Set_Description_Text(HWND ctx, DICOM_Attribute* node, const char* text,
                                         const char* var, const char* source_name, int line)
{
  if (text == nullptr || text[0] == '\0') {
    DICOM_Attribute_Free_Description(node);
    return 1;
  }
  if (node->description != nullptr && strcmp(node->description, text) == 0)
    return 1;
  // The copy is made before the old description goes: text may lie in it.
  size_t n = strlen(text);
  char* copy = n < DICOM_STORE_LARGEST ? DICOM_Store_Text(text, n) : nullptr;
  bool stored = copy != nullptr;
  if (copy == nullptr)
    copy = strdup(text);
  if (copy == nullptr) {
    Util_Strdup_Error(ctx, line, source_name, var);
    return 0;
  }
  DICOM_Attribute_Free_Description(node);
  node->description = copy;
  if (stored)
    node->store = static_cast<uint8_t>(node->store | DICOM_STORE_DESCRIPTION);
  return 1;
}

void DICOM_Attribute_Free_Description(DICOM_Attribute* node)
{
  Free_Held(node, node->description, DICOM_STORE_DESCRIPTION);
  node->description = nullptr;
}

int DICOM_Attribute_Grow_Items(HWND ctx, DICOM_Attribute* node, int32_t count, const char* var,
                               const char* source_name, int line)
{
  const int32_t had = DICOM_Attribute_Item_Count(node);
  if (count <= had)
    return 1;
  const int32_t capacity = Item_Capacity(node);
  if (count > capacity) {
    // Half as much again each time: a file of a million empty items reallocates some thirty
    // times instead of a million.
    auto wanted = static_cast<int64_t>(capacity) + capacity / 2 + 4;
    if (wanted < count)
      wanted = count;
    if (wanted > INT32_MAX)
      wanted = INT32_MAX;
    DICOM_Item_Head* old = Has_Items(node) ? node->link.items : nullptr;
    auto* head = static_cast<DICOM_Item_Head*>(realloc(
        old, sizeof(DICOM_Item_Head) + static_cast<size_t>(wanted) * sizeof(DICOM_Attribute*)));
    if (head == nullptr) {
      Util_Alloc_Error(ctx, line, source_name, "realloc", var, static_cast<size_t>(count),
                       sizeof(DICOM_Attribute*));
      return 0;
    }
    if (old == nullptr) {
      head->count = 0;
      head->tail = node->link.tail;  // the hint moves into the array's head
    }
    head->capacity = static_cast<int32_t>(wanted);
    node->link.items = head;
    node->store = static_cast<uint8_t>(node->store | DICOM_STORE_ITEMS);
  }
  DICOM_Attribute** slots = DICOM_Attribute_Items(node);
  for (int32_t i = had; i < count; ++i)
    slots[i] = nullptr;
  node->link.items->count = count;
  return 1;
}

DICOM_Attribute** DICOM_Attribute_Item_Slot(HWND ctx, DICOM_Sequence_Root* root,
                                            DICOM_Attribute* first)
{
  if (first == nullptr)
    return nullptr;
  int d = first->depth;
  if (root->depth >= DICOM_MAX_DEPTH || d >= static_cast<int>(root->depth))
    return nullptr;
  int64_t k = static_cast<int64_t>(root->Item_Number[d + 1]) - 1;
  if (k < 0 || k >= INT32_MAX)
    return nullptr;
  DICOM_Attribute* sequence = first;
  while (sequence != nullptr &&
         (sequence->group != root->group[d] || sequence->element != root->element[d]))
    sequence = sequence->next;
  if (sequence == nullptr) {
    // The sequence the cursor entered is missing here: make it, with its first item.
    DICOM_Attribute* node = New_Node(ctx);
    if (node == nullptr)
      return nullptr;
    if (!Make_Sequence_Node(ctx, root, d, node)) {
      DICOM_Attribute_Free_Node(node);
      return nullptr;
    }
    DICOM_Attribute* head = first;
    Append_Node(&head, node);
    return &DICOM_Attribute_Items(node)[0];
  }
  if (!DICOM_Attribute_Grow_Items(ctx, sequence, static_cast<int32_t>(k + 1), "pt->item",
                                  Source_Name, __LINE__))
    return nullptr;
  return &DICOM_Attribute_Items(sequence)[k];
}

DICOM_Attribute** DICOM_Attribute_Descend(HWND ctx, DICOM_Sequence_Root* root,
                                          DICOM_Attribute** head, bool* missing,
                                          DICOM_Descend_Trace trace, const void* trace_arg)
{
  *missing = false;
  // Each step goes one level deeper, so a sound tree needs fewer steps than the cursor has
  // levels; the bound keeps a tree whose depths disagree from looping.
  for (int step = 0; *head != nullptr && (*head)->depth < root->depth; ++step) {
    DICOM_Attribute** slot =
        step < DICOM_MAX_DEPTH ? DICOM_Attribute_Item_Slot(ctx, root, *head) : nullptr;
    if (slot == nullptr) {
      *missing = true;
      return head;
    }
    head = slot;
    if (trace != nullptr)
      trace(ctx, *head, trace_arg);
  }
  return head;
}

DICOM_Attribute* DICOM_Attribute_Get(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* first,
                                     uint16_t group, uint16_t element)
{
  const uint16_t key[2] = {group, element};
  Trace_Get_Step(ctx, first, key);
  if (first == nullptr)
    return nullptr;
  bool missing = false;
  DICOM_Attribute* top = first;
  DICOM_Attribute* list = *DICOM_Attribute_Descend(ctx, root, &top, &missing, Trace_Get_Step, key);
  for (DICOM_Attribute* node = list; node != nullptr; node = node->next)
    if (Tag_Matches(node, group, element))
      return node;
  return nullptr;
}

DICOM_Attribute* DICOM_Attribute_Get_Or_Create(HWND ctx, DICOM_Sequence_Root* root,
                                               DICOM_Attribute** head, uint16_t group,
                                               uint16_t element)
{
  bool missing = false;
  DICOM_Attribute** list = DICOM_Attribute_Descend(ctx, root, head, &missing, nullptr, nullptr);
  if (missing)
    return nullptr;
  DICOM_Attribute_Sequence_Set(ctx, root, static_cast<int>(root->depth), group, element, 0);
  DICOM_Attribute* before = nullptr;
  for (DICOM_Attribute* node = *list; node != nullptr && Compare_Key(node, group, element) <= 0;
       node = node->next)
    before = node;
  if (before != nullptr && Compare_Key(before, group, element) == 0)
    return before;
  DICOM_Attribute* node = New_Node(ctx);
  if (node == nullptr)
    return nullptr;
  node->group = group;
  node->element = element;
  node->depth = static_cast<uint8_t>(root->depth);
  DICOM_Attribute* first = *list;
  if (before == nullptr) {
    // The hint moves to the new first node: the last node has not changed.
    node->next = first;
    DICOM_Attribute_Set_Tail(node, first != nullptr ? DICOM_Attribute_Tail(first) : node);
    if (first != nullptr)
      DICOM_Attribute_Set_Tail(first, nullptr);
    *list = node;
  } else {
    node->next = before->next;
    before->next = node;
    if (node->next == nullptr)
      DICOM_Attribute_Set_Tail(first, node);
  }
  return node;
}

namespace {

bool Has_Flag(const DICOM_Attribute* node, uint16_t flag) { return (node->flags & flag) != 0; }

// Gives a node that joins a list itself the form that Copy_Tag gives a fresh node made from it:
// the cursor's depth and tag, "UN" for an unknown VR, and neither an empty description nor the
// bytes of a value of no length.
void Take_Copy_Form(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* node)
{
  DICOM_Attribute_Sequence_Set(ctx, root, static_cast<int>(root->depth), node->group,
                               node->element, 0);
  node->depth = static_cast<uint8_t>(root->depth);
  node->vm = 0;
  if (Has_Flag(node, DICOM_FLAG_UN_VR))
    node->VR_dict = VR_UN;
  if (node->length <= 0)
    DICOM_Attribute_Free_Value(node);
  if (node->description != nullptr && node->description[0] == '\0')
    DICOM_Attribute_Free_Description(node);
}

// DICOM_Attribute_Insert; `placed` is the node to link when the source joins the list itself.
DICOM_Attribute* Insert(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute** head,
                        const DICOM_Attribute* source, DICOM_Attribute* placed, int level)
{
  Trace_Insert(ctx, source);
  DICOM_Attribute** list = head;
  while (*list != nullptr && (*list)->depth < root->depth) {
    DICOM_Attribute** slot =
        level < DICOM_MAX_DEPTH ? DICOM_Attribute_Item_Slot(ctx, root, *list) : nullptr;
    if (slot == nullptr) {
      Util_Message(ctx, Msg_Level_Warning,
                   "\xF1\x05    \x02" "Failed to insert tag(\x01%04X\x02,\x01%04X\x02)",
                   source->group, source->element);
      return nullptr;
    }
    list = slot;
    ++level;
    Trace_Insert(ctx, source);
  }
  if (*list == nullptr && level < static_cast<int>(root->depth) && level < DICOM_MAX_DEPTH) {
    // The sequence the cursor entered at this level does not exist yet: a new node becomes
    // it, and the attribute goes into its first item.
    DICOM_Attribute* sequence = New_Node(ctx);
    if (sequence == nullptr)
      return nullptr;
    if (!Make_Sequence_Node(ctx, root, level, sequence)) {
      DICOM_Attribute_Free_Node(sequence);
      return nullptr;
    }
    *list = sequence;
    DICOM_Attribute_Set_Tail(sequence, sequence);
    return Insert(ctx, root, &DICOM_Attribute_Items(sequence)[0], source, placed, level + 1);
  }
  if (placed != nullptr) {
    Take_Copy_Form(ctx, root, placed);
    Append_Node(list, placed);
    return placed;
  }
  DICOM_Attribute* node = New_Node(ctx);
  if (node == nullptr)
    return nullptr;
  Append_Node(list, node);
  if (!DICOM_Attribute_Copy_Tag(ctx, root, list, node, source)) {
    Util_Message(ctx, Msg_Level_Warning,
                 MSG_WARNING_HEAD "Failed in DICOM_Attribute_Copy(%04x,%04x)",
                 source->group, source->element);
    return nullptr;
  }
  node->next = nullptr;
  return node;
}

}  // namespace

DICOM_Attribute* DICOM_Attribute_Insert(HWND ctx, DICOM_Sequence_Root* root,
                                        DICOM_Attribute** head, const DICOM_Attribute* source,
                                        int level)
{
  return Insert(ctx, root, head, source, nullptr, level);
}

DICOM_Attribute* DICOM_Attribute_Insert_Node(HWND ctx, DICOM_Sequence_Root* root,
                                             DICOM_Attribute** head, DICOM_Attribute* node)
{
  return Insert(ctx, root, head, node, node, 0);
}

int DICOM_Attribute_Delete(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute** head,
                           uint16_t group, uint16_t element)
{
  const uint16_t key[2] = {group, element};
  Trace_Delete_Step(ctx, head != nullptr ? *head : nullptr, key);
  if (head == nullptr || *head == nullptr)
    return 0;
  bool missing = false;
  DICOM_Attribute** list =
      DICOM_Attribute_Descend(ctx, root, head, &missing, Trace_Delete_Step, key);
  if (missing || *list == nullptr)
    return 0;
  bool changed = false;
  for (DICOM_Attribute** link = list; *link != nullptr;) {
    DICOM_Attribute* node = *link;
    if (Tag_Matches(node, group, element)) {
      *link = node->next;
      DICOM_Attribute_Free(ctx, node);
      changed = true;
    } else {
      link = &node->next;
    }
  }
  if (changed && *list != nullptr)
    DICOM_Attribute_Set_Tail(*list, nullptr);
  for (DICOM_Attribute* node = *list; node != nullptr; node = node->next) {
    if (DICOM_Attribute_Items(node) == nullptr)
      continue;
    DICOM_Attribute_For_Each_Item(ctx, root, node, Trace_Level, [&](int32_t i) {
      DICOM_Attribute_Delete(ctx, root, &DICOM_Attribute_Items(node)[i], group, element);
    });
  }
  return 1;
}

void DICOM_Attribute_Free(HWND ctx, DICOM_Attribute* node)
{
  if (node == nullptr)
    return;
  if (Util_Message_Wanted(Trace_Level))
    Util_Message(ctx, Trace_Level, "in DICOM_Attribute_Free(%04x,%04x)", node->group,
                 node->element);
  // Every slot is freed, not only those before the first empty one: an item array grown past
  // an empty slot still owns the lists behind it.
  for (int32_t i = 0; i < DICOM_Attribute_Item_Count(node); ++i)
    Free_List(ctx, DICOM_Attribute_Items(node)[i]);
  Free_Items(node);
  DICOM_Attribute_Free_Value(node);
  DICOM_Attribute_Free_Description(node);
  DICOM_Attribute_Free_Node(node);
}

// malloc and a clear rather than calloc where the store has no room: glibc's calloc never takes
// a chunk from the per-thread cache.
DICOM_Attribute* DICOM_Attribute_New(HWND ctx, const char* var)
{
  void* room = DICOM_Store_Take(sizeof(DICOM_Attribute));
  bool stored = room != nullptr;
  if (room == nullptr)
    room = malloc(sizeof(DICOM_Attribute));
  if (room == nullptr) {
    Util_Alloc_Error(ctx, __LINE__, Source_Name, "calloc", var, 1, sizeof(DICOM_Attribute));
    return nullptr;
  }
  auto* node = static_cast<DICOM_Attribute*>(memset(room, 0, sizeof(DICOM_Attribute)));
  node->store = stored ? DICOM_STORE_NODE : 0;
  return node;
}

void DICOM_Attribute_Free_Node(DICOM_Attribute* node)
{
  if (node != nullptr && (node->store & DICOM_STORE_NODE) != 0)
    DICOM_Store_Give_Back(node);
  else
    free(node);
}

namespace {

// The entries that nodes name, by number from 1 in the order first named, in chunks that are
// never freed: a reader finds an entry from its number without a lock. An entry is never
// forgotten, so that a number stays good whatever becomes of the dictionary (an entry made
// again at the address of a freed one takes its number back).
constexpr uint32_t Entry_Chunk_Bits = 16;
constexpr uint32_t Entry_Chunk_Size = uint32_t{1} << Entry_Chunk_Bits;
std::atomic<DICOM_Dictionary_Entry**> Entry_Chunks[Entry_Chunk_Size];

struct Entry_Numbers {
  std::mutex lock;
  std::unordered_map<const DICOM_Dictionary_Entry*, uint32_t> number;
  uint32_t count = 0;
};

Entry_Numbers& Numbers()
{
  static Entry_Numbers* numbers = new Entry_Numbers;  // never destroyed: threads may name at exit
  return *numbers;
}

// The entry's number, given it on first use; 0 when it cannot be had.
uint32_t Number_Of(DICOM_Dictionary_Entry* entry)
{
  Entry_Numbers& numbers = Numbers();
  std::lock_guard<std::mutex> hold(numbers.lock);
  auto found = numbers.number.find(entry);
  if (found != numbers.number.end())
    return found->second;
  const uint32_t n = numbers.count + 1;
  if (n == 0)
    return 0;
  std::atomic<DICOM_Dictionary_Entry**>& chunk = Entry_Chunks[n >> Entry_Chunk_Bits];
  DICOM_Dictionary_Entry** slots = chunk.load(std::memory_order_relaxed);
  if (slots == nullptr) {
    slots = new (std::nothrow) DICOM_Dictionary_Entry*[Entry_Chunk_Size];
    if (slots == nullptr)
      return 0;
    chunk.store(slots, std::memory_order_release);
  }
  slots[n & (Entry_Chunk_Size - 1)] = entry;
  numbers.number.emplace(entry, n);
  numbers.count = n;
  return n;
}

// The numbers the calling thread named last, by a hash of the entry's address: most nodes name
// an entry named just before, and then take no lock. The files of a folder name some eighty
// entries each, and a hundred more between them: with room for a few dozen, the entries that
// share a place put each other out at every file, and most nodes took the lock.
struct Recent_Number {
  const DICOM_Dictionary_Entry* entry;
  uint32_t number;
};
constexpr size_t Recent_Numbers = 2048;
thread_local Recent_Number Recent[Recent_Numbers];

}  // namespace

DICOM_Dictionary_Entry* DICOM_Attribute_Entry(const DICOM_Attribute* node)
{
  const uint32_t n = node->entry_number;
  if (n == 0)
    return nullptr;
  DICOM_Dictionary_Entry** slots =
      Entry_Chunks[n >> Entry_Chunk_Bits].load(std::memory_order_acquire);
  return slots[n & (Entry_Chunk_Size - 1)];
}

void DICOM_Attribute_Set_Entry(DICOM_Attribute* node, DICOM_Dictionary_Entry* entry)
{
  if (entry == nullptr) {
    node->entry_number = 0;
    return;
  }
  // The dictionary's entries lie side by side: their indices spread them over the slots.
  const uintptr_t index = reinterpret_cast<uintptr_t>(entry) / sizeof(DICOM_Dictionary_Entry);
  Recent_Number& recent = Recent[index % Recent_Numbers];
  if (recent.entry == entry) {
    node->entry_number = recent.number;
    return;
  }
  node->entry_number = Number_Of(entry);
  if (node->entry_number != 0)
    recent = {entry, node->entry_number};
}

bool DICOM_VR_Is_Text(uint16_t VR)
{
  static const uint16_t text_VRs[] = {VR_AE, VR_AS, VR_CS, VR_DA, VR_DS, VR_DT, VR_IS,
                                      VR_LO, VR_LT, VR_PN, VR_SH, VR_ST, VR_TM, VR_UT};
  for (uint16_t text_VR : text_VRs)
    if (text_VR == VR)
      return true;
  return false;
}
