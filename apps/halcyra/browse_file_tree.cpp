// The folder scan that fills the File array from the image headers, and the four sort trees.
#include "browse_file_tree.h"
#include "utility_memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "browse_file.h"
#include "browser_setup.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_image.h"
#include "conv_image_read.h"
#include "conv_name_fct.h"
#include "conv_orientation.h"
#include "conv_time_fct.h"
#include "utility_directory.h"
#include "utility_input.h"
#include "utility_message.h"
#include "utility_string.h"

Browse_File_Entry* File = nullptr;

namespace {

// The name and ID given to images that have none, so that they still form a group.
const char Missing_Key[] = "********";

// Room for the folder remembered and for a file path: a whole path of this platform.
constexpr size_t Folder_Size = UTIL_PATH_SIZE;
constexpr size_t Path_Size = UTIL_PATH_SIZE;

char Last_Folder[Folder_Size] = "";
Browse_Tree_Node* Trees[4] = {nullptr, nullptr, nullptr, nullptr};

// ---- the scan ---------------------------------------------------------------------------------

const char File_Line[] = STYLE_EMPH_ON STYLE_BLUE "\t\t file: " STYLE_BLACK "%s ";

// Hidden and system files, names starting with "." and the tag and segmentation side files of
// other images are never images of their own.
bool Browse_File_Skipped(const Directory_Entry& entry)
{
  if (entry.Name == nullptr || entry.Name[0] == '.' || entry.flags != 0)
    return true;
  char extension[UTIL_PATH_SIZE];
  Util_Split_Path(entry.Name, nullptr, nullptr, extension);
  static const char* const side_files[] = {".tag", ".TAG", ".seg", ".SEG"};
  for (const char* side : side_files)
    if (strcmp(extension, side) == 0)
      return true;
  return false;
}

// Detection and the header read each open the file they are given: while one file is read they
// share one opening of it, and the bytes of its start are read once.
struct Held_Input {
  explicit Held_Input(const char* path) { Conv_Input_Hold_File(path); }
  ~Held_Input() { Conv_Input_Release_File(); }
};

// The first record of the header read of path, oriented and with a size; NULL (after the
// messages the case has) when the file is no image to keep.
Brin_Image* Browse_File_Read_Header(const char* path)
{
  Held_Input held(path);
  const uint64_t messages = Util_Messages_Formed();
  uint16_t format = Brin_Image_Format_Get(Main_Hwnd, 0, path);
  // The header read detects the file again unless it is given the format: it is, when this
  // detection said nothing, as the same detection of the same held file would say nothing again.
  const uint16_t format_known = Util_Messages_Formed() == messages ? format : 0;
  if (format == FORMAT_NONE) {
    Util_Message(Main_Hwnd, MSG_WARNING, STYLE_EMPH_ON STYLE_RED "ERROR:" STYLE_BLUE "\t in header of image !" STYLE_EMPH_OFF);
    Util_Message(Main_Hwnd, MSG_WARNING, File_Line, path);
    return nullptr;
  }
  Util_Message(Main_Hwnd, MSG_TRACE_3, "--> format:%d (%s) image:(%s)", format, Brin_Image_Format_Name(format), path);
  if (format == FORMAT_UNKNOWN || format == FORMAT_NOT_IMAGE)
    return nullptr;

  Header_Dump_Level = Browse_Header_Dump_Level;
  Brin_Image** list = Brin_Image_Header_Read(Main_Hwnd, 0, path, format_known);
  if (list == nullptr || list[0] == nullptr) {
    free(list);
    Util_Message(Main_Hwnd, MSG_WARNING, STYLE_EMPH_ON STYLE_RED "ERROR:" STYLE_BLUE " Unable to read image header !");
    Util_Message(Main_Hwnd, MSG_WARNING, File_Line, path);
    return nullptr;
  }
  // The browser shows one row per file: the records after the first are not kept.
  Brin_Image* record = list[0];
  for (int i = 1; list[i] != nullptr; i++)
    Brin_Image_Free_Header(Main_Hwnd, list[i]);
  free(list);

  if (!Image_Header_Orient(Main_Hwnd, record)) {
    Util_Message(Main_Hwnd, MSG_REPORT, "    " STYLE_EMPH_ON STYLE_RED "ERROR:" STYLE_BLACK " Unable to orient image data.");
    Util_Message(Main_Hwnd, MSG_TRACE, "ERROR: in Brin_Image_Header_Orient() !");
    Brin_Image_Free_Header(Main_Hwnd, record);
    return nullptr;
  }
  if (record->x == 0 || record->y == 0) {
    Brin_Image_Free_Header(Main_Hwnd, record);
    return nullptr;
  }
  // A data set with a size but without pixel data (a presentation state, a file cut before its
  // pixels) is no image to list; the user is told why it is missing, as for a header that
  // cannot be read (a report, which has no size, is refused by the header read itself).
  if (!Brin_Image_Has_Pixel_Data(record)) {
    Util_Message(Main_Hwnd, MSG_WARNING, STYLE_EMPH_ON STYLE_RED "ERROR:" STYLE_BLUE " No pixel data in this data set !");
    Util_Message(Main_Hwnd, MSG_WARNING, File_Line, path);
    Brin_Image_Free_Header(Main_Hwnd, record);
    return nullptr;
  }
  return record;
}

// Fills entry from path and record and gives missing names and IDs the placeholder key; 0
// after an allocation failure, with the record left to the caller.
int Browse_File_Keep(Browse_File_Entry* entry, const char* path, Brin_Image* record)
{
  char* name = strdup(path);
  if (name == nullptr) {
    BRIN_STRDUP_ERROR(Main_Hwnd, "File[j].name");
    return 0;
  }
  if (record->g3.patient_name.state == 0)
    Brin_Name_Set(&record->g3.patient_name, Missing_Key, nullptr, nullptr, nullptr, nullptr);
  if (record->g3.patient_ID == nullptr || record->g3.patient_ID[0] == '\0') {
    char* id = strdup(Missing_Key);
    if (id == nullptr) {
      free(name);
      BRIN_STRDUP_ERROR(Main_Hwnd, "((Brin_Image *) File[j].header)->g3.patient_ID");
      return 0;
    }
    free(record->g3.patient_ID);
    record->g3.patient_ID = id;
  }
  entry->name = name;
  entry->frames = int64_t(record->z) * record->t;
  entry->header = record;
  return 1;
}

}  // namespace

