// The attribute tree of a DICOM or ACR-NEMA data set and the cursor that addresses one level of
// it. Every nesting level is a singly linked list of DICOM_Attribute nodes; a sequence node owns
// one list per item. Operations are handed a list and a cursor, descend through the sequences
// the cursor has entered, and work at the cursor's depth.
#pragma once
#include <cstddef>
#include <cstdint>

#include "win_types.h"

struct DICOM_Dictionary_Entry;

// Two ASCII characters in a 16-bit word, the first one in the high byte (VR and type codes).
constexpr uint16_t DICOM_Code(char first, char second)
{
  return static_cast<uint16_t>((static_cast<unsigned char>(first) << 8) |
                               static_cast<unsigned char>(second));
}

// ---- VR codes -------------------------------------------------------------------------------
constexpr uint16_t VR_AE = DICOM_Code('A', 'E');
constexpr uint16_t VR_AS = DICOM_Code('A', 'S');
constexpr uint16_t VR_AT = DICOM_Code('A', 'T');
constexpr uint16_t VR_CS = DICOM_Code('C', 'S');
constexpr uint16_t VR_DA = DICOM_Code('D', 'A');
constexpr uint16_t VR_DS = DICOM_Code('D', 'S');
constexpr uint16_t VR_DT = DICOM_Code('D', 'T');
constexpr uint16_t VR_FD = DICOM_Code('F', 'D');
constexpr uint16_t VR_FL = DICOM_Code('F', 'L');
constexpr uint16_t VR_IS = DICOM_Code('I', 'S');
constexpr uint16_t VR_LO = DICOM_Code('L', 'O');
constexpr uint16_t VR_LT = DICOM_Code('L', 'T');
constexpr uint16_t VR_OB = DICOM_Code('O', 'B');
constexpr uint16_t VR_OF = DICOM_Code('O', 'F');
constexpr uint16_t VR_OW = DICOM_Code('O', 'W');
constexpr uint16_t VR_PN = DICOM_Code('P', 'N');
constexpr uint16_t VR_SH = DICOM_Code('S', 'H');
constexpr uint16_t VR_SL = DICOM_Code('S', 'L');
constexpr uint16_t VR_SQ = DICOM_Code('S', 'Q');
constexpr uint16_t VR_SS = DICOM_Code('S', 'S');
constexpr uint16_t VR_ST = DICOM_Code('S', 'T');
constexpr uint16_t VR_TM = DICOM_Code('T', 'M');
constexpr uint16_t VR_UI = DICOM_Code('U', 'I');
constexpr uint16_t VR_UL = DICOM_Code('U', 'L');
constexpr uint16_t VR_UN = DICOM_Code('U', 'N');
constexpr uint16_t VR_US = DICOM_Code('U', 'S');
constexpr uint16_t VR_UT = DICOM_Code('U', 'T');
// The library's own codes beside the standard ones.
constexpr uint16_t VR_I_ = DICOM_Code('I', '-');  // item
constexpr uint16_t VR_Ia = DICOM_Code('I', 'a');  // delimitation items, pixel-fragment items
constexpr uint16_t VR_Ib = DICOM_Code('I', 'b');  // an item kept by the removal of item nodes
constexpr uint16_t VR_OX = DICOM_Code('O', 'X');  // OB or OW
constexpr uint16_t VR_xx = DICOM_Code('x', 'x');

// The VRs whose values are plain text (UI aside, which is printed and padded apart).
bool DICOM_VR_Is_Text(uint16_t VR);

// ---- type codes of the module tables ----------------------------------------------------------
constexpr uint16_t TYPE_1 = DICOM_Code('1', ' ');
constexpr uint16_t TYPE_1C = DICOM_Code('1', 'C');
constexpr uint16_t TYPE_2 = DICOM_Code('2', ' ');
constexpr uint16_t TYPE_2C = DICOM_Code('2', 'C');
constexpr uint16_t TYPE_3 = DICOM_Code('3', ' ');  // the default of table files

