// The shell is a program, not a library: its sources are built into the test binary here.
#include "../../../apps/quillon/w_script_panes.cpp"
