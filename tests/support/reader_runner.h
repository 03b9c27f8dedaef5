// The format readers' test runner: a fixture read through the header dispatcher as a file and as
// a memory block, the records and messages of both compared (the input's name aside), and the
// truncation sweep that cuts a fixture at many lengths and reads every cut both ways.
//
//   Reader_Outcome read = Read_Both_Ways(bytes, FORMAT_RAW);     // EXPECTs file == memory
//   ASSERT_TRUE(read.accepted);
//   EXPECT_EQ(read.first->x, 256);                               // the file's first record
//   EXPECT_TRUE(Truncation_Sweep(bytes, FORMAT_RAW).empty());    // no cut is accepted
//
// Every memory read gets a heap block of exactly the fixture's length, so that the sanitizer
// build catches a read past its end. Header only: it is included by the conversion library's
// tests, which link what it calls.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capture_hook.h"
#include "conv_format_get.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_image_read.h"
#include "conv_register.h"
#include "temp_dir.h"
#include "utility_message.h"

// The records of one read: a text of every field the readers set (names aside), the messages a
// user would see ("level:text", the input's name written "<input>"), and the list itself, kept
// until the outcome goes.
struct Reader_Outcome {
  bool accepted = false;
  std::vector<std::string> records;
  std::vector<std::string> messages;
  std::shared_ptr<Brin_Image*> list;   // the dispatcher's list, freed with the outcome
  const Brin_Image* first = nullptr;   // list[0], or NULL
  std::shared_ptr<std::vector<unsigned char>> block;  // a memory read's block, kept as long
};