// ---- origin flags (DICOM_Attribute::flags) -------------------------------------------------------
constexpr uint16_t DICOM_FLAG_ORIGIN = 0x000F;        // mask of the origin kind below
constexpr uint16_t DICOM_FLAG_DICOM = 0x0001;         // read from a file
constexpr uint16_t DICOM_FLAG_BRIN = 0x0002;          // made by the programs themselves
constexpr uint16_t DICOM_FLAG_MODULE = 0x0004;        // from a table file
constexpr uint16_t DICOM_FLAG_SYNTAX_ERROR = 0x0010;  // value failed validation
constexpr uint16_t DICOM_FLAG_RETIRED = 0x0020;       // retired in the dictionary
constexpr uint16_t DICOM_FLAG_PRIVATE = 0x0040;       // odd group
constexpr uint16_t DICOM_FLAG_USED = 0x0080;          // consumed by an image-record parser
constexpr uint16_t DICOM_FLAG_DELETED = 0x0100;       // dropped by DICOM_Attribute_Remove mode 2
constexpr uint16_t DICOM_FLAG_DELETE_MARK = 0x0200;   // private table: the file's one becomes Deleted
constexpr uint16_t DICOM_FLAG_UN_VR = 0x0400;         // a merge sets VR_dict to "UN"
constexpr uint16_t DICOM_FLAG_INVALID = 0x0800;       // dropped by every DICOM_Attribute_Remove
constexpr uint16_t DICOM_FLAG_FORCED = 0x1000;        // overrides the file's value
constexpr uint16_t DICOM_FLAG_DEFAULT = 0x2000;       // used only when the file has none
constexpr uint16_t DICOM_FLAG_APPEND = 0x8000;        // appended to the file's value

// ---- where a node and what it points at are kept (DICOM_Attribute::store) ----------------------
// A bit clear: on the heap, freed with free(); set: in the attribute store (NEMA_Tag_Store.h),
// given back to it. A node made zero-filled by calloc keeps all three on the heap.
constexpr uint8_t DICOM_STORE_NODE = 0x01;
constexpr uint8_t DICOM_STORE_VALUE = 0x02;        // data
constexpr uint8_t DICOM_STORE_DESCRIPTION = 0x04;  // description, perhaps shared with others
// Not a place but a form: the node has an item array, which DICOM_Attribute_Grow_Items made
// (clear: none, and `link` is the node's tail hint).
constexpr uint8_t DICOM_STORE_ITEMS = 0x08;

// Values up to this length are kept in the attribute store.
constexpr size_t DICOM_STORE_VALUE_MAX = 64;

// Nesting levels a cursor can follow; deeper sequences share the last one.
constexpr int DICOM_MAX_DEPTH = 10;

struct DICOM_Attribute;

// What lies before the slots of an item array: their capacity and number and, for a sequence
// node that is the first of its list, that list's tail hint (the node's own word holds the array).
struct DICOM_Item_Head {
  int32_t capacity;
  int32_t count;
  DICOM_Attribute* tail;
};

// One attribute. Made by DICOM_Attribute_New (or zero-filled by calloc); owns data, description,
// the item array and the lists in it. Its value and description are replaced and freed through
// the helpers below, which know from `store` where they are kept.
struct DICOM_Attribute {
  uint8_t mode;      // byte-order mode of the value bytes (bit 0x08: explicit VR stream)
  uint8_t depth;     // nesting level of the list that holds the node (0 = top level)
  uint16_t flags;    // origin flags
  uint16_t group;
  uint16_t element;
  uint16_t VR_read;  // VR read from an explicit-VR stream; 0 when the stream gave none
  uint16_t VR_dict;  // VR the attribute is taken to have; 0 when none
  uint16_t type;     // type code from a module table
  uint8_t store;     // DICOM_STORE_ bits
  uint32_t vm;       // number of values found by the last value getter
  int32_t table_pos;    // position in the table file of the defining line
  int32_t element_pos;  // stream position of the group word
  int32_t value_pos;    // stream position of the first value byte
  int32_t length;       // value length in bytes; -1 for an undefined length
  // The dictionary entry by its number (0: none), read through DICOM_Attribute_Entry.
  uint32_t entry_number;
  unsigned char* data;  // value bytes; NULL while the value is still in the stream
  char* description;    // attribute name or comment; NULL when none
  DICOM_Attribute* next;          // next node of the same list
  // Only a sequence node has items and only the first node of a list a tail hint, so the two
  // share a word, read through DICOM_Attribute_Items and DICOM_Attribute_Tail.
  union {
    DICOM_Item_Head* items;  // DICOM_STORE_ITEMS set: one list head per item after it
    DICOM_Attribute* tail;   // in the first node of a list only: NULL or the last node
  } link;
};

// A record holds one node per element of its data set, so every byte here counts millions of
// times: a field that a few nodes need goes elsewhere (see DICOM_STORE_ITEMS).
static_assert(sizeof(void*) != 8 || sizeof(DICOM_Attribute) <= 72, "attribute node grew");

// The node's dictionary entry (shared, not owned), or NULL. A node names it by a number, half a
// pointer's size: the entries that nodes name are few (the dictionary's, and the odd one a caller
// makes), and each keeps its number for the life of the process.
DICOM_Dictionary_Entry* DICOM_Attribute_Entry(const DICOM_Attribute* node);
void DICOM_Attribute_Set_Entry(DICOM_Attribute* node, DICOM_Dictionary_Entry* entry);

