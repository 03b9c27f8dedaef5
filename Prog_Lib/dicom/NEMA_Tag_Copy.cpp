// Attribute copy (with the Forced, Default and Append merge rules of the table files), the
// ordering of every level of a tree, and removal by kind.
#include "NEMA_Tag_Copy.h"

#include <cstdlib>
#include <cstring>

#include "utility_message.h"

// Any value other than 0 cancels DICOM_REMOVE_PRIVATE in DICOM_Attribute_Remove_Test for every
// caller. Private attributes can still be removed by the other rules, for example when they are
// flagged Invalid.
uint8_t DICOM_Keep_Private = 0;

namespace {

// The source name the allocation reports give for this file.
const char Source_Name[] = "NEMA_Tag_Copy";

bool Has(const DICOM_Attribute* node, uint16_t flag) { return (node->flags & flag) != 0; }

// Zero stands for "not given": a source field of 0 leaves the target's value alone, so a merge can
// set or change such a field but cannot reset it to 0.
template <typename T>
void Take_If_Set(T& target, T source)
{
  if (source != 0)
    target = source;
}

// How an appended value joins the one already there.
enum class Join { Bytes, Backslash, Line_Feed, Refused, None };

// Binary values are joined byte to byte, multi-valued text with a backslash, and long text with a
// line feed, because a backslash does not separate values there. Refused leads to a warning in
// Append_Value; None leaves the target's value as it is without one.
Join Append_Join(uint16_t vr)
{
  switch (vr) {
  case VR_AT: case VR_FD: case VR_FL: case VR_OB: case VR_OF: case VR_OW:
  case VR_OX: case VR_SL: case VR_SS: case VR_UL: case VR_UN: case VR_US:
    return Join::Bytes;
  case VR_AE: case VR_AS: case VR_CS: case VR_DS: case VR_IS: case VR_LO:
  case VR_PN: case VR_SH:
    return Join::Backslash;
  case VR_LT: case VR_ST: case VR_UT:
    return Join::Line_Feed;
  case VR_DA: case VR_DT: case VR_TM: case VR_UI: case VR_SQ:
    return Join::Refused;
  default:
    return Join::None;
  }
}

int Replace_Value(HWND ctx, DICOM_Attribute* target, const DICOM_Attribute* source)
{
  if (source->data == nullptr || source->length <= 0) {
    // The value stays in the stream: the target reads it from value_pos, so bytes it held
    // for an earlier value must not stand for the new length.
    target->length = source->length;
    DICOM_Attribute_Free_Value(target);
    return 1;
  }
  return DICOM_Attribute_Set_Value(ctx, target, source->data,
                                   static_cast<size_t>(source->length), "target->data",
                                   Source_Name, __LINE__);
}

// Returns 0 only when the joined value finds no room. A value that cannot be joined is left as it
// was and still gives 1, so that the copy of the remaining attributes goes on.
int Append_Value(HWND ctx, DICOM_Attribute* target, const DICOM_Attribute* source)
{
  // Both values must be in memory and of a defined length to be joined.
  if (source->data == nullptr || source->length <= 0 || target->data == nullptr ||
      target->length <= 0)
    return 1;
  // The VR read from the stream takes precedence over the dictionary's, and it is the source's VR
  // that decides, not the target's.
  Join join = Append_Join(source->VR_read != 0 ? source->VR_read : source->VR_dict);
  if (join == Join::Refused) {
    Util_Message(ctx, Msg_Level_Warning,
                 "\xF1\x05WARNING:\x02 Unable to append to tag (%04x,%04x)", target->group,
                 target->element);
    return 1;
  }
  if (join == Join::None)
    return 1;
  // Text grows by two bytes, the separator in front and a space behind, which keeps the length
  // even when both parts are even: "AB" and "CD" become "AB\CD " with 2 + 2 + 2 = 6 bytes.
  int64_t added = source->length + (join == Join::Bytes ? 0 : 2);
  int64_t new_length = static_cast<int64_t>(target->length) + added;
  // The extra byte is for a terminator that length does not count. A total that would not fit the
  // 32-bit length takes the same error path as a failed allocation, before the target's length is
  // changed.
  unsigned char* grown =
      new_length < INT32_MAX
          ? DICOM_Attribute_Resize_Value(target, static_cast<size_t>(new_length) + 1,
                                         static_cast<size_t>(target->length))
          : nullptr;
  if (grown == nullptr) {
    Util_Alloc_Error(ctx, __LINE__, Source_Name, "realloc", "target->data",
                     static_cast<size_t>(new_length), 1);
    return 0;
  }
  unsigned char* at = grown + target->length;
  if (join != Join::Bytes)
    *at++ = join == Join::Backslash ? '\\' : 0x0A;
  memcpy(at, source->data, static_cast<size_t>(source->length));
  at += source->length;
  if (join != Join::Bytes)
    *at++ = ' ';
  *at = '\0';
  target->length = static_cast<int32_t>(new_length);
  return 1;
}

int Merge_Description(HWND ctx, DICOM_Attribute* target, const DICOM_Attribute* source)
{
  if (source->description == nullptr)
    return 1;
  return DICOM_Attribute_Set_Description_Text(ctx, target, source->description,
                                              "target->description", Source_Name, __LINE__);
}

// The field merge of one attribute; skipped for a Forced target, and for a target that already
// has a value unless the source appends to it.
int Merge_Fields(HWND ctx, const DICOM_Sequence_Root* root, DICOM_Attribute* target,
                 const DICOM_Attribute* source)
{
  if (Has(target, DICOM_FLAG_FORCED))
    return 1;
  // A target without flags is overwritten even when it has a length; only a flagged one with a
  // value is protected. The item merge in DICOM_Attribute_Copy_Tag does not depend on this early
  // return.
  if (target->flags != 0 && target->length != 0 && !Has(source, DICOM_FLAG_APPEND))
    return 1;
  target->depth = static_cast<uint8_t>(root->depth);
  target->group = source->group;
  target->element = source->element;
  // Flags are only added, never cleared. A Forced source thus makes its target Forced, and later
  // sources for the same attribute stop at the first test above.
  target->flags |= source->flags;
  Take_If_Set(target->mode, source->mode);
  Take_If_Set(target->type, source->type);
  Take_If_Set(target->VR_read, source->VR_read);
  Take_If_Set(target->table_pos, source->table_pos);
  Take_If_Set(target->element_pos, source->element_pos);
  Take_If_Set(target->value_pos, source->value_pos);
  // An attribute flagged as of unknown VR gets UN whatever the source's VR_dict holds, even where
  // the target already had a VR.
  if (Has(source, DICOM_FLAG_UN_VR))
    target->VR_dict = VR_UN;
  else
    Take_If_Set(target->VR_dict, source->VR_dict);
  // An empty source keeps the target's value. A negative length is not empty here: it goes on to
  // Replace_Value, which takes over the length and drops the bytes held.
  if (source->length != 0) {
    // Appending needs something to append to, so an empty target takes the source's value as it
    // is, without separator or added space.
    bool replace = target->length == 0 || !Has(source, DICOM_FLAG_APPEND);
    if (!(replace ? Replace_Value(ctx, target, source) : Append_Value(ctx, target, source)))
      return 0;
  }
  if (!Merge_Description(ctx, target, source))
    return 0;
  Take_If_Set(target->entry_number, source->entry_number);
  return 1;
}

// Merges the source's items into the target's through the cursor: each source item is copied
// into the list that holds the target, whose descent reaches the target's item of the same
// index. Appended items land after those the target had.
int Merge_Items(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute** list,
                DICOM_Attribute* target, const DICOM_Attribute* source)
{
  bool append = Has(source, DICOM_FLAG_APPEND);
  const int32_t had = DICOM_Attribute_Item_Count(target);
  const int32_t given = DICOM_Attribute_Item_Count(source);
  // With 2 items in the target and 3 in the source, an append needs 5 places and a plain merge 3.
  // The sum is made in 64 bits and then held to the 32-bit range of an item count.
  int64_t wanted = append ? static_cast<int64_t>(had) + given : given;
  if (wanted > INT32_MAX)
    wanted = INT32_MAX;
  if (!DICOM_Attribute_Grow_Items(ctx, target, static_cast<int32_t>(wanted), "target->item",
                                  Source_Name, __LINE__))
    return 0;
  DICOM_Attribute_Sequence_Start(ctx, root, source->group, source->element, source->flags,
                                 MSG_TRACE_4);
  // The count is read again after the growth: 5 - 3 = 2 items are passed over, so the source's
  // first item lands at index 2. Without append nothing is skipped, and items of the same index
  // are merged.
  int32_t skipped = append ? DICOM_Attribute_Item_Count(target) - given : 0;
  for (int32_t i = 0; i < skipped; ++i)
    DICOM_Attribute_Item_Start(ctx, root, MSG_TRACE_4);
  int result = 1;
  if (!Has(source, DICOM_FLAG_FORCED)) {
    for (int32_t i = 0; result && i < DICOM_Attribute_Item_Count(source); ++i) {
      if (DICOM_Attribute_Items(source)[i] == nullptr) {
        DICOM_Attribute_Item_Pass(ctx, root);  // an item that holds nothing keeps its index
        continue;
      }
      DICOM_Attribute_Item_Start(ctx, root, MSG_TRACE_4);
      result = DICOM_Attribute_Copy(ctx, root, list, DICOM_Attribute_Items(source)[i]);
      DICOM_Attribute_Item_Stop(ctx, root, MSG_TRACE_4);
    }
  }
  // The stops match the starts made for the skipped items. They and the sequence stop also run
  // after a failed copy, so that the cursor is closed level by level before the result is
  // returned.
  for (int32_t i = 0; i < skipped; ++i)
    DICOM_Attribute_Item_Stop(ctx, root, MSG_TRACE_4);
  DICOM_Attribute_Sequence_Stop(ctx, root, MSG_TRACE_4);
  return result;
}

// ---- sort --------------------------------------------------------------------------------------

void Trace_Sort_Step(HWND ctx, const DICOM_Attribute* list, const void*)
{
  Util_Message(ctx, MSG_TRACE_4, "in DICOM_Attribute_Sort(level=%d)",
               list != nullptr ? list->depth : 0);
}

void Share_Flag(DICOM_Attribute* a, DICOM_Attribute* b, uint16_t flag)
{
  if (Has(a, flag) || Has(b, flag)) {
    a->flags |= flag;
    b->flags |= flag;
  }
}

// -1: the first of the pair wins the criterion, 1: the second, 0: undecided.
int Prefer(bool first, bool second) { return first == second ? 0 : (second ? 1 : -1); }

// Decides, for the same attribute twice, whether B goes before A, after sharing what either one
// knows. Each criterion decides only where the two differ, so that exchanging the pair never
// asks for the pair to be exchanged back (the sort then always ends).
bool Duplicate_Goes_First(HWND ctx, DICOM_Attribute* a, DICOM_Attribute* b)
{
  // Both nodes get the lower of the two types, so the result is the same whichever is kept: types
  // 3 and 1 give 1 on both.
  uint16_t type = a->type < b->type ? a->type : b->type;
  a->type = type;
  b->type = type;
  // Two Forced nodes keep their order, and this return comes before the sharing below, so their
  // flags and VRs stay separate.
  if (Has(a, DICOM_FLAG_FORCED) && Has(b, DICOM_FLAG_FORCED)) {
    Util_Message(ctx, Msg_Level_Warning,
                 MSG_WARNING_HEAD "(\x01%04x\x02,\x01%04x\x02) Tag is defined as "
                 "OVERRIDE twice!",
                 a->group, a->element);
    return false;
  }
  // A deletion or Invalid mark on one node must hold for its duplicate too; otherwise removing the
  // marked node would let the other one take its place.
  Share_Flag(a, b, DICOM_FLAG_DELETE_MARK);
  Share_Flag(a, b, DICOM_FLAG_DELETED);
  Share_Flag(a, b, DICOM_FLAG_INVALID);
  if (a->VR_dict == 0)
    a->VR_dict = b->VR_dict;
  if (b->VR_dict == 0)
    b->VR_dict = a->VR_dict;
  // The order of the rows is their rank: Forced, then a value in memory, then not Default, then a
  // description. If A is neither Forced nor Default but has no value, and B is Default with a
  // value, the second row already puts B first.
  const int criteria[] = {
      Prefer(Has(a, DICOM_FLAG_FORCED), Has(b, DICOM_FLAG_FORCED)),
      Prefer(a->data != nullptr, b->data != nullptr),
      Prefer(!Has(a, DICOM_FLAG_DEFAULT), !Has(b, DICOM_FLAG_DEFAULT)),
      Prefer(a->description != nullptr, b->description != nullptr),
  };
  for (int decision : criteria)
    if (decision != 0)
      return decision > 0;
  return false;
}

bool Goes_First(HWND ctx, DICOM_Attribute* a, DICOM_Attribute* b)
{
  if (a->group != b->group)
    return b->group < a->group;
  if (a->element != b->element)
    return b->element < a->element;
  return Duplicate_Goes_First(ctx, a, b);
}

// Exchanges neighbours by relinking them, so node addresses stay valid, and ends after a pass
// without an exchange. For 3, 1, 2 the first pass carries 3 to the end, giving 1, 2, 3, and the
// second finds nothing to do. A sorted list takes one pass, a reversed one about as many passes as
// it has nodes.
void Bubble_Sort(HWND ctx, DICOM_Attribute** head)
{
  bool exchanged = true;
  while (exchanged) {
    exchanged = false;
    for (DICOM_Attribute** link = head; *link != nullptr && (*link)->next != nullptr;
         link = &(*link)->next) {
      DICOM_Attribute* a = *link;
      DICOM_Attribute* b = a->next;
      if (Goes_First(ctx, a, b)) {
        // After these links *link is b and its next is a, so the loop's step compares a with the
        // node that followed the pair.
        a->next = b->next;
        b->next = a;
        *link = b;
        exchanged = true;
      }
    }
  }
}

// ---- removal -----------------------------------------------------------------------------------

bool Is_Unknown_Private(const DICOM_Attribute* node)
{
  return Has(node, DICOM_FLAG_PRIVATE) && Has(node, DICOM_FLAG_UN_VR);
}

// Unlinks and frees *link; adds it to the count when it was an unknown-VR private attribute.
void Remove_At(HWND ctx, DICOM_Attribute** link, int* count)
{
  DICOM_Attribute* node = *link;
  *link = node->next;
  Util_Message(ctx, MSG_TRACE_2, "DICOM_Attribute_Remove(%04x,%04x) Removing tag", node->group,
               node->element);
  // The flags must be read before the node is freed below.
  if (Is_Unknown_Private(node))
    ++*count;
  DICOM_Attribute_Free(ctx, node);
}

// Nodes at the head go first, because their removal changes *head itself. After that each node the
// loop stands on has passed the test, and only its successors can still go. *head ends as NULL
// when nothing is left.
void Remove_List(HWND ctx, DICOM_Attribute** head, int mode, int* count)
{
  bool changed = false;
  while (*head != nullptr && DICOM_Attribute_Remove_Test(mode, *head)) {
    Remove_At(ctx, head, count);
    changed = true;
  }
  for (DICOM_Attribute* node = *head; node != nullptr; node = node->next) {
    // The address of the item's slot is passed, so an item whose first attribute goes gets its new
    // head, or NULL when it is emptied; the item count stays the same.
    for (int32_t i = 0; i < DICOM_Attribute_Item_Count(node); ++i)
      if (DICOM_Attribute_Items(node)[i] != nullptr)
        Remove_List(ctx, &DICOM_Attribute_Items(node)[i], mode, count);
    // A loop, not a single test, because the node that moves up into next may have to go as well.
    while (node->next != nullptr && DICOM_Attribute_Remove_Test(mode, node->next)) {
      Remove_At(ctx, &node->next, count);
      changed = true;
    }
  }
  // The first node may hold a hint to the list's last node, which may just have been freed, so it
  // is cleared after a removal.
  if (changed && *head != nullptr)
    DICOM_Attribute_Set_Tail(*head, nullptr);
}

}  // namespace

