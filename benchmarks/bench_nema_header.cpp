// Reading the headers of a folder is the browser's main wait: NEMA_Read_Header over a folder of
// 500 small DICOM files (a CT slice each: meta header, patient, study, series, geometry, a
// sequence, a private block and 16 x 16 pixels). With NEMA_BENCH_FOLDER set, the files of that
// folder are read instead (tools/nema_header_compare.sh times dcmdump on the same folder).
// BM_NEMA_Read_Header_File reads the one file NEMA_BENCH_FILE names, as the browser reads it,
// and counts the memory the read passes through and keeps (tools/header_memory.sh).
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_image.h"
#include "conv_format.h"
#include "local_NEMA.h"
#include "resident_size.h"
#include "utility_message.h"

namespace {

// Appends bytes to a vector that only grows, so a length must be known before it is written.
// Nested parts (meta group, sequence item) are therefore built in a Writer of their own, measured,
// and then copied into the outer one.
class Writer {
 public:
  void u16(uint16_t v)
  {
    bytes_.push_back(static_cast<unsigned char>(v & 0xFF));
    bytes_.push_back(static_cast<unsigned char>(v >> 8));
  }
  // The low half goes first, and u16 puts the low byte first, so 0x12345678 becomes 78 56 34 12.
  void u32(uint32_t v)
  {
    u16(static_cast<uint16_t>(v & 0xFFFF));
    u16(static_cast<uint16_t>(v >> 16));
  }
  // An explicit little-endian element; texts are padded to an even length.
  void element(uint16_t group, uint16_t element, const char* vr, std::string value)
  {
    // Padding comes before the length is written, so the length field counts the pad byte: a
    // 25-character UID is written with length 26. UIDs are padded with a NUL, other values with a
    // space.
    if (value.size() & 1)
      value.push_back(strcmp(vr, "UI") == 0 ? '\0' : ' ');
    u16(group);
    u16(element);
    bytes_.push_back(static_cast<unsigned char>(vr[0]));
    bytes_.push_back(static_cast<unsigned char>(vr[1]));
    // These three VRs take two reserved bytes and a 32-bit length; the rest take a 16-bit length,
    // which holds at most 65535. A new element with another long-form VR, such as UN or UT, has to
    // be added to this test.
    bool long_length = strcmp(vr, "OB") == 0 || strcmp(vr, "OW") == 0 || strcmp(vr, "SQ") == 0;
    if (long_length) {
      u16(0);
      u32(static_cast<uint32_t>(value.size()));
    } else {
      u16(static_cast<uint16_t>(value.size()));
    }
    bytes_.insert(bytes_.end(), value.begin(), value.end());
  }
  void us(uint16_t group, uint16_t element, uint16_t v)
  {
    u16(group);
    u16(element);
    bytes_.push_back('U');
    bytes_.push_back('S');
    u16(2);
    u16(v);
  }
  std::vector<unsigned char>& bytes() { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
};

// The number n sets what differs between files: the instance UID and number, the z position, the
// patient ID (n % 37) and the series (n / 50). Files 0 to 499 thus give 37 patient IDs and 10
// series of 50 slices.
std::vector<unsigned char> Slice(int n)
{
  Writer w;
  // A DICOM file starts with a 128-byte preamble and the letters DICM; the elements follow from
  // byte 132.
  w.bytes().assign(128, 0);
  w.bytes().insert(w.bytes().end(), {'D', 'I', 'C', 'M'});
  std::string instance = "1.2.826.0.1.3680043.9.7777.1." + std::to_string(n);
  Writer meta;
  // The explicit length of 2 is needed because the value starts with a NUL: built from the bare
  // literal, the string would be empty.
  meta.element(0x0002, 0x0001, "OB", std::string("\0\1", 2));
  meta.element(0x0002, 0x0002, "UI", "1.2.840.10008.5.1.4.1.1.2");
  meta.element(0x0002, 0x0003, "UI", instance);
  // Explicit VR little endian, the encoding Writer produces; the two must change together.
  meta.element(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
  meta.element(0x0002, 0x0012, "UI", "1.2.826.0.1.3680043.9.7777");
  // The group length element is written by hand, as Writer has no 32-bit value element. Its value
  // counts the bytes after this element up to the end of the meta group, which is why meta was
  // filled first.
  w.u16(0x0002);
  w.u16(0x0000);
  w.bytes().push_back('U');
  w.bytes().push_back('L');
  w.u16(4);
  w.u32(static_cast<uint32_t>(meta.bytes().size()));
  w.bytes().insert(w.bytes().end(), meta.bytes().begin(), meta.bytes().end());
  w.element(0x0008, 0x0008, "CS", "ORIGINAL\\PRIMARY\\AXIAL");
  w.element(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.2");
  w.element(0x0008, 0x0018, "UI", instance);
  w.element(0x0008, 0x0020, "DA", "20261215");
  w.element(0x0008, 0x0030, "TM", "101530");
  w.element(0x0008, 0x0060, "CS", "CT");
  w.element(0x0008, 0x0070, "LO", "ACME Imaging");
  Writer item;
  item.element(0x0008, 0x1150, "UI", "1.2.840.10008.5.1.4.1.1.2");
  item.element(0x0008, 0x1155, "UI", "1.2.826.0.1.3680043.9.7777.1.99");
  std::string sequence;
  // An item tag has no VR: the 32-bit length follows it directly, so element() cannot write it.
  // The two UIDs take 8 + 26 and 8 + 32 bytes, giving an item length of 74 and a sequence length
  // of 82. With defined lengths no delimiters are needed.
  Writer item_head;
  item_head.u16(0xFFFE);
  item_head.u16(0xE000);
  item_head.u32(static_cast<uint32_t>(item.bytes().size()));
  sequence.append(item_head.bytes().begin(), item_head.bytes().end());
  sequence.append(item.bytes().begin(), item.bytes().end());
  w.element(0x0008, 0x1140, "SQ", sequence);
  // The private creator in element 0010 reserves elements 1000 to 10FF of group 0009, so 1001
  // belongs to it.
  w.element(0x0009, 0x0010, "LO", "ACME 1.0");
  w.element(0x0009, 0x1001, "LO", "private value");
  w.element(0x0010, 0x0010, "PN", "Doe^Jane");
  w.element(0x0010, 0x0020, "LO", "PID-" + std::to_string(n % 37));
  w.element(0x0010, 0x0030, "DA", "19700102");
  w.element(0x0010, 0x0040, "CS", "F");
  w.element(0x0018, 0x0050, "DS", "1.25");
  w.element(0x0018, 0x0060, "DS", "120");
  w.element(0x0020, 0x000D, "UI", "1.2.826.0.1.3680043.9.7777.2");
  w.element(0x0020, 0x000E, "UI", "1.2.826.0.1.3680043.9.7777.3." + std::to_string(n / 50));
  w.element(0x0020, 0x0011, "IS", std::to_string(n / 50));
  w.element(0x0020, 0x0013, "IS", std::to_string(n));
  w.element(0x0020, 0x0032, "DS", "-100.5\\-120.25\\" + std::to_string(n));
  w.element(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
  w.us(0x0028, 0x0002, 1);
  w.element(0x0028, 0x0004, "CS", "MONOCHROME2");
  w.us(0x0028, 0x0010, 16);
  w.us(0x0028, 0x0011, 16);
  w.element(0x0028, 0x0030, "DS", "0.5\\0.5");
  w.us(0x0028, 0x0100, 16);
  w.us(0x0028, 0x0101, 12);
  w.us(0x0028, 0x0102, 11);
  w.us(0x0028, 0x0103, 0);
  w.element(0x7FE0, 0x0010, "OW", std::string(16 * 16 * 2, '\x11'));
  return w.bytes();
}

// Deletes only what it made: owned stays false for a folder given from outside, and the destructor
// then leaves its files alone. If no temporary folder can be made, files stays empty.
struct Folder {
  std::string path;
  std::vector<std::string> files;
  bool owned = false;

  Folder()
  {
    const char* given = getenv("NEMA_BENCH_FOLDER");
    if (given != nullptr && given[0] != '\0') {
      path = given;
      List();
      return;
    }
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char name[] = "/tmp/bench_nema_header_XXXXXX";
    if (mkdtemp(name) == nullptr)
      return;
    path = name;
    owned = true;
    for (int n = 0; n < 500; ++n) {
      std::vector<unsigned char> bytes = Slice(n);
      // Adding 1000 gives each number four digits, so names sort in slice order, from slice1000 to
      // slice1499.
      std::string file = path + "/slice" + std::to_string(1000 + n) + ".dcm";
      FILE* out = fopen(file.c_str(), "wb");
      if (out == nullptr)
        continue;
      fwrite(bytes.data(), 1, bytes.size(), out);
      fclose(out);
      files.push_back(file);
    }
  }
  ~Folder()
  {
    if (!owned)
      return;
    for (const std::string& file : files)
      unlink(file.c_str());
    rmdir(path.c_str());
  }
  void List()
  {
    if (DIR* dir = opendir(path.c_str())) {
      while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.')
          files.push_back(path + "/" + entry->d_name);
      closedir(dir);
    }
    // readdir returns entries in no fixed order; sorting makes runs read the files in the same
    // order.
    std::sort(files.begin(), files.end());
  }
};

void BM_NEMA_Read_Header_Folder(benchmark::State& state)
{
  Folder folder;
  Msg_Level_Error = 0;
  Msg_Level_Warning = 0;
  NEMA_Register_Reader();
  int64_t read = 0;
  for (auto _ : state) {
    for (const std::string& file : folder.files) {
      Brin_Image* ima = Brin_Image_New(nullptr, "ima");
      ima->format = FORMAT_DICOM_FILE;
      ima->input_type = INPUT_FILE;
      ima->input = strdup(file.c_str());
      // Two zeroed slots: the record and the null that ends the list.
      Brin_Image** list = static_cast<Brin_Image**>(calloc(2, sizeof(Brin_Image*)));
      list[0] = ima;
      Brin_Image** result = NEMA_Read_Header(nullptr, list);
      // A null result leaves the input list to be freed here; otherwise only the result is freed.
      // Making and freeing the records is part of the measured time.
      Brin_Image_Header_Free_List(nullptr, result != nullptr ? result : list);
      read += result != nullptr;
    }
  }
  state.SetItemsProcessed(read);
  state.counters["files"] = static_cast<double>(folder.files.size());
  // Rate and invert together give seconds per file read: 500 files in 0.05 s show as 0.0001 s.
  state.counters["per_file"] = benchmark::Counter(
      static_cast<double>(read), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NEMA_Read_Header_Folder)->Unit(benchmark::kMillisecond);

Brin_Image** Read_One(const char* path)
{
  Brin_Image* ima = Brin_Image_New(nullptr, "ima");
  ima->format = FORMAT_DICOM_FILE;
  ima->input_type = INPUT_FILE;
  ima->input = strdup(path);
  Brin_Image** list = static_cast<Brin_Image**>(calloc(2, sizeof(Brin_Image*)));
  list[0] = ima;
  Brin_Image** result = NEMA_Read_Header(nullptr, list);
  return result != nullptr ? result : list;
}

void BM_NEMA_Read_Header_File(benchmark::State& state)
{
  const char* path = getenv("NEMA_BENCH_FILE");
  if (path == nullptr || path[0] == '\0') {
    state.SkipWithError("NEMA_BENCH_FILE names no file");
    return;
  }
  Msg_Level_Error = 0;
  Msg_Level_Warning = 0;
  Header_Dump_Level = 11;  // the browser's level: the dump walks every record, nothing is shown
  NEMA_Register_Reader();
  double before = 0, peak = 0, held = 0;
  size_t in_use = 0;
  for (auto _ : state) {
    // The order matters: baselines first, then the peak reset, the read, and the sizes while the
    // list is still held. Freeing the list earlier would lose what the header keeps.
    before = Status_kB("VmRSS");
    size_t heap_before = mallinfo2().uordblks;
    Reset_Peak();
    Brin_Image** list = Read_One(path);
    peak = Status_kB("VmHWM");
    held = Status_kB("VmRSS");
    in_use = mallinfo2().uordblks - heap_before;
    Brin_Image_Header_Free_List(nullptr, list);
  }
  // Resident sizes are those of the process (with the sanitizers: their shadow and quarantine
  // too); the heap in use is what the allocator hands out (0 under the sanitizers' allocator).
  state.counters["peak_MB"] = (peak - before) / 1024;
  state.counters["held_MB"] = (held - before) / 1024;
  // The heap figure is in bytes, the resident sizes above in kB, hence the extra factor of 1024.
  state.counters["heap_held_MB"] = static_cast<double>(in_use) / (1024 * 1024);
}
// One iteration only: a second read would start with a heap already grown by the first and show a
// smaller increase.
BENCHMARK(BM_NEMA_Read_Header_File)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
