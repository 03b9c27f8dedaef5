// The panes are part of the program, not of a library: their sources are built into the test
// binary here, beside the shell's.
#include "../../../apps/halcyra/browse_win_content.cpp"
#include "../../../apps/halcyra/browse_win_ima.cpp"
