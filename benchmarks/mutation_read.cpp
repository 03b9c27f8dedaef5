// Reads damaged files the way Halcyra does, one run per case, for tools/mutation_sweep.py, which
// runs it under the sanitizer build with a time and memory limit and judges how it ended:
//   mutation_read <path>...  a file is read by itself as the file model reads each file
//                            (Browse_File_Read_Entry), then shown (Browse_Road_Show: the INFO
//                            lines, the pixels and the IMAGE pane's thumbnail); a folder (a path
//                            ending in "/") goes the whole road (Browse_Road_Read_Folder: the
//                            file model's scan, the LIST rows, every kept record shown)
// with the programs' settings (Browse_Road_Setup), once at Halcyra's own trace mode 0 and once at
// the road's (Browse_Road_Each_Mode). The exit code is 0 whatever the files held:
// only a sanitizer report, a signal or the time limit make a finding.
#include <cstdio>
#include <cstring>

#include "browse_road.h"
#include "browser_shell.h"

const Browser_Program Browser_This_Program = {"mutation_read", "1", "mutation_read", 0, 0, 0, {}};

namespace {

void Read_File(const char* path)
{
  Browse_File_Entry entry = {};
  if (Browse_File_Read_Entry(path, &entry) == 1)
    Browse_Road_Show(entry.header);
  Browse_File_Entry_Free(&entry);
}

// One path as the usage says.
void Read_Path(void* context)
{
  const char* path = static_cast<const char*>(context);
  const size_t n = strlen(path);
  if (n > 0 && path[n - 1] == '/')
    Browse_Road_Read_Folder(path);
  else
    Read_File(path);
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc < 2) {
    fprintf(stderr, "usage: mutation_read <file> | <folder>/ ...\n");
    return 2;
  }
  if (!Browse_Road_Setup())
    return 2;
  for (int i = 1; i < argc; ++i)
    Browse_Road_Each_Mode(Read_Path, argv[i]);
  return 0;
}
