// The image browser's reading road over one fuzz input, as the fuzz target and its regression
// test run it: the input's files are written into a folder of their own, which Halcyra's road
// then reads (Browse_Road_Read_Folder: the file model's scan, the LIST rows, the INFO lines, the
// pixels and the thumbnail), with the programs' settings (Browse_Road_Setup).
//
// An input that starts with the mark "BRIN-FILES\n" holds several named files, so that a reader
// of a header and its data files, or of a file and its companions, gets the set it reads:
//   BRIN-FILES\n  { name \n  length (4 bytes, little-endian)  bytes }...
// A name is 1 to 64 of the characters A-Z a-z 0-9 . _ - (not starting with "."); the first
// entry that breaks these rules ends the set, and a length beyond the input takes what is left.
// Any other input is one file named "image".
#pragma once
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "browse_road.h"
#include "conv_header_read.h"
#include "decoder_harness.h"
#include "utility_directory.h"
#include "utility_message.h"

namespace read_road {

constexpr char Files_Mark[] = "BRIN-FILES\n";
constexpr size_t Max_Name = 64;
constexpr size_t Max_Files = 8;

struct Named_File {
  std::string name;
  const uint8_t* data;
  size_t size;
};

inline bool Name_Char(char c)
{
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

// The files of an input: its named files, or the whole input as "image".
inline std::vector<Named_File> Files_Of(const uint8_t* data, size_t size)
{
  const size_t mark = sizeof Files_Mark - 1;
  if (size < mark || std::string(reinterpret_cast<const char*>(data), mark) != Files_Mark)
    return {{"image", data, size}};
  std::vector<Named_File> files;
  size_t at = mark;
  while (files.size() < Max_Files && at < size) {
    std::string name;
    while (at < size && data[at] != '\n' && name.size() <= Max_Name && Name_Char(static_cast<char>(data[at])))
      name += static_cast<char>(data[at++]);
    if (at >= size || data[at] != '\n' || name.empty() || name.size() > Max_Name || name[0] == '.' ||
        size - at - 1 < 4)
      break;
    at++;
    const size_t length = data[at] | data[at + 1] << 8 | data[at + 2] << 16 | size_t(data[at + 3]) << 24;
    at += 4;
    const size_t taken = length < size - at ? length : size - at;
    files.push_back({name, data + at, taken});
    at += taken;
  }
  return files;
}

// The road's folder of this process, in the scratch folder. It is made for each input and taken
// away after it: libFuzzer ends a run without the static destructors, so a folder kept for the
// whole run would be left behind by every run.
inline const std::string& Folder()
{
  static const std::string name = std::string(Scratch_Dir) + "read-road-" + std::to_string(getpid()) + "/";
  return name;
}

// The settings of the programs (Browse_Road_Setup), the largest image included: an input that
// makes a reader allocate more than the fuzzer's 512 MB is a finding of the fuzzer's memory
// limit, as it would be one of the program.
inline void Setup()
{
  Browse_Road_Setup();
}

// Runs one input through the road, after Setup.
inline void Run_Block(const uint8_t* data, size_t size)
{
  const std::vector<Named_File> files = Files_Of(data, size);
  Directory_Create_Private(Folder().c_str());
  std::vector<std::string> written;
  for (const Named_File& file : files) {
    const std::string path = Folder() + file.name;
    FILE* out = fopen(path.c_str(), "wb");
    if (out == nullptr)
      continue;
    fwrite(file.data, 1, file.size, out);
    fclose(out);
    written.push_back(path);
  }
  Browse_Road_Each_Mode([](void*) { Browse_Road_Read_Folder(Folder().c_str()); }, nullptr);
  for (const std::string& path : written)
    unlink(path.c_str());
  rmdir(Folder().c_str());
}

}  // namespace read_road
