// The drive and folder tree of the TREE pane: a "My Computer" root with one node per drive of
// the platform, folders read from disk the first time they are opened, a path line showing
// the chosen folder, a "Refresh" button that merges the disk's current state into the open
// part of the tree, and two scroll bars. The selected folder is the browsers' current folder.
//
// Use: Set_Path once at start-up; on every resize set the rectangle and name, then Init and
// Draw; feed mouse events to Select (2: a folder was chosen or the tree refreshed, so reload
// the file list of Path()) and wheel steps to Scroll.
#pragma once
#include <cstdint>

#include "tools.h"
#include "tools_sliders.h"

// Node flags.
#define DIRTREES_CLOSED 0x1u        // has sub-folders, not shown
#define DIRTREES_OPEN 0x2u          // its children are part of the rows
#define DIRTREES_LEAF 0x4u          // has no sub-folders
#define DIRTREES_UNREADABLE 0x8u    // hidden or system folder, or its listing failed
#define DIRTREES_LAST 0x10u         // last child of its parent
#define DIRTREES_DRIVE 0x20u
#define DIRTREES_SELECTED 0x80u
#define DIRTREES_REMOVABLE 0x100u
#define DIRTREES_FIXED 0x200u
#define DIRTREES_NETWORK 0x400u
#define DIRTREES_CDROM 0x800u
#define DIRTREES_ROOT 0x1000u

// Row height and indent, in logical units.
constexpr int16_t DirTrees_Row_Height = 18;

// One drive or folder. Children are held by value in the child array, which ends with an
// all-zero node; a pointer to a node is good until its parent's array is rebuilt by a refresh.
struct DirTrees_Node {
  uint16_t flags;
  char* name;             // display name, owned
  char* path;             // full path ending in "/", owned; NULL for the root
  DirTrees_Node* child;   // owned; NULL while never read
};

// A visible row: the root is level 0, the drives level 1.
struct DirTrees_Row {
  int16_t level;
  DirTrees_Node* node;
};

// Reads the node's sub-folders into its child array and opens it (or makes it a leaf). With a
// target path, every child on the way to it is read too: a child whose path is a prefix of the
// target byte for byte, or, when no child is, without regard to case.
void Scan_Dir(DirTrees_Node* node, const char* target);
// Merges the disk's current state into the open part of the tree below the node, and into the
// way to the selected folder even where it is closed. Returns the node that carries the
// selected flag afterwards (the nearest existing ancestor when the selected folder vanished),
// or NULL.
DirTrees_Node* Rescan_Dir(DirTrees_Node* node);
// Pre-order walk from the node at the given level, entering open nodes only; writes the rows
// when given an array of the count it returns without one.
int32_t DirTrees_Flatten(int16_t level, DirTrees_Node* node, DirTrees_Row* rows);
// Frees the node's name, path and, depth first, its children; the node itself is not freed.
void DirTrees_Free_Node(DirTrees_Node* node);

class DirTrees : public Tools {
 public:
  DirTrees() = default;
  ~DirTrees();

  // Builds the drive tree, opens the way to the start folder (NULL: none) and selects it.
  int Set_Path(const char* start);
  // Lays out the six parts from the widget's rectangle.
  void Init(HWND new_window);
  void Draw();
  // 0 without an area, 2 when a folder was chosen or the tree refreshed, else 1.
  int32_t Select(Tools_Event event);
  void Scroll(int32_t steps);
  // The selected folder's path (ending in "/"), or NULL.
  const char* Path();

  // The root with the platform's drives; the drive holding the target (the longest drive
  // root it starts with) is read toward it. 1, or 0 after a memory failure.
  int Build_Tree(const char* target);
  // The node whose path equals path byte for byte, else the first equal without regard to
  // case; depth first from node (NULL: the root) over the nodes read so far.
  DirTrees_Node* Find(DirTrees_Node* node, const char* path);

  // The row count after rebuilding the rows and the scroll ranges.
  int32_t Layout();
  void Draw_Rows();
  // Opens or closes the row's node when column is its expander cell: 1 when it changed.
  int Toggle(int32_t row, int32_t column);
  // Selects the row's node when column is on its icon or name: 1 when it did.
  int Pick(int32_t row, int32_t column);
  // The selected node's row, -1 when it has none.
  int32_t Selected_Row() const;
  // Scrolls the rows so that the selected node's row lies inside the area, and across so that
  // its icon and name show.
  void Reveal_Selected();
  // Whether the selected node's row lies wholly inside the area, as last laid out.
  bool Selected_In_Area() const;

  Box path_line;
  Box frame;
  Box area;
  Button refresh;
  Sliders vertical;
  Sliders horizontal;
  DirTrees_Node* selected = nullptr;
  DirTrees_Node* root = nullptr;  // owned
  DirTrees_Row* rows = nullptr;   // owned
  int32_t row_count = 0;

 private:
  void Free_Tree();
  void Relabel(const char* text);
  // Row and column under the point, by the frame's geometry.
  void Cell_At(POINT m, int32_t* row, int32_t* column) const;
  // The pointer at m over the frame with the button pressed or held: toggles the box under it,
  // unless the pointer has stayed in that box since it toggled it. False off every box.
  bool Over_Box(POINT m);
  // The positions between two of a drag, the ends left out, each as a move over the boxes.
  void Walk_Boxes(POINT from, POINT to);
  // A refresh of the tree from disk, revealing the selection when it moved.
  void Refresh();

  // The node whose box the pointer has stayed in since it toggled it, button held: a move
  // inside that box (a pixel's jitter of a click) toggles nothing. Cleared whenever the pointer
  // leaves the box or the button comes up, and by a refresh, which rebuilds the nodes.
  DirTrees_Node* held_box = nullptr;
  // The pointer's position at the last press or move with the button held, while the button
  // stays down: where the next move's walk over the boxes starts.
  POINT drag_from = {0, 0};
  bool drag_known = false;
  // Set by Set_Path and by a resize that had the selection in view: the next drawing scrolls
  // to the selected folder, once the area has a size.
  bool reveal_pending = false;
};
