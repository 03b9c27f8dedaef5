// Shared by the tests of the NEMA pixel entry, its decoders and the photometric conversion: the
// message capture and the reading of a fixture's header before its pixels.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_image.h"
#include "conv_input.h"
#include "local_NEMA.h"
#include "reader_checks.h"
#include "test_nema_driver_support.h"
#include "temp_dir.h"
#include "utility_message.h"

namespace nema_image_test {

// True when a captured warning or error (both at the warning level here) holds part.
inline bool Said(const std::string& part) { return Captured_Holds(MSG_WARNING, part); }

const Fixture_Folder Fixtures{"brin_convert/pixel_fixtures/"};

inline std::vector<unsigned char> Pixels_Of(const Brin_Image* ima)
{
  const unsigned char* p = static_cast<const unsigned char*>(ima->data);
  return p != nullptr ? std::vector<unsigned char>(p, p + ima->data_size)
                      : std::vector<unsigned char>();
}

// The records the header driver reads from a file or a memory block; freed with the holder.
struct Records {
  Brin_Image** list = nullptr;
  ~Records()
  {
    if (list != nullptr)
      Brin_Image_Header_Free_List(nullptr, list);
  }
  Brin_Image* first() const { return list != nullptr ? list[0] : nullptr; }
};

using nema_driver_test::Read_Header;

// The pixel kind that the header dispatcher derives from the stored layout, where the group
// parsers left none.
inline void Set_Pixel_Kind(Brin_Image* ima)
{
  if (ima->g2.pix_type != 0)
    return;
  if (ima->g2.pix_plane >= 3)
    ima->g2.pix_type = ima->g2.pix_store == 8 ? PIX_RGB_8 : PIX_RGB_16;
  else if (ima->g2.pix_store == 16)
    ima->g2.pix_type = ima->g2.pix_sign ? PIX_S16 : PIX_U16;
  else
    ima->g2.pix_type = ima->g2.pix_sign ? PIX_S8 : PIX_U8;
}

// The fixtures are DICOM files with their preamble, smaller than format detection looks at.
inline Brin_Image** Read_File_Header(const std::string& path)
{
  Brin_Image** list = Read_Header(FORMAT_DICOM_FILE, INPUT_FILE, path.c_str(), 0);
  if (list != nullptr && list[0] != nullptr)
    Set_Pixel_Kind(list[0]);
  return list;
}

class NemaImageTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    Capture_Start();
    Msg_Level_Error = MSG_WARNING;
    Msg_Level_Warning = MSG_WARNING;
    NEMA_Register_Reader();
  }
};

}  // namespace nema_image_test
