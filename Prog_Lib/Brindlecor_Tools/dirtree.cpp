#include "dirtree.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "draw.h"
#include "icon.h"
#include "tools_tree_icons.h"
#include "utility_directory.h"
#include "utility_message.h"
#include "win_drives.h"

namespace {

// Drive letters A to X are examined; the root's array keeps room for its terminator.
constexpr int DRIVE_LETTERS = 24;
// Depths whose last-child flag the connector drawing keeps.
constexpr int TREE_DEPTHS = 100;

// ---- nodes ------------------------------------------------------------------------------

int32_t Child_Count(const DirTrees_Node* node)
{
  int32_t n = 0;
  if (node->child)
    while (node->child[n].name || node->child[n].path)
      n++;
  return n;
}

bool Holds_Selected(const DirTrees_Node* node)
{
  if (node->flags & DIRTREES_SELECTED)
    return true;
  for (int32_t i = 0, n = Child_Count(node); i < n; i++)
    if (Holds_Selected(&node->child[i]))
      return true;
  return false;
}

void Clear_Selected(DirTrees_Node* node)
{
  node->flags &= (uint16_t)~DIRTREES_SELECTED;
  for (int32_t i = 0, n = Child_Count(node); i < n; i++)
    Clear_Selected(&node->child[i]);
}

// Only the last child carries the last-child flag.
void Mark_Last(DirTrees_Node* child, int32_t count)
{
  for (int32_t i = 0; i < count; i++)
    child[i].flags &= (uint16_t)~DIRTREES_LAST;
  if (count > 0)
    child[count - 1].flags |= DIRTREES_LAST;
}

// The path of a sub-folder: the folder's path, the name and "/"; false when it would not fit
// the platform's path length.
bool Child_Path(const char* folder, const char* name, std::string* path)
{
  *path = std::string(folder) + name + "/";
  return path->size() < MAX_PATH;
}

// The entries of a listing that become children: real names not starting with "."
bool Shown_Entry(const Directory_Entry& entry)
{
  return entry.Name && entry.Name[0] != '.';
}

// Flags of a new child from its listing entry.
uint16_t Child_Flags(const Directory_Entry& entry, const char* path)
{
  if (entry.flags & DIRECTORY_ENTRY_HIDDEN)
    return DIRTREES_UNREADABLE;
  return Directory_Has_Subdir(path) ? DIRTREES_CLOSED : DIRTREES_LEAF;
}

// Sets name and path of a new node; false (reported, nothing kept) without memory.
bool Node_Texts(DirTrees_Node* node, const char* name, const char* path, const char* name_var, const char* path_var)
{
  node->path = strdup(path);
  if (!node->path) {
    BRIN_STRDUP_ERROR(Main_Hwnd, path_var);
    return false;
  }
  node->name = strdup(name);
  if (!node->name) {
    BRIN_STRDUP_ERROR(Main_Hwnd, name_var);
    free(node->path);
    node->path = NULL;
    return false;
  }
  return true;
}

bool Prefix_Of(const char* prefix, const char* text, bool exact)
{
  const size_t n = strlen(prefix);
  return exact ? strncmp(prefix, text, n) == 0 : strncasecmp(prefix, text, n) == 0;
}

// Children on the way to the target: those whose path starts it byte for byte, or, when none
// does, those that start it without regard to case (Linux tells "Data" from "data").
std::vector<DirTrees_Node*> Toward(DirTrees_Node* child, int32_t count, const char* target)
{
  std::vector<DirTrees_Node*> way;
  for (bool exact : {true, false}) {
    for (int32_t i = 0; i < count; i++)
      if (child[i].path && Prefix_Of(child[i].path, target, exact))
        way.push_back(&child[i]);
    if (!way.empty())
      break;
  }
  return way;
}

// The refreshed state of a kept or new child, counted from its own listing.
void Update_Flags(DirTrees_Node* node, const Directory_Entry& entry)
{
  if (entry.flags & DIRECTORY_ENTRY_HIDDEN) {
    node->flags = DIRTREES_UNREADABLE;
    return;
  }
  Directory_Entry* list = Directory_Dir_List(node->path);
  if (!list) {
    node->flags = DIRTREES_UNREADABLE;
    return;
  }
  bool has_sub = false;
  for (Directory_Entry* e = list; e->used; e++)
    has_sub = has_sub || Shown_Entry(*e);
  Directory_List_Free(list);
  if (!has_sub)
    node->flags = (uint16_t)((node->flags | DIRTREES_LEAF) & ~(DIRTREES_CLOSED | DIRTREES_OPEN));
  else if (!(node->flags & (DIRTREES_CLOSED | DIRTREES_OPEN)))
    node->flags = (uint16_t)((node->flags | DIRTREES_CLOSED) & ~DIRTREES_LEAF);
}

void Flatten_Walk(int16_t level, DirTrees_Node* node, DirTrees_Row* rows, int32_t* count)
{
  if (rows)
    rows[*count] = DirTrees_Row{level, node};
  (*count)++;
  if (!(node->flags & DIRTREES_OPEN))
    return;
  for (int32_t i = 0, n = Child_Count(node); i < n; i++)
    Flatten_Walk((int16_t)(level + 1), &node->child[i], rows, count);
}

DirTrees_Node* Find_Walk(DirTrees_Node* node, const char* path, bool exact)
{
  if (node->path && (exact ? strcmp(node->path, path) == 0 : strcasecmp(node->path, path) == 0))
    return node;
  for (int32_t i = 0, n = Child_Count(node); i < n; i++)
    if (DirTrees_Node* found = Find_Walk(&node->child[i], path, exact))
      return found;
  return NULL;
}

// The drive's display name: its label and root, or the root alone.
std::string Drive_Name(int index, const char* root)
{
  std::string shown = root;
  if (shown.size() > 1)
    shown.pop_back();  // "/home/user/" shows as "/home/user"
  char label[80] = "";
  // Drives A and B are never queried: a floppy drive would spin up.
  if (index >= 2 && GetVolumeInformationA(root, label, sizeof label, NULL, NULL, NULL, NULL, 0) && label[0])
    return std::string(label) + " (" + shown + ")";
  return "(" + shown + ")";
}

uint16_t Drive_Type_Flag(UINT type)
{
  switch (type) {
    case DRIVE_REMOVABLE:
      return DIRTREES_REMOVABLE;
    case DRIVE_FIXED:
      return DIRTREES_FIXED;
    case DRIVE_REMOTE:
      return DIRTREES_NETWORK;
    case DRIVE_CDROM:
      return DIRTREES_CDROM;
    default:
      return 0;
  }
}

}  // namespace