// Finds or creates the target of each source attribute and merges into it. The first failure ends
// the copy with 0; attributes merged before it stay in the target list.
int DICOM_Attribute_Copy(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute** target_head,
                         const DICOM_Attribute* source_first)
{
  Util_Message(ctx, MSG_TRACE_4, "in DICOM_Attribute_Copy()");
  for (const DICOM_Attribute* source = source_first; source != nullptr; source = source->next) {
    Util_Message(ctx, MSG_TRACE_3, "DICOM_Attribute_Copy (%04x,%04x)", source->group,
                 source->element);
    DICOM_Attribute* target =
        DICOM_Attribute_Get_Or_Create(ctx, root, target_head, source->group, source->element);
    if (target == nullptr || !DICOM_Attribute_Copy_Tag(ctx, root, target_head, target, source)) {
      Util_Message(ctx, Msg_Level_Warning,
                   "\xF1\x05Warning:\x02 Failed in DICOM_Attribute_Copy(%04x,%04x)",
                   source->group, source->element);
      return 0;
    }
  }
  return 1;
}

int DICOM_Attribute_Copy_Tag(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute** list,
                             DICOM_Attribute* target, const DICOM_Attribute* source)
{
  if (Util_Message_Wanted(MSG_TRACE_3))
    Util_Message(ctx, MSG_TRACE_3, "in DICOM_Attribute_Copy_Tag(%04x,%04x)", source->group,
                 source->element);
  DICOM_Attribute_Sequence_Set(ctx, root, static_cast<int>(root->depth), source->group,
                               source->element, 0);
  if (!Merge_Fields(ctx, root, target, source))
    return 0;
  // The items are merged even when Merge_Fields left the fields alone, since it returns 1 for a
  // protected target too.
  if (DICOM_Attribute_Item_Count(source) > 0)
    return Merge_Items(ctx, root, list, target, source);
  return 1;
}

