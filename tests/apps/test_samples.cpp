// The bundled sample folder holds what the run command promises: each file read by dcmtk's
// dcmdump with its transfer syntax, patient, series and frame count, every file small.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <set>
#include <string>

#include "command_runner.h"

namespace {

struct Sample {
  const char* file;
  const char* syntax;  // as dcmdump names it; "" for a file without meta header (ACR-NEMA)
  const char* patient;
  int series;
  int frames;
};

const Sample Samples[] = {
    {"ct_explicit_le.dcm", "LittleEndianExplicit", "BRIN-0001", 1, 1},
    {"ct_implicit_le.dcm", "LittleEndianImplicit", "BRIN-0001", 1, 1},
    {"ct_jpeg_lossless.dcm", "JPEGLossless:Non-hierarchical-1stOrderPrediction", "BRIN-0001", 1, 1},
    {"ct_rle.dcm", "RLELossless", "BRIN-0001", 1, 1},
    {"mr_explicit_le.dcm", "LittleEndianExplicit", "BRIN-0001", 2, 1},
    {"mr_jpeg2000.dcm", "JPEG2000LosslessOnly", "BRIN-0001", 2, 1},
    {"mr_multiframe.dcm", "LittleEndianExplicit", "BRIN-0001", 2, 4},
    {"gradient_jpeg_baseline.dcm", "JPEGBaseline", "BRIN-0002", 1, 1},
    {"gradient_acr_nema.img", "", "BRIN-0002", 1, 1},
    {"gradient_rgb.dcm", "LittleEndianExplicit", "BRIN-0002", 2, 1},
};

// The value dcmdump prints for the tag ("" when absent): the text after "=" or inside "[]".
std::string Value(const std::string& dump, const std::string& tag)
{
  size_t at = dump.find("(" + tag + ")");
  if (at == std::string::npos)
    return "";
  size_t end = dump.find('\n', at);
  std::string line = dump.substr(at, end - at);
  size_t open = line.find_first_of("=[", 11);
  if (open == std::string::npos)
    return "";
  size_t close = line[open] == '[' ? line.find(']', open) : line.find(' ', open);
  return line.substr(open + 1, close - open - 1);
}

std::string Dump(const std::string& path)
{
  return Command_Output("dcmdump -q +P 0002,0010 +P 0010,0020 +P 0020,0011 +P 0028,0008 " + Shell_Quote(path) +
                        " 2>&1");
}

TEST(Samples, EachFileIsWhatTheGeneratorPromises)
{
  std::set<std::string> patients;
  for (const Sample& s : Samples) {
    SCOPED_TRACE(s.file);
    const std::string path = std::string(BRIN_SOURCE_DIR) + "/samples/" + s.file;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_LT(st.st_size, 16 * 1024) << "a sample is a few kilobytes";
    const std::string dump = Dump(path);
    EXPECT_EQ(Value(dump, "0002,0010"), s.syntax) << dump;
    EXPECT_EQ(Value(dump, "0010,0020"), s.patient) << dump;
    EXPECT_EQ(Value(dump, "0020,0011"), std::to_string(s.series)) << dump;
    const std::string frames = Value(dump, "0028,0008");
    EXPECT_EQ(frames.empty() ? 1 : std::stoi(frames), s.frames) << dump;
    patients.insert(s.patient);
  }
  EXPECT_EQ(patients.size(), 2u);
}

}  // namespace