// ---- the model ----------------------------------------------------------------------------

void DirTrees_Free_Node(DirTrees_Node* node)
{
  if (!node)
    return;
  for (int32_t i = 0, n = Child_Count(node); i < n; i++)
    DirTrees_Free_Node(&node->child[i]);
  free(node->child);
  free(node->name);
  free(node->path);
  node->child = NULL;
  node->name = NULL;
  node->path = NULL;
}

void Scan_Dir(DirTrees_Node* node, const char* target)
{
  Directory_Entry* list = Directory_Dir_List(node->path);
  if (!list) {
    Util_Message(Main_Hwnd, MSG_TRACE, "Scan_Dir(%s) -> NULL", node->path ? node->path : "");
    node->flags |= DIRTREES_UNREADABLE;
    return;
  }
  std::vector<std::pair<const Directory_Entry*, std::string>> shown;
  std::string path;
  for (Directory_Entry* e = list; e->used; e++) {
    if (!Shown_Entry(*e))
      continue;
    if (Child_Path(node->path, e->Name, &path))
      shown.emplace_back(e, path);
    else
      Util_Message(Main_Hwnd, MSG_TRACE, "Scan_Dir(%s%s) path too long", node->path, e->Name);
  }
  for (int32_t i = 0, n = Child_Count(node); i < n; i++)
    DirTrees_Free_Node(&node->child[i]);
  free(node->child);
  node->child = NULL;
  if (shown.empty()) {
    node->flags = (uint16_t)((node->flags | DIRTREES_LEAF) & ~(DIRTREES_OPEN | DIRTREES_CLOSED));
    Directory_List_Free(list);
    return;
  }
  const int32_t count = (int32_t)shown.size();
  node->child = (DirTrees_Node*)calloc((size_t)count + 1, sizeof(DirTrees_Node));
  if (!node->child) {
    BRIN_CALLOC_ERROR(Main_Hwnd, "tree->child", (size_t)count + 1, sizeof(DirTrees_Node));
    Directory_List_Free(list);
    return;
  }
  node->flags = (uint16_t)((node->flags | DIRTREES_OPEN) & ~(DIRTREES_CLOSED | DIRTREES_LEAF));
  int32_t made = 0;
  for (const auto& [entry, child_path] : shown) {
    DirTrees_Node* child = &node->child[made];
    if (!Node_Texts(child, entry->Name, child_path.c_str(), "Tree->child[j].name", "Tree->child[j].path"))
      break;
    child->flags = Child_Flags(*entry, child->path);
    made++;
  }
  Mark_Last(node->child, made);
  Directory_List_Free(list);
  if (target)
    for (DirTrees_Node* way : Toward(node->child, made, target))
      if (!(way->flags & DIRTREES_UNREADABLE))
        Scan_Dir(way, target);
}

