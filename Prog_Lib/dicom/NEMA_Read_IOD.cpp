// Module templates by modality and private dictionaries by creator, read from the table files on
// first use and cached for the process; the application of a template to a read tree; the
// library banner and the table folder.
#include "NEMA_Read_IOD.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "NEMA_Tag_Cleanup.h"
#include "NEMA_Tag_Copy.h"
#include "NEMA_Tag_Nesting.h"
#include "NEMA_Tag_Print.h"
#include "utility_message.h"
#include "utility_string.h"

char DICOM_Module_Override_File[DICOM_MODULE_OVERRIDE_SIZE];

namespace {

const char Source_Name[] = "NEMA_Read_IOD";
// Titles of the stages of a template, as the trace shows them.
const char Title_Files[] =
    "-----                        From Module files                           ------";
const char Title_Format[] =
    "-----                        Format of sequences                             ------";
const char Title_Delete[] =
    "-----                         Deleting DICOM tags                        ------";
const char Title_Sort[] =
    "-----                         Sorting DICOM tags                         ------";
const char Title_Copy[] =
    "-----                         copying DICOM tags                         ------";
const char Unable_Attributes[] = "    \xF1\t\t\x02 Unable to open attributes file:\x01%s\x02";

// The process-wide state of this file: the table folder and the two caches.
struct Module_State {
  char* DICOM_Module_Dir;
  char* Modality_Name[DICOM_MODULE_MAX_MODALITY];
  DICOM_Attribute* Modality_List[DICOM_MODULE_MAX_MODALITY];
  int Modality_Nb;
  char** Private_Name;
  DICOM_Attribute** Private_List;
  int Private_Nb;
  int Private_Last;  // the slot found last: the attributes of a private block share a creator
  char banner[UTIL_BANNER_SIZE];
  char module_name[3];
};
Module_State State;

// Leaves the protected region on every return of the function that entered it.
struct Region {
  Region() { Mutex_Access_Start(); }
  ~Region() { Mutex_Access_Stop(); }
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;
};

void Delete_List(HWND ctx, DICOM_Attribute** list)
{
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(ctx, &root);
  DICOM_Attribute_Delete(ctx, &root, list, 0xFFFF, 0xFFFF);
}

// ---- stages of a template --------------------------------------------------------------------

void Stage_Title(HWND ctx, const char* title)
{
  if (TRACE_MODE < 4)
    return;
  static const std::string rule(79, '-');
  Util_Message(ctx, MSG_TRACE, "\n\n\n");
  Util_Message(ctx, MSG_TRACE, "%s", rule.c_str());
  Util_Message(ctx, MSG_TRACE, "%s", title);
  Util_Message(ctx, MSG_TRACE, "%s", rule.c_str());
}

void Stage_Print(HWND ctx, int trace_mode, DICOM_Attribute* list)
{
  if (TRACE_MODE < trace_mode)
    return;
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(ctx, &root);
  DICOM_Attribute_Plumet(ctx, &root, list, MSG_TRACE);
}

// Turns the flat list of a template's modules (freed here) into the sorted tree without item
// and delimiter nodes, and merges it into *entry. 1, or 0 with the trace of the failed stage.
int Build_Template(HWND ctx, DICOM_Attribute* flat, DICOM_Attribute** entry)
{
  DICOM_Sequence_Root root;
  Stage_Title(ctx, Title_Files);
  Stage_Print(ctx, 5, flat);

  Stage_Title(ctx, Title_Format);
  DICOM_Attribute* tree = DICOM_Attribute_Format(ctx, flat);
  Delete_List(ctx, &flat);
  if (tree == nullptr) {
    Util_Message(ctx, MSG_TRACE, "Failed in DICOM_Attribute_Format()");
    return 0;
  }
  DICOM_Attribute_Sequence_Reset(ctx, &root);
  DICOM_Attribute_Cleanup(ctx, &root, tree);
  Stage_Print(ctx, 5, tree);

  Stage_Title(ctx, Title_Delete);
  DICOM_Attribute_Sequence_Reset(ctx, &root);
  DICOM_Attribute_Delete(ctx, &root, &tree, 0xFFFE, 0xFFFF);
  Stage_Print(ctx, 4, tree);

  Stage_Title(ctx, Title_Sort);
  DICOM_Attribute_Sequence_Reset(ctx, &root);
  DICOM_Attribute_Sort(ctx, &root, &tree);
  Stage_Print(ctx, 4, tree);

  Stage_Title(ctx, Title_Copy);
  DICOM_Attribute_Sequence_Reset(ctx, &root);
  int copied = DICOM_Attribute_Copy(ctx, &root, entry, tree);
  Delete_List(ctx, &tree);
  if (!copied) {
    Util_Message(ctx, MSG_TRACE, "Failed in DICOM_Attribute_Copy()");
    return 0;
  }
  Stage_Print(ctx, 5, *entry);
  if (TRACE_MODE >= 4) {
    static const std::string rule(79, '-');
    Util_Message(ctx, MSG_TRACE, "\n\n\n");
    for (int i = 0; i < 3; ++i)
      Util_Message(ctx, MSG_TRACE, "%s", rule.c_str());
  }
  return 1;
}

void Read_Override(HWND ctx, DICOM_Attribute** entry)
{
  FILE* stream = fopen(DICOM_Module_Override_File, "rb");
  if (stream == nullptr) {
    Util_Message(ctx, Msg_Level_Warning, MSG_WARNING_HEAD "reading command line override");
    Util_Message(ctx, Msg_Level_Warning, Unable_Attributes, DICOM_Module_Override_File);
    return;
  }
  DICOM_Table_Read_Attributes(ctx, stream, "Command line override", entry);
  fclose(stream);
}

// Appends the attributes of every module the open module list names to *flat.
void Read_Modules(HWND ctx, FILE* modules, const char* list_file, DICOM_Attribute** flat)
{
  char line[DICOM_TABLE_LINE_SIZE];
  for (int number = 1; DICOM_Table_Read_Line(ctx, modules, list_file, line, number, nullptr);
       ++number) {
    Util_Message(ctx, MSG_TRACE_3, "%s[%d] -> %s", list_file, number, line);
    const char* module = Util_Trim(line);
    if (module[0] == '\0')
      continue;
    std::string file = std::string("DICOM_Attributes_") + module + ".txt";
    FILE* stream = DICOM_Table_Open(State.DICOM_Module_Dir, file.c_str());
    if (stream == nullptr) {
      Util_Message(ctx, Msg_Level_Warning,
                   MSG_WARNING_HEAD "reading IOD file:\x01%s\x02 line:\x01%d\x02",
                   list_file, number);
      Util_Message(ctx, Msg_Level_Warning, Unable_Attributes, file.c_str());
      continue;
    }
    DICOM_Table_Read_Attributes(ctx, stream, file.c_str(), flat);
    fclose(stream);
  }
}

// The template of a new cache entry: its modules' attributes merged into *entry. NULL when no
// template could be built.
DICOM_Attribute* Read_Template(HWND ctx, const char* name, DICOM_Attribute** entry)
{
  if (DICOM_Module_Override_File[0] != '\0')
    Read_Override(ctx, entry);
  const char* folder = State.DICOM_Module_Dir;
  if (folder == nullptr) {
    Util_Message(ctx, Msg_Level_Warning,
                 MSG_WARNING_HEAD "DICOM_Module_Dir \x02is undefined!");
    return nullptr;
  }
  std::string list_file = std::string("DICOM_Module_") + name + ".txt";
  Util_Message(ctx, MSG_TRACE_2, "module IOD file:%s in dir:\x01%s", list_file.c_str(), folder);
  FILE* modules = DICOM_Table_Open(folder, list_file.c_str());
  if (modules == nullptr) {
    Util_Message(ctx, Msg_Level_Warning,
                 MSG_WARNING_HEAD "Unable to open module IOD file:\x01%s\x02 in dir:\x01%s",
                 list_file.c_str(), folder);
    modules = DICOM_Table_Open(folder, "DICOM_Module_OT_Image.txt");
    if (modules == nullptr)
      return nullptr;
  }
  DICOM_Attribute* flat = nullptr;
  Read_Modules(ctx, modules, list_file.c_str(), &flat);
  fclose(modules);
  // Macros are shared by the modules of one template and read again for the next.
  DICOM_Module_Include_Clear(ctx);
  if (!Build_Template(ctx, flat, entry))
    return nullptr;
  return *entry;
}

// The cleaned creator: at most 255 characters, trimmed, separators '_', upper case.
std::string Clean_Creator(const char* creator)
{
  char text[256];
  snprintf(text, sizeof text, "%s", creator);
  std::string clean = Util_Trim(text);
  for (char& c : clean) {
    if (strchr("/\\:*?<>|\"", c) != nullptr)
      c = '_';
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  }
  return clean;
}

// Reads the dictionary whose file name is the longest beginning of the cleaned creator.
void Find_Private_File(HWND ctx, const char* creator, DICOM_Attribute** entry)
{
  std::string clean = Clean_Creator(creator);
  const char* folder = State.DICOM_Module_Dir != nullptr ? State.DICOM_Module_Dir : "";
  for (size_t n = clean.size(); n >= 1; --n) {
    std::string file = "DICOM_Private_" + clean.substr(0, n) + ".txt";
    Util_Message(ctx, MSG_TRACE_2, "Private Attribute file:%s in dir:\x01%s", file.c_str(),
                 folder);
    FILE* stream =
        State.DICOM_Module_Dir != nullptr ? DICOM_Table_Open(folder, file.c_str()) : nullptr;
    if (stream != nullptr) {
      DICOM_Table_Read_Attributes(ctx, stream, file.c_str(), entry);
      fclose(stream);
      return;
    }
  }
  if (Prog_Info.name != nullptr && strcmp(Prog_Info.name, "Vantorel") == 0)
    Util_Message(ctx, Msg_Level_Retired,
                 "    Found no private attribute file for creator:\x01%s\x02 in dir:\x01%s",
                 creator, folder);
}

// The cache slot of a creator, made (with a NULL list) when new; -1 on an allocation failure.
int Private_Entry(HWND ctx, const char* creator, bool* is_new)
{
  *is_new = false;
  int last = State.Private_Last;
  if (last < State.Private_Nb && strcmp(State.Private_Name[last], creator) == 0)
    return last;
  for (int i = 0; i < State.Private_Nb; ++i)
    if (strcmp(State.Private_Name[i], creator) == 0)
      return State.Private_Last = i;
  int count = State.Private_Nb + 1;
  auto* lists = static_cast<DICOM_Attribute**>(
      realloc(State.Private_List, static_cast<size_t>(count) * sizeof(DICOM_Attribute*)));
  if (lists == nullptr) {
    Util_Alloc_Error(ctx, __LINE__, Source_Name, "realloc", "Private_List", count, 4);
    return -1;
  }
  State.Private_List = lists;
  auto* names =
      static_cast<char**>(realloc(State.Private_Name, static_cast<size_t>(count) * sizeof(char*)));
  if (names == nullptr) {
    Util_Alloc_Error(ctx, __LINE__, Source_Name, "realloc", "Private_Name", count, 4);
    return -1;
  }
  State.Private_Name = names;
  State.Private_Name[State.Private_Nb] = strdup(creator);
  if (State.Private_Name[State.Private_Nb] == nullptr) {
    Util_Strdup_Error(ctx, __LINE__, Source_Name, "Private_Name[Private_Nb]");
    return -1;
  }
  State.Private_List[State.Private_Nb] = nullptr;
  *is_new = true;
  State.Private_Last = State.Private_Nb;
  return State.Private_Nb++;
}

// Gives the attribute what the dictionary entry E says of it. 1, or 0 on an allocation failure.
int Describe_Private(HWND ctx, const DICOM_Attribute* E, DICOM_Attribute* attribute)
{
  if (E->VR_dict != 0)
    attribute->VR_dict = E->VR_dict;
  if (E->description != nullptr &&
      !DICOM_Attribute_Set_Description_Text(ctx, attribute, E->description, "tag->description",
                                            Source_Name, __LINE__))
    return 0;
  if (E->flags & DICOM_FLAG_DELETE_MARK)
    attribute->flags = static_cast<uint16_t>(attribute->flags | DICOM_FLAG_DELETED);
  return 1;
}

}  // namespace

