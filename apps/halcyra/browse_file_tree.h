// Halcyra's file model: one entry per image file of the folder chosen in the TREE pane, each
// holding the image record read from the file's header, and four sort trees over them (by file,
// patient name, patient ID and date) that the LIST pane shows.
#pragma once
#include <cstdint>

struct Brin_Image;

// One kept image file; the File array ends with an all-zero entry.
struct Browse_File_Entry {
  char* name;          // full path (folder and file name), owned
  int64_t frames;      // slices times time frames (up to 65535 x 65535)
  Brin_Image* header;  // the image record, owned
  uint8_t selected;    // 1 while selected
};

// Node types of the sort trees.
enum Browse_Node_Type : uint8_t {
  BROWSE_NODE_ROOT = 1,
  BROWSE_NODE_FILE = 2,
  BROWSE_NODE_IMAGE = 3,  // the leaf of every tree
  BROWSE_NODE_NAME = 4,
  BROWSE_NODE_ID = 5,
  BROWSE_NODE_DATE = 6,
  BROWSE_NODE_STUDY = 7,  // study and series run
};

// Node flags.
#define BROWSE_NODE_COLLAPSED 0x01
#define BROWSE_NODE_EXPANDED 0x02
#define BROWSE_NODE_LEAF 0x04
#define BROWSE_NODE_LAST 0x10  // last child of its parent: the list draws the connectors from it

struct Browse_Tree_Node {
  uint8_t type;
  uint8_t flags;
  // A CT study easily holds more than 32,767 images, so children are counted in 32 bits.
  int32_t nb;
  Browse_Tree_Node* child;   // nb nodes, owned; NULL for leaves
  Browse_File_Entry* entry;  // not owned: the file, or a group's first image; NULL for a root
};

// The sort of a tree.
enum Browse_Sort : int { BROWSE_SORT_FILE = 0, BROWSE_SORT_NAME = 1, BROWSE_SORT_ID = 2, BROWSE_SORT_DATE = 3 };

// An element of the temporary array the grouped trees sort.
struct Browse_Sort_Item {
  Brin_Image* header;
  int32_t index;  // of its entry in the File array
};

// The File array in folder-listing order; NULL while no folder has been read.
extern Browse_File_Entry* File;

// The folder chosen in the TREE pane, ending in "/"; NULL when none is (the shell's).
const char* Tree_Pane_Path(void);

// Rebuilds the model for the TREE pane's folder when it differs from the one read last; 1 when
// it did (the panes then show another folder), else 0.
int Browse_File_Read_Dir(void);
// The same for a given folder (ending in "/"): the scan itself.
int Browse_File_Read_Folder(const char* folder);
// Reads the file at path as the scan reads each file (detection, the header read with the
// header dump at Browse_Header_Dump_Level, orientation; a file that is no image to list is told
// as such) into entry: the first record, its frames and the name, with the placeholder name and
// ID of a record that has none. 1 when kept; 0 when the file is no image to keep; -1 after an
// allocation failure.
int Browse_File_Read_Entry(const char* path, Browse_File_Entry* entry);
// Frees the name and record of a kept entry; the entry is left empty.
void Browse_File_Entry_Free(Browse_File_Entry* entry);
// Builds the four trees over the first count entries of the File array, in place of any built
// before.
void Browse_File_Build_Trees(int32_t count);
// Frees the File array with every image record, the four trees and the visible list.
void Browse_File_Free(void);
// Frees the model and forgets the last folder read, so the next read scans again (tests).
void Browse_File_Reset(void);

// The root of a sort tree, or NULL (not built, or sort out of 0..3).
Browse_Tree_Node* Browse_File_Tree_Get(int sort);
// Frees, depth first, every child array below node; node itself stays.
void Browse_File_Tree_Delete(int level, Browse_Tree_Node* node);

// Tree builders: the new root, or NULL after an allocation failure. count kept files.
Browse_Tree_Node* Browse_File_Tree_By_File(int32_t count, Browse_File_Entry* files);
Browse_Tree_Node* Browse_File_Tree_By_Name(Browse_Sort_Item* items, int32_t count, Browse_File_Entry* files);
Browse_Tree_Node* Browse_File_Tree_By_ID(Browse_Sort_Item* items, int32_t count, Browse_File_Entry* files);
Browse_Tree_Node* Browse_File_Tree_By_Date(Browse_Sort_Item* items, int32_t count, Browse_File_Entry* files);

// Comparators of two image records: negative, zero or positive.
int Browse_File_Compare_Name(const Brin_Image* a, const Brin_Image* b);
int Browse_File_Compare_ID(const Brin_Image* a, const Brin_Image* b);
int Browse_File_Compare_Study(const Brin_Image* a, const Brin_Image* b);
int Browse_File_Compare_Date(const Brin_Image* a, const Brin_Image* b);
// qsort comparators of two Browse_Sort_Item.
int Browse_File_Sort_By_Name(const void* a, const void* b);
int Browse_File_Sort_By_ID(const void* a, const void* b);
int Browse_File_Sort_By_Date(const void* a, const void* b);

// Clears the selected flag of every File entry; with keep, the entries whose name it holds to
// keep stay selected.
void Browse_File_Clear_Selection(bool (*keep)(const char* path) = nullptr);