DirTrees_Node* Rescan_Dir(DirTrees_Node* node)
{
  // Open children, and the way to the selection even where an ancestor was closed, so that
  // a refresh never loses the current folder.
  DirTrees_Node* result = NULL;
  for (int32_t i = 0, n = Child_Count(node); i < n; i++) {
    DirTrees_Node* c = &node->child[i];
    if ((c->flags & DIRTREES_OPEN) || Holds_Selected(c))
      if (DirTrees_Node* r = Rescan_Dir(c))
        result = r;
  }
  if (node->flags & DIRTREES_ROOT) {
    if (result)
      return result;
    // A selected drive stays the selection: the drive list itself is not read again.
    for (int32_t i = 0, n = Child_Count(node); i < n; i++)
      if (node->child[i].flags & DIRTREES_SELECTED)
        return &node->child[i];
    return NULL;
  }

  // The child whose sub-tree holds the selection, by path: the array is rebuilt below.
  const int32_t old_count = Child_Count(node);
  std::string held;
  for (int32_t i = 0; i < old_count; i++)
    if (Holds_Selected(&node->child[i]))
      held = node->child[i].path;

  Directory_Entry* list = Directory_Dir_List(node->path);
  if (!list) {
    Util_Message(Main_Hwnd, MSG_TRACE, "Scan_Dir(%s) -> NULL", node->path);
    node->flags |= DIRTREES_UNREADABLE;
    return NULL;
  }

  // Merge: old children found again keep their sub-trees, in the listing's order; the ones
  // passed over have vanished; new folders come in where the listing has them.
  std::vector<DirTrees_Node> merged;
  std::vector<bool> kept((size_t)old_count, false), from_old;
  int32_t j = 0;
  std::string path;
  for (Directory_Entry* e = list; e->used; e++) {
    if (!Shown_Entry(*e) || !Child_Path(node->path, e->Name, &path))
      continue;
    int32_t m = j;
    while (m < old_count && strcmp(node->child[m].path, path.c_str()) != 0)
      m++;
    if (m < old_count) {
      kept[(size_t)m] = true;
      merged.push_back(node->child[m]);
      from_old.push_back(true);
      j = m + 1;
    } else {
      DirTrees_Node fresh{};
      if (!Node_Texts(&fresh, e->Name, path.c_str(), "tree->child[j].name", "tree->child[j].path"))
        break;
      merged.push_back(fresh);
      from_old.push_back(false);
    }
    Update_Flags(&merged.back(), *e);
  }
  Directory_List_Free(list);

  DirTrees_Node* array = NULL;
  if (!merged.empty()) {
    array = (DirTrees_Node*)calloc(merged.size() + 1, sizeof(DirTrees_Node));
    if (!array) {
      BRIN_REALLOC_ERROR(Main_Hwnd, "tree->child", merged.size() + 1, sizeof(DirTrees_Node));
      // The old array stays as it was: drop only the nodes made here.
      for (size_t i = 0; i < merged.size(); i++)
        if (!from_old[i])
          DirTrees_Free_Node(&merged[i]);
      return NULL;
    }
    std::copy(merged.begin(), merged.end(), array);
  }
  for (int32_t i = 0; i < old_count; i++)
    if (!kept[(size_t)i])
      DirTrees_Free_Node(&node->child[i]);
  free(node->child);
  node->child = array;
  const int32_t count = (int32_t)merged.size();
  Mark_Last(node->child, count);

  for (int32_t i = 0; i < count; i++)
    if (node->child[i].flags & DIRTREES_SELECTED)
      return &node->child[i];
  if (!held.empty()) {
    DirTrees_Node* holder = NULL;
    for (int32_t i = 0; i < count; i++)
      if (held == node->child[i].path)
        holder = &node->child[i];
    // Gone, or no longer listable: the selection moves up to this folder.
    if (!holder || (holder->flags & DIRTREES_UNREADABLE) || !Holds_Selected(holder)) {
      if (holder)
        Clear_Selected(holder);
      node->flags |= DIRTREES_SELECTED;
      return node;
    }
  }
  return result;
}

