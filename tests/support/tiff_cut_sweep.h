// A TIFF file read as the family reader will read it: opened through the private layer, then the
// tag reader with its vendor mappings; and every cut of a file read so.
//
//   ASSERT_EQ(Tiff_Read_Mapped(path, ima), 1);   // the handle stays on ima->g2.storage
//   ... ima->g4.us.region ...
//   Tiff_Release(ima);
//
//   int opened = Tiff_Cut_Sweep(Dsr_File().bytes(), [](size_t cut, Brin_Image* ima) {
//     EXPECT_LE(ima->g4.us.nb_region, 2u) << cut;
//   });
#pragma once
#include <gtest/gtest.h>
#include <tiffio.h>

#include <functional>
#include <string>
#include <vector>

#include "conv_header_copy.h"
#include "local_TIFF_header.h"
#include "local_TIFF_private.h"
#include "temp_dir.h"

// Opens path through the layer, hangs the handle on ima and reads the tags and the mappings: the
// reader's result, or -1 when the library does not open the file.
inline int Tiff_Read_Mapped(const std::string& path, Brin_Image* ima)
{
  Brin_TIFF* handle = Brin_TIFF_Open(path.c_str());
  if (handle == nullptr)
    return -1;
  ima->g2.storage = handle;
  ima->g2.storage_kind = STORAGE_TIFF;
  return TIFF_Read_Header_2(nullptr, -1, ima);
}

// Closes the handle Tiff_Read_Mapped hung on ima.
inline void Tiff_Release(Brin_Image* ima)
{
  if (ima->g2.storage_kind == STORAGE_TIFF)
    Brin_TIFF_Close(static_cast<Brin_TIFF*>(ima->g2.storage));
  ima->g2.storage = nullptr;
  ima->g2.storage_kind = STORAGE_NONE;
}

// Writes every cut of bytes from 8 bytes on as a file; each one the library still opens is read
// into a fresh record (the read must succeed) and handed to check. The library's own messages
// are silenced meanwhile. The number of cuts opened.
inline int Tiff_Cut_Sweep(const std::vector<unsigned char>& bytes,
                          const std::function<void(size_t cut, Brin_Image* ima)>& check)
{
  TIFFErrorHandler errors = TIFFSetErrorHandler(nullptr);
  TIFFErrorHandler warnings = TIFFSetWarningHandler(nullptr);
  Temp_Dir dir;
  int opened = 0;
  for (size_t cut = 8; cut < bytes.size(); ++cut) {
    Brin_Image* ima = Brin_Image_New(nullptr, "ima");
    const int result = Tiff_Read_Mapped(dir.write_file("cut.tif", bytes.data(), cut), ima);
    if (result != -1) {
      ++opened;
      EXPECT_EQ(result, 1) << cut;
      check(cut, ima);
    }
    Tiff_Release(ima);
    Brin_Image_Free_Header(nullptr, ima);
  }
  TIFFSetErrorHandler(errors);
  TIFFSetWarningHandler(warnings);
  return opened;
}
