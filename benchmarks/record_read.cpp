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
//   record_read -t <mode> <folder>/ the same at trace mode <mode>, with every message the
//                                   libraries give ("message: <level> <text>", bytes outside
//                                   printable ASCII as \xNN) and a hash of each image's pixels
//                                   in place of the raw files, for comparing a change's outputs
//                                   over every fixture (tools/output_capture.py)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
#include "utility_message.h"

const Browser_Program Browser_This_Program = {"record_read", "1", "record_read", 0, 0, 0, {}};

namespace {

bool Hash_Pixels = false;

// Prints each message on stdout, so that it stands among the fields of the record it concerns.
int Print_Message(HWND, int level, const char* text)
{
  printf("message: %d ", level);
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; ++c) {
    if (*c >= 0x20 && *c < 0x7F && *c != '\\')
      putchar(*c);
    else
      printf("\\x%02X", *c);
  }
  putchar('\n');
  return 1;
}

// FNV-1a over the pixel bytes as they lie in memory.
uint64_t Pixel_Hash(const unsigned char* data, size_t size)
{
  uint64_t hash = 14695981039346656037ull;
  for (size_t k = 0; k < size; ++k)
    hash = (hash ^ data[k]) * 1099511628211ull;
  return hash;
}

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
  if (read == 1 && r->data != nullptr && Hash_Pixels)
    printf("hash: %016llx\n", static_cast<unsigned long long>(
                                   Pixel_Hash(static_cast<const unsigned char*>(r->data), r->data_size)));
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
  int trace = -1;
  if (argc >= 4 && strcmp(argv[1], "-t") == 0) {
    trace = atoi(argv[2]);
    argv += 2;
    argc -= 2;
  }
  if (argc < 2 || (trace >= 0 && argc > 2)) {
    fprintf(stderr, "usage: record_read <folder>/ [<out>] | -t <mode> <folder>/\n");
    return 2;
  }
  if (trace >= 0) {
    Util_Message_Hook = Print_Message;
    Hash_Pixels = true;
  }
  if (!Browser_Setup())
    return 2;
  if (trace >= 0)
    TRACE_MODE = static_cast<int8_t>(trace);
  Browse_File_Reset();
  Browse_File_Read_Folder(argv[1]);
  for (int i = 0; File != nullptr && File[i].header != nullptr; ++i)
    Print_Record(i, File[i].header, argc > 2 ? argv[2] : nullptr);
  Browse_File_Reset();
  return 0;
}