namespace reader_runner {

inline std::string Text_Of(const char* text)
{
  return text != nullptr ? std::string("\"") + text + "\"" : "-";
}

inline std::string Real_Of(float value)
{
  char text[64];
  snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

inline std::string Vect_Of(const Vect4& v)
{
  return "(" + Real_Of(v.x) + "," + Real_Of(v.y) + "," + Real_Of(v.z) + "," + Real_Of(v.w) + ")";
}

inline std::string Name_Of(const Brin_Name& name)
{
  return std::to_string(name.state) + Text_Of(name.family) + Text_Of(name.given) +
         Text_Of(name.middle) + Text_Of(name.prefix) + Text_Of(name.suffix);
}

inline std::string Date_Of(const Brin_Date& date)
{
  return std::to_string(date.state) + "/" + std::to_string(date.year) + "-" +
         std::to_string(date.month) + "-" + std::to_string(date.day) + Text_Of(date.date_str) +
         Text_Of(date.date_template);
}

inline std::string Time_Of(const Brin_Time& time)
{
  return std::to_string(time.state) + "/" + std::to_string(time.hour) + ":" +
         std::to_string(time.minute) + ":" + Real_Of(time.seconds) + Text_Of(time.time_str) +
         Text_Of(time.time_template);
}

// The fields the format readers set, one "name=value" after another.
inline std::string Record_Summary(const Brin_Image* ima)
{
  std::string s;
  auto put = [&s](const char* name, const std::string& value) {
    s += name;
    s += "=";
    s += value;
    s += " ";
  };
  auto num = [&put](const char* name, long long value) { put(name, std::to_string(value)); };
  num("key", ima->key);
  num("flags", ima->flags);
  num("format", ima->format);
  num("modality", ima->modality);
  num("scan_type", ima->scan_type);
  num("NEMA_transfert", ima->NEMA_transfert);
  num("x", ima->x);
  num("y", ima->y);
  num("z", ima->z);
  num("t", ima->t);
  num("header_offset", ima->header_offset);
  num("image_offset", ima->image_offset);
  num("file_size", ima->file_size);
  num("file_offset", ima->file_offset);
  const Brin_Image_G1& g1 = ima->g1;
  put("org", Vect_Of(g1.org));
  put("dim", Vect_Of(g1.dim));
  put("inc", Vect_Of(g1.inc));
  put("thick", Vect_Of(g1.thick));
  put("dir_h", Vect_Of(g1.dir_h));
  put("dir_v", Vect_Of(g1.dir_v));
  num("axis_syst", g1.axis_syst);
  num("study_num", g1.study_num);
  num("series_num", g1.series_num);
  num("image_num", g1.image_num);
  put("study_ID", Text_Of(g1.study_ID));
  put("study_date", Date_Of(g1.study_date));
  put("study_time", Time_Of(g1.study_time));
  put("series_date", Date_Of(g1.series_date));
  put("series_time", Time_Of(g1.series_time));
  put("image_date", Date_Of(g1.image_date));
  put("image_time", Time_Of(g1.image_time));
  put("study_comment", Text_Of(g1.study_comment));
  put("series_comment", Text_Of(g1.series_comment));
  put("image_comment", Text_Of(g1.image_comment));
  const Brin_Image_G2& g2 = ima->g2;
  num("pix_type", g2.pix_type);
  put("pix_photometric", Text_Of(g2.pix_photometric));
  num("pix_fill", g2.pix_fill);
  num("pix_store", g2.pix_store);
  num("pix_size", g2.pix_size);
  num("pix_plane", g2.pix_plane);
  num("pix_config", g2.pix_config);
  num("pix_sign", g2.pix_sign);
  num("pix_swap", g2.pix_swap);
  num("pix_high_bit", g2.pix_high_bit);
  put("pix_offset", Real_Of(g2.pix_offset));
  put("pix_scale", Real_Of(g2.pix_scale));
  put("float_offset", Real_Of(g2.float_offset));
  put("float_scale", Real_Of(g2.float_scale));
  num("compression", g2.compression);
  num("storage_kind", g2.storage_kind);
  const Brin_Image_G3& g3 = ima->g3;
  put("patient_name", Name_Of(g3.patient_name));
  put("patient_ID", Text_Of(g3.patient_ID));
  num("patient_sex", g3.patient_sex);
  num("patient_rotation", g3.patient_rotation);
  num("patient_orientation", g3.patient_orientation);
  put("hospital_name", Text_Of(g3.hospital_name));
  put("physician", Name_Of(g3.physician));
  put("radiologist", Name_Of(g3.radiologist));
  for (const char* comment : g3.comments)
    put("comment", Text_Of(comment));
  put("birth_date", Date_Of(g3.patient_birth_date));
  num("age_years", g3.age_years);
  num("age_months", g3.age_months);
  num("age_days", g3.age_days);
  put("patient_weight", Real_Of(g3.patient_weight));
  const Brin_Image_G4& g4 = ima->g4;
  put("manufacturer", Text_Of(g4.manufacturer));
  put("model", Text_Of(g4.model));
  put("anatomical_reference", Text_Of(g4.anatomical_reference));
  put("table_position", Real_Of(g4.table_position));
  put("slice_location", Real_Of(g4.slice_location));
  put("gantry_tilt", Real_Of(g4.gantry_tilt));
  put("scan_time", Real_Of(g4.scan_time));
  put("recon_diameter", Real_Of(g4.recon_diameter));
  return s;
}

// What the pixel read gave: its result, the bytes and the range.
inline std::string Pixel_Summary(Brin_Image* ima)
{
  int read = Brin_Image_Get_Image(nullptr, ima);
  std::string s = "pixels:" + std::to_string(read);
  if (read > 0 && ima->data != nullptr) {
    uint64_t hash = 1469598103934665603ull;  // FNV-1a over the bytes
    const unsigned char* bytes = static_cast<const unsigned char*>(ima->data);
    for (size_t i = 0; i < ima->data_size; ++i)
      hash = (hash ^ bytes[i]) * 1099511628211ull;
    s += " size=" + std::to_string(ima->data_size) + " hash=" + std::to_string(hash) +
         " min=" + std::to_string(ima->g2.pix_min) + " max=" + std::to_string(ima->g2.pix_max);
  }
  return s;
}

inline void Replace_All(std::string* text, const std::string& from, const std::string& to)
{
  if (from.empty())
    return;
  for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
    text->replace(at, from.size(), to);
}

// Reads input by the input convention with the capture hook, and fills an outcome.
inline Reader_Outcome Read(uint32_t length, const void* input, uint16_t format,
                           const std::string& name, bool pixels)
{
  Util_Message_Hook_Fct saved_hook = Util_Message_Hook;
  Capture_Start();
  Brin_Image** list = Brin_Image_Header_Read(nullptr, length, input, format);
  Reader_Outcome outcome;
  outcome.accepted = list != nullptr;
  if (list != nullptr) {
    outcome.list.reset(list, [](Brin_Image** l) { Brin_Image_Header_Free_List(nullptr, l); });
    outcome.first = list[0];
    for (Brin_Image** entry = list; *entry != nullptr; ++entry)
      outcome.records.push_back(Record_Summary(*entry) +
                                (pixels ? Pixel_Summary(*entry) : std::string()));
  }
  Util_Message_Hook = saved_hook;
  for (const Captured_Message& m : Captured_Messages()) {
    if (m.level >= MSG_TRACE)
      continue;  // traces name the stream length; what a user sees is compared
    std::string text = m.text;
    Replace_All(&text, name, "<input>");
    outcome.messages.push_back(std::to_string(m.level) + ":" + text);
  }
  return outcome;
}

}  // namespace reader_runner

// The fixture as the file name of dir (written there first).
inline Reader_Outcome Read_As_File(const Temp_Dir& dir, const std::vector<unsigned char>& bytes,
                                   uint16_t format, const std::string& name = "fixture.img",
                                   bool pixels = false)
{
  const std::string path = dir.write_file(name, bytes.data(), bytes.size());
  return reader_runner::Read(0, path.c_str(), format, path, pixels);
}

// The fixture as a memory block of exactly its length (a heap block the outcome keeps).
inline Reader_Outcome Read_As_Memory(const std::vector<unsigned char>& bytes, uint16_t format,
                                     bool pixels = false)
{
  auto block = std::make_shared<std::vector<unsigned char>>(bytes);
  Reader_Outcome outcome = reader_runner::Read(static_cast<uint32_t>(block->size()),
                                               block->data(), format, "from stream", pixels);
  outcome.block = block;
  return outcome;
}

// A reader of a format made of several files refuses a memory block, which names none of them:
// EXPECTs the four lines of the multi-part note (warnings let through) the first time, nothing
// the second, and the note again once the library's reset (with the readers registered again)
// has cleared the reader's flag.
inline void Expect_Multi_Part_Note_Once(const std::vector<unsigned char>& bytes, uint16_t format)
{
  Msg_Level_Warning = MSG_WARNING;
  Reader_Outcome first = Read_As_Memory(bytes, format);
  Reader_Outcome second = Read_As_Memory(bytes, format);
  Brin_Convert_Reset();
  Brin_Convert_Register_All();
  Reader_Outcome after_reset = Read_As_Memory(bytes, format);
  EXPECT_FALSE(first.accepted);
  EXPECT_FALSE(second.accepted);
  ASSERT_EQ(first.messages.size(), 4u);
  EXPECT_EQ(first.messages[0], std::to_string(MSG_WARNING) + ":" MSG_WARNING_HEAD "Multi-part file format!");
  EXPECT_TRUE(second.messages.empty());
  EXPECT_EQ(after_reset.messages, first.messages);
}

// Both reads; EXPECTs the same records and messages. The file's outcome, whose list stays valid
// while it lives. With pixels, each record's pixels are read and compared too.
inline Reader_Outcome Read_Both_Ways(const std::vector<unsigned char>& bytes, uint16_t format,
                                     bool pixels = false, const std::string& name = "fixture.img")
{
  Temp_Dir dir;
  Reader_Outcome file = Read_As_File(dir, bytes, format, name, pixels);
  if (bytes.empty())
    return file;  // an empty block would be read as a file name
  Reader_Outcome memory = Read_As_Memory(bytes, format, pixels);
  EXPECT_EQ(file.accepted, memory.accepted);
  EXPECT_EQ(file.records, memory.records);
  EXPECT_EQ(file.messages, memory.messages);
  return file;
}

inline Reader_Outcome Read_Both_Ways(const std::string& bytes, uint16_t format,
                                     bool pixels = false, const std::string& name = "fixture.img")
{
  return Read_Both_Ways(std::vector<unsigned char>(bytes.begin(), bytes.end()), format, pixels,
                        name);
}

// The format detection gives the bytes (the block's format, as the dispatcher would find it).
inline uint16_t Detected_Format(const std::vector<unsigned char>& bytes)
{
  return Brin_Image_Format_Get(nullptr, static_cast<uint32_t>(bytes.size()), bytes.data());
}

// A detected fixture read both ways with its pixels, with every dump and trace line let out (the
// reader's dump printed at the trace level), as the tests of a reader's fields read it.
inline Reader_Outcome Read_Dumped_Both_Ways(const std::vector<unsigned char>& bytes)
{
  TRACE_MODE = 1;
  Header_Dump_Level = MSG_TRACE;
  return Read_Both_Ways(bytes, 0, true);
}

// The lengths a sweep cuts at by default: every length up to 64 bytes, 32 more spread over the
// rest, and one byte short of the whole.
inline std::vector<size_t> Truncation_Lengths(size_t size)
{
  std::vector<size_t> lengths;
  for (size_t n = 0; n < size && n <= 64; ++n)
    lengths.push_back(n);
  for (size_t k = 1; k < 32 && size > 64; ++k) {
    size_t n = 64 + (size - 64) * k / 32;
    if (n > lengths.back() && n < size)
      lengths.push_back(n);
  }
  if (size > 0 && lengths.back() != size - 1)
    lengths.push_back(size - 1);
  return lengths;
}

// Cuts the fixture at each length (Truncation_Lengths when none are given) and reads each cut as
// a file and as a memory block, with the pixels of every record. EXPECTs the file and the memory
// read to agree on each cut; the lengths whose cut the dispatcher accepted, for the caller to
// judge (a header that ends inside the fixture may still be a whole header).
inline std::vector<size_t> Truncation_Sweep(const std::vector<unsigned char>& bytes,
                                            uint16_t format, std::vector<size_t> lengths = {})
{
  if (lengths.empty())
    lengths = Truncation_Lengths(bytes.size());
  std::vector<size_t> accepted;
  Temp_Dir dir;
  for (size_t n : lengths) {
    if (n > bytes.size())
      continue;
    SCOPED_TRACE("cut at " + std::to_string(n) + " bytes");
    std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
    Reader_Outcome file = Read_As_File(dir, cut, format, "cut.img", true);
    if (n > 0) {
      Reader_Outcome memory = Read_As_Memory(cut, format, true);
      EXPECT_EQ(file.accepted, memory.accepted);
    }
    if (file.accepted)
      accepted.push_back(n);
  }
  return accepted;
}

inline std::vector<size_t> Truncation_Sweep(const std::string& bytes, uint16_t format,
                                            std::vector<size_t> lengths = {})
{
  return Truncation_Sweep(std::vector<unsigned char>(bytes.begin(), bytes.end()), format,
                          std::move(lengths));
}

// A file read as the browser reads it (detection, then the header dispatcher), its records
// freed with the holder.
struct Browser_Read {
  Brin_Image** list = nullptr;
  uint16_t format = 0;
  explicit Browser_Read(const std::string& path)
  {
    format = Brin_Image_Format_Get(nullptr, 0, path.c_str());
    if (format > 2)
      list = Brin_Image_Header_Read(nullptr, 0, path.c_str(), format);
  }
  ~Browser_Read()
  {
    if (list != nullptr)
      Brin_Image_Header_Free_List(nullptr, list);
  }
  Browser_Read(const Browser_Read&) = delete;
  Browser_Read& operator=(const Browser_Read&) = delete;
  Brin_Image* first() const { return list != nullptr ? list[0] : nullptr; }
};

// The messages of an outcome that hold part, as a count, and whether there is one.
inline int Outcome_Count(const Reader_Outcome& read, const std::string& part)
{
  int count = 0;
  for (const std::string& message : read.messages)
    count += message.find(part) != std::string::npos;
  return count;
}

inline bool Outcome_Said(const Reader_Outcome& read, const std::string& part)
{
  return Outcome_Count(read, part) > 0;
}

// EXPECTs the bytes refused both ways with a message holding part.
inline void Expect_Refused_Saying(const std::vector<unsigned char>& bytes, uint16_t format,
                                  const std::string& part)
{
  Reader_Outcome read = Read_Both_Ways(bytes, format);
  EXPECT_FALSE(read.accepted);
  EXPECT_TRUE(Outcome_Said(read, part)) << testing::PrintToString(read.messages);
}

// A fuzz seed that a reader's test builds: EXPECTs the kept file name of the read road's
// inputs (tests/brin_convert/fuzz_read_regressions/), or of another folder of kept inputs under
// tests/brin_convert/, to hold bytes. With BRIN_WRITE_SEEDS set in the environment the file is
// written first, so that a changed builder rewrites its seed.
inline void Expect_Kept_Seed(const std::string& name, const std::vector<unsigned char>& bytes,
                             const std::string& folder = "fuzz_read_regressions")
{
  const std::string path = std::string(BRIN_TEST_DIR) + "/brin_convert/" + folder + "/" + name;
  if (getenv("BRIN_WRITE_SEEDS") != nullptr)
    Write_Test_File(path, bytes);
  EXPECT_EQ(Read_Test_File(path), std::string(bytes.begin(), bytes.end()))
      << name << ": write it again (BRIN_WRITE_SEEDS=1), the seed is the file the test builds";
}
