// Actions of the conversion rules (swap, clear, assign, messages, rejection) and the walk that
// applies the rule list to a record.
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "NEMA_Read_Data.h"
#include "NEMA_Read_TAG.h"
#include "conv_format.h"
#include "conv_rules_condition.h"
#include "conv_rules_locate.h"

// Applies a list of rules to one record: conditions choose the nodes, and the actions of the
// chosen nodes change the record or print messages. Rules_Apply takes the list in order,
// Rules_Apply_Node descends a node level by level, and Rules_Action picks the handler for one
// action. The handlers get a type and a pointer from Rules_Locate and write straight through that
// pointer, so a later rule works on what an earlier one left. A negative result comes from a
// RULE_ERROR message alone; it ends the walk at once and the changes made up to then stay in the
// record.
uint8_t Header_Read_Later_Record = 0;
// Rules_Apply tests this pointer as well as the count, so a null list is an empty one whatever the
// count says.
Rule_Node** Rule_List = nullptr;
int32_t Rule_List_Count = 0;

namespace {

// Counts bytes without a terminating zero; Report cuts the joined message to this length.
constexpr size_t Message_Text_Max = 1023;

// The type tells how the pointer must be read. For RULE_TEXT it is the address of the char* that
// holds the text, for RULE_DICOM the attribute itself, and for numbers the address of the number.
struct Located {
  int type;
  void* pointer;
};

// Tags the header post-processing computes again from the record: a value a rule gives them
// does not survive.
const uint16_t Recomputed_Tags[][2] = {
    {0x0002, 0x0001}, {0x0002, 0x0010}, {0x0002, 0x0013}, {0x0002, 0x0016}, {0xFFFF, 0x0000},
    {0x0008, 0x0020}, {0x0008, 0x0021}, {0x0008, 0x0022}, {0x0008, 0x0023}, {0x0008, 0x0030},
    {0x0008, 0x0031}, {0x0008, 0x0032}, {0x0008, 0x0033}, {0x0008, 0x0016}, {0x0008, 0x0060},
    {0x0020, 0x0010}, {0x0020, 0x0011}, {0x0020, 0x0012}, {0x0020, 0x0013}, {0x0020, 0x0020},
    {0x0020, 0x0032}, {0x0020, 0x0037}, {0x0028, 0x1052}, {0x0028, 0x1053}, {0x0028, 0x1199},
    {0x0028, 0x3000}, {0x0028, 0x3002}, {0x0028, 0x3003}, {0x0028, 0x3004}, {0x0028, 0x3006},
    {0x0028, 0x3010}, {0x0028, 0x0002}, {0x0028, 0x0004}, {0x0028, 0x0006}, {0x0028, 0x0010},
    {0x0028, 0x0011}, {0x0028, 0x0034}, {0x0028, 0x0100}, {0x0028, 0x0101}, {0x0028, 0x0102},
    {0x0028, 0x0103},
};

void Unknown_Argument(HWND ctx, const char* word, int line)
{
  // A null word is printed as an empty text, because %s needs a real string.
  Util_Message(ctx, Msg_Level_Warning,
               MSG_WARNING_HEAD "Unable to locate rule variable:" STYLE_BLUE "%s" STYLE_BLACK
                                  " line:" STYLE_BLUE "%d",
               word != nullptr ? word : "", line);
}

// The values of args[first..] in order, up to max of them; those not found are reported and
// skipped. The number found.
int Locate_Arguments(HWND ctx, Rule_Action* action, Brin_Image* ima, int first, Located* found,
                     int max)
{
  // n moves on only after a hit, so the entries found[0] to found[n-1] have no gaps. With max 2
  // and three words of which the second is unknown, the first and the third are returned.
  int n = 0;
  for (int i = first; i < action->nb_args && n < max; ++i) {
    found[n].pointer = Rules_Locate(ctx, action->args[i], ima, &found[n].type);
    if (found[n].pointer == nullptr)
      Unknown_Argument(ctx, action->args[i], action->line);
    else
      ++n;
  }
  return n;
}

// Bytes of a numeric value type, 0 for the others.
size_t Number_Width(int type)
{
  // The callers use the 0 to tell that a type cannot be handled as plain bytes. No width exceeds
  // 4, and the exchange buffer in Swap is sized by that.
  switch (type) {
    case RULE_INT8:
    case RULE_UINT8:
      return 1;
    case RULE_INT16:
    case RULE_UINT16:
    case RULE_FORMAT:
    case RULE_SCAN_TYPE:
    case RULE_MODALITY:
      return 2;
    case RULE_INT32:
    case RULE_UINT32:
    case RULE_FLOAT:
    case RULE_HEX:
      return 4;
    default:
      return 0;
  }
}

// Replaces the text behind a located text pointer, as its storage allows: a malloc text is
// freed and replaced (NULL for an empty text), a fixed buffer is written inside, bounded, and a
// ring copy is refused. 0 when refused or out of memory.
int Store_Text(HWND ctx, int line, void* pointer, const char* text)
{
  // The pointer is the address of the text pointer, not the text. The capacity found for it is
  // negative for a text that may not be changed, 0 for a malloc text and the buffer size for a
  // fixed one.
  char** target = static_cast<char**>(pointer);
  int capacity = Rules_Text_Capacity(pointer);
  if (capacity < 0 || (capacity > 0 && *target == nullptr)) {
    Rules_Syntax_Error(ctx, line);
    return 0;
  }
  if (capacity > 0) {
    Rules_Copy_Bounded(*target, static_cast<size_t>(capacity), text);
    return 1;
  }
  // The copy is made before the old text is freed, so running out of memory leaves the target as
  // it was.
  char* copy = nullptr;
  if (text != nullptr && text[0] != '\0') {
    copy = strdup(text);
    if (copy == nullptr) {
      BRIN_STRDUP_ERROR(ctx, "c_mom");
      return 0;
    }
  }
  free(*target);
  *target = copy;
  return 1;
}

// A number in the target's type: floats as they are, integers truncated to the target's width.
void Store_Number(int type, void* pointer, double value)
{
  // A float target must leave here: below, the value would lose its fraction and be written as
  // integer bits.
  if (type == RULE_FLOAT) {
    *static_cast<float*>(pointer) = static_cast<float>(value);
    return;
  }
  // Going through 64 unsigned bits lets one path serve signed and unsigned targets, since the low
  // bytes are the two's complement form. A value of -2 is stored in two bytes as 0xFFFE, and 70000
  // in two bytes keeps 70000 - 65536 = 4464.
  uint64_t bits = static_cast<uint64_t>(Rules_Truncate(value));
  switch (Number_Width(type)) {
    case 1: *static_cast<uint8_t*>(pointer) = static_cast<uint8_t>(bits); break;
    case 2: *static_cast<uint16_t*>(pointer) = static_cast<uint16_t>(bits); break;
    case 4: *static_cast<uint32_t*>(pointer) = static_cast<uint32_t>(bits); break;
    default: break;
  }
}

void Put_Little(std::string* bytes, uint64_t value, size_t width)
{
  // Shifting the value makes the result independent of the host's byte order: 0x0102 with width 2
  // gives the bytes 02 01.
  for (size_t i = 0; i < width; ++i)
    bytes->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The value bytes of text in the attribute's VR: binary numbers for the binary VRs (values
// separated by backslashes), else the text padded to an even length.
bool Encode_Value(uint16_t VR, const std::string& text, std::string* bytes)
{
  // Sequences and tag-valued attributes cannot be built from a text here; the caller reports the
  // refusal as a syntax error.
  if (VR == VR_SQ || VR == VR_AT)
    return false;
  // A width of 0 after these tests means that the value is kept as text.
  size_t width = 0;
  if (VR == VR_US || VR == VR_SS)
    width = 2;
  else if (VR == VR_UL || VR == VR_SL || VR == VR_FL)
    width = 4;
  else if (VR == VR_FD)
    width = 8;
  if (width == 0) {
    *bytes = text;
    // DICOM values have an even length, and UI is padded with a zero byte where other texts take a
    // space. The UI text "1.2.3" of 5 characters becomes 6 bytes.
    if (bytes->size() % 2 != 0)
      bytes->push_back(VR == VR_UI ? '\0' : ' ');
    return true;
  }
  // An empty text gives no bytes at all. Otherwise start may equal the size, so that a trailing
  // backslash still yields a last, empty value. For "1\2" in US the pieces are 0 to 1 and 2 to 3,
  // then start is 4 and the loop ends with the bytes 01 00 02 00.
  for (size_t start = 0; !text.empty() && start <= text.size();) {
    size_t end = text.find('\\', start);
    if (end == std::string::npos)
      end = text.size();
    double value = Rules_Parse_Number(text.substr(start, end - start).c_str());
    if (VR == VR_FL) {
      // The number is narrowed to 32 bits first and its bit pattern is then copied with memcpy,
      // which reads a float as an integer without breaking the aliasing rules.
      float f = static_cast<float>(value);
      uint32_t b;
      memcpy(&b, &f, 4);
      Put_Little(bytes, b, 4);
    } else if (VR == VR_FD) {
      uint64_t b;
      memcpy(&b, &value, 8);
      Put_Little(bytes, b, 8);
    } else {
      Put_Little(bytes, static_cast<uint64_t>(Rules_Truncate(value)), width);
    }
    start = end + 1;
  }
  return true;
}

// Gives an attribute a new value from text; the bytes are kept in little-endian order, the
// order the getters read when the byte-order bits are clear.
int Set_Attribute_Value(HWND ctx, int line, DICOM_Attribute* tag, const std::string& text)
{
  // The VR that came with the attribute wins; the dictionary's VR serves when none was read.
  uint16_t VR = tag->VR_read != 0 ? tag->VR_read : tag->VR_dict;
  std::string bytes;
  // The length field is a signed 32-bit number, which sets the upper limit. A refusal here comes
  // before any change, so the attribute keeps its old value.
  if (!Encode_Value(VR, text, &bytes) || bytes.size() > INT32_MAX) {
    Rules_Syntax_Error(ctx, line);
    return 0;
  }
  // An empty value is stored as a null pointer with length 0, without an allocation.
  unsigned char* data = nullptr;
  if (!bytes.empty()) {
    data = static_cast<unsigned char*>(malloc(bytes.size()));
    if (data == nullptr) {
      BRIN_MALLOC_ERROR(ctx, "c_mom", bytes.size(), 1);
      return 0;
    }
    memcpy(data, bytes.data(), bytes.size());
  }
  // From here on the buffer belongs to the attribute, and this function does not free it. Length
  // and byte-order bits must follow along with the new bytes, or the getters would read the
  // little-endian data with the old size or swapped.
  DICOM_Attribute_Adopt_Value(tag, data);
  tag->length = static_cast<int32_t>(bytes.size());
  tag->mode = static_cast<uint8_t>(tag->mode & ~(NEMA_MODE_BIG_ENDIAN | NEMA_MODE_WORD_SWAP));
  return 1;
}

// The attribute's value text as a string ("" when none), for values that must outlive the ring.
std::string Attribute_String(HWND ctx, DICOM_Attribute* tag)
{
  const char* text = Rules_Attribute_Text(ctx, tag);
  return text != nullptr ? text : "";
}

// Takes one attribute out of the record's top-level list and frees it.
void Delete_Attribute(HWND ctx, Brin_Image* ima, DICOM_Attribute* tag)
{
  // The walk holds the address of the link that leads to the tag, so removing the head needs no
  // special case. The previous attribute is remembered only because it may become the new tail.
  DICOM_Attribute** link = &ima->dicom_list;
  DICOM_Attribute* previous = nullptr;
  while (*link != nullptr && *link != tag) {
    previous = *link;
    link = &(*link)->next;
  }
  // A tag that is not in the top-level list, such as one nested in a sequence, is left untouched
  // and is not freed.
  if (*link == nullptr)
    return;
  // The tail is looked up through the list head, so it has to be read before the unlinking may
  // change the head. Removing B from A, B moves the tail to A; removing A leaves the tail at B but
  // stores it again on B, the new head.
  DICOM_Attribute* tail = DICOM_Attribute_Tail(ima->dicom_list);
  *link = tag->next;
  if (tail == tag)
    tail = previous;
  if (ima->dicom_list != nullptr)
    DICOM_Attribute_Set_Tail(ima->dicom_list, tail);
  // The tag gives up its links to the list before it is freed, so nothing in it leads to the
  // attributes that remain.
  tag->next = nullptr;
  DICOM_Attribute_Set_Tail(tag, nullptr);
  DICOM_Read_Source_Release(tag);
  DICOM_Attribute_Free(ctx, tag);
}

void Swap_Texts(HWND ctx, int line, const Located& a, const Located& b)
{
  // Both sides are checked before either is written, so a refused text on one side leaves the
  // other unchanged.
  int capacity_a = Rules_Text_Capacity(a.pointer);
  int capacity_b = Rules_Text_Capacity(b.pointer);
  if (capacity_a < 0 || capacity_b < 0) {
    Rules_Syntax_Error(ctx, line);
    return;
  }
  char** text_a = static_cast<char**>(a.pointer);
  char** text_b = static_cast<char**>(b.pointer);
  if (capacity_a == 0 && capacity_b == 0) {
    // For two malloc texts it is enough to exchange the pointers: ownership goes along with them
    // and nothing is allocated.
    std::swap(*text_a, *text_b);
    return;
  }
  // A fixed buffer keeps its place: the texts are exchanged by copying.
  std::string copy_a = *text_a != nullptr ? *text_a : "";
  // Both copies must exist before the first store, which frees or overwrites the text of a.
  std::string copy_b = *text_b != nullptr ? *text_b : "";
  Store_Text(ctx, line, a.pointer, copy_b.c_str());
  Store_Text(ctx, line, b.pointer, copy_a.c_str());
}

void Swap(HWND ctx, Rule_Action* action, Brin_Image* ima)
{
  Located found[2];
  int line = action->line;
  // The types must be identical, not merely of equal width: a RULE_INT16 and a RULE_UINT16 are
  // refused as a mismatch.
  if (Locate_Arguments(ctx, action, ima, 0, found, 2) < 2 || found[0].type != found[1].type) {
    Rules_Argument_Mismatch(ctx, line);
    return;
  }
  void* a = found[0].pointer;
  void* b = found[1].pointer;
  switch (found[0].type) {
    case RULE_TEXT:
      Swap_Texts(ctx, line, found[0], found[1]);
      return;
    case RULE_NAME:
      std::swap(*static_cast<Brin_Name*>(a), *static_cast<Brin_Name*>(b));
      return;
    case RULE_DATE:
      std::swap(*static_cast<Brin_Date*>(a), *static_cast<Brin_Date*>(b));
      return;
    case RULE_TIME:
      std::swap(*static_cast<Brin_Time*>(a), *static_cast<Brin_Time*>(b));
      return;
    case RULE_DICOM: {
      DICOM_Attribute* tag_a = static_cast<DICOM_Attribute*>(a);
      DICOM_Attribute* tag_b = static_cast<DICOM_Attribute*>(b);
      // Both texts are taken before either attribute is written. Each is then encoded in the VR of
      // the attribute that receives it, so a "12" held as text becomes the bytes 0C 00 in a US
      // attribute.
      std::string text_a = Attribute_String(ctx, tag_a);
      std::string text_b = Attribute_String(ctx, tag_b);
      Set_Attribute_Value(ctx, line, tag_a, text_b);
      Set_Attribute_Value(ctx, line, tag_b, text_a);
      return;
    }
    default:
      break;
  }
  size_t width = Number_Width(found[0].type);
  if (width == 0) {
    Rules_Syntax_Error(ctx, line);
    return;
  }
  // Four bytes suffice because Number_Width returns at most 4.
  unsigned char bytes[4];
  memcpy(bytes, a, width);
  // memmove allows both words to name the same variable, where source and target are the same
  // bytes.
  memmove(a, b, width);
  memcpy(b, bytes, width);
}

void Clear(HWND ctx, Rule_Action* action, Brin_Image* ima)
{
  Located found;
  int line = action->line;
  // One argument is cleared per action. An unknown word has already been reported by
  // Locate_Arguments, so no second message is given.
  if (Locate_Arguments(ctx, action, ima, 0, &found, 1) < 1)
    return;
  switch (found.type) {
    case RULE_TEXT:
      Store_Text(ctx, line, found.pointer, nullptr);
      return;
    case RULE_NAME:
      Brin_Name_Free(static_cast<Brin_Name*>(found.pointer));
      return;
    case RULE_DATE:
      Brin_Date_Free(static_cast<Brin_Date*>(found.pointer));
      return;
    case RULE_TIME:
      Brin_Time_Free(static_cast<Brin_Time*>(found.pointer));
      return;
    case RULE_DICOM:
      // Clearing an attribute takes it out of the record altogether instead of leaving it there
      // with an empty value.
      Delete_Attribute(ctx, ima, static_cast<DICOM_Attribute*>(found.pointer));
      return;
    default:
      break;
  }
  size_t width = Number_Width(found.type);
  if (width == 0)
    Rules_Syntax_Error(ctx, line);
  else
    memset(found.pointer, 0, width);  // 0.0 for floats too
}

// The texts of args[1..] joined: expressions printed, other words located (those not found
// reported and skipped) and written in the display or DICOM form.
std::string Join_Texts(HWND ctx, Rule_Action* action, Brin_Image* ima, int dicom_form)
{
  std::string joined;
  // The loop starts at 1 because args[0] names the target. The pieces are joined without a
  // separator, so "AB" and "12" give "AB12".
  for (int i = 1; i < action->nb_args; ++i) {
    const char* word = action->args[i];
    const char* text = nullptr;
    if (Rules_Is_Expression(word)) {
      text = Rules_Word_To_Text(ctx, word, ima, action->line);
    } else {
      Located found;
      found.pointer = Rules_Locate(ctx, word, ima, &found.type);
      if (found.pointer == nullptr)
        Unknown_Argument(ctx, word, action->line);
      else
        text = Rules_Value_To_Text(ctx, found.type, found.pointer, dicom_form);
    }
    // Each piece is appended at once, since it may lie in a ring slot that later conversions use
    // again. A null text adds nothing.
    if (text != nullptr)
      joined += text;
  }
  return joined;
}

void Assign_Attribute(HWND ctx, Rule_Action* action, Brin_Image* ima, DICOM_Attribute* tag)
{
  int line = action->line;
  // The match only leads to a warning; the value is assigned all the same after the loop.
  for (const uint16_t* tag_pair : Recomputed_Tags) {
    if (tag_pair[0] != tag->group || tag_pair[1] != tag->element)
      continue;
    Util_Message(ctx, Msg_Level_Warning,
                 MSG_WARNING_HEAD "You are assigning a value to tag (%04X,%04X) at line:" STYLE_BLUE
                                    "%d" STYLE_BLACK,
                 tag->group, tag->element, line);
    Util_Message(ctx, Msg_Level_Warning, "%s",
                 "\t\t\t" STYLE_EMPH_ON STYLE_BLACK
                 " This tag will be recomputed by the program.  Your value will be lost.");
    Util_Message(ctx, Msg_Level_Warning, "%s",
                 "\t\t\t" STYLE_EMPH_ON STYLE_BLACK
                 " Use one of the other variables instead of the DICOM tag.");
    break;
  }
  // The DICOM form is asked for, so names, dates and times are written the way the attribute
  // stores them. With no words after the target the joined text is empty and the attribute gets a
  // value of length 0.
  Set_Attribute_Value(ctx, line, tag, Join_Texts(ctx, action, ima, 1));
}

// Names, dates, times, image types and modalities from a value of their own kind or a text.
void Assign_Value(HWND ctx, Rule_Action* action, Brin_Image* ima, const Located& target)
{
  Located source;
  int line = action->line;
  // The first word that can be located is the source. It must be of the target's own type or a
  // text that can be read as one; a number is refused.
  if (Locate_Arguments(ctx, action, ima, 1, &source, 1) < 1 ||
      (source.type != target.type && source.type != RULE_TEXT)) {
    Rules_Argument_Mismatch(ctx, line);
    return;
  }
  // Assigning a value to itself must stop here, because a name is emptied before its source is
  // copied.
  if (source.pointer == target.pointer)
    return;
  // The text may belong to the target (a name's own component): it is copied before the
  // target is emptied.
  const char* source_text = source.type == RULE_TEXT ? *static_cast<char**>(source.pointer) : nullptr;
  std::string text = source_text != nullptr ? source_text : "";
  bool copy = source.type == target.type;
  switch (target.type) {
    case RULE_NAME: {
      Brin_Name* name = static_cast<Brin_Name*>(target.pointer);
      Brin_Name_Free(name);
      if (copy)
        Brin_Name_Copy(name, static_cast<Brin_Name*>(source.pointer));
      else
        Make_Brin_Name_From_Str(name, text.c_str(), 1);
      return;
    }
    case RULE_DATE: {
      Brin_Date* date = static_cast<Brin_Date*>(target.pointer);
      if (copy) {
        Brin_Date_Copy(date, static_cast<Brin_Date*>(source.pointer));
      } else {
        Brin_Date_Free(date);
        // The date is validated only when the text could be read, which a non-zero result tells.
        if (Brin_Date_Set_From_Str(date, text.c_str(), "yyyymmdd") != 0)
          Brin_Date_Validate(date, 1);
      }
      return;
    }
    case RULE_TIME: {
      Brin_Time* time = static_cast<Brin_Time*>(target.pointer);
      if (copy) {
        Brin_Time_Copy(time, static_cast<Brin_Time*>(source.pointer));
      } else {
        Brin_Time_Free(time);
        Brin_Time_Set_From_Str(time, text.c_str(), "hh:mm:ss");
        Brin_Time_Normalise(time);
      }
      return;
    }
    // Assign sends just RULE_SCAN_TYPE and RULE_MODALITY here besides the cases above, and both
    // are 16-bit codes. A text is looked up among the names of the target's own kind.
    default: {
      uint16_t* code = static_cast<uint16_t*>(target.pointer);
      *code = copy ? *static_cast<uint16_t*>(source.pointer)
                   : target.type == RULE_SCAN_TYPE ? Image_Type_From_Str(text.c_str())
                                                   : Modality_From_Str(text.c_str());
      return;
    }
  }
}

void Assign(HWND ctx, Rule_Action* action, Brin_Image* ima)
{
  Located target;
  int line = action->line;
  if (action->nb_args < 1)
    return;
  // The target is located on its own first: when it is unknown, none of the value words is
  // evaluated.
  target.pointer = Rules_Locate(ctx, action->args[0], ima, &target.type);
  if (target.pointer == nullptr) {
    Unknown_Argument(ctx, action->args[0], line);
    return;
  }
  switch (target.type) {
    case RULE_TEXT:
      // Join_Texts builds its own string, so the target may appear among the words too: its old
      // text is already copied when Store_Text frees it.
      Store_Text(ctx, line, target.pointer, Join_Texts(ctx, action, ima, 0).c_str());
      return;
    case RULE_NAME:
    case RULE_DATE:
    case RULE_TIME:
    case RULE_SCAN_TYPE:
    case RULE_MODALITY:
      Assign_Value(ctx, action, ima, target);
      return;
    case RULE_DICOM:
      Assign_Attribute(ctx, action, ima, static_cast<DICOM_Attribute*>(target.pointer));
      return;
    default:
      break;
  }
  // RULE_FORMAT also arrives here and is set as a 2-byte number. Fewer than two arguments means
  // that there is a target but no value.
  if (Number_Width(target.type) == 0 || action->nb_args < 2) {
    Rules_Syntax_Error(ctx, line);
    return;
  }
  // All words after the target form one expression. The null pointer says that the type of the
  // result is not wanted, as Store_Number goes by the type of the target.
  double value = Rules_Expression(ctx, action->nb_args - 1, action->args + 1, ima, line, nullptr);
  Store_Number(target.type, target.pointer, value);
}

int Report(HWND ctx, Rule_Action* action, Brin_Image* ima)
{
  // While this flag is set the messages are left out, and a RULE_ERROR then returns 1 like the
  // others and does not reject the record.
  if (Header_Read_Later_Record)
    return 1;
  std::string text = action->kind == RULE_WARNING ? MSG_WARNING_HEAD
                     : action->kind == RULE_ERROR ? MSG_ERROR_HEAD
                                                  : "";
  // The words follow each other without a separator. The loop stops once the text is long enough,
  // but the last word may still overshoot, hence the cut after it.
  for (int i = 0; i < action->nb_args && text.size() < Message_Text_Max; ++i) {
    const char* word = Rules_Word_To_Text(ctx, action->args[i], ima, action->line);
    text += word != nullptr ? word : "(undefined)";
  }
  if (text.size() > Message_Text_Max)
    text.resize(Message_Text_Max);
  int level = action->kind == RULE_AUDIT  ? MSG_AUDIT
              : action->kind == RULE_NOTE ? Msg_Level_Retired
                                          : Msg_Level_Warning;
  // The text goes through "%s" so that a percent sign in a rule or a value is not taken for a
  // format.
  Util_Message(ctx, level, "%s", text.c_str());
  return action->kind == RULE_ERROR ? -1 : 1;
}

}  // namespace

int Rules_Action(HWND ctx, Rule_Action* action, Brin_Image* ima)
{
  // An action without data, or with a count but no argument array, is passed over and the walk
  // continues.
  if (action == nullptr || (action->nb_args > 0 && action->args == nullptr))
    return 1;
  switch (action->kind) {
    case RULE_SWAP:
      // The result stays 1 even when the swap could not be done: a failed action is reported but
      // does not stop the rules.
      Swap(ctx, action, ima);
      return 1;
    case RULE_CLEAR:
      Clear(ctx, action, ima);
      return 1;
    case RULE_ASSIGN:
      Assign(ctx, action, ima);
      return 1;
    case RULE_AUDIT:
    case RULE_NOTE:
    case RULE_WARNING:
    case RULE_ERROR:
      return Report(ctx, action, ima);
    default:
      return 1;
  }
}

int Rules_Apply_Node(HWND ctx, Rule_Node* node, Brin_Image* ima)
{
  // A node whose condition does not hold contributes 0, and its children are not looked at.
  // Rules_Condition gives 0 for a null condition, so such a node is skipped too.
  if (node == nullptr || !Rules_Condition(ctx, node->condition, ima))
    return 0;
  int count = 1;
  // Within a level the children come before the node's own actions. An action of level 0 therefore
  // runs before a child of level 1, whose condition already sees its effect. Entries with a level
  // of nb_levels or more do not run.
  for (int level = 0; level < node->nb_levels; ++level) {
    for (uint16_t i = 0; node->children != nullptr && i < node->nb_children; ++i) {
      Rule_Node* child = node->children[i];
      if (child == nullptr || child->level != level)
        continue;
      int result = Rules_Apply_Node(ctx, child, ima);
      if (result < 0)
        return -1;
      // The count covers this node and the nodes below it that applied: a node with two children,
      // one of which holds, returns 1 + 1 = 2.
      count += result;
    }
    for (uint16_t i = 0; node->actions != nullptr && i < node->nb_actions; ++i) {
      Rule_Action* action = node->actions[i];
      if (action != nullptr && action->level == level && Rules_Action(ctx, action, ima) < 0)
        return -1;
    }
  }
  return count;
}

int Rules_Apply(HWND ctx, Brin_Image* ima)
{
  int total = 0;
  // The trace numbers the rules from 1, so Rule_List[0] appears as Rule #1.
  for (int32_t i = 0; Rule_List != nullptr && i < Rule_List_Count; ++i) {
    Util_Message(ctx, MSG_TRACE_3, "--- Applying Rule #%d ----------", i + 1);
    int result = Rules_Apply_Node(ctx, Rule_List[i], ima);
    // A rejection skips the remaining rules and discards the total, so the caller gets -1 and not
    // a count.
    if (result < 0)
      return -1;
    total += result;
  }
  return total;
}