int Browse_File_Read_Entry(const char* path, Browse_File_Entry* entry)
{
  Brin_Image* record = Browse_File_Read_Header(path);
  if (record == nullptr)
    return 0;
  if (Browse_File_Keep(entry, path, record))
    return 1;
  Brin_Image_Free_Header(Main_Hwnd, record);
  return -1;
}

void Browse_File_Entry_Free(Browse_File_Entry* entry)
{
  free(entry->name);
  entry->name = nullptr;
  Brin_Image_Free_Header(Main_Hwnd, entry->header);
  entry->header = nullptr;
}

namespace {

// Fills the File array from listing; the number of kept files.
int32_t Browse_File_Scan(const char* folder, const Directory_Entry* listing)
{
  int32_t kept = 0;
  for (const Directory_Entry* entry = listing; entry->used; entry++) {
    if (Browse_File_Skipped(*entry))
      continue;
    char path[Path_Size];
    if (!Util_Join_Path(path, sizeof path, folder, entry->Name))
      continue;  // a cut path would name another file
    Util_Heap_Large_Pages();
    const int read = Browse_File_Read_Entry(path, &File[kept]);
    if (read < 0)
      break;
    kept += read;
  }
  return kept;
}

// ---- comparators -------------------------------------------------------------------------------

// Three-way comparison of numbers stored as u32 but ordered as the signed values they were read
// as; a subtraction would overflow for numbers far apart and make the order inconsistent.
int Compare_Signed(uint32_t a, uint32_t b)
{
  int32_t sa = int32_t(a), sb = int32_t(b);
  return (sa > sb) - (sa < sb);
}

int Sign(int value) { return (value > 0) - (value < 0); }

// The study text of an image: its study ID, else its study number in decimal.
const char* Study_Text(const Brin_Image* ima, char* buffer, size_t size)
{
  if (ima->g1.study_ID != nullptr && ima->g1.study_ID[0] != '\0')
    return ima->g1.study_ID;
  snprintf(buffer, size, "%d", int32_t(ima->g1.study_num));
  return buffer;
}

// The first of study, series and image date that is set, or NULL.
const Brin_Date* Image_Date(const Brin_Image* ima)
{
  for (const Brin_Date* date : {&ima->g1.study_date, &ima->g1.series_date, &ima->g1.image_date})
    if (date->state == BRIN_VALUE_SET)
      return date;
  return nullptr;
}

const Brin_Time* Image_Time(const Brin_Image* ima)
{
  for (const Brin_Time* time : {&ima->g1.study_time, &ima->g1.series_time, &ima->g1.image_time})
    if (time->state == BRIN_VALUE_SET)
      return time;
  return nullptr;
}

int Compare_Day(const Brin_Image* a, const Brin_Image* b) { return Brin_Date_Compare(Image_Date(a), Image_Date(b)); }

int Compare_Study_Text(const Brin_Image* a, const Brin_Image* b)
{
  char buffer_a[16], buffer_b[16];
  return Sign(strcmp(Study_Text(a, buffer_a, sizeof buffer_a), Study_Text(b, buffer_b, sizeof buffer_b)));
}

// The patient of an image: its ID, then its name.
int Compare_Patient(const Brin_Image* a, const Brin_Image* b)
{
  int result = Browse_File_Compare_ID(a, b);
  return result != 0 ? result : Browse_File_Compare_Name(a, b);
}

const Brin_Image* Item_Header(const void* item) { return static_cast<const Browse_Sort_Item*>(item)->header; }

// ---- trees -------------------------------------------------------------------------------------

using Image_Compare = int (*)(const Brin_Image*, const Brin_Image*);

// Allocates count zeroed nodes; NULL after the message naming var.
Browse_Tree_Node* New_Nodes(const char* var, int32_t count)
{
  auto* nodes = static_cast<Browse_Tree_Node*>(calloc(size_t(count), sizeof(Browse_Tree_Node)));
  if (nodes == nullptr)
    BRIN_CALLOC_ERROR(Main_Hwnd, var, size_t(count), sizeof(Browse_Tree_Node));
  return nodes;
}

void Set_Node(Browse_Tree_Node* node, uint8_t type, uint8_t flags, Browse_File_Entry* entry)
{
  node->type = type;
  node->flags = flags;
  node->entry = entry;
}

// Frees a root with everything below it; NULL is accepted.
void Free_Tree(Browse_Tree_Node* root)
{
  Browse_File_Tree_Delete(0, root);
  free(root);
}

void Free_Trees(void)
{
  for (Browse_Tree_Node*& root : Trees) {
    Free_Tree(root);
    root = nullptr;
  }
}

// A new expanded root, or NULL after the message.
Browse_Tree_Node* New_Root(void)
{
  Browse_Tree_Node* root = New_Nodes("tree", 1);
  if (root != nullptr)
    Set_Node(root, BROWSE_NODE_ROOT, BROWSE_NODE_EXPANDED, nullptr);
  return root;
}

// Number of spans of consecutive items [from, to) that same puts together; the first item
// always opens one (a flag rather than a key "before the first" that a real value could equal).
int32_t Count_Spans(const Browse_Sort_Item* items, int32_t from, int32_t to, Image_Compare same)
{
  int32_t spans = 0;
  for (int32_t i = from; i < to; i++)
    if (i == from || same(items[i - 1].header, items[i].header) != 0)
      spans++;
  return spans;
}

// End of the span that starts at from.
int32_t Span_End(const Browse_Sort_Item* items, int32_t from, int32_t to, Image_Compare same)
{
  int32_t end = from + 1;
  while (end < to && same(items[end - 1].header, items[end].header) == 0)
    end++;
  return end;
}

// A run is one series of one study of one patient: consecutive images that agree on the patient
// (ID and name, as the sorts compare them), on the study text, the study's day and the series
// number. The numbers alone would put two patients' studies numbered alike, or the studies "A"
// and "B" (both number 0), under one study row; the text alone a patient's studies of other
// days that a scanner numbered alike (every study "1" or "2").
int Compare_Run(const Brin_Image* a, const Brin_Image* b)
{
  return Compare_Patient(a, b) != 0 || Compare_Study_Text(a, b) != 0 || Compare_Day(a, b) != 0 ||
         a->g1.series_num != b->g1.series_num;
}

// Gives node one child per span of [from, to) by same (and spare all-zero nodes after them),
// each of the node type given; the children of a span are filled by fill. 0 after an allocation
// failure. nb counts only the children filled so far, so that a tree left half built is freed
// without meeting an empty node.
template <typename Fill>
int Add_Spans(Browse_Tree_Node* node, const char* var, int32_t spare, const Browse_Sort_Item* items, int32_t from,
              int32_t to, Image_Compare same, uint8_t type, Browse_File_Entry* files, Fill fill)
{
  int32_t spans = Count_Spans(items, from, to, same);
  node->child = New_Nodes(var, spans + spare);
  if (node->child == nullptr)
    return 0;
  int32_t start = from;
  for (int32_t s = 0; s < spans; s++) {
    int32_t end = Span_End(items, start, to, same);
    Browse_Tree_Node* child = &node->child[s];
    Set_Node(child, type, BROWSE_NODE_COLLAPSED, &files[items[start].index]);
    if (s == spans - 1)
      child->flags |= BROWSE_NODE_LAST;
    node->nb = s + 1;
    if (!fill(child, start, end))
      return 0;
    start = end;
  }
  return 1;
}

// Image leaves for items [from, to).
int Add_Images(Browse_Tree_Node* node, const Browse_Sort_Item* items, int32_t from, int32_t to,
               Browse_File_Entry* files)
{
  int32_t count = to - from;
  node->child = New_Nodes("tree->child[lev_1].child[lev_2].child", count);
  if (node->child == nullptr)
    return 0;
  node->nb = count;
  for (int32_t i = 0; i < count; i++)
    Set_Node(&node->child[i], BROWSE_NODE_IMAGE, BROWSE_NODE_LEAF, &files[items[from + i].index]);
  node->child[count - 1].flags |= BROWSE_NODE_LAST;
  return 1;
}

// One grouped tree: sort by sort, group by same (the sort's own primary key, so that the groups
// agree with the order), then runs of study and series inside each group.
Browse_Tree_Node* Browse_File_Tree_Grouped(Browse_Sort_Item* items, int32_t count, Browse_File_Entry* files,
                                           int (*sort)(const void*, const void*), Image_Compare same,
                                           uint8_t group_type, int32_t spare)
{
  if (items == nullptr || count <= 0 || files == nullptr)
    return nullptr;
  qsort(items, size_t(count), sizeof(Browse_Sort_Item), sort);
  Browse_Tree_Node* root = New_Root();
  if (root == nullptr)
    return nullptr;
  auto add_runs = [&](Browse_Tree_Node* group, int32_t from, int32_t to) {
    return Add_Spans(group, "tree->child[lev_1].child", 0, items, from, to, Compare_Run, BROWSE_NODE_STUDY, files,
                     [&](Browse_Tree_Node* run, int32_t a, int32_t b) { return Add_Images(run, items, a, b, files); });
  };
  if (!Add_Spans(root, "tree->child", spare, items, 0, count, same, group_type, files, add_runs)) {
    Free_Tree(root);
    return nullptr;
  }
  return root;
}

}  // namespace