int32_t DirTrees_Flatten(int16_t level, DirTrees_Node* node, DirTrees_Row* rows)
{
  int32_t count = 0;
  if (node)
    Flatten_Walk(level, node, rows, &count);
  return count;
}

// ---- the widget: tree ---------------------------------------------------------------------

DirTrees::~DirTrees()
{
  Free_Tree();
  free(rows);
  rows = nullptr;
}

void DirTrees::Free_Tree()
{
  if (root) {
    DirTrees_Free_Node(root);
    free(root);
  }
  root = nullptr;
  selected = nullptr;
  free(rows);
  rows = nullptr;
  row_count = 0;
}

int DirTrees::Build_Tree(const char* target)
{
  Free_Tree();
  DirTrees_Node* tree = (DirTrees_Node*)calloc(1, sizeof(DirTrees_Node));
  if (!tree) {
    BRIN_CALLOC_ERROR(Main_Hwnd, "Tree", 1, sizeof(DirTrees_Node));
    return 0;
  }
  root = tree;
  tree->flags = DIRTREES_ROOT | DIRTREES_OPEN;
  tree->name = strdup("My Computer");
  if (!tree->name) {
    BRIN_STRDUP_ERROR(Main_Hwnd, "Tree->name");
    return 0;
  }
  tree->child = (DirTrees_Node*)calloc(DRIVE_LETTERS + 1, sizeof(DirTrees_Node));
  if (!tree->child) {
    BRIN_CALLOC_ERROR(Main_Hwnd, "Tree->child", DRIVE_LETTERS, sizeof(DirTrees_Node));
    return 0;
  }
  const DWORD drives = GetLogicalDrives();
  int32_t count = 0;
  char drive_root[MAX_PATH];
  for (int index = 0; index < DRIVE_LETTERS; index++) {
    if (!(drives & (1u << index)) || !Win_Drive_Root(index, drive_root, sizeof drive_root))
      continue;
    DirTrees_Node* drive = &tree->child[count];
    if (!Node_Texts(drive, Drive_Name(index, drive_root).c_str(), drive_root, "Tree->child[j].name",
                    "Tree->child[j].path"))
      return 0;
    drive->flags = (uint16_t)(DIRTREES_DRIVE | DIRTREES_CLOSED | Drive_Type_Flag(GetDriveTypeA(drive_root)));
    count++;
  }
  Mark_Last(tree->child, count);
  // "/" starts every path: only the drive with the longest root on the target's way is read,
  // so a start folder under the home drive is found there and not twice.
  if (target) {
    DirTrees_Node* best = NULL;
    for (DirTrees_Node* drive : Toward(tree->child, count, target))
      if (!best || strlen(drive->path) > strlen(best->path))
        best = drive;
    if (best)
      Scan_Dir(best, target);
  }
  return 1;
}

DirTrees_Node* DirTrees::Find(DirTrees_Node* node, const char* path)
{
  if (!node)
    node = root;
  if (!node || !path)
    return NULL;
  if (DirTrees_Node* exact = Find_Walk(node, path, true))
    return exact;
  return Find_Walk(node, path, false);
}

int DirTrees::Set_Path(const char* start)
{
  char target[MAX_PATH] = "";
  if (start) {
    // A bare relative name ("images/ct") is taken below the working folder, as "./images/ct".
    const bool bare = start[0] != '/' && strcmp(start, ".") != 0 && strcmp(start, "..") != 0 &&
                      strncmp(start, "./", 2) != 0 && strncmp(start, "../", 3) != 0;
    snprintf(target, sizeof target, "%s%s", bare ? "./" : "", start);
    Directory_Getwd(target, sizeof target);
  }
  held_box = nullptr;
  Build_Tree(start ? target : NULL);
  if (start)
    if (DirTrees_Node* node = Find(NULL, target)) {
      node->flags |= DIRTREES_SELECTED;
      selected = node;
    }
  // A new tree starts at its top left; a start folder deep in a large tree would otherwise open
  // scrolled out of sight.
  vertical.value = 0;
  horizontal.value = 0;
  reveal_pending = selected != nullptr;
  return 1;
}

const char* DirTrees::Path()
{
  return selected ? selected->path : nullptr;
}

// ---- the widget: layout, drawing, mouse ----------------------------------------------------

