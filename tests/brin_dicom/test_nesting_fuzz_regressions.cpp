// Inputs of the fuzz target over the element loop, the nesting rebuild and the cleanup that once
// failed, or that start its corpus, kept in fuzz_regressions/: each must run through under the
// sanitizers without a fault (the byte-order mode is the first byte, as in the target).
#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_nesting_loop.h"
#include "utility_message.h"

namespace {

std::vector<std::string> Regression_Files()
{
  std::string folder = std::string(BRIN_TEST_DIR) + "/brin_dicom/fuzz_regressions";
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

TEST(NestingFuzzRegressions, EveryKeptInputRunsThrough)
{
  Util_Message_Reset();
  std::vector<std::string> files = Regression_Files();
  ASSERT_FALSE(files.empty());
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    nesting_test::Run_Block(bytes.data(), bytes.size());
  }
  Util_Message_Reset();
}

}  // namespace
