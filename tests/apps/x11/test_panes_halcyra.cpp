// The IMAGE pane is part of the program, not of a library: its source is built into the test
// binary here, beside the shell's.
#include "../../../apps/halcyra/browse_win_ima.cpp"