// ---- comparators ---------------------------------------------------------------------------------

int Browse_File_Compare_Name(const Brin_Image* a, const Brin_Image* b)
{
  return Brin_Name_Compare(&a->g3.patient_name, &b->g3.patient_name);
}

int Browse_File_Compare_ID(const Brin_Image* a, const Brin_Image* b)
{
  const char* ia = a->g3.patient_ID;
  const char* ib = b->g3.patient_ID;
  if (ia == nullptr || ib == nullptr)
    return (ia != nullptr) - (ib != nullptr);
  return Sign(strcmp(ia, ib));
}

// Studies of one text but of other days come one after the other, so that each one's series
// are runs of their own.
int Browse_File_Compare_Study(const Brin_Image* a, const Brin_Image* b)
{
  int result = Compare_Study_Text(a, b);
  if (result == 0)
    result = Sign(Compare_Day(a, b));
  if (result == 0)
    result = Compare_Signed(a->g1.series_num, b->g1.series_num);
  if (result == 0)
    result = Compare_Signed(a->g1.image_num, b->g1.image_num);
  return result;
}

int Browse_File_Compare_Date(const Brin_Image* a, const Brin_Image* b)
{
  int result = Compare_Day(a, b);
  if (result == 0)
    result = Brin_Time_Compare(Image_Time(a), Image_Time(b));
  return result;
}