int DICOM_Attribute_Sort(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute** head)
{
  Trace_Sort_Step(ctx, head != nullptr ? *head : nullptr, nullptr);
  if (head == nullptr || *head == nullptr)
    return 0;
  bool missing = false;
  DICOM_Attribute** list =
      DICOM_Attribute_Descend(ctx, root, head, &missing, Trace_Sort_Step, nullptr);
  if (missing || *list == nullptr)
    return 0;
  Bubble_Sort(ctx, list);
  for (DICOM_Attribute* node = *list; node != nullptr; node = node->next) {
    // Nodes moved: a hint may only live in the first node.
    DICOM_Attribute_Set_Tail(node, nullptr);
    if (DICOM_Attribute_Items(node) == nullptr)
      continue;
    DICOM_Attribute_For_Each_Item(ctx, root, node, MSG_TRACE_4, [&](int32_t i) {
      DICOM_Attribute_Sort(ctx, root, &DICOM_Attribute_Items(node)[i]);
    });
  }
  return 1;
}

int DICOM_Attribute_Remove_Test(int mode, const DICOM_Attribute* attribute)
{
  // Invalid attributes go whatever the mode is, even with mode 0; the tests below each need their
  // bit in mode.
  if (Has(attribute, DICOM_FLAG_INVALID))
    return 1;
  if ((mode & DICOM_REMOVE_GROUP_LENGTH) && attribute->element == 0x0000)
    return 1;
  if ((mode & DICOM_REMOVE_DELETED) && Has(attribute, DICOM_FLAG_DELETED))
    return 1;
  if ((mode & DICOM_REMOVE_RETIRED) && Has(attribute, DICOM_FLAG_RETIRED))
    return 1;
  if ((mode & DICOM_REMOVE_ITEMS) && (attribute->VR_dict == VR_I_ || attribute->VR_dict == VR_Ia))
    return 1;
  if ((mode & DICOM_REMOVE_PRIVATE) && Has(attribute, DICOM_FLAG_PRIVATE) &&
      DICOM_Keep_Private == 0)
    return 1;
  return 0;
}

// The result counts only removed private attributes of unknown VR, items included, so 0 does not
// mean that the tree is unchanged. *head may be another node afterwards, or NULL.
int DICOM_Attribute_Remove(HWND ctx, DICOM_Attribute** head, int mode)
{
  Util_Message(ctx, MSG_TRACE_4, "in DICOM_Attribute_Remove()");
  if (head == nullptr || *head == nullptr)
    return 0;
  int count = 0;
  Remove_List(ctx, head, mode, &count);
  return count;
}
