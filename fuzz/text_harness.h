// One entry over the DICOM library's text paths for a fuzzer's byte block: the first byte
// chooses the table-file reader, the date, time or name parser; the rest is the text (for the
// date and time, the text and its template, split at the first NUL). The fuzz target and the
// regression test both run inputs through it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "NEMA_Read_IOD.h"
#include "NEMA_Tag_Attribute.h"
#include "conv_name_fct.h"
#include "conv_time_fct.h"
#include "utility_message.h"

namespace fuzz_text {

inline int Quiet_Hook(HWND, int, const char*) { return 1; }

inline void Silence() { Util_Message_Hook = Quiet_Hook; }

inline void Read_Table(const std::string& text)
{
  FILE* stream = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  if (stream == nullptr)
    return;
  DICOM_Attribute* list = nullptr;
  DICOM_Table_Read_Attributes(nullptr, stream, "fuzz.txt", &list);
  fclose(stream);
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  DICOM_Attribute_Delete(nullptr, &root, &list, 0xFFFF, 0xFFFF);
}

inline void Run_Text(const uint8_t* data, size_t size)
{
  if (size == 0)
    return;
  const uint8_t which = data[0];
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  // The parsers take C texts: the text up to the first NUL, the template after it.
  const size_t cut = rest.find('\0');
  const std::string text = rest.substr(0, cut);
  const std::string pattern = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
  const char* pattern_or_null = (which & 0x80) != 0 ? nullptr : pattern.c_str();
  switch (which % 4) {
    case 0:
      Read_Table(rest);
      break;
    case 1: {
      Brin_Date date = {};
      Brin_Time time = {};
      Brin_Date_Set_From_Str(&date, text.c_str(), pattern_or_null);
      Brin_Date_Validate(&date, (which >> 2) & 1);
      Brin_Date_Time_To_DICOM_Str(&date, &time);
      Brin_Date_Free(&date);
      break;
    }
    case 2: {
      Brin_Date date = {};
      Brin_Time time = {};
      Brin_Time_Set_From_Str(&time, text.c_str(), pattern_or_null);
      Brin_Time_Normalise(&time);
      Brin_Date_Time_To_DICOM_Str(&date, &time);
      Brin_Time_Free(&time);
      break;
    }
    default: {
      Brin_Name name = {};
      Make_Brin_Name_From_Str(&name, text.c_str(), (which >> 2) & 3);
      char buffer[80];
      Brin_Name_To_DICOM_Str(&name, buffer, sizeof buffer);
      Brin_Name_To_Str(&name);
      Brin_Name_Free(&name);
      break;
    }
  }
}

}  // namespace fuzz_text