int Browse_File_Sort_By_Name(const void* a, const void* b)
{
  const Brin_Image* ia = Item_Header(a);
  const Brin_Image* ib = Item_Header(b);
  int result = Browse_File_Compare_Name(ia, ib);
  if (result == 0)
    result = Browse_File_Compare_ID(ia, ib);
  return result != 0 ? result : Browse_File_Compare_Study(ia, ib);
}

int Browse_File_Sort_By_ID(const void* a, const void* b)
{
  const Brin_Image* ia = Item_Header(a);
  const Brin_Image* ib = Item_Header(b);
  int result = Compare_Patient(ia, ib);
  return result != 0 ? result : Browse_File_Compare_Study(ia, ib);
}

// Patients seen on one day (and at one time) come one after the other, so that the images of
// each one's study stay together: by study alone, two patients' studies numbered alike would be
// interleaved image by image.
int Browse_File_Sort_By_Date(const void* a, const void* b)
{
  const Brin_Image* ia = Item_Header(a);
  const Brin_Image* ib = Item_Header(b);
  int result = Browse_File_Compare_Date(ia, ib);
  if (result == 0)
    result = Compare_Patient(ia, ib);
  return result != 0 ? result : Browse_File_Compare_Study(ia, ib);
}

// ---- trees ---------------------------------------------------------------------------------------

