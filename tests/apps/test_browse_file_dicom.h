// Small DICOM files for the file model's tests and the folder-scan benchmark: explicit VR little
// endian with a file meta group, the patient, study and series fields the sort trees use, and
// pixel data of rows x columns 16-bit samples. Detection wants a DICOM file of 1 KiB at least:
// the default image of 16 x 16 samples makes one.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

struct Test_Dicom_Fields {
  std::string patient_name;  // empty: the element is left out
  std::string patient_id;    // empty: left out
  std::string study_id;
  std::string study_date;    // "YYYYMMDD", empty: left out
  int series = 1;
  int image = 1;
  int rows = 16, columns = 16;
  int frames = 0;            // 0: no Number of Frames element
  std::string comment{};     // Image Comments, empty: left out
};

namespace test_dicom {

inline void Put16(std::string& out, uint16_t v)
{
  out += char(v & 0xFF);
  out += char(v >> 8);
}

inline void Put32(std::string& out, uint32_t v)
{
  Put16(out, uint16_t(v & 0xFFFF));
  Put16(out, uint16_t(v >> 16));
}

// One element with a short (2-byte) or long (4-byte) length by its VR; texts are padded to an
// even length as the standard asks.
inline void Element(std::string& out, uint16_t group, uint16_t element, const char* vr, std::string value)
{
  if (value.size() % 2)
    value += (vr[0] == 'U' && vr[1] == 'I') ? '\0' : ' ';
  Put16(out, group);
  Put16(out, element);
  out += vr;
  std::string v(vr);
  if (v == "OB" || v == "OW" || v == "UN" || v == "SQ" || v == "UT") {
    Put16(out, 0);
    Put32(out, uint32_t(value.size()));
  } else {
    Put16(out, uint16_t(value.size()));
  }
  out += value;
}

inline std::string US(uint16_t v)
{
  std::string s;
  Put16(s, v);
  return s;
}

}  // namespace test_dicom

// The bytes of a DICOM file with the fields given.
inline std::string Test_Dicom_File(const Test_Dicom_Fields& f)
{
  using namespace test_dicom;
  const std::string sop_class = "1.2.840.10008.5.1.4.1.1.7";
  const std::string instance = "1.2.826.0.1.3680043.2.1125." + std::to_string(f.series) + "." + std::to_string(f.image);
  std::string meta;
  Element(meta, 0x0002, 0x0001, "OB", std::string("\0\1", 2));
  Element(meta, 0x0002, 0x0002, "UI", sop_class);
  Element(meta, 0x0002, 0x0003, "UI", instance);
  Element(meta, 0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
  std::string out(128, '\0');
  out += "DICM";
  std::string group_length;
  Put32(group_length, uint32_t(meta.size()));
  Element(out, 0x0002, 0x0000, "UL", group_length);
  out += meta;

  Element(out, 0x0008, 0x0016, "UI", sop_class);
  Element(out, 0x0008, 0x0018, "UI", instance);
  if (!f.study_date.empty())
    Element(out, 0x0008, 0x0020, "DA", f.study_date);
  Element(out, 0x0008, 0x0060, "CS", "OT");
  if (!f.patient_name.empty())
    Element(out, 0x0010, 0x0010, "PN", f.patient_name);
  if (!f.patient_id.empty())
    Element(out, 0x0010, 0x0020, "LO", f.patient_id);
  Element(out, 0x0020, 0x000D, "UI", "1.2.826.0.1.3680043.2.1125.1");
  Element(out, 0x0020, 0x000E, "UI", "1.2.826.0.1.3680043.2.1125.1." + std::to_string(f.series));
  if (!f.study_id.empty())
    Element(out, 0x0020, 0x0010, "SH", f.study_id);
  Element(out, 0x0020, 0x0011, "IS", std::to_string(f.series));
  Element(out, 0x0020, 0x0013, "IS", std::to_string(f.image));
  if (!f.comment.empty())
    Element(out, 0x0020, 0x4000, "LT", f.comment);
  Element(out, 0x0028, 0x0002, "US", US(1));
  Element(out, 0x0028, 0x0004, "CS", "MONOCHROME2");
  int frames = f.frames > 0 ? f.frames : 1;
  if (f.frames > 0)
    Element(out, 0x0028, 0x0008, "IS", std::to_string(f.frames));
  Element(out, 0x0028, 0x0010, "US", US(uint16_t(f.rows)));
  Element(out, 0x0028, 0x0011, "US", US(uint16_t(f.columns)));
  Element(out, 0x0028, 0x0100, "US", US(16));
  Element(out, 0x0028, 0x0101, "US", US(16));
  Element(out, 0x0028, 0x0102, "US", US(15));
  Element(out, 0x0028, 0x0103, "US", US(0));
  Element(out, 0x7FE0, 0x0010, "OW", std::string(size_t(f.rows) * size_t(f.columns) * 2 * size_t(frames), '\x01'));
  return out;
}

// Writes the file; false when it cannot be written.
inline bool Test_Dicom_Write(const std::string& path, const Test_Dicom_Fields& f)
{
  std::string bytes = Test_Dicom_File(f);
  FILE* out = fopen(path.c_str(), "wb");
  if (out == nullptr)
    return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return fclose(out) == 0 && ok;
}
