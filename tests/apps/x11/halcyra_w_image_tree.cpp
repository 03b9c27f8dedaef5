// The shell is a program, not a library: its sources are built into the test binary here.
#include "../../../apps/halcyra/w_image_tree.cpp"
