// Inputs of the fuzz target over the reading road that once failed, kept in
// fuzz_read_regressions/: each must run through detection, the header list, the pixels and the
// free under the sanitizers without a fault, a hang or a leak. The seed_ files start the
// corpus with the JPEG and JPEG-2000 files that cjpeg and opj_compress make of a noise image.
#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../fuzz/read_road.h"

namespace {

std::vector<std::string> Regression_Files()
{
  std::string folder = std::string(BRIN_TEST_DIR) + "/brin_convert/fuzz_read_regressions";
  std::vector<std::string> files;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.')
        files.push_back(folder + "/" + entry->d_name);
    closedir(dir);
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(FuzzReadRegressions, EveryKeptInputRunsThrough)
{
  Util_Message_Reset();
  std::vector<std::string> files = Regression_Files();
  ASSERT_FALSE(files.empty());
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(bytes.empty());
    read_road::Run_Block(bytes.data(), bytes.size());
  }
  Util_Message_Reset();
}

}  // namespace
