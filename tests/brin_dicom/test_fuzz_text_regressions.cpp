// Inputs of the text fuzz target (table-file reader, date, time and name parsers) that once
// failed, or that start its corpus, kept in fuzz_text_regressions/: each runs through under the
// sanitizers without a fault, a leak or a hang.
#include <gtest/gtest.h>

#include <string>

#include "../../fuzz/regression_files.h"
#include "../../fuzz/text_harness.h"
#include "temp_dir.h"

namespace {

TEST(FuzzTextRegressions, EveryKeptInputRunsThrough)
{
  fuzz_text::Silence();
  const std::string folder = std::string(BRIN_TEST_DIR) + "/brin_dicom/fuzz_text_regressions";
  const std::vector<std::string> files = fuzz_regressions::Files_Of(folder);
  ASSERT_FALSE(files.empty()) << folder;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const std::string bytes = Read_Test_File(path);
    fuzz_text::Run_Text(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
}

}  // namespace
