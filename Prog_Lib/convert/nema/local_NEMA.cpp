// The NEMA-family header driver: finds the data set, reads its elements into a flat list
// (repairing what known writers get wrong), then has the attribute library build, check and
// complete the tree and the registered parsers fill the record from it.
#include "local_NEMA.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "NEMA_Dictionary.h"
#include "NEMA_Parse_7FE0.h"
#include "NEMA_Parse_Groups.h"
#include "NEMA_Read_Data.h"
#include "NEMA_Read_IOD.h"
#include "NEMA_Read_TAG.h"
#include "NEMA_Tag_Attribute.h"
#include "NEMA_Tag_Charset.h"
#include "NEMA_Tag_Cleanup.h"
#include "NEMA_Tag_Complement.h"
#include "NEMA_Tag_Copy.h"
#include "NEMA_Tag_Nesting.h"
#include "NEMA_Private.h"
#include "NEMA_Tag_Parse.h"
#include "NEMA_Tag_Print.h"
#include "NEMA_Transfer_Syntax.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_register.h"
#include "local_NEMA_probe.h"
#include "utility_message.h"

namespace {

#define NEMA_WARNING "    \xF1\x05" "WARNING:\x02 "

constexpr uint16_t Flag_Origin_Syntax = DICOM_FLAG_DICOM | DICOM_FLAG_SYNTAX_ERROR;
constexpr int Mode_Remove_After_Read = DICOM_REMOVE_GROUP_LENGTH | DICOM_REMOVE_ITEMS;

bool Is(const DICOM_Attribute& node, uint16_t group, uint16_t element)
{
  return node.group == group && node.element == element;
}

// The VR read, else the dictionary's: an implicit-VR stream names no sequence itself.
uint16_t VR_Of(const DICOM_Attribute& node)
{
  if (node.VR_read != 0)
    return node.VR_read;
  const DICOM_Dictionary_Entry* entry = DICOM_Dictionary_Get(node.group, node.element);
  return entry != nullptr ? entry->VR[0] : 0;
}

// ---- messages --------------------------------------------------------------------------------

const char* const Rule_Line =
    "-------------------------------------------------------------------------------";

void Stage_Banner(HWND ctx, const char* line)
{
  if (TRACE_MODE < 2)
    return;
  Util_Message(ctx, MSG_TRACE, "\n\n\n");
  Util_Message(ctx, MSG_TRACE, "%s", Rule_Line);
  Util_Message(ctx, MSG_TRACE, "%s", line);
  Util_Message(ctx, MSG_TRACE, "%s", Rule_Line);
}

void Print_Tree(HWND ctx, DICOM_Attribute* list)
{
  if (TRACE_MODE < 3 || list == nullptr)
    return;
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(ctx, &root);
  DICOM_Attribute_Plumet(ctx, &root, list, MSG_TRACE);
}

void Dump_Title(HWND ctx, const Brin_Image* ima)
{
  bool big = (ima->NEMA_transfert & NEMA_TRANSFERT_BIG_ENDIAN) != 0;
  const char* order = big ? "(Big Endian)" : "(Little Endian)";
  const char* name = "DICOM Header";
  switch (ima->format) {
    case FORMAT_NEMA_1: name = "ACR-NEMA 1.0 Header"; break;
    case FORMAT_NEMA_2: name = "ACR-NEMA 2.0 Header"; break;
    case FORMAT_DICOM_FILE: name = "DICOM FILE Header"; break;
    case FORMAT_TOSHIBA_NEMA_NM: name = "ACR-NEMA 1.0 Toshiba NM Header"; break;
    case FORMAT_SIENET: name = "SIENET Header"; break;
    case FORMAT_SIENET_SWAPPED: name = "SIENET (swapped byte) Header"; break;
    case FORMAT_SPI: name = "SPI Header"; break;
    case FORMAT_SPI_COMPRESSED: name = "SPI Header (Compressed)"; break;
    case FORMAT_ELSCINT_RICE: name = "Elscint \"Lossless Rice\" FILE Header"; break;
    case FORMAT_PHILIPS_PMSCT: name = "Philips \"PMSCT\" FILE Header"; break;
    default: break;
  }
  bool ordered = ima->format == FORMAT_NEMA_1 || ima->format == FORMAT_NEMA_2 ||
                 ima->format == FORMAT_TOSHIBA_NEMA_NM;
  Util_Message(ctx, Header_Dump_Level, "\x02\xF1------ ------ %s%s%s ------ ------", name,
               ordered ? " " : "", ordered ? order : "");
}

// ---- opening -----------------------------------------------------------------------------------

bool Has_DICM(HWND ctx, NEMA_Source* source, uint64_t at)
{
  unsigned char magic[4];
  if (at + 4 > NEMA_Size(source) || !NEMA_Seek(ctx, source, at) ||
      !NEMA_Read_Bytes(ctx, source, 0, 4, magic))
    return false;
  return memcmp(magic, "DICM", 4) == 0;
}

// Finds where the data set starts when the caller did not say. false: the read fails.
bool Find_Data_Set(HWND ctx, NEMA_Source* source, Brin_Image* ima)
{
  switch (ima->format) {
    case FORMAT_DICOM_FILE:
    case FORMAT_PAPYRUS_3_0:
    case FORMAT_PAPYRUS_3_1:
      if (Has_DICM(ctx, source, 128))
        ima->header_offset = 132;
      else if (Has_DICM(ctx, source, 256))
        ima->header_offset = 260;
      else
        return false;
      // The meta group names the transfer syntax, and the data set its pixel representation.
      ima->flags |= FLAG_BYTE_ORDER_TRUSTED | FLAG_SIGN_AND_ORDER_STATED;
      ima->NEMA_transfert = NEMA_TRANSFERT_EXPLICIT_LE;
      ima->g2.pix_swap = 0;
      return true;
    case FORMAT_SIENET:
    case FORMAT_SIENET_SWAPPED:
      Util_Message(ctx, Msg_Level_Warning,
                   "\xF1\x05WARNING:\x02 You have a SIENET Swapped Image: Please contact "
                   "Brindlecor");
      return false;
    default: {
      uint32_t offset = 0;
      uint8_t mode = 0;
      if (!NEMA_Get_Offset(ctx, source, &offset, &mode))
        return false;
      ima->NEMA_transfert = mode;
      ima->header_offset = offset;
      return true;
    }
  }
}

// ---- the element loop --------------------------------------------------------------------------

void Free_List(HWND ctx, DICOM_Attribute** list)
{
  if (*list == nullptr)
    return;
  DICOM_Read_Source_Release(*list);
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(ctx, &root);
  DICOM_Attribute_Delete(ctx, &root, list, 0xFFFF, 0xFFFF);
  *list = nullptr;
}

// What the loop carries from one element to the next.
struct Loop_State {
  Brin_Image* ima;
  Brin_Image** list;
  NEMA_Source* source;
  uint64_t size;        // bytes of the input: every read is bounded by it
  int64_t flip_end;     // end of a region read in the inverted byte order: 0 none, < 0 open
  uint8_t flip_mode;    // the mode inside that region
  bool encapsulated;    // inside pixel data made of items
  bool trailing;        // a vendor's 7Fxx group was seen: lower groups are trailing data
  DICOM_Sequence_Root root;
  DICOM_Nesting* nesting;        // takes each element as it is read
  DICOM_Attribute* creators_met; // a copy of every creator element, in stream order
  DICOM_Creator_Cache creators;  // the creators of the group being read
  uint64_t elements;             // elements read so far
  bool meta_read;                // elements of the file meta group were read
  bool data_set_checked;         // the first element after it was looked at
  bool explicit_found;           // ... and carried a VR under an implicit transfer syntax
};

void Warn_Invalid_Tag(HWND ctx, uint64_t p)
{
  Util_Message(ctx, Msg_Level_Warning, NEMA_WARNING "Invalid tag at pos=\x01 0x%08X",
               static_cast<unsigned>(p));
}

// The tag at p as the element reader would take it in mode, without moving on.
bool Tag_At(HWND ctx, NEMA_Source* source, uint64_t p, uint8_t mode, uint16_t* group,
            uint16_t* element)
{
  unsigned char tag[4];
  if (!NEMA_Seek(ctx, source, p) || !NEMA_Read_Bytes(ctx, source, 0, 4, tag))
    return false;
  uint16_t g = static_cast<uint16_t>(tag[0] | (tag[1] << 8));
  int swaps = ((mode & 0x01) ? 1 : 0) + ((mode & 0x02) ? 1 : 0);
  *group = swaps == 1 ? static_cast<uint16_t>((g >> 8) | (g << 8)) : g;
  *element = static_cast<uint16_t>(NEMA_Get_Short(mode, tag + 2));
  return true;
}

// Reads the element header at p into node. A failure on an item tag stored in the other byte
// order reads it again in that order and opens a region read so. false: the loop ends.
bool Read_Element_Header(HWND ctx, Loop_State& s, DICOM_Attribute& node, uint64_t p,
                         uint32_t* length)
{
  uint32_t limit = static_cast<uint32_t>(s.size);
  uint16_t VR = 0;
  *length = 0;
  if (NEMA_Get_Data_Element(ctx, s.source, node.mode, &node.group, &node.element, &VR, length,
                            limit)) {
    node.VR_read = VR;
    return true;
  }
  Util_Message(ctx, MSG_TRACE_2, "--> ****** NEMA_Get_Data_Element()==0 ******");
  uint16_t group = 0;
  uint16_t element = 0;
  if (!Tag_At(ctx, s.source, p, node.mode, &group, &element) || group != 0xFEFF ||
      element != 0x00E0) {
    Warn_Invalid_Tag(ctx, p);
    return false;
  }
  node.flags |= DICOM_FLAG_SYNTAX_ERROR;
  s.flip_mode = static_cast<uint8_t>(node.mode ^ NEMA_MODE_BIG_ENDIAN);
  node.mode = s.flip_mode;
  *length = 0;
  if (!NEMA_Seek(ctx, s.source, p) ||
      !NEMA_Get_Data_Element(ctx, s.source, node.mode, &node.group, &node.element, &VR, length,
                             limit)) {
    Warn_Invalid_Tag(ctx, p);
    return false;
  }
  node.VR_read = VR;
  // The region ends where the item's value ends: after its header, not at its start.
  s.flip_end = *length == NEMA_UNDEFINED_LENGTH
                   ? -1
                   : static_cast<int64_t>(NEMA_Tell(s.source)) + *length;
  Util_Message(ctx, Msg_Level_Warning,
               NEMA_WARNING "Sequence with flipped endian tags! \x01%d\x02 bytes at pos=\x01%d",
               static_cast<int>(*length), static_cast<int>(p));
  return true;
}

// The null element ends the data set; a further Part 10 data set may follow it.
void Null_Element(HWND ctx, Loop_State& s, uint64_t p)
{
  Util_Message(ctx, MSG_TRACE_2, "--> ****** NULL element ******");
  if (s.ima->format == FORMAT_TOSHIBA_NEMA_NM)
    return;
  if (s.size > p + 132 && Has_DICM(ctx, s.source, p + 128)) {
    s.ima->next_header_offset = static_cast<uint32_t>(p + 132);
    Util_Message(ctx, Msg_Level_Warning, NEMA_WARNING "Multiple \"part 10\" images in one file");
  }
}

// The dictionary, and for tags it does not know, what the file's kind says of them.
void Look_Up(HWND ctx, Loop_State& s, DICOM_Attribute& node)
{
  DICOM_Dictionary_Entry* entry = DICOM_Dictionary_Get(node.group, node.element);
  uint16_t format = s.ima->format;
  if (entry != nullptr) {
    DICOM_Attribute_Set_Entry(&node, entry);
    node.VR_dict = entry->VR[0];
  } else if (format == FORMAT_SPI && node.group == 0x1000) {
    node.flags |= DICOM_FLAG_PRIVATE;
  } else if ((format == FORMAT_SPI || format == FORMAT_NEMA_2 || format == FORMAT_DICOM) &&
             node.group >= 0x7F00 && node.group <= 0x7FDF) {
    node.flags |= DICOM_FLAG_PRIVATE;
    s.trailing = true;
  } else if (node.group & 1) {
    DICOM_Attribute_Complement_Private(ctx, &s.root, s.creators.Start(s.creators_met, &node),
                                       &node);
    if (node.VR_read == VR_UN) {
      node.flags |= DICOM_FLAG_UN_VR;
      node.VR_read = 0;
    }
  } else if (node.group == 0x7FE0) {
    if (node.element == 0x0010)
      DICOM_Attribute_Set_Description(ctx, &node, VR_OB, "Pixel Data");
  } else if (node.element != 0x0000) {
    Util_Message(ctx, Msg_Level_Retired, "\x02    (\x01%04x\x02,\x01%04x\x02) Unknown tag",
                 node.group, node.element);
    node.flags |= DICOM_FLAG_DELETED;
  }
}

void Skip_Trailing(HWND ctx, Loop_State& s, uint64_t p)
{
  uint64_t rest = s.size - p;
  if (rest <= 1024)
    Util_Message(ctx, Msg_Level_Warning, NEMA_WARNING "skipping last \x01%-d bytes",
                 static_cast<int>(rest));
  else
    Util_Message(ctx, Msg_Level_Warning, NEMA_WARNING "skipping last \x01%-d Kb",
                 static_cast<int>(rest / 1024));
}

// A sequence of defined length holds items: one whose value begins otherwise (a private element
// a writer gave the VR SQ over bytes of its own) is kept as a value of bytes, so that its bytes
// are not read as the elements that follow it. The position is left at the value.
void Check_Sequence_Value(HWND ctx, Loop_State& s, DICOM_Attribute& node)
{
  uint64_t v = NEMA_Tell(s.source);
  uint16_t group = 0;
  uint16_t element = 0;
  bool read = v + 4 <= s.size && Tag_At(ctx, s.source, v, node.mode, &group, &element);
  if (!NEMA_Seek(ctx, s.source, v) || !read)
    return;
  if ((group == 0xFFFE && element == 0xE000) || (group == 0xFEFF && element == 0x00E0))
    return;
  Util_Message(ctx, Msg_Level_Warning,
               NEMA_WARNING "(\x01%04x\x02,\x01%04x\x02) VR=SQ holds no item: read as bytes",
               node.group, node.element);
  node.VR_read = VR_UN;
  node.flags |= DICOM_FLAG_SYNTAX_ERROR;
}

// Reads a short value with the header, leaves a long one in the input. false: the loop ends.
bool Read_Value(HWND ctx, Loop_State& s, DICOM_Attribute& node)
{
  if (node.length > 0 && (node.VR_read != 0 ? node.VR_read : node.VR_dict) == VR_SQ)
    Check_Sequence_Value(ctx, s, node);
  uint16_t VR = node.VR_read != 0 ? node.VR_read : node.VR_dict;
  if (Is(node, 0xFFFE, 0xE000)) {
    if (!s.encapsulated)
      return true;  // the item's content follows as elements
  } else {
    s.encapsulated = node.length == -1 && (VR == VR_OB || VR == VR_OW);
  }
  if (node.length <= 0 || VR == VR_SQ)
    return true;
  if (node.length > NEMA_VALUE_IN_MEMORY)
    return NEMA_Skip(ctx, s.source, node.length) != 0;
  if (!NEMA_Read_Value(ctx, s.source, node.mode, static_cast<size_t>(node.length), &node))
    return false;
  node.mode = static_cast<uint8_t>(node.mode & ~NEMA_MODE_WORD_SWAP);
  return true;
}

// The private attributes after a creator element find it in creators_met (the nodes handed to
// the nesting rebuild do not stay).
void Note_Creator(HWND ctx, Loop_State& s, const DICOM_Attribute& node)
{
  if ((node.group & 1) == 0 || node.element < 0x0010 || node.element > 0x00FF)
    return;
  DICOM_Attribute* kept = DICOM_Attribute_Insert(ctx, &s.root, &s.creators_met, &node, 0);
  if (kept != nullptr)
    s.creators.Note(kept);
}

// The elements whose values decide how the rest is read go to their parsers at once: the parser
// of node, or NULL.
NEMA_Parse_Fct Parser_At_Once(const DICOM_Attribute& node)
{
  if (Is(node, 0x0002, 0x0010))
    return NEMA_Parse_0002;
  if (Is(node, 0x0008, 0x0016) || Is(node, 0x0008, 0x0060) || Is(node, 0x0008, 0x0070))
    return NEMA_Parse_0008;
  return nullptr;
}

bool Parse_At_Once(HWND ctx, Loop_State& s, DICOM_Attribute& node)
{
  NEMA_Parse_Fct parser = Parser_At_Once(node);
  if (parser == nullptr)
    return true;
  return parser(ctx, &s.root, &node, s.list) != nullptr;
}

// The VR codes of the standard, which an explicit data set carries after each tag.
constexpr uint16_t Standard_VR[] = {VR_AE, VR_AS, VR_AT, VR_CS, VR_DA, VR_DS, VR_DT, VR_FD, VR_FL,
                                    VR_IS, VR_LO, VR_LT, VR_OB, VR_OF, VR_OW, VR_PN, VR_SH, VR_SL,
                                    VR_SQ, VR_SS, VR_ST, VR_TM, VR_UI, VR_UL, VR_UN, VR_US, VR_UT};

// Some writers state an implicit transfer syntax in the file meta group and write the data set
// with explicit VRs, as the peers find: when the first element after the meta group carries a
// VR code where an implicit stream has its length, the data set is read as explicit. (The other
// way round needs nothing: the element reader takes an explicit element without VR letters for
// an implicit one.) The position is left at p.
void Check_Data_Set_VR(HWND ctx, Loop_State& s, uint64_t p)
{
  unsigned char head[6];
  if (p + sizeof head > s.size)
    return;  // too short to tell: the element reader takes what is left
  bool read = NEMA_Read_Bytes(ctx, s.source, 0, sizeof head, head) != 0;
  if (!NEMA_Seek(ctx, s.source, p) || !read || (head[0] == 0x02 && head[1] == 0x00))
    return;  // still the meta group, whose elements are always explicit little endian
  s.data_set_checked = true;
  if ((s.ima->NEMA_transfert & (NEMA_MODE_EXPLICIT | NEMA_MODE_BIG_ENDIAN)) != 0)
    return;
  uint16_t VR = DICOM_Code(static_cast<char>(head[4]), static_cast<char>(head[5]));
  for (uint16_t standard : Standard_VR) {
    if (VR == standard) {
      s.ima->NEMA_transfert |= NEMA_MODE_EXPLICIT;
      s.explicit_found = true;
      Util_Message(ctx, Msg_Level_Warning,
                   NEMA_WARNING "Explicit VR data set under an implicit transfer syntax");
      return;
    }
  }
}

// One element. false: the loop ends (which is no failure of the read).
bool Read_Element(HWND ctx, Loop_State& s, DICOM_Attribute& node)
{
  uint64_t p = NEMA_Tell(s.source);
  if (p + 4 > s.size) {
    Util_Message(ctx, MSG_TRACE_2, "--> ****** end of file ******");
    return false;
  }
  if (s.meta_read && !s.data_set_checked)
    Check_Data_Set_VR(ctx, s, p);
  node.mode = s.ima->NEMA_transfert;
  node.flags = DICOM_FLAG_DICOM;
  if (s.flip_end > 0 && static_cast<int64_t>(p) >= s.flip_end)
    s.flip_end = 0;
  if (s.flip_end != 0) {
    node.mode = s.flip_mode;
    node.flags = Flag_Origin_Syntax;
  }
  uint32_t length = 0;
  if (!Read_Element_Header(ctx, s, node, p, &length))
    return false;
  node.length = static_cast<int32_t>(length);
  s.meta_read = s.meta_read || node.group == 0x0002;
  if (Is(node, 0xFFFF, 0xFFFF))
    node.flags |= DICOM_FLAG_INVALID;
  if (s.flip_end < 0) {
    if (VR_Of(node) == VR_SQ && node.length == -1)
      --s.flip_end;
    else if (Is(node, 0xFFFE, 0xE0DD))
      ++s.flip_end;
  }
  if (TRACE_MODE >= 3)
    Util_Message(ctx, MSG_TRACE_2, "(%04x,%04x) VR:%c%c length:%d pos:%d of %d", node.group,
                 node.element, node.VR_read ? node.VR_read >> 8 : '0',
                 node.VR_read ? node.VR_read & 0xFF : '0', node.length, static_cast<int>(p),
                 static_cast<int>(s.size));
  uint64_t v = NEMA_Tell(s.source);
  node.value_pos = static_cast<int32_t>(v);
  node.element_pos = static_cast<int32_t>(p);
  if (!Is(node, 0x0000, 0x0000) && node.length == 0 && v > s.size) {
    Util_Message(ctx, MSG_TRACE_2, "--> ****** end of file ******");
    return false;
  }
  if (Is(node, 0x0000, 0x0000) && node.VR_read == 0 && node.length == 0) {
    Null_Element(ctx, s, p);
    return false;
  }
  if (node.length > 0 && v + static_cast<uint64_t>(node.length) > s.size) {
    Util_Message(ctx, Msg_Level_Warning,
                 NEMA_WARNING "(\x01%04x\x02,\x01%04x\x02) Invalid tag length (size=\x01%d\x02)!",
                 node.group, node.element, node.length);
    node.length = static_cast<int32_t>(s.size - v);
    node.flags |= DICOM_FLAG_SYNTAX_ERROR;
  }
  Look_Up(ctx, s, node);
  if (s.trailing && node.group < 0x7F00) {
    Skip_Trailing(ctx, s, p);
    return false;
  }
  if (!Read_Value(ctx, s, node))
    return false;
  // The nesting takes the value over where no parser gets the node after it (a parser may
  // load or change the value the tree must keep as it was read).
  if (Parser_At_Once(node) != nullptr)
    s.nesting->Add(&node);
  else
    s.nesting->Add_Handing_Over(&node);
  Note_Creator(ctx, s, node);
  if (TRACE_MODE >= 3)
    DICOM_Attribute_Print(ctx, &s.root, &node, MSG_TRACE);
  return Parse_At_Once(ctx, s, node);
}

void Read_Elements(HWND ctx, Loop_State& s)
{
  for (;;) {
    DICOM_Attribute node;
    memset(&node, 0, sizeof node);
    bool more = Read_Element(ctx, s, node);
    ++s.elements;
    s.nesting->Forget_Handed(&node);
    DICOM_Attribute_Free_Value(&node);
    DICOM_Attribute_Free_Description(&node);
    if (!more)
      return;
  }
}

// ---- the tree stages ---------------------------------------------------------------------------

// The nested elements become the record's tree, checked and completed. false: the read fails.
bool Build_Tree(HWND ctx, Brin_Image* ima, DICOM_Attribute** tree)
{
  Free_List(ctx, &ima->dicom_list);
  ima->dicom_list = *tree;
  *tree = nullptr;
  if (ima->dicom_list == nullptr) {
    Util_Message(ctx, MSG_TRACE, "Failed in DICOM_Attribute_Format()");
    return false;
  }
  Print_Tree(ctx, ima->dicom_list);
  DICOM_Sequence_Root root;
  Stage_Banner(ctx, "-----                        Checking DICOM Tags                         ----- ");
  DICOM_Attribute_Sequence_Reset(ctx, &root);
  // Texts of other character sets than ASCII, Latin-1 and UTF-8 become UTF-8 first, so that the
  // repairs split and cut them at characters, not at the bytes of one.
  DICOM_Attribute_Decode_Texts(ctx, ima->dicom_list);
  DICOM_Attribute_Cleanup(ctx, &root, ima->dicom_list);
  Print_Tree(ctx, ima->dicom_list);
  Stage_Banner(ctx, "-----           Complementing the info for Private DICOM tags            ----- ");
  DICOM_Attribute_Sequence_Reset(ctx, &root);
  int failed = DICOM_Attribute_Complement(ctx, &root, ima->dicom_list);
  if (failed != 0) {
    Util_Message(ctx, MSG_TRACE, "Failed %d tags in DICOM_Attribute_Complement()", failed);
    return false;
  }
  Print_Tree(ctx, ima->dicom_list);
  return true;
}

// (7FE0,0010) met by the walk before the record has a size waits for the end of the walk: a
// writer may have put the image description after the pixel data (Parse_Late_Pixel_Data).
Brin_Image** Parse_Pixel_Data_Once_Sized(HWND ctx, DICOM_Sequence_Root* root,
                                         DICOM_Attribute* node, Brin_Image** list)
{
  if (node->element == 0x0010 && !Brin_Image_Has_Size(list[0]))
    return list;
  return NEMA_Parse_7FE0(ctx, root, node, list);
}

void Register_Parsers(HWND ctx, DICOM_Attribute* tree)
{
  DICOM_Attribute_Parse_Reset();
  NEMA_Register_Group_Parsers();
  DICOM_Attribute_Parse_Add_Group(0x7FE0, Parse_Pixel_Data_Once_Sized);
  // SPI groups carry the pixel description only where no (7FE0,0010) holds the pixels.
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(ctx, &root);
  if (DICOM_Attribute_Get(ctx, &root, tree, 0x7FE0, 0x0010) == nullptr)
    NEMA_Register_SPI_Parsers();
  NEMA_Register_Private_Parsers();
}

// A writer that put the image description (group 0028) after the pixel data: the walk met
// (7FE0,0010) while the record had no size yet, and its storage is made now that it has one.
// A record still without a size is told so by the pixel-data parser.
Brin_Image** Parse_Late_Pixel_Data(HWND ctx, Brin_Image** result)
{
  Brin_Image* first = result[0];
  if (first->dicom_list == nullptr || (first->g2.compression & NEMA_COMPRESSION_PIXEL_DATA) != 0)
    return result;
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(ctx, &root);
  DICOM_Attribute* pixels = DICOM_Attribute_Get(ctx, &root, first->dicom_list, 0x7FE0, 0x0010);
  if (pixels == nullptr)
    return result;
  if (Brin_Image_Has_Size(first))
    Util_Message(ctx, Msg_Level_Warning,
                 NEMA_WARNING "Pixel data before the image description: read with it");
  return NEMA_Parse_7FE0(ctx, &root, pixels, result);
}

Brin_Image** Parse_Tree(HWND ctx, Brin_Image* ima, Brin_Image** list)
{
  Stage_Banner(ctx, "-----                         Analysing DICOM tags                       ----- ");
  Register_Parsers(ctx, ima->dicom_list);
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(ctx, &root);
  Brin_Image** result = DICOM_Attribute_Parse(ctx, &root, ima->dicom_list, list);
  DICOM_Attribute_Parse_Reset();
  return result != nullptr ? Parse_Late_Pixel_Data(ctx, result) : nullptr;
}

void Apply_Template(HWND ctx, Brin_Image* ima, const Brin_Image* first)
{
  Stage_Banner(ctx, "-----                         Read IOD definition                       ----- ");
  const char* name = DICOM_Module_Name_Get(ctx, first->modality, first->z * first->t);
  ima->dicom_module = name != nullptr ? Vantorel_Module_Read(ctx, name) : nullptr;
  if (ima->dicom_module == nullptr)
    return;
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(ctx, &root);
  DICOM_Attribute_Module_Apply(ctx, &root, ima->dicom_module, ima->dicom_list);
}

void Dump_Records(HWND ctx, Brin_Image** list)
{
  if (Header_Dump_Level == 0)
    return;
  bool several = list[0] != nullptr && list[1] != nullptr;
  for (int i = 0; list[i] != nullptr; ++i) {
    if (several)
      Util_Message(ctx, Header_Dump_Level, "\x02\xF1------ ------ Frame[%d] ------ ------", i);
    DICOM_Sequence_Root root;
    DICOM_Attribute_Sequence_Reset(ctx, &root);
    if (list[i]->dicom_list != nullptr)
      DICOM_Attribute_Plumet(ctx, &root, list[i]->dicom_list, Header_Dump_Level);
    Util_Message(ctx, Header_Dump_Level, "\x02\xF1------ ------ ------ ------ ------");
  }
}

// Drops what no reader of the record wants, and ties the values left in the input to it.
void Remove_Read_Only_Tags(HWND ctx, Brin_Image** list)
{
  Stage_Banner(ctx, "-----                         Deleting DICOM tags                        ----- ");
  for (int i = 0; list[i] != nullptr; ++i) {
    int rejected = DICOM_Attribute_Remove(ctx, &list[i]->dicom_list, Mode_Remove_After_Read);
    if (i == 0 && rejected != 0)
      Util_Message(ctx, Msg_Level_Warning,
                   "\x02    Rejected \x01%d\x02 unknown VR private tags", rejected);
    DICOM_Read_Source_Bind(ctx, list[i]->dicom_list);
    Print_Tree(ctx, list[i]->dicom_list);
  }
  if (TRACE_MODE >= 2)
    for (int i = 0; i < 3; ++i)
      Util_Message(ctx, MSG_TRACE, "%s", Rule_Line);
}

// A data set found only after the first 256 bytes: its pixels are taken as the last bytes of the
// file. Compressed pixels have no size to count back from and keep their place.
void Repair_Pixel_Offset(HWND ctx, Brin_Image* f)
{
  if (f->header_offset <= 256 || f->header_offset >= 2048 ||
      (f->g2.compression & NEMA_COMPRESSION_CODE) != 0)
    return;
  f->g2.compression = 0;
  int64_t planes = f->g2.pix_plane >= 3 ? f->g2.pix_plane : 1;
  int64_t S = planes * f->t * f->z * f->y * f->x * (f->g2.pix_store / 8);
  int64_t start = static_cast<int64_t>(f->file_size) - S;
  if (start < static_cast<int64_t>(f->file_offset)) {
    Util_Message(ctx, Msg_Level_Warning,
                 NEMA_WARNING "File is incomplete (\x01%d\x02/vs/\x01%d\x02 bytes)",
                 static_cast<int>(f->file_size), static_cast<int>(f->file_offset + S));
    return;
  }
  if (f->file_offset == 0)
    Util_Message(ctx, Msg_Level_Warning, NEMA_WARNING "Fixing image offset at \x01%d\x02",
                 static_cast<int>(start));
  else
    Util_Message(ctx, Msg_Level_Warning,
                 NEMA_WARNING "Adjusting image offset (\x01%d\x02/vs/\x01%d\x02)",
                 static_cast<int>(start), static_cast<int>(f->file_offset));
  f->file_offset = static_cast<uint32_t>(start);
}

// Opening, the search of the data set and the element loop, which hands each element to the
// nesting rebuild as it reads it; the tree in *tree, the number of elements read in *elements,
// and in *explicit_found whether an implicit transfer syntax was found to hold explicit VRs.
// false: the read fails.
bool Read_Data_Set(HWND ctx, Brin_Image** list, Brin_Image* ima, DICOM_Attribute** tree,
                   uint64_t* elements, bool* explicit_found)
{
  // On the stack: a source taken from the heap for every file, and given back, made the heap
  // grow and shrink again at every header read of a folder.
  NEMA_Source source_record;
  NEMA_Source* source = &source_record;
  bool memory = ima->input_type == INPUT_MEMORY;
  // A block of no stated size would be taken for a file name by the input convention.
  if (memory && ima->file_size == 0)
    return false;
  if (!NEMA_Source_Open(ctx, source, memory ? ima->file_size : 0, ima->input, MSG_WARNING))
    return false;
  // Reads are bounded by the smaller of the size the caller gave and what the input holds.
  uint64_t size = NEMA_Size(source);
  if (ima->file_size == 0 || ima->file_size > size)
    ima->file_size = static_cast<uint32_t>(size);
  bool ok = true;
  if (ima->header_offset == 0)
    ok = Find_Data_Set(ctx, source, ima);
  if (ok)
    ok = NEMA_Seek(ctx, source, ima->header_offset) != 0;
  if (ok) {
    ima->g2.pix_swap = (ima->NEMA_transfert & NEMA_TRANSFERT_BIG_ENDIAN) ? 1 : 0;
    Dump_Title(ctx, ima);
    DICOM_Read_Source_Set(ctx, ima->input_type, ima->input, ima->file_size);
    Stage_Banner(ctx, "-----                       Reading DICOM File                           ----- ");
    DICOM_Nesting nesting(ctx);
    Loop_State s = {};
    s.ima = ima;
    s.list = list;
    s.source = source;
    s.size = ima->file_size;
    s.nesting = &nesting;
    DICOM_Attribute_Sequence_Reset(ctx, &s.root);
    Util_Message(ctx, MSG_TRACE_1, "---------- Reading DICOM tags -------------");
    Read_Elements(ctx, s);
    Free_List(ctx, &s.creators_met);
    Stage_Banner(ctx, "-----                        Creating Seq. Structure                         ----- ");
    *tree = nesting.Finish();
    *elements = s.elements;
    *explicit_found = s.explicit_found;
  }
  NEMA_Source_Close(source);
  return ok;
}

// A read of a great many elements passes through far more memory than its record keeps (a flat
// list, a tree and the nodes that are removed after the read): that memory goes back to the
// system when the read ends, so that a browser that met such a file does not hold it while it
// shows the folder.
struct Heap_Return {
  static constexpr uint64_t Many_Elements = 100000;
  uint64_t elements = 0;
  ~Heap_Return()
  {
    if (elements > Many_Elements)
      malloc_trim(0);
  }
};

Brin_Image** Release_GE_Tree(Brin_Image** result)
{
  GEMS_US_Release();
  return result;
}

}  // namespace

