// What the shell and the LIST pane give the model in the program: the folder chosen in the tree
// and the drawing of the list, here set and counted by the tests.
#include "test_browse_file_doubles.h"

const char* Test_Tree_Folder = nullptr;
int Test_List_Draws = 0;

const char* Tree_Pane_Path(void) { return Test_Tree_Folder; }

void Browse_List_Draw(Box*, const char*, Sliders*) { Test_List_Draws++; }
