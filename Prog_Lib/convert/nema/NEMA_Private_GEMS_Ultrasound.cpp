// GE ultrasound 3-D data in (7FE1,xx) sequences: the value tree of each thread, the volume size
// and the image records appended for every volume of the data set.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "NEMA_Private.h"
#include "NEMA_Read_Data.h"
#include "NEMA_Tag_Print.h"
#include "conv_header_copy.h"
#include "utility_message.h"
#include "utility_string.h"

namespace {

// Rebuilds the nested (7FE1,xx) data of a GE ultrasound file as a tree and appends one image
// record per volume found in it. Private_Parse_GEMS_Ultrasound gets one attribute per call: a
// sequence opens a child node for each item and parses that item through the general parser, which
// comes back here for the nested attributes. Ids, names, labels and values gather in the thread's
// slot, while volume size and counters are shared by the whole process. An id has to come before
// its label and values, and a size before its image data. GEMS_US_Release prints and frees the
// tree after the header read.
const char Source_Name[] = "NEMA_Private_GEMS_Ultrasound.cpp";
constexpr int Slot_Count = 128;

// One thread's parse in progress. current and entry point into the tree under root, and current
// may point at root inside the slot itself, so a slot in use must not be copied or moved.
struct GEMS_US_Slot {
  std::thread::id thread;
  bool used;
  GEMS_US_Node root;
  // The node of the innermost open item; new children are attached here.
  GEMS_US_Node* current;
  GEMS_US_Node* entry;  // the current value entry
  // A name read from 12, 24 or 84, kept until the next node is opened, which takes it and empties
  // this field.
  char pending[GEMS_US_LABEL_MAX + 1];
  // The id last asked for by element 71; it is only used to trace a label that found no entry.
  int32_t last_id;
};

// Unlike the slots, the size and counter fields are not kept per thread: each parse reads and
// changes the same ones.
struct GEMS_US_State {
  GEMS_US_Slot slots[Slot_Count];
  // Index of the slot to hand out next; after 127 it wraps to 0.
  int next;
  int32_t x, y, z;
  int32_t selector;  // the plane the next (7FE1,xx37) size belongs to
  // Number of 86 elements since the last 01 element; it is added to the series number of each
  // appended record.
  int32_t resolution_count;
  // Number of 37 elements since the last 86 element; it becomes the image number of the appended
  // record.
  int32_t image_info_count;
};

// The static object starts zeroed, so a slot's current is NULL until Clear_Slot has run on it;
// Find_Slot does that before handing out a new slot.
GEMS_US_State& State()
{
  static GEMS_US_State state{};
  return state;
}

// The children are freed first, because the assignment to root overwrites the only pointer to
// them. used and thread stay as they are, so a thread keeps its slot from one file to the next.
void Clear_Slot(GEMS_US_Slot* slot)
{
  GEMS_US_Free(&slot->root);
  slot->root = GEMS_US_Node{};
  slot->current = &slot->root;
  slot->entry = nullptr;
  slot->pending[0] = '\0';
  slot->last_id = 0;
}

// The calling thread's slot; a thread not yet in the table takes the next slot in turn, and a
// tree left there by a thread that never released it is freed.
GEMS_US_Slot* Find_Slot()
{
  GEMS_US_State& state = State();
  std::thread::id me = std::this_thread::get_id();
  // Search and claim share one lock, so two threads cannot take the same free slot.
  Mutex_Access_Start();
  GEMS_US_Slot* found = nullptr;
  for (GEMS_US_Slot& slot : state.slots)
    if (slot.used && slot.thread == me) {
      found = &slot;
      break;
    }
  if (found == nullptr) {
    found = &state.slots[state.next];
    state.next = (state.next + 1) % Slot_Count;
    Clear_Slot(found);
    found->used = true;
    found->thread = me;
  }
  Mutex_Access_Stop();
  return found;
}

void Copy_Text(char* target, size_t size, const char* text)
{
  snprintf(target, size, "%s", text != nullptr ? text : "");
}

// Appends a zeroed child to the slot's current node and makes it current. NULL after the
// allocation report.
GEMS_US_Node* Open_Child(HWND ctx, GEMS_US_Slot* slot, uint16_t element)
{
  GEMS_US_Node* parent = slot->current;
  size_t wanted = static_cast<size_t>(parent->child_count) + 1;
  void* grown = realloc(parent->child_pt, wanted * sizeof(GEMS_US_Node*));
  if (grown == nullptr) {
    Util_Alloc_Error(ctx, __LINE__, Source_Name, "realloc", "Cur_US[id]->child_pt", wanted,
                     sizeof(GEMS_US_Node*));
    return nullptr;
  }
  // Stored before the child is allocated, since realloc may have released the old array. If calloc
  // then fails, child_count is unchanged and the spare place is never looked at.
  parent->child_pt = static_cast<GEMS_US_Node**>(grown);
  auto* child = static_cast<GEMS_US_Node*>(calloc(1, sizeof(GEMS_US_Node)));
  if (child == nullptr) {
    Util_Alloc_Error(ctx, __LINE__, Source_Name, "calloc", "Cur_US[id]->child_pt", 1,
                     sizeof(GEMS_US_Node));
    return nullptr;
  }
  parent->child_pt[parent->child_count++] = child;
  child->parent = parent;
  child->element = element;
  Copy_Text(child->name, sizeof child->name, slot->pending);
  slot->pending[0] = '\0';
  slot->current = child;
  // A new item starts without an entry, so its values are kept only after a 48 or 71 element has
  // named one.
  slot->entry = nullptr;
  return child;
}

// Each item becomes a child of the current node while its attributes are parsed.
Brin_Image** Parse_Sequence(HWND ctx, DICOM_Sequence_Root* root, GEMS_US_Slot* slot,
                            DICOM_Attribute* node, Brin_Image** list)
{
  // Sequences can nest: parsing an item may lead back here with current set to that item's node.
  // The loop also stops when a parser returns a NULL list.
  if (DICOM_Attribute_Item_Count(node) <= 0)
    return list;
  DICOM_Attribute_Sequence_Start(ctx, root, node->group, node->element, 0, 0);
  for (int32_t i = 0; i < DICOM_Attribute_Item_Count(node) && list != nullptr; ++i) {
    GEMS_US_Node* child = Open_Child(ctx, slot, static_cast<uint16_t>(node->element & 0xFF));
    if (child == nullptr)
      break;
    DICOM_Attribute_Item_Start(ctx, root, 0);
    if (DICOM_Attribute_Items(node)[i] != nullptr)
      list = DICOM_Attribute_Parse(ctx, root, DICOM_Attribute_Items(node)[i], list);
    DICOM_Attribute_Item_Stop(ctx, root, 0);
    // Goes back to the parent even when the parse gave NULL, so that the next item becomes a
    // sibling and not a child of this one.
    slot->current = child->parent;
  }
  DICOM_Attribute_Sequence_Stop(ctx, root, 0);
  return list;
}

// Appends to the list a copy of its first record described as one volume of the 3-D data. The
// list unchanged (or grown by an empty slot) after an allocation report.
Brin_Image** Append_Volume(HWND ctx, DICOM_Attribute* node, Brin_Image** list)
{
  const GEMS_US_State& state = State();
  size_t count = 0;
  while (list[count] != nullptr)
    ++count;
  // Room for the old records, the new one and the closing NULL. The array may move, so callers
  // must go on with the returned list.
  void* grown = realloc(list, (count + 2) * sizeof(Brin_Image*));
  if (grown == nullptr) {
    Util_Alloc_Error(ctx, __LINE__, Source_Name, "realloc", "ima_list", count + 2,
                     sizeof(Brin_Image*));
    return list;
  }
  list = static_cast<Brin_Image**>(grown);
  // Both places are cleared before anything else can fail, so the list stays terminated on every
  // early return.
  list[count] = nullptr;
  list[count + 1] = nullptr;
  auto* ima = static_cast<Brin_Image*>(calloc(1, sizeof(Brin_Image)));
  if (ima == nullptr) {
    Util_Alloc_Error(ctx, __LINE__, Source_Name, "calloc", "ima_list[count_ima]", 1,
                     sizeof(Brin_Image));
    return list;
  }
  if (!Brin_Image_Copy_Header(ctx, ima, list[0])) {
    Brin_Image_Free_Header(ctx, ima);
    return list;
  }
  ima->modality = BRIN_MODALITY('S', 'C');
  ima->x = static_cast<uint16_t>(state.x);
  ima->y = static_cast<uint16_t>(state.y);
  // The planes of the volume are counted as t, not z.
  ima->t = static_cast<uint16_t>(state.z);
  ima->file_offset = static_cast<uint32_t>(node->value_pos);
  ima->g2.pix_store = 8;
  ima->g2.pix_size = 8;
  ima->g2.pix_plane = 1;
  ima->g2.compression = 0;
  free(ima->g2.pix_photometric);
  ima->g2.pix_photometric = nullptr;
  ima->g4.lossy_flag = 0;
  DICOM_Sequence_Root top;
  DICOM_Attribute_Sequence_Reset(ctx, &top);
  // The ultrasound regions, (0018,6011), came with the first record's attributes and describe its
  // picture, not this volume.
  if (ima->dicom_list != nullptr)
    DICOM_Attribute_Delete(ctx, &top, &ima->dicom_list, 0x0018, 0x6011);
  // The count is added to the copied number: with series 5 in the first record, volumes after the
  // second 86 element get series 7.
  ima->g1.series_num += static_cast<uint32_t>(state.resolution_count);
  ima->g1.image_num = static_cast<uint32_t>(state.image_info_count);
  list[count] = ima;
  return list;
}

// The record is appended in any case; only the tree is selective, as a node holds one attribute
// and a second one is just traced.
Brin_Image** Parse_Image_Data(HWND ctx, GEMS_US_Slot* slot, DICOM_Attribute* node,
                              Brin_Image** list)
{
  const GEMS_US_State& state = State();
  list = Append_Volume(ctx, node, list);
  GEMS_US_Node* current = slot->current;
  if (current->attribute == nullptr) {
    slot->entry = current;
    snprintf(current->label, sizeof current->label, "***** New Image (%dx%dx%d) ******", state.x,
             state.y, state.z);
    current->attribute = node;
  } else {
    Util_Message(ctx, MSG_TRACE, " 0060 already used by (%04X)", current->attribute->element);
  }
  Util_Message(ctx, MSG_TRACE, " 0037 Image data (%dx%dx%d) ******", state.x, state.y, state.z);
  return list;
}

// Replaces the one dimension chosen by selector and counts the image. After 86 gave 128, 64, 32
// and selector 2, a 37 element of 40 makes the volume 128x64x40 with image number 1; the next one
// makes it image 2. A selector outside 0 to 2 changes no size but still counts, and an element
// without a value does neither.
void Parse_Image_Info(HWND ctx, DICOM_Attribute* node)
{
  GEMS_US_State& state = State();
  int32_t value = 0;
  if (!NEMA_Private_Int(ctx, node, 0, &value))
    return;
  if (state.selector == 0)
    state.x = value;
  else if (state.selector == 1)
    state.y = value;
  else if (state.selector == 2)
    state.z = value;
  ++state.image_info_count;
  Util_Message(ctx, MSG_TRACE, " 0037 Image info (%dx%dx%d) ******", state.x, state.y, state.z);
}

// Starts a new resolution with three sizes and the selector for later 37 elements. Missing values
// read as 0, after which y and z are raised to at least 1: a lone 256 gives 256x1x1 with selector
// 0, so the next 37 element would replace x.
void Parse_Resolution(HWND ctx, GEMS_US_Slot* slot, DICOM_Attribute* node)
{
  GEMS_US_State& state = State();
  if (slot->entry != nullptr)
    slot->entry->attribute = node;
  const int32_t* values = nullptr;
  uint32_t count = NEMA_Private_Ints(ctx, node, 0, &values);
  auto value = [&](uint32_t i) { return i < count ? values[i] : 0; };
  state.x = value(0);
  state.y = value(1) > 0 ? value(1) : 1;
  state.z = value(2) > 1 ? value(2) : 1;
  state.selector = value(3);
  ++state.resolution_count;
  state.image_info_count = 0;
  Util_Message(ctx, MSG_TRACE, " 0086 Image resolution (%dx%dx%d - %d) ******", state.x, state.y,
               state.z, state.selector);
}

// Low bytes of the elements whose items become tree nodes; 01 is handled apart because it also
// restarts the counters.
bool Is_Sequence_Element(uint16_t low)
{
  static const uint16_t Sequences[] = {0x08, 0x10, 0x18, 0x20, 0x26, 0x36, 0x3A, 0x70, 0x83};
  for (uint16_t e : Sequences)
    if (e == low)
      return true;
  return false;
}

// Low bytes of the elements that are only remembered as the value of the current entry, for the
// dump.
bool Is_Value_Element(uint16_t low)
{
  static const uint16_t Values[] = {0x49, 0x51, 0x52, 0x53, 0x54, 0x57, 0x77, 0x88};
  for (uint16_t e : Values)
    if (e == low)
      return true;
  return false;
}

}  // namespace

