// Where the rows of the readers' field tables stand in a set of files, for tools/field_sweep.py:
//   field_rows <folder>/...  every file of each folder (sub-folders included) is read as the file
//                            model reads it (Browse_File_Read_Entry), with the programs' settings
// and a watcher of the reader kit's loop (Field_Rows_Watch). A block of rows is found in the
// set's files by its bytes, so that the offset of each row in the file it came from is known.
// Each folder prints, one line each:
//   set <folder>
//   detected <file> <format name>                        a file the detection knows
//   format <file> <format name>                          a file kept as an image record
//   row <file> <offset> <type> <width> <order> <source>:<line>
// (type: the kit's Field_Type number; order: the Byte_Order_Mode the row is read in). A block
// that no file holds as it stands (one the reader decoded first) gives no rows.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "browse_road.h"
#include "browser_shell.h"
#include "conv_field_watch.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_image.h"

const Browser_Program Browser_This_Program = {"field_rows", "1", "field_rows", 0, 0, 0, {}};

namespace {

struct Member {
  std::string name;  // relative to the set's folder
  std::string bytes;
};

std::vector<Member> Members;
std::set<std::tuple<std::string, uint64_t, int>> Printed;

// Blocks shorter than this match too many places to say where they came from.
constexpr size_t Least_Block = 8;
// Files above this are not searched (pixel files; the headers are read from the small ones).
constexpr size_t Most_Searched = 64u << 20;

void Collect(const std::string& folder, const std::string& relative)
{
  DIR* dir = opendir((folder + relative).c_str());
  if (dir == nullptr)
    return;
  std::vector<std::string> names;
  while (dirent* e = readdir(dir))
    if (e->d_name[0] != '.')
      names.push_back(e->d_name);
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = folder + relative + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
      continue;
    if (S_ISDIR(st.st_mode)) {
      Collect(folder, relative + name + "/");
    } else if (S_ISREG(st.st_mode)) {
      Member member{relative + name, {}};
      if (static_cast<size_t>(st.st_size) <= Most_Searched) {
        std::ifstream in(path, std::ios::binary);
        member.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      Members.push_back(member);
    }
  }
}

void Watch(const Field_Row* rows, size_t count, const Field_Block& block)
{
  if (block.bytes == nullptr || block.size < Least_Block)
    return;
  const std::string wanted(reinterpret_cast<const char*>(block.bytes), block.size);
  for (const Member& member : Members) {
    const size_t at = member.bytes.find(wanted);
    if (at == std::string::npos)
      continue;
    for (size_t i = 0; i < count; ++i) {
      const Field_Row& row = rows[i];
      if (Field_Row_Reach(row) <= row.offset)
        continue;  // no bytes
      const uint64_t offset = at + row.offset;
      if (!Printed.insert(std::make_tuple(member.name, offset, int(row.type))).second)
        continue;
      const int order = row.mode == FIELD_BLOCK_ORDER ? block.mode : row.mode;
      const char* source = strrchr(row.source, '/');
      printf("row %s %llu %d %d %d %s:%d\n", member.name.c_str(), static_cast<unsigned long long>(offset),
             row.type, row.width, order, source != nullptr ? source + 1 : row.source, row.line);
    }
    return;
  }
}

void Read_Member(const std::string& folder, const Member& member)
{
  const std::string path = folder + member.name;
  const uint16_t detected = Brin_Image_Format_Get(nullptr, 0, path.c_str());
  if (detected > 2)
    printf("detected %s %s\n", member.name.c_str(), Brin_Image_Format_Name(detected));
  Browse_File_Entry entry = {};
  Field_Rows_Watch = Watch;
  if (Browse_File_Read_Entry(path.c_str(), &entry) == 1 && entry.header != nullptr)
    printf("format %s %s\n", member.name.c_str(), Brin_Image_Format_Name(entry.header->format));
  Field_Rows_Watch = nullptr;
  Browse_File_Entry_Free(&entry);
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc < 2) {
    fprintf(stderr, "usage: field_rows <folder>/ ...\n");
    return 2;
  }
  if (!Browse_Road_Setup())
    return 2;
  for (int i = 1; i < argc; ++i) {
    std::string folder = argv[i];
    if (folder.empty() || folder.back() != '/')
      folder += '/';
    Members.clear();
    Printed.clear();
    Collect(folder, "");
    printf("set %s\n", folder.c_str());
    for (const Member& member : Members)
      Read_Member(folder, member);
    fflush(stdout);
  }
  return 0;
}
