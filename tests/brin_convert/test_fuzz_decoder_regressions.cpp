// Inputs of the decoder fuzz targets that once failed, or that start their corpus, kept in
// fuzz_decoder_regressions/<target>/: each runs through its target's entry under the
// sanitizers without a fault, a leak or a hang.
#include <gtest/gtest.h>

#include <string>

#include "../../fuzz/decoder_harness.h"
#include "../../fuzz/regression_files.h"
#include "temp_dir.h"

namespace {

struct Target {
  const char* folder;
  void (*run)(const uint8_t* data, size_t size);
};

class FuzzDecoderRegressions : public ::testing::TestWithParam<Target> {
 protected:
  void TearDown() override { Util_Message_Reset(); }
};

TEST_P(FuzzDecoderRegressions, EveryKeptInputRunsThrough)
{
  fuzz_decoders::Silence();
  const std::string folder =
      std::string(BRIN_TEST_DIR) + "/brin_convert/fuzz_decoder_regressions/" + GetParam().folder;
  const std::vector<std::string> files = fuzz_regressions::Files_Of(folder);
  ASSERT_FALSE(files.empty()) << folder;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const std::string bytes = Read_Test_File(path);
    GetParam().run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzDecoderRegressions,
                         ::testing::Values(Target{"fuzz_jpeg", fuzz_decoders::Run_JPEG},
                                           Target{"fuzz_jpg2k", fuzz_decoders::Run_JPG2K},
                                           Target{"fuzz_rle", fuzz_decoders::Run_RLE},
                                           Target{"fuzz_vendor", fuzz_decoders::Run_Vendor},
                                           Target{"fuzz_photometric",
                                                  fuzz_decoders::Run_Photometric}),
                         [](const ::testing::TestParamInfo<Target>& info) {
                           return std::string(info.param.folder);
                         });

}  // namespace
