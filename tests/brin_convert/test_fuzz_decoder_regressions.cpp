// Faults of the decoders that their fuzz targets found, told by what the decoders say now. The
// kept inputs of fuzz_decoder_regressions/<target>/ are replayed with the programs' settings by
// tests/road/test_decoder_regressions.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../../fuzz/decoder_harness.h"
#include "temp_dir.h"

namespace {

// Headers the codec met where they do not belong used to be decoded with: now it refuses them.
// A second frame header whose scan header is skipped (inside an arithmetic-coding segment) left
// the first frame's scan in place, decoded against the new frame's precision; a frame and scan
// header at a restart boundary replaced the scan being decoded, whose blocks then overran the
// new scan's buffers (such a header now ends the scan's data and is read after the scan). That
// second input's first frame claims 16396 lines in 904 bytes: the input bound now refuses it
// before its first scan.
std::vector<std::string> Jpeg_Errors;

void Keep_Jpeg_Error(const char* format, va_list args)
{
  char text[256];
  vsnprintf(text, sizeof text, format, args);
  Jpeg_Errors.push_back(text);
}

TEST(FuzzDecoderFaults, HeadersOutOfPlaceAreRefused)
{
  struct Case {
    const char* file;
    const char* error;
  };
  const Case cases[] = {
      {"second_frame_header_keeps_old_scan", "No scan header found!"},
      {"frame_header_at_restart_boundary", "Image too large to be read: (393504 bytes)"},
  };
  fuzz_decoders::Silence();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = Read_Test_File(
        std::string(BRIN_TEST_DIR) + "/brin_convert/fuzz_decoder_regressions/fuzz_jpeg/" + c.file);
    ASSERT_GT(bytes.size(), 1u);
    Jpeg_Errors.clear();
    jpeg_set_error_fct(Keep_Jpeg_Error);
    int w = 0, h = 0, comps = 0, bps = 0;
    // The harness's selector byte comes first.
    unsigned char* out = jpeg_decode(reinterpret_cast<const unsigned char*>(bytes.data()) + 1,
                                     bytes.size() - 1, &w, &h, &comps, &bps, 0);
    EXPECT_EQ(out, nullptr);
    free(out);
    EXPECT_NE(std::find(Jpeg_Errors.begin(), Jpeg_Errors.end(), c.error), Jpeg_Errors.end());
  }
}

}  // namespace