// node's item slots (one list head each; a slot may be NULL), or NULL when it has none.
inline DICOM_Attribute** DICOM_Attribute_Items(const DICOM_Attribute* node)
{
  if ((node->store & DICOM_STORE_ITEMS) == 0)
    return nullptr;
  return reinterpret_cast<DICOM_Attribute**>(node->link.items + 1);
}

// The number of node's item slots.
inline int32_t DICOM_Attribute_Item_Count(const DICOM_Attribute* node)
{
  return (node->store & DICOM_STORE_ITEMS) != 0 ? node->link.items->count : 0;
}

// The tail hint of the list whose first node is `first`: NULL (not set) or its last node.
inline DICOM_Attribute* DICOM_Attribute_Tail(const DICOM_Attribute* first)
{
  return (first->store & DICOM_STORE_ITEMS) != 0 ? first->link.items->tail : first->link.tail;
}

inline void DICOM_Attribute_Set_Tail(DICOM_Attribute* first, DICOM_Attribute* last)
{
  if ((first->store & DICOM_STORE_ITEMS) != 0)
    first->link.items->tail = last;
  else
    first->link.tail = last;
}

// The caller-owned cursor over the nesting levels of a walk.
struct DICOM_Sequence_Root {
  uint32_t depth;                         // current depth, 0 to DICOM_MAX_DEPTH - 1
  uint32_t Item_Number[DICOM_MAX_DEPTH];  // items entered so far at each depth
  uint16_t group[DICOM_MAX_DEPTH];        // sequence entered from each depth
  uint16_t element[DICOM_MAX_DEPTH];
  uint16_t flags[DICOM_MAX_DEPTH];  // its origin flags, for a sequence node that must be made
};

// ---- cursor ------------------------------------------------------------------------------------
// `banner` is a message level for an optional banner line (0 = none).
void DICOM_Attribute_Sequence_Reset(HWND ctx, DICOM_Sequence_Root* root);
int DICOM_Attribute_Sequence_Depth(HWND ctx, DICOM_Sequence_Root* root);
// Indices outside 0 to 9 give zeros (Get) or change nothing (Set).
void DICOM_Attribute_Sequence_Get(HWND ctx, DICOM_Sequence_Root* root, int d, uint16_t* group,
                                  uint16_t* element, uint16_t* flags);
void DICOM_Attribute_Sequence_Set(HWND ctx, DICOM_Sequence_Root* root, int d, uint16_t group,
                                  uint16_t element, uint16_t flags);
int DICOM_Attribute_Sequence_Start(HWND ctx, DICOM_Sequence_Root* root, uint16_t group,
                                   uint16_t element, uint16_t flags, int banner);
int DICOM_Attribute_Sequence_Stop(HWND ctx, DICOM_Sequence_Root* root, int banner);
int DICOM_Attribute_Item_Start(HWND ctx, DICOM_Sequence_Root* root, int banner);
int DICOM_Attribute_Item_Stop(HWND ctx, DICOM_Sequence_Root* root, int banner);
// Counts an item that a walk passes over (an empty slot: an item that holds nothing) without a
// banner, so that the item entered after it has its own index.
void DICOM_Attribute_Item_Pass(HWND ctx, DICOM_Sequence_Root* root);
// Index of the current item at depth d (-1 when none has been entered).
int DICOM_Attribute_Sequence_End(HWND ctx, DICOM_Sequence_Root* root, int d);

// The walk of a sequence node's items by the passes that recurse over a tree: the cursor enters
// the sequence, then each item in turn, for which visit(i) is called (visit may empty the slot
// it was given). An empty slot is an item that holds nothing (a read leaves such items out, and
// the removal of item nodes empties them): the walk passes over it to the items after it.
template <typename Visit>
void DICOM_Attribute_For_Each_Item(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* node,
                                   int banner, Visit visit)
{
  DICOM_Attribute_Sequence_Start(ctx, root, node->group, node->element, node->flags, banner);
  for (int32_t i = 0; i < DICOM_Attribute_Item_Count(node); ++i) {
    if (DICOM_Attribute_Items(node)[i] == nullptr) {
      DICOM_Attribute_Item_Pass(ctx, root);
      continue;
    }
    DICOM_Attribute_Item_Start(ctx, root, banner);
    visit(i);
    DICOM_Attribute_Item_Stop(ctx, root, banner);
  }
  DICOM_Attribute_Sequence_Stop(ctx, root, banner);
}

// ---- tree --------------------------------------------------------------------------------------
// Address of the current item's list head of the sequence the cursor entered from the level of
// `first`, creating the sequence node or growing its item array when needed; NULL when the
// cursor is not deeper than `first` or no item has been entered.
DICOM_Attribute** DICOM_Attribute_Item_Slot(HWND ctx, DICOM_Sequence_Root* root,
                                            DICOM_Attribute* first);
