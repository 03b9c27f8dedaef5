// Reads damaged files the way Halcyra does, one run per case, for tools/mutation_sweep.py, which
// runs it under the sanitizer build with a time and memory limit and judges how it ended:
//   mutation_read <path>...  a file is read by itself: detection, the header list, and for each
//                            record its pixels, the IMAGE pane's thumbnail and the INFO pane's
//                            lines; a folder (a path ending in "/") gets the file model's scan,
//                            then the same steps for every kept entry
// The exit code is 0 whatever the files held: only a sanitizer report, a signal or the time
// limit make a finding.
#include <cstdio>
#include <cstring>
#include <vector>

#include "browse_file.h"
#include "browse_file_tree.h"
#include "browse_win_content.h"
#include "browse_win_ima.h"
#include "browser_shell.h"
#include "conv_format_get.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_image.h"
#include "conv_image_read.h"
#include "source_tables.h"

const Browser_Program Browser_This_Program = {"mutation_read", "1", "mutation_read", 0, 0, 0, {}};

namespace {

// Records of one list whose pixels are read; a damaged count must not make a run endless.
constexpr int Max_Records = 16;

// What the panes do with a chosen record: the IMAGE pane reads its pixels into a thumbnail of
// its box (the inset is the box border) when there is a grey range, the INFO pane its lines.
void Show_Record(Brin_Image* r)
{
  static std::vector<uint8_t> thumbnail(size_t(160) * 160 * 4);
  static Browse_Info_Line lines[256];
  Browse_Info_Lines(r, lines, 256);
  if (r->x == 0 || r->y == 0)
    return;
  Brin_Image_Get_Image(nullptr, r);
  if (r->data != nullptr && r->g2.pix_max != r->g2.pix_min)
    Browse_Ima_Fill(r, thumbnail.data(), 160, 160, 3);
  Brin_Image_Free_Data(nullptr, r);
}

void Read_File(const char* path)
{
  uint16_t format = Brin_Image_Format_Get(nullptr, 0, path);
  if (format <= 2)
    return;
  Brin_Image** list = Brin_Image_Header_Read(nullptr, 0, path, format);
  if (list == nullptr)
    return;
  for (int i = 0; i < Max_Records && list[i] != nullptr; ++i)
    Show_Record(list[i]);
  Brin_Image_Header_Free_List(nullptr, list);
}

void Read_Folder(const char* folder)
{
  Browse_File_Reset();
  Browse_File_Read_Folder(folder);
  for (int i = 0; File != nullptr && File[i].header != nullptr; ++i)
    Show_Record(File[i].header);
  Browse_File_Reset();
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc < 2) {
    fprintf(stderr, "usage: mutation_read <file> | <folder>/ ...\n");
    return 2;
  }
  Use_Source_Tables();
  for (int i = 1; i < argc; ++i) {
    const size_t n = strlen(argv[i]);
    if (n > 0 && argv[i][n - 1] == '/')
      Read_Folder(argv[i]);
    else
      Read_File(argv[i]);
  }
  return 0;
}