namespace {

// Icons of the drive kinds and the root, by the first flag set.
struct Kind_Icon {
  uint16_t flag;
  const char* file;
};
constexpr Kind_Icon KIND_ICONS[] = {{DIRTREES_ROOT, "icon_mycomputer.rgb"},
                                    {DIRTREES_REMOVABLE, "icon_floppy.rgb"},
                                    {DIRTREES_FIXED, "icon_fixed.rgb"},
                                    {DIRTREES_CDROM, "icon_cdrom.rgb"},
                                    {DIRTREES_NETWORK, "icon_remote.rgb"}};

const COLORREF TREE_BLUE = RGB(0, 0, 255);
const COLORREF UNREADABLE_GREY = RGB(110, 110, 110);

void Place(Tools* part, int x, int y, int w, int h)
{
  part->x = (int16_t)x;
  part->y = (int16_t)y;
  part->w = (int16_t)w;
  part->h = (int16_t)h;
}

}  // namespace

void DirTrees::Init(HWND new_window)
{
  flags |= TOOLS_FLAG_INITIALISED;
  if (new_window)
    window = new_window;
  // A resize keeps the place the rows were scrolled to: the scroll bars keep the ends of the
  // last layout, which hold their values, until the next layout sets the ends for the new size
  // (cutting a value only where the new size must). A selected folder that was in view is
  // brought into the new area.
  if (Selected_In_Area())
    reveal_pending = true;
  path_line.style = TOOLS_LABEL_BOTTOM | TOOLS_OWN_IMAGES | TOOLS_INACTIVE;
  Place(&path_line, x + 1, y + 1, w - 2, h - 2);
  path_line.colour = colour;
  path_line.font_face = "Arial";
  path_line.font_weight = "bold";
  path_line.font_size = 14;
  path_line.Init(window);
  const int ox = path_line.x, oy = path_line.y, oh = path_line.h;

  // The frame ends 6 units below the path line's top and leaves a strip of a bar height and a
  // margin along its bottom, where the path line's label runs.
  Place(&frame, ox + Tools_Margin, oy + Tools_Bar_Height + Tools_Margin, w - 12, oh - 37);
  frame.colour = path_line.colour;
  frame.style = TOOLS_OWN_IMAGES;
  frame.Init(window);
  frame.style = TOOLS_FLAT;
  const int fx = frame.x, fy = frame.y, fw = frame.w, fh = frame.h;

  vertical.style = TOOLS_DRAG | TOOLS_DESCENDING | TOOLS_OUTLINED | TOOLS_VERTICAL | TOOLS_INACTIVE | TOOLS_HIDDEN;
  vertical.border = 1;
  Place(&vertical, fx + fw - 22, fy + 28, Tools_Slider_Width, fh - 62);
  vertical.step = DirTrees_Row_Height;
  vertical.colour = frame.colour;
  vertical.Init(window);

  horizontal.style = TOOLS_DRAG | TOOLS_OUTLINED | TOOLS_INACTIVE | TOOLS_HIDDEN;
  horizontal.border = 1;
  Place(&horizontal, fx + 6, fy + 6, fw - 34, Tools_Slider_Width);
  horizontal.step = DirTrees_Row_Height;
  horizontal.colour = frame.colour;
  horizontal.Init(window);

  area.style = TOOLS_FLAT;
  Place(&area, fx + 5, fy + 25, fw - 30, fh - 58);
  area.colour = frame.colour;
  area.Init(window);

  refresh.Set_Name("Refresh");
  Place(&refresh, fx + 6, area.y + area.h + 3, fw - 12, 22);
  refresh.colour = frame.colour;
  refresh.Init(window);
}

void DirTrees::Relabel(const char* text)
{
  // The label is literal text: a '%' in a folder name is not a format.
  char label[260];
  snprintf(label, sizeof label, "%s", text);
  path_line.Set_Name("%s", label);
}