const char* DICOM_Version(const char* requested)
{
  return Util_Banner(State.banner, sizeof State.banner, "Brindlecor_DICOM", "21.6", "a",
                     requested);
}

const char* DICOM_Module_Dir_Set(HWND ctx, const char* folder)
{
  if (folder == nullptr)
    return State.DICOM_Module_Dir;
  Region region;
  free(State.DICOM_Module_Dir);
  State.DICOM_Module_Dir = nullptr;
  if (folder[0] == '\0')
    return nullptr;
  State.DICOM_Module_Dir = strdup(folder);
  if (State.DICOM_Module_Dir == nullptr)
    Util_Strdup_Error(ctx, __LINE__, Source_Name, "DICOM_Module_Dir");
  return State.DICOM_Module_Dir;
}

const char* DICOM_Module_Name_Get(HWND, uint16_t modality, int frames)
{
  static const struct {
    uint16_t modality;
    const char* one_frame;
    const char* frames;
  } names[] = {
      {DICOM_Code('O', 'T'), "OT_Image", "OT_Image"},
      {DICOM_Code('M', 'R'), "MR_Image", "Enhanced_MR_Image"},
      {DICOM_Code('C', 'R'), "CR_Image", "CR_Image"},
      {DICOM_Code('C', 'T'), "CT_Image", "Enhanced_CT_Image"},
      {DICOM_Code('N', 'M'), "NM_Image", "NM_Image"},
      {DICOM_Code('P', 'T'), "PET_Image", "PET_Image"},
      {DICOM_Code('S', 'C'), "SC_Image", "SC_Multi-Frame_Image"},
      {DICOM_Code('U', 'S'), "US_Image", "US_Multi-Frame_Image"},
  };
  for (const auto& name : names)
    if (name.modality == modality)
      return frames > 1 ? name.frames : name.one_frame;
  char high = static_cast<char>(modality >> 8);
  char low = static_cast<char>(modality & 0xFF);
  if (high == '\0' || low == '\0')
    return "OT_Image";
  snprintf(State.module_name, sizeof State.module_name, "%c%c", high, low);
  return State.module_name;
}