// First node at the cursor's depth matching group and element (0xFFFF matches any). Not
// read-only: the descent creates missing sequence nodes and item slots.
DICOM_Attribute* DICOM_Attribute_Get(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* first,
                                     uint16_t group, uint16_t element);
// Found node, or a new zero-filled one linked in (group, element) order.
DICOM_Attribute* DICOM_Attribute_Get_Or_Create(HWND ctx, DICOM_Sequence_Root* root,
                                               DICOM_Attribute** head, uint16_t group,
                                               uint16_t element);
// Appends a new node at the cursor's position (stream order) and merges `source` into it.
// Callers pass level 0.
DICOM_Attribute* DICOM_Attribute_Insert(HWND ctx, DICOM_Sequence_Root* root,
                                        DICOM_Attribute** head, const DICOM_Attribute* source,
                                        int level);
// The same without a copy: node itself (unlinked, owned by the caller until then) joins the list,
// in the form a copy would have (the cursor's depth, "UN" for an unknown VR, no empty
// description, no bytes of a value of no length), and the list owns it. The value must end in a
// NUL after its length, as a copy's does. NULL when it cannot be placed: node stays the caller's.
DICOM_Attribute* DICOM_Attribute_Insert_Node(HWND ctx, DICOM_Sequence_Root* root,
                                             DICOM_Attribute** head, DICOM_Attribute* node);
// Removes and frees every matching node at the cursor's position and in all items below it;
// (FFFF,FFFF) empties the list. 1, or 0 when there was nothing to work on.
int DICOM_Attribute_Delete(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute** head,
                           uint16_t group, uint16_t element);
// Frees one unlinked node with everything it owns (NULL is allowed).
void DICOM_Attribute_Free(HWND ctx, DICOM_Attribute* node);
// A zero-filled node from the attribute store (reported as a failed calloc of `var` when none
// can be had), and its release without anything it points at.
DICOM_Attribute* DICOM_Attribute_New(HWND ctx, const char* var);
void DICOM_Attribute_Free_Node(DICOM_Attribute* node);

// ---- shared by the tree operations of this library -----------------------------------------------
// Called at each step of a descent with the list just reached.
typedef void (*DICOM_Descend_Trace)(HWND ctx, const DICOM_Attribute* list, const void* arg);
// Follows the sequences recorded in the cursor from *head down to the cursor's depth and returns
// the address of the list head reached. When an item slot cannot be had, *missing is set and the
// list reached so far is returned.
DICOM_Attribute** DICOM_Attribute_Descend(HWND ctx, DICOM_Sequence_Root* root,
                                          DICOM_Attribute** head, bool* missing,
                                          DICOM_Descend_Trace trace, const void* trace_arg);
// Grows node's item array to `count` slots (new slots NULL); reports a realloc failure of `var`
// from `source_name` and returns 0. The array grows geometrically, so that a sequence of n items
// read one by one costs O(n).
int DICOM_Attribute_Grow_Items(HWND ctx, DICOM_Attribute* node, int32_t count, const char* var,
                               const char* source_name, int line);
// Replaces node's value by a copy of the n bytes at bytes (n up to INT32_MAX), followed by a NUL
// that its length does not count, so that a text value stays a C text: 1, or 0 after the malloc
// pair of var from source_name and line (the node keeps its value and length).
int DICOM_Attribute_Set_Value(HWND ctx, DICOM_Attribute* node, const void* bytes, size_t n,
                              const char* var, const char* source_name, int line);
// Room for a new value of n bytes and the NUL after them, in place of node's value: from the
// store for a short one, else from the heap. The length is left as it is. NULL (node keeping its
// value) after the report of var from source_name and line.
unsigned char* DICOM_Attribute_Value_Room(HWND ctx, DICOM_Attribute* node, size_t n,
                                          const char* var, const char* source_name, int line);
// node's value becomes data, a buffer of the heap that node now owns (NULL: no value).
void DICOM_Attribute_Adopt_Value(DICOM_Attribute* node, unsigned char* data);
// The value's room grown to n bytes that begin with its first `keep` bytes, as realloc does: the
// new address, or NULL (node keeping its value) with nothing reported.
unsigned char* DICOM_Attribute_Resize_Value(DICOM_Attribute* node, size_t n, size_t keep);
// Frees the value (data becomes NULL; the length is left as it is).
void DICOM_Attribute_Free_Value(DICOM_Attribute* node);
// node's description becomes a copy of text (NULL or "": none): 1, or 0 after the report of var
// from source_name and line (node keeping its description).
int DICOM_Attribute_Set_Description_Text(HWND ctx, DICOM_Attribute* node, const char* text,
                                         const char* var, const char* source_name, int line);
// Frees the description (which becomes NULL).
void DICOM_Attribute_Free_Description(DICOM_Attribute* node);