int32_t DirTrees::Layout()
{
  if (!font)
    font = Y_Create_Font(area.window, "Arial", "regular", NULL, 10);
  const int32_t count = DirTrees_Flatten(0, root, NULL);
  free(rows);
  rows = nullptr;
  row_count = 0;
  if (count == 0)
    return 0;
  rows = (DirTrees_Row*)calloc((size_t)count, sizeof(DirTrees_Row));
  if (!rows) {
    BRIN_CALLOC_ERROR(Main_Hwnd, "List", (size_t)count, sizeof(DirTrees_Row));
    return 0;
  }
  row_count = DirTrees_Flatten(0, root, rows);

  int32_t needed_w = 0;
  Draw_Begin(area.window, NULL);
  for (int32_t i = 0; i < row_count; i++)
    needed_w = std::max<int32_t>(needed_w, area.x + DirTrees_Row_Height * (rows[i].level + 1) + 12 +
                                               Draw_Text_Width(font, rows[i].node->name));
  Draw_End();
  const int32_t needed_h = DirTrees_Row_Height * row_count;

  const bool wide = needed_w > area.w, tall = needed_h > area.h;
  if (wide) {
    horizontal.style = TOOLS_DRAG;
    horizontal.last_end = (float)(needed_w - area.w + 12);
    horizontal.Set_Thumb(area.w, (float)needed_w);
  } else {
    horizontal.style = TOOLS_DRAG | TOOLS_OUTLINED | TOOLS_INACTIVE | TOOLS_HIDDEN;
    horizontal.value = 0;
  }
  if (tall) {
    vertical.style = TOOLS_DRAG | TOOLS_DESCENDING | TOOLS_VERTICAL;
    vertical.first_end = (float)(needed_h - area.h + 12);
    vertical.Set_Thumb(area.h, (float)needed_h);
  } else {
    vertical.style = TOOLS_DRAG | TOOLS_DESCENDING | TOOLS_OUTLINED | TOOLS_VERTICAL | TOOLS_INACTIVE | TOOLS_HIDDEN;
    vertical.value = 0;
  }
  horizontal.Init(area.window);
  vertical.Init(area.window);
  if (!wide || !tall) {
    horizontal.Clear();
    vertical.Clear();
  }
  horizontal.Draw();
  vertical.Draw();
  return row_count;
}

void DirTrees::Draw_Rows()
{
  if (!font)
    font = Y_Create_Font(area.window, "Arial", "regular", NULL, 10);
  uint8_t last[TREE_DEPTHS] = {};
  Draw_Begin(area.window, NULL);
  Draw_Clip_Rect(area.x, area.y, area.w, area.h);
  Draw_Context.colour = Draw_Color_Ref(area.colour);
  Draw_Fill_Rect(area.x - 1, area.y + area.h + 2, area.x + area.w + 2, area.y - 2);

  const int32_t v = (int32_t)vertical.value, hv = (int32_t)horizontal.value;
  const int32_t top = area.y + area.h - 24 + v;
  const int32_t first = std::max<int32_t>(0, v / DirTrees_Row_Height);
  const int32_t end = std::min<int32_t>(row_count, (int32_t)std::floor((vertical.value + area.h) / DirTrees_Row_Height) + 1);
  const int32_t X = area.x + 12 - hv;
  for (int32_t i = 0; i < end; i++) {
    const int L = std::min<int>(rows[i].level, TREE_DEPTHS - 1);
    DirTrees_Node* node = rows[i].node;
    const int32_t Y = top - DirTrees_Row_Height * i;
    // Every row records its flag, so that the drawn ones know which ancestors continue.
    if (L >= 1)
      last[L] = (node->flags & DIRTREES_LAST) ? 1 : 0;
    if (L >= 1 && i >= first - 1) {
      // The line at column j belongs to the ancestor at level j + 1: drawn while it has a
      // sibling below.
      Draw_Context.colour = TREE_BLUE;
      for (int j = 0; j <= L - 2; j++)
        if (!last[j + 1]) {
          MoveToEx(Draw_Context.dc, X + 7 + 18 * j, Y, NULL);
          Draw_Line_To(X + 7 + 18 * j, Y + 19, 0);
        }
      const int16_t x0 = (int16_t)(X + 18 * (L - 1)), x1 = (int16_t)(x0 + 18);
      const int16_t y0 = (int16_t)Y, y1 = (int16_t)(Y + 19);
      const uint8_t continues = (node->flags & DIRTREES_LAST) ? 0 : 1;
      if (node->flags & DIRTREES_LEAF)
        Icon_Draw_Tree_Leaf(this, continues, x0, x1, y0, y1);
      else if (node->flags & DIRTREES_UNREADABLE)
        Icon_Draw_Tree_Unreadable(this, continues, x0, x1, y0, y1);
      else if (node->flags & DIRTREES_OPEN)
        Icon_Draw_Tree_Expanded(this, continues, x0, x1, y0, y1);
      else if (node->flags & DIRTREES_CLOSED)
        Icon_Draw_Tree_Collapsed(this, continues, x0, x1, y0, y1);
    }
    if (i < first)
      continue;
    const int16_t ix = (int16_t)(area.x + DirTrees_Row_Height * L + 12 - hv), iy = (int16_t)(Y - 1);
    const char* icon = NULL;
    for (const Kind_Icon& k : KIND_ICONS)
      if (node->flags & k.flag) {
        icon = k.file;
        break;
      }
    if (icon)
      Icon_Draw_Image(&area, ix, iy, Prog_Info.name, icon);
    else if (node->flags & DIRTREES_SELECTED)
      Icon_Draw_Folder_Open(this, ix, iy);
    else
      Icon_Draw_Folder_Closed(this, ix, iy);
    Draw_Text_Color((node->flags & DIRTREES_UNREADABLE) ? UNREADABLE_GREY
                    : (node->flags & DIRTREES_SELECTED) ? TREE_BLUE
                                                         : 0);
    Draw_Text(font, ix + 28, Y - 4, node->name);
  }
  Draw_Clip_Client();
  Draw_End();
}