DICOM_Attribute* Vantorel_Module_Read(HWND ctx, const char* name)
{
  Region region;
  Util_Message(ctx, MSG_TRACE_3, "in Vantorel_Module_Read()");
  if (name == nullptr) {
    Util_Message(ctx, Msg_Level_Warning,
                 MSG_WARNING_HEAD "DICOM_Module_Read \x02no modality name!");
    return nullptr;
  }
  for (int i = 0; i < State.Modality_Nb; ++i)
    if (strcmp(State.Modality_Name[i], name) == 0)
      return State.Modality_List[i];
  if (State.Modality_Nb >= DICOM_MODULE_MAX_MODALITY - 1) {
    Util_Message(ctx, Msg_Level_Warning,
                 "    \xF1\x04" "ERROR:\x02 DICOM_Module_Read \x02" "Exceeding %d modalities!",
                 DICOM_MODULE_MAX_MODALITY);
    return nullptr;
  }
  int n = State.Modality_Nb;
  State.Modality_Name[n] = strdup(name);
  if (State.Modality_Name[n] == nullptr) {
    Util_Strdup_Error(ctx, __LINE__, Source_Name, "Modality_Name[Modality_Nb]");
    return nullptr;
  }
  State.Modality_List[n] = nullptr;
  ++State.Modality_Nb;
  // From here on the entry stays, so that a failed name is not read again.
  return Read_Template(ctx, name, &State.Modality_List[n]);
}

