// Inputs of the fuzz target over the element loop, the nesting rebuild and the cleanup that once
// failed, or that start its corpus, kept in fuzz_regressions/: each must run through under the
// sanitizers without a fault (the byte-order mode is the first byte, as in the target).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../fuzz/regression_files.h"
#include "temp_dir.h"
#include "test_nesting_loop.h"

namespace {

TEST(NestingFuzzRegressions, EveryKeptInputRunsThrough)
{
  const std::string folder = std::string(BRIN_TEST_DIR) + "/brin_dicom/fuzz_regressions";
  const std::vector<std::string> files = fuzz_regressions::Files_Of(folder);
  ASSERT_FALSE(files.empty()) << folder;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const std::vector<unsigned char> bytes = Read_Test_Bytes(path);
    nesting_test::Run_Block(bytes.data(), bytes.size());
  }
}

}  // namespace