void DirTrees::Draw()
{
  Init_First("DirTrees::Draw");
  if (selected) {
    std::string label = (name && name[0]) ? std::string(name) + " " + selected->path : selected->path;
    Relabel(label.c_str());
  }
  path_line.Draw();
  frame.style = TOOLS_INACTIVE;
  frame.Draw();
  frame.style = TOOLS_FLAT;
  vertical.Draw();
  horizontal.Draw();
  refresh.Draw();
  Layout();
  if (reveal_pending && area.h > 0) {
    reveal_pending = false;
    Reveal_Selected();
  }
  Draw_Rows();
}

int32_t DirTrees::Selected_Row() const
{
  for (int32_t i = 0; selected && i < row_count; i++)
    if (rows[i].node == selected)
      return i;
  return -1;
}

bool DirTrees::Selected_In_Area() const
{
  const int32_t row = Selected_Row();
  if (row < 0 || area.h <= 0)
    return false;
  // Row i lies inside the area while 18 i + 24 - area height <= v <= 18 i + 6 (Draw_Rows).
  const float top = (float)(DirTrees_Row_Height * row);
  return vertical.value >= top + 24 - area.h && vertical.value <= top + 6;
}

namespace {

// The value nearest to the one given that a scroll bar holds.
float Within(const Sliders& bar, float value)
{
  return std::clamp(value, std::min(bar.first_end, bar.last_end), std::max(bar.first_end, bar.last_end));
}

}  // namespace

void DirTrees::Reveal_Selected()
{
  const int32_t row = Selected_Row();
  if (row < 0)
    return;
  if (!(vertical.style & TOOLS_INACTIVE) && !Selected_In_Area()) {
    // Centred, so that the folders around it and below it show too.
    vertical.value = Within(vertical, (float)(DirTrees_Row_Height * row) + 15 - area.h / 2);
    vertical.Adjust();
  }
  if (horizontal.style & TOOLS_INACTIVE)
    return;
  // Across: the icon and the name (Draw_Rows: the icon 18 L + 12 right of the area's edge, the
  // name 28 further), the name's end in view where the area is wide enough, the icon always.
  if (!font)
    font = Y_Create_Font(area.window, "Arial", "regular", NULL, 10);
  Draw_Begin(area.window, NULL);
  const int32_t name_w = Draw_Text_Width(font, rows[row].node->name);
  Draw_End();
  const float icon = (float)(DirTrees_Row_Height * rows[row].level + 12);
  const float name_end = icon + 28 + (float)name_w;
  float hv = horizontal.value;
  if (hv < name_end - area.w)
    hv = name_end - area.w;
  if (hv > icon)
    hv = icon;
  if (hv != horizontal.value) {
    horizontal.value = Within(horizontal, hv);
    horizontal.Adjust();
  }
}

void DirTrees::Refresh()
{
  refresh.pressed = 1;
  refresh.Adjust();
  // The rows still hold the old nodes here: the refresh rebuilds the arrays they point into.
  const int32_t row_before = Selected_Row();
  const std::string path_before = selected && selected->path ? selected->path : "";
  selected = Rescan_Dir(root);
  Layout();
  const std::string path_after = selected && selected->path ? selected->path : "";
  if (Selected_Row() != row_before || path_after != path_before)
    Reveal_Selected();
  Draw();
  refresh.pressed = 0;
  refresh.Adjust();
}

void DirTrees::Cell_At(POINT m, int32_t* row, int32_t* column) const
{
  *row = ((int32_t)vertical.value + area.y + area.h - 10 - m.y) / DirTrees_Row_Height;
  *column = (int32_t)((m.x + horizontal.value - frame.x - 17) / DirTrees_Row_Height);
}