int DICOM_Module_Read_Private(HWND ctx, const char* creator, DICOM_Attribute* attribute)
{
  Region region;
  Util_Message(ctx, MSG_TRACE_4, "in DICOM_Module_Read_Private(%s)",
               creator != nullptr ? creator : "");
  if (creator == nullptr || creator[0] == '\0' || attribute == nullptr)
    return 0;
  bool is_new = false;
  int n = Private_Entry(ctx, creator, &is_new);
  if (n < 0)
    return 0;
  if (is_new)
    Find_Private_File(ctx, creator, &State.Private_List[n]);
  if (State.Private_List[n] == nullptr)
    return 0;
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(ctx, &root);
  // An entry written (gggg,00ee) serves the element ee of every private block.
  DICOM_Attribute* E =
      DICOM_Attribute_Get(ctx, &root, State.Private_List[n], attribute->group, attribute->element);
  if (E == nullptr)
    E = DICOM_Attribute_Get(ctx, &root, State.Private_List[n], attribute->group,
                            static_cast<uint16_t>(attribute->element & 0x00FF));
  if (E == nullptr)
    return 0;
  return Describe_Private(ctx, E, attribute);
}

namespace {

uint32_t Key_Of(const DICOM_Attribute* node) { return uint32_t(node->group) << 16 | node->element; }

// The searches of one list of a file in the template's list at the cursor's level. Each finds what
// DICOM_Attribute_Get finds (the first node of the key in that list, whose descent makes the
// template's missing sequences and items as Get's does), but where the template's list is in key
// order, as its table files build it, one walk that follows the file's keys, which mostly come in
// that order too, stands in for a search from the start for every node: the template of a modality
// holds hundreds of attributes, and a folder's files each look up all of theirs. While the search's
// trace lines are wanted, and for a key with a wildcard half, every search is Get's own.
class Template_Level {
 public:
  Template_Level(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* template_list)
      : ctx_(ctx), root_(root), template_(template_list), walk_(!Util_Message_Wanted(MSG_TRACE_4))
  {
  }