Browse_Tree_Node* Browse_File_Tree_By_File(int32_t count, Browse_File_Entry* files)
{
  if (count <= 0 || files == nullptr)
    return nullptr;
  Browse_Tree_Node* root = New_Root();
  if (root == nullptr)
    return nullptr;
  root->child = New_Nodes("tree->child", count);
  if (root->child == nullptr) {
    free(root);
    return nullptr;
  }
  for (int32_t i = 0; i < count; i++) {
    Browse_Tree_Node* file = &root->child[i];
    Set_Node(file, BROWSE_NODE_FILE, BROWSE_NODE_COLLAPSED, &files[i]);
    root->nb = i + 1;
    file->child = New_Nodes("tree->child[i].child", 1);
    if (file->child == nullptr) {
      Free_Tree(root);
      return nullptr;
    }
    file->nb = 1;
    Set_Node(file->child, BROWSE_NODE_IMAGE, BROWSE_NODE_LEAF | BROWSE_NODE_LAST, &files[i]);
  }
  root->child[count - 1].flags |= BROWSE_NODE_LAST;
  return root;
}

Browse_Tree_Node* Browse_File_Tree_By_Name(Browse_Sort_Item* items, int32_t count, Browse_File_Entry* files)
{
  return Browse_File_Tree_Grouped(items, count, files, Browse_File_Sort_By_Name, Browse_File_Compare_Name,
                                  BROWSE_NODE_NAME, 0);
}

Browse_Tree_Node* Browse_File_Tree_By_ID(Browse_Sort_Item* items, int32_t count, Browse_File_Entry* files)
{
  return Browse_File_Tree_Grouped(items, count, files, Browse_File_Sort_By_ID, Browse_File_Compare_ID,
                                  BROWSE_NODE_ID, 0);
}