Brin_Image** NEMA_Read_Header(HWND ctx, Brin_Image** list)
{
  Util_Message(ctx, MSG_TRACE_2, "in NEMA_Read_Header()");
  if (list == nullptr || list[0] == nullptr)
    return nullptr;
  int last = 0;
  while (list[last + 1] != nullptr)
    ++last;
  Brin_Image* ima = list[last];
  DICOM_Attribute* tree = nullptr;
  Heap_Return heap;
  bool explicit_found = false;
  if (!Read_Data_Set(ctx, list, ima, &tree, &heap.elements, &explicit_found)) {
    Free_List(ctx, &tree);
    return nullptr;
  }
  if (!Build_Tree(ctx, ima, &tree))
    return nullptr;
  Brin_Image** result = Parse_Tree(ctx, ima, list);
  if (result == nullptr)
    return Release_GE_Tree(nullptr);
  // The transfer syntax parser sets the stated mode again: the pixels are read as the data set was.
  for (int i = 0; explicit_found && result[i] != nullptr; ++i)
    result[i]->NEMA_transfert |= NEMA_MODE_EXPLICIT;
  Apply_Template(ctx, ima, result[0]);
  Dump_Records(ctx, result);
  Remove_Read_Only_Tags(ctx, result);
  Repair_Pixel_Offset(ctx, result[0]);
  return Release_GE_Tree(result);
}