  DICOM_Attribute* Find(uint16_t group, uint16_t element)
  {
    if (walk_ && !found_list_)
      Descend();
    if (!walk_ || group == 0xFFFF || element == 0xFFFF)
      return DICOM_Attribute_Get(ctx_, root_, template_, group, element);
    const uint32_t key = uint32_t(group) << 16 | element;
    // Every node before the walk's place (the end of the list, once passed) has a smaller key
    // than the last one looked for.
    if (!placed_ || key < last_key_)
      at_ = list_;
    placed_ = true;
    last_key_ = key;
    while (at_ != nullptr && Key_Of(at_) < key)
      at_ = at_->next;
    return at_ != nullptr && Key_Of(at_) == key ? at_ : nullptr;
  }

  // After a walk into a sequence's items, whose descent may have added the sequence to this list
  // of the template (at its end): the nodes added must keep the key order.
  void Walked_Into_Items()
  {
    if (!walk_ || !found_list_ || last_ == nullptr)
      return;
    In_Key_Order(last_);
    if (at_ == nullptr)
      placed_ = false;  // passed the end that was: the nodes after it are still to be walked
  }

 private:
  // The template's list at the cursor's level, as Get's descent finds it, and whether the walk
  // can serve it.
  void Descend()
  {
    found_list_ = true;
    if (template_ == nullptr)
      return;
    bool missing = false;
    DICOM_Attribute* top = template_;
    list_ = *DICOM_Attribute_Descend(ctx_, root_, &top, &missing, nullptr, nullptr);
    if (list_ != nullptr)
      In_Key_Order(list_);
  }

  // Whether the list from node on is in key order; the last node is remembered.
  void In_Key_Order(DICOM_Attribute* node)
  {
    for (; node->next != nullptr; node = node->next)
      if (Key_Of(node->next) < Key_Of(node))
        walk_ = false;
    last_ = node;
  }

  HWND ctx_;
  DICOM_Sequence_Root* root_;
  DICOM_Attribute* template_;
  bool walk_;
  bool found_list_ = false;
  DICOM_Attribute* list_ = nullptr;
  DICOM_Attribute* last_ = nullptr;
  DICOM_Attribute* at_ = nullptr;
  bool placed_ = false;  // at_ is the walk's place
  uint32_t last_key_ = 0;
};

}  // namespace

void DICOM_Attribute_Module_Apply(HWND ctx, DICOM_Sequence_Root* root,
                                  DICOM_Attribute* template_list, DICOM_Attribute* first)
{
  Template_Level level(ctx, root, template_list);
  for (DICOM_Attribute* node = first; node != nullptr; node = node->next) {
    DICOM_Attribute* E = level.Find(node->group, node->element);
    if (E != nullptr) {
      node->type = E->type;
      if (node->VR_dict == 0)
        node->VR_dict = E->VR_dict;
    }
    if (DICOM_Attribute_Items(node) == nullptr)
      continue;
    // Every item of the file's sequence is matched against the template's first item.
    DICOM_Attribute_Sequence_Start(ctx, root, node->group, node->element, node->flags, MSG_TRACE_4);
    DICOM_Attribute_Item_Start(ctx, root, MSG_TRACE_4);
    for (int32_t i = 0; i < DICOM_Attribute_Item_Count(node); ++i)
      if (DICOM_Attribute_Items(node)[i] != nullptr)
        DICOM_Attribute_Module_Apply(ctx, root, template_list, DICOM_Attribute_Items(node)[i]);
    DICOM_Attribute_Item_Stop(ctx, root, MSG_TRACE_4);
    DICOM_Attribute_Sequence_Stop(ctx, root, MSG_TRACE_4);
    level.Walked_Into_Items();
  }
}

void DICOM_Module_Reset(void)
{
  DICOM_Module_Include_Clear(nullptr);
  for (int i = 0; i < State.Modality_Nb; ++i) {
    free(State.Modality_Name[i]);
    Delete_List(nullptr, &State.Modality_List[i]);
  }
  for (int i = 0; i < State.Private_Nb; ++i) {
    free(State.Private_Name[i]);
    Delete_List(nullptr, &State.Private_List[i]);
  }
  free(State.Private_Name);
  free(State.Private_List);
  free(State.DICOM_Module_Dir);
  State = Module_State{};
  DICOM_Module_Override_File[0] = '\0';
  DICOM_Table_Structure_Reset();
}
