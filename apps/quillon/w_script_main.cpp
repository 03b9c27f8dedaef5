// The process entry: the program's arguments are its command line.
#include "w_script.h"

int main(int argc, char** argv)
{
  return WinMain(nullptr, argc, argv, SW_SHOWNORMAL);
}
