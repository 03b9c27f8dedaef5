// Reads files the way Halcyra does, with its settings (Browser_Setup), and prints what it made of
// them, for checking files made elsewhere against a peer's reading (tools/real_file_check.py,
// tools/peer_cross_check.py):
//   record_read <folder>/ [<out>]  the records the file model keeps of the folder's files
//                                   (detection, the header read, orientation), each with its
//                                   pixels as the IMAGE pane reads them: "key: value" lines (the
//                                   file and its format, the sizes and pixel description, the
//                                   display window and birth date, the INFO pane's lines, the
//                                   read), and with <out> the pixels of entry i as they lie in
//                                   memory in <out>/<i>.raw
#include <cstdio>
#include <cstring>
#include <string>

#include "browse_file.h"
#include "browse_file_tree.h"
#include "browse_win_content.h"
#include "browser_shell.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_image.h"
#include "conv_image_read.h"
#include "browser_setup.h"

const Browser_Program Browser_This_Program = {"record_read", "1", "record_read", 0, 0, 0, {}};

namespace {

void Print_Record(int i, Brin_Image* r, const char* folder)
{
  printf("record: %d %s\n", i, File[i].name);
  printf("format: %u %s\n", r->format, Brin_Image_Format_Name(r->format));
  printf("size: %u %u %u %u\n", r->x, r->y, r->z, r->t);
  const Brin_Image_G2& g2 = r->g2;
  printf("pixels: type %u store %u size %u high %u planes %u config %u sign %u swap %u compression %u\n",
         g2.pix_type, g2.pix_store, g2.pix_size, g2.pix_high_bit, g2.pix_plane, g2.pix_config,
         g2.pix_sign, g2.pix_swap, g2.compression);
  printf("photometric: %s\n", g2.pix_photometric != nullptr ? g2.pix_photometric : "");
  // Fields the INFO pane does not show, for tools/peer_cross_check.py.
  printf("window: %d %d\n", static_cast<int>(g2.window_width), static_cast<int>(g2.window_center));
  const Brin_Date& birth = r->g3.patient_birth_date;
  if (birth.state == 1)
    printf("birth: %d-%d-%d\n", birth.year, birth.month, birth.day);
  static Browse_Info_Line lines[256];
  const int n = Browse_Info_Lines(r, lines, 256);
  for (int k = 0; k < n; ++k)
    printf("info: %s|%s|%s\n", lines[k].header != nullptr ? lines[k].header : "",
           lines[k].label != nullptr ? lines[k].label : "", lines[k].value);
  if (r->x == 0 || r->y == 0)
    return;
  const int read = Brin_Image_Get_Image(nullptr, r);
  printf("read: %d bytes %zu range %d %d\n", read, r->data != nullptr ? r->data_size : size_t(0), g2.pix_min,
         g2.pix_max);
  if (read == 1 && r->data != nullptr && folder != nullptr) {
    const std::string path = std::string(folder) + "/" + std::to_string(i) + ".raw";
    FILE* out = fopen(path.c_str(), "wb");
    if (out != nullptr) {
      fwrite(r->data, 1, r->data_size, out);
      fclose(out);
    }
  }
  Brin_Image_Free_Data(nullptr, r);
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc < 2) {
    fprintf(stderr, "usage: record_read <folder>/ [<out>]\n");
    return 2;
  }
  if (!Browser_Setup())
    return 2;
  Browse_File_Reset();
  Browse_File_Read_Folder(argv[1]);
  for (int i = 0; File != nullptr && File[i].header != nullptr; ++i)
    Print_Record(i, File[i].header, argc > 2 ? argv[2] : nullptr);
  Browse_File_Reset();
  return 0;
}