// Frees the trees before the assignment wipes the pointers to them. No thread may be parsing
// meanwhile, since every slot loses its owner and its current node.
void GEMS_US_Reset(void)
{
  GEMS_US_State& state = State();
  for (GEMS_US_Slot& slot : state.slots)
    GEMS_US_Free(&slot.root);
  state = GEMS_US_State{};
}

GEMS_US_Node* GEMS_US_Find(int32_t id, GEMS_US_Node* node)
{
  if (node == nullptr)
    return nullptr;
  if (node->id == id)
    return node;
  for (int32_t i = 0; i < node->child_count; ++i) {
    GEMS_US_Node* found = GEMS_US_Find(id, node->child_pt[i]);
    if (found != nullptr)
      return found;
  }
  return nullptr;
}

// The attributes the nodes point to are not freed, as the tree only borrows them. Pointer and
// count are cleared at the end, so a second call on the same node does nothing.
void GEMS_US_Free(GEMS_US_Node* node)
{
  if (node == nullptr)
    return;
  for (int32_t i = 0; i < node->child_count; ++i) {
    GEMS_US_Free(node->child_pt[i]);
    free(node->child_pt[i]);
  }
  free(node->child_pt);
  node->child_pt = nullptr;
  node->child_count = 0;
}

void GEMS_US_Dump(HWND ctx, GEMS_US_Node* root, GEMS_US_Node* node, int depth)
{
  if (node == nullptr)
    return;
  char indent[4 * 32 + 1];
  // Depth 3 gives 12 blanks; from depth 32 on the indent stays at 128, the most the buffer holds
  // beside its terminator.
  int blanks = depth < 32 ? 4 * depth : 4 * 32;
  memset(indent, ' ', static_cast<size_t>(blanks));
  indent[blanks] = '\0';
  if (node->child_count > 0 || node->attribute != nullptr) {
    if (node->name[0] != '\0')
      Util_Message(ctx, Msg_Level_Retired, "%s(7FE1,%04X) ---- %s ----", indent, node->element,
                   node->name);
    else if (node->attribute == nullptr)
      Util_Message(ctx, Msg_Level_Retired, "%s(7FE1,%04X) %s", indent, node->element,
                   node->label);
    if (node->attribute != nullptr) {
      const char* label = node->label;
      if (label[0] == '\0') {
        // Element 72 writes a label only to the entry that 71 found, the first node with that id;
        // other nodes with the same id borrow it here.
        const GEMS_US_Node* named = GEMS_US_Find(node->id, root);
        if (named != nullptr)
          label = named->label;
      }
      char text[DICOM_VALUE_TEXT_SIZE];
      const char* value = DICOM_Attribute_Value_To_Str(ctx, node->attribute, text);
      Util_Message(ctx, Msg_Level_Retired, "%s --> (%s) \t = %s", indent, label,
                   value != nullptr ? value : "");
    }
  }
  for (int32_t i = 0; i < node->child_count; ++i)
    GEMS_US_Dump(ctx, root, node->child_pt[i], depth + 1);
}

