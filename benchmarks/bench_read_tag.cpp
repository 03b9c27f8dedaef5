// Element reading is the inner loop of every folder scan: the header of a 2 MB DICOM file with a
// few hundred elements, read as the driver does (headers, short values read, long ones skipped),
// from a file through the read-ahead window and from a memory block.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "NEMA_Read_TAG.h"
#include "NEMA_Tag_Attribute.h"

namespace {

void Put16(std::vector<unsigned char>& out, uint16_t value)
{
  out.push_back(static_cast<unsigned char>(value & 0xFF));
  out.push_back(static_cast<unsigned char>(value >> 8));
}

void Put32(std::vector<unsigned char>& out, uint32_t value)
{
  Put16(out, static_cast<uint16_t>(value & 0xFFFF));
  Put16(out, static_cast<uint16_t>(value >> 16));
}

void Element(std::vector<unsigned char>& out, uint16_t group, uint16_t element, const char* vr,
             size_t length, unsigned char fill)
{
  Put16(out, group);
  Put16(out, element);
  out.push_back(static_cast<unsigned char>(vr[0]));
  out.push_back(static_cast<unsigned char>(vr[1]));
  if (NEMA_VR_Has_Long_Length(DICOM_Code(vr[0], vr[1]))) {
    Put16(out, 0);
    Put32(out, static_cast<uint32_t>(length));
  } else {
    Put16(out, static_cast<uint16_t>(length));
  }
  out.insert(out.end(), length, fill);
}

// Preamble, meta group, 400 elements of the usual sizes, then 2 MB of pixel data.
std::vector<unsigned char> Make_File()
{
  std::vector<unsigned char> out;
  out.reserve(3 * 1024 * 1024);
  out.resize(128, 0);
  for (char c : std::string("DICM"))
    out.push_back(static_cast<unsigned char>(c));
  Element(out, 0x0002, 0x0010, "UI", 20, '1');
  const char* vrs[] = {"CS", "LO", "DS", "US", "UI", "SH", "IS", "DA", "TM", "PN"};
  for (int i = 0; i < 400; ++i) {
    const char* vr = vrs[i % 10];
    size_t length = vr[0] == 'U' && vr[1] == 'S' ? 2 : 4 + 2 * (i % 20);
    Element(out, static_cast<uint16_t>(0x0008 + 2 * (i / 100)), static_cast<uint16_t>(0x1000 + i),
            vr, length, 'A');
  }
  Element(out, 0x7FE0, 0x0010, "OW", 2 * 1024 * 1024, 0x55);
  return out;
}

// Reads every header, loads the values of 1024 bytes or less, skips the longer ones.
int Read_Header(NEMA_Source* source)
{
  NEMA_Seek(nullptr, source, 132);
  int elements = 0;
  while (NEMA_Remaining(source) > 0) {
    uint16_t group, element, VR;
    uint32_t length = 0;
    if (!NEMA_Get_Data_Element(nullptr, source, 0x08, &group, &element, &VR, &length,
                               static_cast<uint32_t>(NEMA_Size(source))))
      break;
    ++elements;
    if (length <= 1024) {
      free(NEMA_Read_Buffer(nullptr, source, 0, length));
    } else if (!NEMA_Skip(nullptr, source, length)) {
      break;
    }
  }
  return elements;
}

struct Fixture {
  std::vector<unsigned char> bytes = Make_File();
  std::string path;
  Fixture()
  {
    char name[] = "/tmp/bench_read_tag_XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      abort();
    close(fd);
    path = name;
  }
  ~Fixture() { unlink(path.c_str()); }
};

Fixture& Shared()
{
  static Fixture fixture;
  return fixture;
}

void BM_Header_From_File(benchmark::State& state)
{
  Fixture& fixture = Shared();
  for (auto _ : state) {
    NEMA_Source source;
    NEMA_Source_Open(nullptr, &source, 0, fixture.path.c_str(), 0);
    benchmark::DoNotOptimize(Read_Header(&source));
    NEMA_Source_Close(&source);
  }
}

void BM_Header_From_Block(benchmark::State& state)
{
  Fixture& fixture = Shared();
  for (auto _ : state) {
    NEMA_Source source;
    NEMA_Source_Open_Memory(&source, fixture.bytes.data(),
                            static_cast<uint32_t>(fixture.bytes.size()), 0);
    benchmark::DoNotOptimize(Read_Header(&source));
  }
}

BENCHMARK(BM_Header_From_File);
BENCHMARK(BM_Header_From_Block);

}  // namespace
