// Completion of a read tree: the names a printed tree needs that the stream does not carry.
#include "NEMA_Tag_Complement.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "NEMA_Dictionary.h"
#include "NEMA_Read_IOD.h"
#include "NEMA_Tag_Store.h"
#include "utility_message.h"
#include "utility_string.h"

namespace {

const char Source_Name[] = "NEMA_Tag_Complement";

// Creator texts are LO values: longer ones are cut to the VR's maximum.
constexpr int32_t Creator_Text_Max = 64;

struct Group_Title {
  uint16_t group;
  const char* title;
};

const Group_Title Group_Titles[] = {
    {0x0002, "\xF1\x02===== Group 0002 (File) =============="},
    {0x0008, "\xF1\x02===== Group 0008 (Identifying) ======="},
    {0x0010, "\xF1\x02===== Group 0010 (Patient) ==========="},
    {0x0018, "\xF1\x02===== Group 0018 (Acquisition) ======="},
    {0x0020, "\xF1\x02===== Group 0020 (Relationship) ======"},
    {0x0028, "\xF1\x02===== Group 0028 (Presentation) ======"},
    {0x7FE0, "\xF1\x02===== Group 7FE0 (Image Data) ========"},
};

// Rows are matched by element alone, so the caller must have checked the group before it hands
// over a table.
struct Fixed_Name {
  uint16_t element;
  uint16_t VR;  // 0: the VR is left as it is
  const char* description;
};

const Fixed_Name SPI_1000_Names[] = {
    {0x0000, VR_LT, "\xF1\x02---- ---- Group 1000: Compression Info ---- ----\xF0\x01"},
    {0x0010, VR_US, "Huffman:"},
    {0x0012, VR_US, "Nb. Huffman Values:"},
    {0x0013, VR_SS, "Huffman Values:"},
};

const Fixed_Name SPI_7Fxx_Names[] = {
    {0x0000, VR_UL, "Siemens Compression: Group Name"},
    {0x0010, VR_OB, "Siemens Compression: Data"},
    {0x0011, VR_OW, "Siemens Compression: Next Group"},
};

const Fixed_Name Item_Names[] = {
    {0xE000, 0, "\x01Item"},
    {0xE00D, 0, "\x01Item Delimitation Item"},
    {0xE0DD, 0, "\x01Sequence Delimitation Item"},
};

template <size_t N>
void Name_From(HWND ctx, DICOM_Attribute* node, const Fixed_Name (&names)[N])
{
  for (const Fixed_Name& row : names)
    if (row.element == node->element) {
      DICOM_Attribute_Set_Description(ctx, node, row.VR, "%s", row.description);
      return;
    }
}

void Group_Length_Title(HWND ctx, DICOM_Attribute* node)
{
  for (const Group_Title& row : Group_Titles)
    if (row.group == node->group) {
      DICOM_Attribute_Set_Description(ctx, node, VR_UL, "%s", row.title);
      return;
    }
  // An unlisted group is titled only when the value has the 4 bytes of a group length: (0009,0000)
  // of length 4 becomes "Group 0009", while another length leaves description and VR as they are.
  if (node->length == 4)
    DICOM_Attribute_Set_Description(ctx, node, VR_UL,
                                    "\xF1\x02===== Group %04x =====================", node->group);
}

}  // namespace

int DICOM_Attribute_Set_Description(HWND ctx, DICOM_Attribute* node, uint16_t VR,
                                    const char* format, ...)
{
  // A name fits the buffer on the stack; only a longer text is made again in one of its size.
  char short_text[DICOM_STORE_LARGEST];
  va_list args;
  va_start(args, format);
  // The first vsnprintf uses up args, so the second pass for a long text needs its own copy; both
  // lists must be ended whether or not that pass runs.
  va_list again;
  va_copy(again, args);
  int size = vsnprintf(short_text, sizeof short_text, format, args);
  va_end(args);
  std::vector<char> long_text;
  const char* text = size > 0 ? short_text : "";
  // vsnprintf returns the length without the terminator, so a size equal to the buffer already
  // means a cut text. A negative size, returned on a format error, leaves the text empty.
  if (size >= static_cast<int>(sizeof short_text)) {
    long_text.resize(static_cast<size_t>(size) + 1);
    vsnprintf(long_text.data(), long_text.size(), format, again);
    text = long_text.data();
  }
  va_end(again);

  // The VR is stored before the text is copied, so it stays set even when that copy fails and 0 is
  // returned.
  if (VR != 0)
    node->VR_dict = VR;
  return DICOM_Attribute_Set_Description_Text(ctx, node, text, "tag->description", Source_Name,
                                              __LINE__);
}

