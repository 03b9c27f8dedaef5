// Inputs of the decoder fuzz targets that once failed, or that start their corpus, kept in
// tests/brin_convert/fuzz_decoder_regressions/<target>/: each runs through its target's entry,
// with the settings the target starts with (the programs', fuzz/read_road.h), under the
// sanitizers without a fault, a leak or a hang. The seed_peer_ files of fuzz_jpeg/, fuzz_jpg2k/
// and fuzz_rle/ are the JPEG, JPEG-2000 and RLE streams of peer_fixtures/, written by
// "tools/make_peer_fixtures.py --decoder-seeds", and their seed_real_ files those of the DICOM
// test data of the distribution's packages, written by tools/make_real_seeds.py.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../fuzz/decoder_harness.h"
#include "../../fuzz/read_road.h"
#include "../../fuzz/regression_files.h"
#include "temp_dir.h"

namespace {

struct Target {
  const char* folder;
  void (*run)(const uint8_t* data, size_t size);
};

class FuzzDecoderRegressions : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzDecoderRegressions, EveryKeptInputRunsThrough)
{
  read_road::Setup();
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
