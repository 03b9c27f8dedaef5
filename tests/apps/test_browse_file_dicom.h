// Small DICOM files for the file model's tests and the folder-scan benchmark, made with the
// tests' DICOM writer: explicit VR little endian with a file meta group, the patient, study and
// series fields the sort trees use, and pixel data of rows x columns 16-bit samples. Detection
// wants a DICOM file of 1 KiB at least: the default image of 16 x 16 samples makes one.
//
// Peer_Dicom_Write has dcmtk's dump2dcm write such a file from a dump instead, for the tests that
// want a peer's files.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "command_runner.h"
#include "dicom_writer.h"
#include "temp_dir.h"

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

// The bytes of a DICOM file with the fields given.
inline std::string Test_Dicom_File(const Test_Dicom_Fields& f)
{
  const std::string sop_class = "1.2.840.10008.5.1.4.1.1.7";
  const std::string instance = "1.2.826.0.1.3680043.2.1125." + std::to_string(f.series) + "." + std::to_string(f.image);
  Dicom_Writer w;
  w.text(0x0008, 0x0016, "UI", sop_class).text(0x0008, 0x0018, "UI", instance);
  if (!f.study_date.empty())
    w.text(0x0008, 0x0020, "DA", f.study_date);
  w.text(0x0008, 0x0060, "CS", "OT");
  if (!f.patient_name.empty())
    w.text(0x0010, 0x0010, "PN", f.patient_name);
  if (!f.patient_id.empty())
    w.text(0x0010, 0x0020, "LO", f.patient_id);
  w.text(0x0020, 0x000D, "UI", "1.2.826.0.1.3680043.2.1125.1");
  w.text(0x0020, 0x000E, "UI", "1.2.826.0.1.3680043.2.1125.1." + std::to_string(f.series));
  if (!f.study_id.empty())
    w.text(0x0020, 0x0010, "SH", f.study_id);
  w.text(0x0020, 0x0011, "IS", std::to_string(f.series)).text(0x0020, 0x0013, "IS", std::to_string(f.image));
  if (!f.comment.empty())
    w.text(0x0020, 0x4000, "LT", f.comment);
  w.u16(0x0028, 0x0002, 1).text(0x0028, 0x0004, "CS", "MONOCHROME2");
  int frames = f.frames > 0 ? f.frames : 1;
  if (f.frames > 0)
    w.text(0x0028, 0x0008, "IS", std::to_string(f.frames));
  w.u16(0x0028, 0x0010, uint16_t(f.rows)).u16(0x0028, 0x0011, uint16_t(f.columns));
  w.u16(0x0028, 0x0100, 16).u16(0x0028, 0x0101, 16).u16(0x0028, 0x0102, 15).u16(0x0028, 0x0103, 0);
  w.element(0x7FE0, 0x0010, "OW", std::string(size_t(f.rows) * size_t(f.columns) * 2 * size_t(frames), '\x01'));
  return Dicom_Part10_File(w, "1.2.840.10008.1.2.1", sop_class, instance);
}

// Writes the file; false when it cannot be written.
inline bool Test_Dicom_Write(const std::string& path, const Test_Dicom_Fields& f)
{
  const std::string bytes = Test_Dicom_File(f);
  return Write_Test_File(path, bytes.data(), bytes.size());
}

// A DICOM file that dcmtk's dump2dcm writes from a dump of these patient and study fields (an
// empty field is left out) with 16 x 16 samples, so that detection takes it (1 KiB at least).
struct Peer_Study {
  const char* file;
  const char* patient_name;
  const char* patient_id;
  const char* study_id;
  const char* date;
  int image;
};

inline bool Peer_Dicom_Write(const Temp_Dir& dir, const Peer_Study& f)
{
  std::string dump = "(0008,0016) UI [1.2.840.10008.5.1.4.1.1.7]\n(0008,0060) CS [OT]\n";
  const std::pair<const char*, const char*> texts[] = {
      {"(0008,0020) DA", f.date}, {"(0008,0030) TM", *f.date != '\0' ? "120000" : ""},
      {"(0010,0010) PN", f.patient_name}, {"(0010,0020) LO", f.patient_id}, {"(0020,0010) SH", f.study_id}};
  for (const auto& text : texts)
    if (*text.second != '\0')
      dump += std::string(text.first) + " [" + text.second + "]\n";
  dump += "(0020,0011) IS [1]\n(0020,0013) IS [" + std::to_string(f.image) + "]\n";
  dump += "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 16\n(0028,0011) US 16\n";
  dump += "(0028,0100) US 16\n(0028,0101) US 16\n(0028,0102) US 15\n(0028,0103) US 0\n(7fe0,0010) OW ";
  for (int i = 0; i < 256; i++) {
    char sample[8];
    snprintf(sample, sizeof sample, "%s%04x", i > 0 ? "\\" : "", i);  // dump2dcm reads OW values in hex
    dump += sample;
  }
  const std::string dump_path = dir.file(std::string(f.file) + ".dump");
  if (!Write_Test_File(dump_path, dump.data(), dump.size()))
    return false;
  const bool made = Command_Succeeds("dump2dcm -q +te " + Shell_Quote(dump_path) + " " + Shell_Quote(dir.file(f.file)));
  return unlink(dump_path.c_str()) == 0 && made;
}