int DICOM_Attribute_Complement_Private(HWND ctx, DICOM_Sequence_Root* root,
                                       DICOM_Attribute* list, DICOM_Attribute* node)
{
  if (node->element >= 0x0010 && node->element <= 0x00FF) {
    DICOM_Attribute_Set_Description(ctx, node, VR_LO, "Private Creator Data Element");
    return 1;
  }
  // Elements below 1000 that are no creators lie in no creator's block, so they keep the
  // description they have.
  if (node->element < 0x1000)
    return 1;
  // The high byte of the element is the creator's element: for (0029,1023), 1023 >> 8 gives 10
  // (hexadecimal), so the creator is (0029,0010).
  DICOM_Attribute* creator =
      DICOM_Attribute_Get(ctx, root, list, node->group, static_cast<uint16_t>(node->element >> 8));
  if (creator == nullptr || creator->data == nullptr || creator->length <= 0)
    return 1;
  char text[Creator_Text_Max + 1];
  size_t n = static_cast<size_t>(std::min(creator->length, Creator_Text_Max));
  memcpy(text, creator->data, n);
  text[n] = '\0';
  Util_Trim(text);
  // The private dictionary goes first; the creator's own text becomes the name only when that
  // lookup did not return 1.
  if (DICOM_Module_Read_Private(ctx, text, node) == 1)
    return 1;
  // Creator texts are the file's own: a '%' in one must reach the description as it stands.
  DICOM_Attribute_Set_Description(ctx, node, 0, "%s", text);
  return 1;
}

void DICOM_Creator_Cache::Note(DICOM_Attribute* node)
{
  if ((node->group & 1) == 0 || node->element < 0x0010 || node->element > 0x00FF)
    return;
  // A new group empties all slots, so a creator of another group is never handed out. When an
  // unsorted list returns to an earlier group, the slots start empty again and the search falls
  // back to the list.
  if (node->group != group) {
    group = node->group;
    for (DICOM_Attribute*& c : creator)
      c = nullptr;
  }
  creator[node->element] = node;
}

DICOM_Attribute* DICOM_Creator_Cache::Start(DICOM_Attribute* list, const DICOM_Attribute* node) const
{
  // For element 1023 the slot is 10 (hexadecimal). Elements below 1000 lead to slots 00 to 0F,
  // which Note never fills, so they yield list.
  DICOM_Attribute* known = node->group == group ? creator[(node->element >> 8) & 0xFF] : nullptr;
  return known != nullptr ? known : list;
}

int SPI_Complement_1000(HWND ctx, DICOM_Attribute* node)
{
  Util_Message(ctx, MSG_TRACE_4, "in SPI_Complement_1000(%04x,%04x)", node->group, node->element);
  Name_From(ctx, node, SPI_1000_Names);
  return 1;
}

int SPI_Complement_7Fxx(HWND ctx, DICOM_Attribute* node)
{
  Util_Message(ctx, MSG_TRACE_4, "in SPI_Complement_7Fxx(%04x,%04x)", node->group, node->element);
  Name_From(ctx, node, SPI_7Fxx_Names);
  return 1;
}

int DICOM_Attribute_Complement(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* list)
{
  Util_Message(ctx, MSG_TRACE_3, "in DICOM_Attribute_Complement()");
  int failed = 0;
  DICOM_Creator_Cache creators;
  for (DICOM_Attribute* node = list; node != nullptr; node = node->next) {
    if (Util_Message_Wanted(MSG_TRACE_4))
      Util_Message(ctx, MSG_TRACE_4, "DICOM_Attribute_Complement (%04x,%04x)", node->group,
                   node->element);
    // Noting the node comes before the private naming below; a creator that precedes its block in
    // the list is then already known when the block's attributes are named.
    creators.Note(node);
    DICOM_Dictionary_Entry* entry = DICOM_Attribute_Entry(node);
    if (entry == nullptr) {
      entry = DICOM_Dictionary_Get(node->group, node->element);
      DICOM_Attribute_Set_Entry(node, entry);
    }
    // Only a missing VR is filled in; where the entry lists several, the first one is taken.
    if (entry != nullptr && node->VR_dict == 0)
      node->VR_dict = entry->VR[0];
    if (node->element == 0x0000 && node->description == nullptr)
      Group_Length_Title(ctx, node);
    if ((node->group & 1) != 0)
      DICOM_Attribute_Complement_Private(ctx, root, creators.Start(list, node), node);
    // This runs after the private naming so that the fixed names win: a private (7F01,0010) is
    // first named as a creator element with LO, then becomes "Siemens Compression: Data" with OB.
    bool spi = (node->flags & DICOM_FLAG_PRIVATE) != 0;
    if (spi && node->group == 0x1000)
      SPI_Complement_1000(ctx, node);
    else if (spi && node->group >= 0x7F00 && node->group <= 0x7FDF)
      SPI_Complement_7Fxx(ctx, node);
    if (node->group == 0x7FE0 && node->element == 0x0010)
      DICOM_Attribute_Set_Description(ctx, node, VR_OB, "Pixel Data");
    if (node->group == 0xFFFE)
      Name_From(ctx, node, Item_Names);

    if (DICOM_Attribute_Items(node) == nullptr)
      continue;
    // The walk takes the cursor along, since the creator search works on the list at the cursor's
    // depth. Each nested call has a creator cache of its own, because a creator counts only for
    // the list it stands in.
    DICOM_Attribute_For_Each_Item(ctx, root, node, MSG_TRACE_4, [&](int32_t i) {
      failed += DICOM_Attribute_Complement(ctx, root, DICOM_Attribute_Items(node)[i]);
    });
  }
  return failed;
}