void GEMS_US_Release(void)
{
  GEMS_US_Slot* slot = Find_Slot();
  if (slot->root.child_count <= 0)
    return;
  // The dump reads the borrowed attributes, so this has to run while the attribute list still
  // exists.
  GEMS_US_Dump(Main_Hwnd, &slot->root, &slot->root, 0);
  Clear_Slot(slot);
}

Brin_Image** Private_Parse_GEMS_Ultrasound(HWND ctx, DICOM_Sequence_Root* root,
                                           DICOM_Attribute* node, Brin_Image** list)
{
  NEMA_Private_Trace(ctx, "Private_Parse_GEMS_Ultrasound", node);
  if (node->group != 0x7FE1)
    return list;
  GEMS_US_Slot* slot = Find_Slot();
  GEMS_US_State& state = State();
  // The high byte is the block number the file reserved for this creator, so (7FE1,1048) and
  // (7FE1,1148) are both handled as 48.
  auto low = static_cast<uint16_t>(node->element & 0xFF);
  if (low == 0x01) {
    Util_Message(ctx, Msg_Level_Retired, "\t 3D dataset in Private GE tags");
    NEMA_Private_Warn_3D(ctx, 5);
    slot->current = &slot->root;
    // The counters number the volumes of this data set: a file read again gives the same
    // series and image numbers whatever was read before it.
    state.resolution_count = 0;
    state.image_info_count = 0;
    return Parse_Sequence(ctx, root, slot, node, list);
  }
  if (Is_Sequence_Element(low))
    return Parse_Sequence(ctx, root, slot, node, list);
  if (Is_Value_Element(low)) {
    if (slot->entry != nullptr)
      slot->entry->attribute = node;
    return list;
  }
  switch (low) {
    case 0x12:
    case 0x24:
    case 0x84: {
      Copy_Text(slot->pending, sizeof slot->pending, NEMA_Private_Text(ctx, node, 0).c_str());
      break;
    }
    case 0x37:
      Parse_Image_Info(ctx, node);
      break;
    // The id is stored as a float and cut to an integer: 5.0 opens entry 5 on the current node.
    case 0x48: {
      float value = 0.0f;
      if (NEMA_Private_Float(ctx, node, 0, &value)) {
        slot->entry = slot->current;
        slot->entry->id = static_cast<int32_t>(value);
      }
      break;
    }
    case 0x60:
      return Parse_Image_Data(ctx, slot, node, list);
    // Goes back to an entry by id so that a following 72 can label it. An unknown id leaves entry
    // NULL, and the label is then only traced.
    case 0x71: {
      int32_t value = 0;
      if (NEMA_Private_Int(ctx, node, 0, &value)) {
        slot->entry = GEMS_US_Find(value, &slot->root);
        slot->last_id = value;
      }
      break;
    }
    case 0x72: {
      std::string text = NEMA_Private_Text(ctx, node, 0);
      if (slot->entry != nullptr)
        Copy_Text(slot->entry->label, sizeof slot->entry->label, text.c_str());
      else
        Util_Message(ctx, MSG_TRACE, " Unused: ID=%d, desc=%s", slot->last_id, text.c_str());
      break;
    }
    case 0x86:
      Parse_Resolution(ctx, slot, node);
      break;
    default:
      break;
  }
  return list;
}
