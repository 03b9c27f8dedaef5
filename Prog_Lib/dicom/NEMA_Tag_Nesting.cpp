// VR resolution and the nesting rebuild; see NEMA_Tag_Nesting.h.
#include "NEMA_Tag_Nesting.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "NEMA_Dictionary.h"
#include "NEMA_VR_Rows.h"
#include "utility_byte_order.h"
#include "utility_message.h"
#include "utility_string.h"

namespace {

constexpr uint16_t VR_UH = DICOM_Code('U', 'H');  // an unsigned value of either width
constexpr uint16_t VR_RT = DICOM_Code('R', 'T');  // dictionary row without a VR
constexpr int Trace_Level = MSG_TRACE_4;
constexpr int Nesting_Trace = MSG_TRACE_3;
// Values the guess copies; the reader leaves longer ones in its input.
constexpr size_t Guess_Buffer = 1024;

constexpr uint16_t Accepted_Read_VR[] = {VR_AE, VR_AS, VR_AT, VR_CS, VR_DA, VR_DS, VR_DT,
                                         VR_FD, VR_FL, VR_IS, VR_LO, VR_LT, VR_OB, VR_OW,
                                         VR_PN, VR_SH, VR_SL, VR_SQ, VR_SS, VR_ST, VR_TM,
                                         VR_UH, VR_UI, VR_UL, VR_UN, VR_US, 0};

constexpr VR_Rows Accepted_Rows = Make_VR_Rows(Accepted_Read_VR, [](uint16_t VR) { return VR; });

// 0, the VR of an implicit element, is accepted too (no row can hold it).
bool Accepted(uint16_t VR)
{
  return VR == 0 || Accepted_Rows.Holds(VR);
}

char Letter(uint16_t VR, int i)
{
  return static_cast<char>(i == 0 ? VR >> 8 : VR & 0xFF);
}

uint16_t VR_In_Force(const DICOM_Attribute* node)
{
  return node->VR_read != 0 ? node->VR_read : node->VR_dict;
}

void Set_Flag(DICOM_Attribute* node, uint16_t flag)
{
  if (node != nullptr)
    node->flags = static_cast<uint16_t>(node->flags | flag);
}

bool Is(const DICOM_Attribute* node, uint16_t group, uint16_t element)
{
  return node != nullptr && node->group == group && node->element == element;
}

// ---- the guess from the value --------------------------------------------------------------------

// Every character of text is in set or is a backslash.
bool All_In(const char* text, const char* set)
{
  for (const char* c = text; *c != '\0'; ++c)
    if (*c != '\\' && strchr(set, *c) == nullptr)
      return false;
  return true;
}

const char Upper_Digits_Blank[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_ ";

// The VR of a binary value, 0 when none fits.
uint16_t Guess_Binary(const DICOM_Attribute* node, size_t length)
{
  auto mode = static_cast<Byte_Order_Mode>(node->mode & 0x03);
  if (length == 4) {
    int32_t number = Util_Get_Long(mode, node->data);
    if (number >= -999999 && number <= 999999)
      return VR_SL;
    float real = Util_Get_Float(mode, node->data);
    if (real != 0.0f && real > -100000.0f && real < 100000.0f)
      return VR_FL;
  }
  return length == 2 ? VR_SS : 0;
}

// The VR of a printable text: the narrowest set that holds it and its longest value.
uint16_t Guess_Text(const DICOM_Attribute* node, size_t length)
{
  const char* bytes = reinterpret_cast<const char*>(node->data);
  size_t longest = 0;
  size_t run = 0;
  bool backslash = false;
  for (size_t i = 0; i < length; ++i) {
    if (bytes[i] == '\\') {
      backslash = true;
      longest = run > longest ? run : longest;
      run = 0;
    }
    ++run;  // the backslash counts into the run it opens
  }
  longest = run > longest ? run : longest;
  char text[Guess_Buffer + 1];
  size_t copied = length < Guess_Buffer ? length : Guess_Buffer;
  memcpy(text, bytes, copied);
  text[copied] = '\0';
  if (longest >= 17 && longest <= 64 && All_In(text, "0123456789."))
    return VR_UI;
  Util_Trim(text);
  if (longest <= 12 && All_In(text, "0123456789+-"))
    return VR_IS;
  if (longest <= 16 && All_In(text, "0123456789.+-eE"))
    return VR_DS;
  if (longest <= 16 && All_In(text, Upper_Digits_Blank))
    return VR_CS;
  if (backslash)
    return longest <= 16 ? VR_SH : VR_ST;
  return VR_ST;
}

// ---- the rebuild ---------------------------------------------------------------------------------

using Nesting = DICOM_Nesting_Levels;

int Depth(const Nesting& n)
{
  return static_cast<int>(n.cursor.depth);
}

unsigned Shown(int64_t position)
{
  return static_cast<unsigned>(static_cast<uint32_t>(position));
}

bool Reached(int64_t end, int64_t position)
{
  return end >= 0 && end <= position;
}

// Leaves the sequence at the cursor's depth. The ends recorded for the level it leaves go with
// it, so that a later sequence at that level never inherits them.
int Close_Sequence(HWND ctx, Nesting& n)
{
  int d = Depth(n);
  n.End_Of_Sequence[d] = -1;
  n.End_Of_Item[d] = -1;
  n.fragments[d] = false;
  return DICOM_Attribute_Sequence_Stop(ctx, &n.cursor, Trace_Level);
}

void Item_End_From_Size(HWND ctx, Nesting& n, int64_t position)
{
  int d = Depth(n);
  if (!Reached(n.End_Of_Item[d], position))
    return;
  n.End_Of_Item[d] = -1;
  DICOM_Attribute_Item_Stop(ctx, &n.cursor, Trace_Level);
  Util_Message(ctx, Nesting_Trace, "\"Stop of Item\" from size");
}

void Note_Retired_Private(HWND ctx, DICOM_Attribute* node)
{
  const DICOM_Dictionary_Entry* entry = DICOM_Attribute_Entry(node);
  if (entry != nullptr && entry->nb_VR <= 0) {
    Set_Flag(node, DICOM_FLAG_RETIRED);
    Util_Message(ctx, Msg_Level_Retired,
                 "\x02    (\x01%04x\x02,\x01%04x\x02) Retired from DICOM (\x01%s\x02)",
                 node->group, node->element, entry->name);
  }
  if (node->group & 1)
    Set_Flag(node, DICOM_FLAG_PRIVATE);
}

// Nodes read from a file must come in tag order within their level: the cursor records the tag
// last inserted at each depth. At the top level a disorder is only reported, once; inside a
// sequence of undefined length it means the delimitations are missing, and the sequence is
// taken to have ended before the node.
void Check_Order(HWND ctx, Nesting& n, const DICOM_Attribute* node)
{
  if ((node->flags & DICOM_FLAG_DICOM) == 0)
    return;
  int d = Depth(n);
  uint16_t group = 0;
  uint16_t element = 0;
  DICOM_Attribute_Sequence_Get(ctx, &n.cursor, d, &group, &element, nullptr);
  if (node->group >= 0xFFFE || group >= 0xFFFE)
    return;
  if (node->group > group || (node->group == group && node->element >= element))
    return;
  if (d == 0) {
    if (!n.sort_warned)
      Util_Message(ctx, Msg_Level_Warning,
                   MSG_WARNING_HEAD "(\x01%04x\x02,\x01%04x\x02) tags should be sorted!",
                   node->group, node->element);
    n.sort_warned = true;
  } else if (n.End_Of_Sequence[d] <= 0) {
    Util_Message(ctx, Msg_Level_Warning,
                 MSG_WARNING_HEAD "(\x01%04x\x02,\x01%04x\x02) missing end of sequence tag!",
                 node->group, node->element);
    Close_Sequence(ctx, n);
  }
}

// The sequence attribute "SQ", followed in the stream by successor. Returns nothing: the caller
// goes on with the item end.
void Start_SQ(HWND ctx, Nesting& n, const DICOM_Attribute* node, const DICOM_Attribute* successor,
              DICOM_Attribute* copy)
{
  int d = DICOM_Attribute_Sequence_Start(ctx, &n.cursor, node->group, node->element,
                                         node->flags, Trace_Level);
  if (node->length != -1) {
    n.End_Of_Sequence[d] = static_cast<int64_t>(node->value_pos) + node->length;
  } else if (successor == nullptr || successor->group != 0xFFFE) {
    Util_Message(ctx, Msg_Level_Warning,
                 MSG_WARNING_HEAD "(\x01%04x\x02,\x01%04x\x02) Syntax Error! VR=SQ should "
                 "be followed by an \"item\" tag",
                 node->group, node->element);
    d = Close_Sequence(ctx, n);
    Set_Flag(copy, DICOM_FLAG_DELETED);
  }
  Util_Message(ctx, Nesting_Trace,
               "\"Start of Sequence\" tag (%04x,%04x) size=%d (End_Of_Sequence[%d]:%04X)",
               node->group, node->element, static_cast<int>(node->length), d,
               Shown(n.End_Of_Sequence[d]));
}

// A value of undefined length that is no sequence: encapsulated data (or a sequence written as
// UN) holds items; anything else is a syntax error.
void Start_Undefined(HWND ctx, Nesting& n, const DICOM_Attribute* node,
                     const DICOM_Attribute* successor, DICOM_Attribute* copy, uint16_t VR)
{
  if (VR == VR_UT) {
    Util_Message(ctx, Msg_Level_Warning,
                 MSG_WARNING_HEAD "(\x01%04x\x02,\x01%04x\x02) Syntax Error! Variable "
                 "length tag is not allowed for VR=%c%c",
                 node->group, node->element, 'U', 'T');
    Set_Flag(copy, DICOM_FLAG_DELETED);
    return;
  }
  int d = DICOM_Attribute_Sequence_Start(ctx, &n.cursor, node->group, node->element,
                                         node->flags, Trace_Level);
  n.fragments[d] = VR == VR_OB || VR == VR_OW;
  if (!Is(successor, 0xFFFE, 0xE000)) {
    Util_Message(ctx, Msg_Level_Warning,
                 MSG_WARNING_HEAD "(\x01%04x\x02,\x01%04x\x02) Syntax Error! VR=%c%c "
                 "Variable length tag should be followed by an \"item\" tag",
                 node->group, node->element, Letter(VR, 0), Letter(VR, 1));
    d = Close_Sequence(ctx, n);
    Set_Flag(copy, DICOM_FLAG_DELETED);
  }
  Util_Message(ctx, Nesting_Trace,
               "\"Start of Sequence\" tag (%04x,%04x) size=%d (End_Of_Sequence:%04X)",
               node->group, node->element, static_cast<int>(node->length),
               Shown(n.End_Of_Sequence[d]));
}

// Closes what ended before the node: sequences whose length is used up (innermost first),
// then the current item.
void Close_Ended(HWND ctx, Nesting& n, int64_t position)
{
  // Each turn clears one entry, so the loop ends.
  while (Reached(n.End_Of_Sequence[Depth(n)], position)) {
    Close_Sequence(ctx, n);
    Util_Message(ctx, Nesting_Trace, "\"Stop of Sequence\" from size");
  }
  Item_End_From_Size(ctx, n, position);
}

// An item of a sequence that holds nothing: of defined length 0, or of undefined length and
// followed at once by its delimiter.
bool Empty_Item(const Nesting& n, const DICOM_Attribute* node)
{
  int d = Depth(n);
  if (!Is(node, 0xFFFE, 0xE000) || d == 0 || n.fragments[d])
    return false;
  return node->length == 0 || (node->length == -1 && Is(node->next, 0xFFFE, 0xE00D));
}

// Where empty items are left out: true when node gets no node in the tree. The item still
// gets its slot (NULL), so that the items after it keep their indexes.
bool Leave_Out(HWND ctx, Nesting& n, DICOM_Attribute** tree, const DICOM_Attribute* node)
{
  if (!n.empty_items_left_out)
    return false;
  if (n.delimiter_left_out) {
    n.delimiter_left_out = false;
    if (Is(node, 0xFFFE, 0xE00D))
      return true;  // the delimiter of the item left out just before
  }
  if (!Empty_Item(n, node))
    return false;
  bool missing = false;
  DICOM_Attribute** slot =
      DICOM_Attribute_Descend(ctx, &n.cursor, tree, &missing, nullptr, nullptr);
  if (missing || *slot != nullptr)
    return false;  // no fresh slot could be had: the item keeps its node
  n.delimiter_left_out = node->length == -1;
  return true;
}

// One node of the flat list; false when the item end of step 14 is skipped. *taken tells
// whether the tree took node itself (a rebuild that takes the values over), instead of a copy.
bool Format_Node(HWND ctx, Nesting& n, DICOM_Attribute** tree, DICOM_Attribute* node, bool* taken)
{
  if (Util_Message_Wanted(Trace_Level))
    Util_Message(ctx, Trace_Level, "DICOM_Attribute_Format (%04x,%04x) (pos:%04X)", node->group,
                 node->element, static_cast<unsigned>(node->element_pos));
  Note_Retired_Private(ctx, node);
  int64_t position = node->element_pos;
  Close_Ended(ctx, n, position);
  if (Is(node, 0xFFFE, 0xE0DD)) {
    int d = Close_Sequence(ctx, n);
    Util_Message(ctx, Nesting_Trace,
                 "\"Stop of Sequence\" tag (%04x,%04x) size=%d (End_Of_Item:%04X)", node->group,
                 node->element, static_cast<int>(node->length), Shown(n.End_Of_Item[d]));
  }
  if (Is(node, 0xFFFE, 0xE000)) {
    int d = Depth(n);
    DICOM_Attribute_Item_Start(ctx, &n.cursor, Trace_Level);
    if (node->length != -1)
      n.End_Of_Item[d] = static_cast<int64_t>(node->value_pos) + node->length;
    Util_Message(ctx, Nesting_Trace,
                 "\"Start of Item\" tag (%04x,%04x) size=%d (End_Of_Item[%d]:%04X)", node->group,
                 node->element, static_cast<int>(node->length), d, Shown(n.End_Of_Item[d]));
  }
  Check_Order(ctx, n, node);
  DICOM_Attribute_VR_Guess(ctx, node);
  // Taken before the node may join the tree, which gives it a copy's VR and its own links.
  const uint16_t VR = VR_In_Force(node);
  const DICOM_Attribute* successor = node->next;
  DICOM_Attribute* copy = nullptr;
  if (!Leave_Out(ctx, n, tree, node))
    copy = n.values_taken ? DICOM_Attribute_Insert_Node(ctx, &n.cursor, tree, node)
                          : DICOM_Attribute_Insert(ctx, &n.cursor, tree, node, 0);
  *taken = n.values_taken && copy != nullptr;
  if (VR == VR_SQ) {
    Start_SQ(ctx, n, node, successor, copy);
  } else if (node->length == -1 && (VR == VR_UT || VR == VR_OB || VR == VR_OW || VR == VR_UN)) {
    Start_Undefined(ctx, n, node, successor, copy, VR);
  } else if (VR == 0 && Is(successor, 0xFFFE, 0xE000)) {
    // A sequence without a VR (an implicit private one): its items follow.
    int e = DICOM_Attribute_Sequence_Start(ctx, &n.cursor, node->group, node->element,
                                           node->flags, Trace_Level);
    if (node->length != -1) {
      n.End_Of_Sequence[e] = static_cast<int64_t>(node->value_pos) + node->length;
      if (copy != nullptr)
        copy->length = -1;
    }
    return false;
  }
  return true;
}

void Item_End(HWND ctx, Nesting& n, const DICOM_Attribute* node)
{
  if (Is(node, 0xFFFE, 0xE00D)) {
    DICOM_Attribute_Item_Stop(ctx, &n.cursor, Trace_Level);
    Util_Message(ctx, Nesting_Trace, "\"Stop of Item\" tag (%04x,%04x) size=%d (End_Of_Item:%04X)",
                 node->group, node->element, static_cast<int>(node->length),
                 Shown(n.End_Of_Item[Depth(n)]));
  }
  Item_End_From_Size(ctx, n, node->element_pos);
}

}  // namespace

int DICOM_Attribute_VR_Check(DICOM_Attribute* node, uint16_t VR)
{
  const DICOM_Dictionary_Entry* entry = DICOM_Attribute_Entry(node);
  if (entry == nullptr)
    return 1;
  int count = entry->nb_VR < 0 ? -entry->nb_VR : entry->nb_VR;
  if (count > DICOM_DICTIONARY_MAX_VR)
    count = DICOM_DICTIONARY_MAX_VR;
  for (int i = 0; i < count; ++i)
    if (entry->VR[i] == VR)
      return 1;
  static char prefix[64];
  snprintf(prefix, sizeof prefix, "\x02    (\x01%04x\x02,\x01%04x\x02) ", node->group,
           node->element);
  const uint16_t* v = entry->VR;
  const char a = Letter(VR, 0);
  const char b = Letter(VR, 1);
  if (count == 1)
    Util_Message(Main_Hwnd, Msg_Level_Retired,
                 "%s Explicit VR (=\x01%c%c\x02) does not match definition! (=\x01%c%c\x02)",
                 prefix, a, b, Letter(v[0], 0), Letter(v[0], 1));
  else if (count == 2)
    Util_Message(Main_Hwnd, Msg_Level_Retired,
                 "%s Explicit VR (=\x01%c%c\x02) does not match definition! (=\x01%c%c\x02 or "
                 "\x01%c%c\x02)",
                 prefix, a, b, Letter(v[0], 0), Letter(v[0], 1), Letter(v[1], 0),
                 Letter(v[1], 1));
  else if (count == 3)
    Util_Message(Main_Hwnd, Msg_Level_Retired,
                 "%s Explicit VR (=\x01%c%c\x02) does not match definition! (=\x01%c%c\x02, "
                 "\x01%c%c\x02 or \x01%c%c\x02)",
                 prefix, a, b, Letter(v[0], 0), Letter(v[0], 1), Letter(v[1], 0),
                 Letter(v[1], 1), Letter(v[2], 0), Letter(v[2], 1));
  return 0;
}

int DICOM_Attribute_VR_Guess(HWND ctx, DICOM_Attribute* node)
{
  if (node->VR_read == VR_OX) {
    Util_Message(ctx, Msg_Level_Warning,
                 MSG_WARNING_HEAD "(\x01%04x\x02,\x01%04x\x02) Explicit VR=OX is invalid!",
                 node->group, node->element);
    Set_Flag(node, DICOM_FLAG_SYNTAX_ERROR);
    node->VR_read = VR_OW;
  } else if (!Accepted(node->VR_read)) {
    node->VR_read = 0;
  }
  const DICOM_Dictionary_Entry* entry = DICOM_Attribute_Entry(node);
  if (node->VR_read != 0 && entry != nullptr && entry->nb_VR != 0 &&
      !DICOM_Attribute_VR_Check(node, node->VR_read))
    return 0;
  if (node->VR_dict == VR_RT)
    node->VR_dict = node->length == 2 ? VR_US : node->length == 4 ? VR_UL : VR_OB;
  if (node->VR_read != 0 || node->VR_dict != 0)
    return 1;
  Set_Flag(node, DICOM_FLAG_UN_VR);
  if (node->data == nullptr)
    return 1;
  if (node->length > static_cast<int32_t>(Guess_Buffer)) {
    node->VR_dict = VR_OB;
    return 1;
  }
  if (node->element == 0x0000) {
    node->VR_dict = VR_UL;
    return 1;
  }
  if ((node->group & 1) && node->element >= 0x0010 && node->element <= 0x00FF) {
    node->VR_dict = VR_LO;
    return 1;
  }
  size_t length = node->length > 0 ? static_cast<size_t>(node->length) : 0;
  size_t printable = 0;
  while (printable < length && node->data[printable] >= 0x20 && node->data[printable] <= 0x7E)
    ++printable;
  node->VR_dict = printable == length ? Guess_Text(node, length) : Guess_Binary(node, length);
  return node->VR_dict != 0 ? 1 : 0;
}

namespace {

void Nesting_Start(HWND ctx, Nesting& n, bool element_by_element)
{
  Util_Message(ctx, Trace_Level, "in DICOM_Attribute_Format()");
  DICOM_Attribute_Sequence_Reset(ctx, &n.cursor);
  for (int d = 0; d < DICOM_MAX_DEPTH; ++d) {
    n.End_Of_Sequence[d] = -1;
    n.End_Of_Item[d] = -1;
    n.fragments[d] = false;
  }
  n.sort_warned = false;
  n.empty_items_left_out = element_by_element;
  n.values_taken = element_by_element;
  n.delimiter_left_out = false;
}

// One node, whose successor (node->next) is known; true when the tree took node itself.
bool Nesting_Step(HWND ctx, Nesting& n, DICOM_Attribute** tree, DICOM_Attribute* node)
{
  bool taken = false;
  if (Format_Node(ctx, n, tree, node, &taken))
    Item_End(ctx, n, node);
  return taken;
}

}  // namespace

DICOM_Attribute* DICOM_Attribute_Format(HWND ctx, DICOM_Attribute* flat)
{
  Nesting n;
  Nesting_Start(ctx, n, false);
  DICOM_Attribute* tree = nullptr;
  for (DICOM_Attribute* node = flat; node != nullptr; node = node->next)
    Nesting_Step(ctx, n, &tree, node);
  return tree;
}

// ---- the rebuild fed one element at a time ----------------------------------------------------

DICOM_Nesting::DICOM_Nesting(HWND ctx) : ctx_(ctx)
{
  Nesting_Start(ctx_, levels_, true);
  DICOM_Attribute_Sequence_Reset(ctx_, &top_);
}

DICOM_Nesting::~DICOM_Nesting()
{
  DICOM_Attribute_Free(ctx_, waiting_);
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(ctx_, &root);
  DICOM_Attribute_Delete(ctx_, &root, &tree_, 0xFFFF, 0xFFFF);
}

int DICOM_Nesting::Add(const DICOM_Attribute* node)
{
  DICOM_Attribute* alone = nullptr;
  return Join(DICOM_Attribute_Insert(ctx_, &top_, &alone, node, 0));
}

int DICOM_Nesting::Add_Handing_Over(DICOM_Attribute* node)
{
  DICOM_Attribute* copy = DICOM_Attribute_New(ctx_, "copy");
  if (copy == nullptr)
    return 0;
  // What a copy would not take stays with node, which frees it.
  const uint8_t kept = copy->store;
  *copy = *node;
  copy->store = static_cast<uint8_t>((node->store & ~DICOM_STORE_NODE) | kept);
  if (copy->length <= 0) {
    copy->data = nullptr;
    copy->store = static_cast<uint8_t>(copy->store & ~DICOM_STORE_VALUE);
  }
  if (copy->description != nullptr && copy->description[0] == '\0') {
    copy->description = nullptr;
    copy->store = static_cast<uint8_t>(copy->store & ~DICOM_STORE_DESCRIPTION);
  }
  DICOM_Attribute* alone = nullptr;
  if (DICOM_Attribute_Insert_Node(ctx_, &top_, &alone, copy) == nullptr) {
    DICOM_Attribute_Free_Node(copy);
    return 0;
  }
  handed_data_ = copy->data;
  handed_description_ = copy->description;
  return Join(copy);
}

void DICOM_Nesting::Forget_Handed(DICOM_Attribute* node)
{
  if (handed_data_ != nullptr && node->data == handed_data_) {
    node->data = nullptr;
    node->store = static_cast<uint8_t>(node->store & ~DICOM_STORE_VALUE);
  }
  if (handed_description_ != nullptr && node->description == handed_description_) {
    node->description = nullptr;
    node->store = static_cast<uint8_t>(node->store & ~DICOM_STORE_DESCRIPTION);
  }
  handed_data_ = nullptr;
  handed_description_ = nullptr;
}

// The new copy waits for its successor; the one that waited before it is nested.
int DICOM_Nesting::Join(DICOM_Attribute* copy)
{
  if (copy == nullptr)
    return 0;
  if (waiting_ != nullptr) {
    waiting_->next = copy;
    if (!Nesting_Step(ctx_, levels_, &tree_, waiting_))
      DICOM_Attribute_Free(ctx_, waiting_);
  }
  waiting_ = copy;
  return 1;
}

DICOM_Attribute* DICOM_Nesting::Finish()
{
  if (waiting_ != nullptr) {
    waiting_->next = nullptr;
    if (!Nesting_Step(ctx_, levels_, &tree_, waiting_))
      DICOM_Attribute_Free(ctx_, waiting_);
    waiting_ = nullptr;
  }
  DICOM_Attribute* tree = tree_;
  tree_ = nullptr;
  return tree;
}