namespace {

// The driver leaves the list with its caller when it fails, while the dispatcher hands its list
// over to every list reader: the format table holds this adapter, which releases what the driver
// was given, so that the driver keeps to the dispatcher's rule and its direct callers keep theirs.
Brin_Image** NEMA_Read_Header_Owned(HWND ctx, Brin_Image** list)
{
  Brin_Image** result = NEMA_Read_Header(ctx, list);
  if (result == nullptr)
    Brin_Image_Header_Free_List(ctx, list);
  return result;
}

}  // namespace

void NEMA_Register_Reader(void)
{
  static const uint16_t formats[] = {
      FORMAT_NEMA_1,  FORMAT_NEMA_2,          FORMAT_DICOM,          FORMAT_DICOM_FILE,
      FORMAT_SIENET,  FORMAT_SIENET_SWAPPED,  FORMAT_SPI,            FORMAT_SPI_COMPRESSED,
      FORMAT_SPI_LEMPEL_ZIV, FORMAT_PAPYRUS_3_0, FORMAT_PAPYRUS_3_1,
  };
  for (uint16_t format : formats)
    Brin_Format_Register_List_Header(format, NEMA_Read_Header_Owned);
  // Part 10 inputs may hold further data sets; SIENET files of the other byte order are read
  // from a swapped copy.
  for (uint16_t format : {FORMAT_NEMA_1, FORMAT_NEMA_2, FORMAT_DICOM, FORMAT_DICOM_FILE,
                          FORMAT_PAPYRUS_3_0, FORMAT_PAPYRUS_3_1})
    Brin_Format_Register_Header_Kind(format, HEADER_KIND_NEMA_REREAD);
  Brin_Format_Register_Header_Kind(FORMAT_SIENET_SWAPPED, HEADER_KIND_NEMA_SWAPPED);
  Brin_Format_Register_Probe(FORMAT_DICOM_FILE, NEMA_Get_Format);
  Brin_Storage_Register(STORAGE_NEMA, NEMA_Copy_Header, NEMA_Free_Header);
  Brin_Convert_Register_Reset(NEMA_Private_Reset);
}