bool DirTrees::Over_Box(POINT m)
{
  int32_t row = 0, column = 0;
  Cell_At(m, &row, &column);
  if (row < 0 || row >= row_count || column != rows[row].level - 1) {
    held_box = nullptr;
    return false;
  }
  // A drag toggles each box it enters once; a click's jitter inside the box toggles nothing.
  DirTrees_Node* const node = rows[row].node;
  if (node != held_box && Toggle(row, column)) {
    Layout();
    Draw_Rows();
  }
  held_box = node;
  return true;
}

void DirTrees::Walk_Boxes(POINT from, POINT to)
{
  // The pointer is taken to have gone straight from one position to the next, one unit a
  // step; each position between is a move of its own over the rows as they stand by then.
  const int32_t dx = to.x - from.x, dy = to.y - from.y;
  const int32_t steps = std::max(std::abs(dx), std::abs(dy));
  for (int32_t i = 1; i < steps; i++) {
    const POINT m{from.x + (LONG)((int64_t)dx * i / steps), from.y + (LONG)((int64_t)dy * i / steps)};
    if (PtInRect(&frame.hit, m))
      Over_Box(m);
    else
      held_box = nullptr;
  }
}

int DirTrees::Toggle(int32_t row, int32_t column)
{
  if (row < 0 || row >= row_count || column != rows[row].level - 1)
    return 0;
  DirTrees_Node* node = rows[row].node;
  if (node->flags & DIRTREES_OPEN) {
    node->flags = (uint16_t)((node->flags & ~DIRTREES_OPEN) | DIRTREES_CLOSED);
    return 1;
  }
  if (!(node->flags & DIRTREES_CLOSED))
    return 0;
  node->flags = (uint16_t)((node->flags & ~DIRTREES_CLOSED) | DIRTREES_OPEN);
  if (!node->child)
    Scan_Dir(node, NULL);
  return 1;
}

int DirTrees::Pick(int32_t row, int32_t column)
{
  if (row < 0 || row >= row_count)
    return 0;
  DirTrees_Node* node = rows[row].node;
  const int level = rows[row].level;
  if ((node->flags & DIRTREES_UNREADABLE) || column < level || column >= level + 6)
    return 0;
  if (selected)
    selected->flags &= (uint16_t)~DIRTREES_SELECTED;
  node->flags |= DIRTREES_SELECTED;
  selected = node;
  Relabel(node->name);
  path_line.Draw();
  return 1;
}

int32_t DirTrees::Select(Tools_Event event)
{
  Init_First("DirTrees::Select");
  if (w <= 0 || h <= 0)
    return 0;
  // Only a move with the button held that stays in the box it toggled leaves that box alone;
  // every other event forgets it. A move with the button held goes on from the position
  // before, which a press or such a move left.
  DirTrees_Node* const stayed = event == TOOLS_EVENT_DRAG ? held_box : nullptr;
  held_box = nullptr;
  const POINT m = Tools_Mouse_Point(frame);
  const bool goes_on = event == TOOLS_EVENT_DRAG && drag_known;
  const POINT before = drag_from;
  drag_from = m;
  drag_known = event == TOOLS_EVENT_DRAG || event == TOOLS_EVENT_DOWN;
  if (event == TOOLS_EVENT_UP) {
    refresh.Select(event);
    vertical.Select(event);
    horizontal.Select(event);
    return 1;
  }
  if (refresh.Select(event)) {
    Refresh();
    return 2;
  }
  for (Sliders* bar : {&vertical, &horizontal})
    if (bar->Select(event)) {
      bar->value = bar->Read();
      bar->Adjust();
      Draw_Rows();
      return 1;
    }
  if (!frame.Select(event))
    return 1;
  held_box = stayed;
  // Moves that came faster than they were handled arrive folded into one: the boxes between
  // the two positions are passed too.
  if (goes_on)
    Walk_Boxes(before, m);
  if (Over_Box(m))
    return 1;
  int32_t row = 0, column = 0;
  Cell_At(m, &row, &column);
  if (!Pick(row, column))
    return 1;
  Draw();
  return 2;
}

void DirTrees::Scroll(int32_t steps)
{
  Init_First("DirTrees::Scroll");
  Sliders* bar = horizontal.Select(TOOLS_EVENT_PROBE) ? &horizontal : &vertical;
  bar->value = bar->Scroll(-steps);
  bar->Adjust();
  Draw_Rows();
}