Browse_Tree_Node* Browse_File_Tree_By_Date(Browse_Sort_Item* items, int32_t count, Browse_File_Entry* files)
{
  return Browse_File_Tree_Grouped(items, count, files, Browse_File_Sort_By_Date, Compare_Day, BROWSE_NODE_DATE, 1);
}

Browse_Tree_Node* Browse_File_Tree_Get(int sort)
{
  return sort >= 0 && sort < 4 ? Trees[sort] : nullptr;
}

void Browse_File_Tree_Delete(int level, Browse_Tree_Node* node)
{
  if (node == nullptr)
    return;
  if (node->type == 0) {
    printf(" in Browse_File_Tree_Delete( level %d ) \n", level);
    printf(" !!! *********** !!!!!!!! *********** !!!\n");
    return;
  }
  if (node->child == nullptr)
    return;
  for (int32_t i = 0; i < node->nb; i++)
    Browse_File_Tree_Delete(level + 1, &node->child[i]);
  free(node->child);
  node->child = nullptr;
}

// ---- the model -----------------------------------------------------------------------------------

void Browse_File_Build_Trees(int32_t count)
{
  Free_Trees();
  if (File == nullptr || count <= 0)
    return;
  auto* items = static_cast<Browse_Sort_Item*>(calloc(size_t(count), sizeof(Browse_Sort_Item)));
  if (items == nullptr) {
    BRIN_CALLOC_ERROR(Main_Hwnd, "sort_struct", size_t(count), sizeof(Browse_Sort_Item));
    return;
  }
  for (int32_t i = 0; i < count; i++)
    items[i] = {File[i].header, i};
  Trees[BROWSE_SORT_FILE] = Browse_File_Tree_By_File(count, File);
  Trees[BROWSE_SORT_NAME] = Browse_File_Tree_By_Name(items, count, File);
  Trees[BROWSE_SORT_ID] = Browse_File_Tree_By_ID(items, count, File);
  Trees[BROWSE_SORT_DATE] = Browse_File_Tree_By_Date(items, count, File);
  free(items);
}

int Browse_File_Read_Folder(const char* folder)
{
  if (folder == nullptr || strcmp(folder, Last_Folder) == 0 || strlen(folder) >= Folder_Size)
    return 0;
  // Remembered before anything is read, so that a folder whose listing fails is not tried again
  // on every repaint.
  snprintf(Last_Folder, sizeof Last_Folder, "%s", folder);
  Browse_File_Free();

  // No size is kept: a file is not looked up before the detection opens it.
  Directory_Entry* listing = Directory_File_Names(folder, "*.*");
  if (listing == nullptr)
    return 1;
  size_t n = 0;
  while (listing[n].used)
    n++;
  File = static_cast<Browse_File_Entry*>(calloc(n + 1, sizeof(Browse_File_Entry)));
  if (File == nullptr) {
    BRIN_CALLOC_ERROR(Main_Hwnd, "File", n + 1, sizeof(Browse_File_Entry));
    Directory_List_Free(listing);
    return 1;
  }
  int32_t kept = Browse_File_Scan(folder, listing);
  Directory_List_Free(listing);
  Browse_File_Build_Trees(kept);
  return 1;
}

int Browse_File_Read_Dir(void) { return Browse_File_Read_Folder(Tree_Pane_Path()); }

void Browse_File_Free(void)
{
  if (File != nullptr) {
    for (Browse_File_Entry* entry = File; entry->name != nullptr; entry++)
      Browse_File_Entry_Free(entry);
    free(File);
    File = nullptr;
  }
  Free_Trees();
  Browse_List_Free();
}

void Browse_File_Reset(void)
{
  Browse_File_Free();
  Last_Folder[0] = '\0';
}

void Browse_File_Clear_Selection(bool (*keep)(const char* path))
{
  if (File == nullptr)
    return;
  for (Browse_File_Entry* entry = File; entry->header != nullptr; entry++)
    if (keep == nullptr || entry->name == nullptr || !keep(entry->name))
      entry->selected = 0;
}
