// GE GEMS PET exports: no peer writes them, so the test builds each export as text (eight header
// lines, a dictionary of the seven record types, records, blob markers and blobs of 16-bit
// big-endian pixels) and reads it through the dispatchers as a file and as a memory block.
// The fuzz seed fuzz_read_regressions/seed_ge_gems_pet is Gems_Export's default export (two
// frames, five images); seed_ge_gems_pet_blob_back is the same with a blob length of -8 before
// its first blob.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "NEMA_Tag_Attribute.h"
#include "capture_hook.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_image.h"
#include "conv_image_read.h"
#include "conv_time_fct.h"
#include "local_Ge_GEMS_PET.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "utility_message.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Values = std::map<std::string, std::string>;

// The field names of each record type in column order. The constructor prints them as the
// dictionary line and Record() lays out values by the same list, so a name added here moves the
// columns of both together.
const std::map<std::string, std::vector<std::string>> Dictionary = {
    {"patient", {"patient_name", "patient_identifier", "birthdate", "sex"}},
    {"exam", {"exam_id", "exam_desc", "exam_datetime", "scanner_desc", "manufacturer",
              "software_version", "hospital_name", "operator", "ref_physician", "diagnostician",
              "patient_id", "patient_history", "patient_ht", "patient_wt"}},
    {"scan", {"scan_datetime", "gantry_tilt_angle", "scan_fov", "landmark_name", "tracer_name",
              "radionuclide_name", "tracer_activity", "post_inj_activity", "meas_datetime",
              "pre_inj_volume", "half_life", "positron_fraction"}},
    {"frame", {"frame_id", "table_height", "table_z_position", "slice_count", "start_location",
               "acq_start", "acq_duration"}},
    {"imageset", {"image_set_id", "is_description", "patient_row_cos_l", "patient_row_cos_p",
                  "patient_row_cos_s", "patient_col_cos_l", "patient_col_cos_p",
                  "patient_col_cos_s", "ir_recon_fov"}},
    {"image", {"image_id", "image_set_id", "frame_id", "slice_number", "image_array_width",
               "image_array_height", "image_depth", "image_location", "image_thickness",
               "pixel_width", "pixel_height", "image_time", "image_datetime", "image_pixels",
               "patient_l", "patient_p", "patient_s", "scale_factor", "max_pixel_value",
               "min_pixel_value", "image_duration", "total_counts", "compression"}},
    {"roi", {"roi_name", "roi_data"}},
};
// A std::map walks its keys alphabetically; this list fixes the order in which the dictionary
// lines are written.
const char* const Type_Order[] = {"patient", "exam", "scan", "frame", "imageset", "image", "roi"};

// Width and height differ so that a swap of the two shows. A blob is 4 * 3 = 12 pixels or 24
// bytes.
constexpr int Width = 4, Height = 3;

// The pixels of blob n: signed values around n * 100.
std::vector<int16_t> Pixels_Of(int blob)
{
  // Blob 1 begins 95, -205, 97, -805: even places climb by their index, odd ones drop by 300 times
  // theirs. The negative values and the differing high and low bytes make a wrong sign or byte
  // order visible.
  std::vector<int16_t> pixels(Width * Height);
  for (size_t k = 0; k < pixels.size(); ++k)
    pixels[k] = static_cast<int16_t>(blob * 100 - 5 + static_cast<int>(k) * (k % 2 == 0 ? 1 : -300));
  return pixels;
}

std::string Big_Endian(const std::vector<int16_t>& pixels)
{
  std::string bytes;
  // The value goes through uint16_t so that the shift works on its bit pattern: -205 is 0xFF33 and
  // is written as FF 33.
  for (int16_t p : pixels) {
    bytes += static_cast<char>((static_cast<uint16_t>(p) >> 8) & 0xFF);
    bytes += static_cast<char>(static_cast<uint16_t>(p) & 0xFF);
  }
  return bytes;
}

// One image of the default export: frame, slot, blob.
struct Image_Place {
  // The text that links an image to its frame record: it has to equal that record's frame_id.
  std::string frame;
  // Counted from 1 and written as slice_number; the reader gives it back as the image number.
  int slot;
  // Picks the pixel pattern and also numbers the image_id, the image_pixels name, the image_time
  // and the seconds of image_datetime, so a mixed-up record can be recognised by several fields.
  int blob;
};

// An export: header lines, the dictionary, then the data lines in order. Each piece of the
// data is a line (its line feed added) or raw bytes.
struct Gems_Export {
  // The reader takes eight lines before it looks for the dictionary, so a change here has to keep
  // their number.
  std::vector<std::string> header = {"GEMS PET Export File", "version 2.1", "site 7", "line 4",
                                     "line 5", "line 6", "line 7", "line 8"};
  std::vector<std::string> dictionary;
  // Cases patch this list by index: 0 patient, 1 exam, 2 scan, 3 imageset, 4 the first frame, 5
  // the first image, 6 the length line of its blob. A line put in earlier moves all of these.
  std::vector<std::string> data;

  // A new export has its header and dictionary but no data; the dictionary lines can still be
  // added to by a case.
  Gems_Export()
  {
    for (const char* type : Type_Order) {
      std::string line = type;
      for (const std::string& name : Dictionary.at(type))
        line += "|" + name;
      dictionary.push_back(line);
    }
  }

  // A record line of type from the dictionary's order, values by name ("" where none is given).
  static std::string Record(const std::string& type, const Values& values)
  {
    // Only names of the dictionary are looked up, so a misspelt name in values vanishes without an
    // error. A type without values still gets its bars: roi with no values gives "roi||".
    std::string line = type;
    for (const std::string& name : Dictionary.at(type)) {
      const auto found = values.find(name);
      line += "|" + (found != values.end() ? found->second : std::string());
    }
    return line;
  }

  // Returning the export lets calls be chained; the order of the calls is the order of the lines
  // in the file.
  Gems_Export& record(const std::string& type, const Values& values)
  {
    data.push_back(Record(type, values));
    return *this;
  }
  Gems_Export& line(const std::string& text)
  {
    data.push_back(text);
    return *this;
  }
  // Length, number and "binary", then the blob's bytes and their line feed.
  Gems_Export& blob(int number, const std::string& bytes)
  {
    // The length counts the pixel bytes alone, 24 for 12 pixels, without the mark put before them
    // or the line feed after them.
    line(std::to_string(bytes.size())).line("blob" + std::to_string(number)).line("binary");
    data.push_back("\x01" + bytes);  // marked raw: no line feed added by text()
    return *this;
  }

  static Values Image_Values(const Image_Place& place)
  {
    // Some numbers are given a fraction on purpose: 900.7, -300.2 and 12345.9 must come back as
    // 900, -300 and 12345, cut toward zero.
    return {{"image_id", "img" + std::to_string(place.blob)},
            {"image_set_id", "1.2.840.7"},
            {"frame_id", place.frame},
            {"slice_number", std::to_string(place.slot)},
            {"image_array_width", std::to_string(Width)},
            {"image_array_height", std::to_string(Height)},
            {"image_depth", "16"},
            {"image_thickness", "4.25"},
            {"pixel_width", "2.5"},
            {"pixel_height", "2.75"},
            {"image_time", std::to_string(place.blob * 10)},
            {"image_datetime", "2003-05-12 10:30:0" + std::to_string(place.blob % 10)},
            {"image_pixels", "blob" + std::to_string(place.blob)},
            {"patient_l", "1.5"},
            {"patient_p", "-2.5"},
            {"patient_s", std::to_string(place.slot * 4)},
            {"scale_factor", "0.5"},
            {"max_pixel_value", "900.7"},
            {"min_pixel_value", "-300.2"},
            {"image_duration", "120"},
            {"total_counts", "12345.9"},
            {"compression", "0"}};
  }

  Gems_Export& image(const Image_Place& place, const Values& changes = {})
  {
    Values values = Image_Values(place);
    // Changes replace the standard values field by field; a name that is not among the
    // dictionary's image fields has no effect.
    for (const auto& change : changes)
      values[change.first] = change.second;
    record("image", values);
    // The blob is written under place.blob even if the changes give image_pixels another name,
    // which is how a case makes an image and the blob behind it disagree.
    return blob(place.blob, Big_Endian(Pixels_Of(place.blob)));
  }

  static Values Frame_Values(const std::string& id, int slices)
  {
    // Fields left out here, such as table_z_position, are written as empty columns.
    return {{"frame_id", id},        {"table_height", "150.5"},
            {"slice_count", std::to_string(slices)}, {"start_location", "-40"},
            {"acq_start", "2003-05-12 10:25:00"},    {"acq_duration", "2.5"}};
  }

  // Patient, exam, scan and image set records.
  Gems_Export& study()
  {
    // A sex of "1" is read as F; the edge cases below cover 0, 2 and an empty value.
    record("patient", {{"patient_name", "DOE^JANE"}, {"patient_identifier", "PID-17"},
                       {"birthdate", "1950-02-03"}, {"sex", "1"}});
    record("exam", {{"exam_id", "1.2.840.99.1"}, {"exam_desc", "WHOLE BODY FDG"},
                    {"exam_datetime", "2003-05-12 10:22:33"}, {"scanner_desc", "Advance"},
                    {"manufacturer", "GEMS"}, {"software_version", "5.1"},
                    {"hospital_name", "GENERAL"}, {"operator", "OP^ONE"},
                    {"patient_id", "STUDY-9"}, {"patient_ht", "172"}, {"patient_wt", "71.5"}});
    // The field of view is in centimetres and comes back as 600 mm. The leading blank of the
    // landmark is dropped and its letters are raised. Both activities go into one field, where the
    // later column, 9.5, replaces the 10.
    record("scan", {{"scan_datetime", "2003-05-12 10:24:00"}, {"gantry_tilt_angle", "3"},
                    {"scan_fov", "60"}, {"landmark_name", " orbito meatal"},
                    {"tracer_name", "FDG"}, {"radionuclide_name", "F-18"},
                    {"tracer_activity", "10"}, {"post_inj_activity", "9.5"},
                    {"half_life", "6586.2"}});
    // The last number of the set's id, 7, becomes the series number of the first frame; the second
    // frame gets 8. The cosines are needed for the two low flag bits that the first test checks.
    return record("imageset", {{"image_set_id", "1.2.840.7"}, {"is_description", "WB"},
                               {"patient_row_cos_l", "1"}, {"patient_row_cos_p", "0"},
                               {"patient_row_cos_s", "0"}, {"patient_col_cos_l", "0"},
                               {"patient_col_cos_p", "1"}, {"patient_col_cos_s", "0"},
                               {"ir_recon_fov", "50"}});
  }

  // The default export: two frames of 3 slots, filled 1 to 3 and 1, 3.
  static Gems_Export Default()
  {
    Gems_Export e;
    // The study records come first so that the indexes used by the cases hold.
    e.study();
    e.record("frame", Frame_Values("F1", 3));
    e.image({"F1", 1, 1}).image({"F1", 2, 2}).image({"F1", 3, 3});
    e.record("frame", Frame_Values("F2", 3));
    // Slot 2 of the second frame is left empty to show that a gap gives no record and does not
    // renumber slot 3.
    e.image({"F2", 1, 4}).image({"F2", 3, 5});
    return e;
  }

  std::string text() const
  {
    std::string s;
    for (const std::string& h : header)
      s += h + "\n";
    for (const std::string& d : dictionary)
      s += d + "\n";
    // The empty line ends the dictionary; what follows is read as records.
    s += "\n";
    // A leading 0x01 marks raw bytes and is taken off; both kinds get a line feed. For an empty
    // entry d[0] is the null character, so it goes the second way and becomes an empty line.
    for (const std::string& d : data)
      s += d[0] == '\x01' ? d.substr(1) + "\n" : d + "\n";
    return s;
  }
  Bytes bytes() const
  {
    // The text is kept in a variable because both iterators have to come from the same string; two
    // calls of text() would give iterators of two different ones.
    const std::string s = text();
    return Bytes(s.begin(), s.end());
  }
};

std::string UID_Of(const Brin_Image* ima, uint16_t element)
{
  // Finds the first attribute of group 0x0020 with this element that has data. The length bounds
  // the search for the terminating null, so a value without one is not overrun and a padding null
  // is left off.
  for (const DICOM_Attribute* a = ima->dicom_list; a != nullptr; a = a->next)
    if (a->group == 0x0020 && a->element == element && a->data != nullptr)
      return std::string(reinterpret_cast<const char*>(a->data),
                         strnlen(reinterpret_cast<const char*>(a->data), static_cast<size_t>(a->length)));
  return "<none>";
}

// No bounds check: k must be below the number of records. The record stays owned by the read
// outcome and must not be used after it.
const Brin_Image* At(const Reader_Outcome& read, int k) { return read.list.get()[k]; }

// A date or time as the record holds it, its text extracted on a copy when it is still one.
std::string Date_Text(const Brin_Date& date)
{
  Brin_Date copy{};
  Brin_Date_Copy(&copy, &date);
  int y = 0, m = 0, d = 0;
  // State 2 is a date still kept as text. It has to be extracted before its parts can be asked
  // for, and a null return means that this worked. Both steps act on the copy, so the const record
  // is not changed.
  const bool got = (copy.state != 2 || Brin_Date_Extract(&copy) == nullptr) &&
                   Brin_Date_Get(&copy, &y, &m, &d);
  // The copy is released before the result is built; y, m and d already hold what is needed.
  Brin_Date_Free(&copy);
  // Numbers are not padded, so May is written 5: "2003-5-12".
  return got ? std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d) : "-";
}

std::string Time_Text(const Brin_Time& time)
{
  // A time still kept as text is returned as it stands and may be longer than hh:mm:ss; a caller
  // that compares the first eight characters cuts it itself.
  if (time.state == 2)
    return time.time_str;
  int h = 0, m = 0;
  float s = 0;
  if (!Brin_Time_Get(&time, &h, &m, &s))
    return "-";
  char text[16];
  // Seconds are cut to whole ones, and snprintf keeps the text within the buffer whatever the
  // numbers are.
  snprintf(text, sizeof text, "%02d:%02d:%02d", h, m, static_cast<int>(s));
  return text;
}

TEST(GeGemsPet, AnExportIsDetectedAndGivesOneRecordPerFilledSlot)
{
  const Bytes bytes = Gems_Export::Default().bytes();
  EXPECT_EQ(Detected_Format(bytes), FORMAT_GE_GEMS_PET);
  // The format argument is 0 here, where the other tests name the format, so the format checked in
  // the records was found by the reader.
  const Reader_Outcome read = Read_Both_Ways(bytes, 0, true);
  ASSERT_TRUE(read.accepted);
  ASSERT_EQ(read.records.size(), 5u);
  // The expected records go frame by frame and, within a frame, by slot. Five images make five
  // records: slots 1, 2, 3 of the first frame and 1, 3 of the second.
  const uint32_t acquisitions[] = {1, 1, 1, 2, 2};
  const uint32_t images[] = {1, 2, 3, 1, 3};
  // The image set's id ends in 7: the first frame is series 7 and the second 7 + 1 = 8, although
  // all images name the same set.
  const uint32_t series[] = {7, 7, 7, 8, 8};
  const int blobs[] = {1, 2, 3, 4, 5};
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE("record " + std::to_string(k));
    const Brin_Image* ima = At(read, k);
    Expect_Fields(ima, {
        FIELD_IS(format, FORMAT_GE_GEMS_PET), FIELD_IS(g1.acquisition_num, acquisitions[k]),
        FIELD_IS(g1.image_num, images[k]), FIELD_IS(g1.series_num, series[k]), FIELD_IS(x, Width),
        FIELD_IS(y, Height), FIELD_IS(z, 1), FIELD_IS(t, 1),
        FIELD_IS(modality, BRIN_MODALITY('P', 'T')),
    });
    EXPECT_NE(ima->flags & SLICE_ORG_BOT, 0u);
    EXPECT_EQ(ima->flags & 0x3u, 0x3u);
    // nb_slices counts the filled slots and not the slice_count of 3 that both frames state, so
    // the second frame gives 2. nb_images_acq is the total over both frames. The z origin is the
    // slot times 4.
    Expect_Fields(ima, {
        FIELD_IS(g2.pix_store, 16), FIELD_IS(g2.pix_sign, 1), FIELD_IS(g2.pix_scale, 0.5f),
        FIELD_IS(g2.pix_min_image, -300), FIELD_IS(g2.pix_max_image, 900),
        FIELD_IS(g1.org.z, static_cast<float>(images[k] * 4)), FIELD_IS(g1.inc.x, 2.5f),
        FIELD_IS(g1.inc.y, 2.75f), FIELD_IS(g1.thick.z, 4.25f), FIELD_IS(g4.table_height, 150.5f),
        FIELD_IS(g4.scan_time, 120.0f), FIELD_IS(g4.nm.counts, 12345),
        FIELD_IS(g4.nm.nb_slices, k < 3 ? 3 : 2), FIELD_IS(g4.nm.image_type_3, "WHOLE BODY"),
        FIELD_IS(g4.nm.nb_detectors, 2), FIELD_IS(g1.nb_acquisitions, 2),
        FIELD_IS(g1.nb_images_acq, 5),
    });
    // In DICOM's group 0x0020 these elements are the Study Instance UID, the Series Instance UID
    // and the Frame of Reference UID. The first comes from the exam_id, the other two from the
    // image set's id.
    EXPECT_EQ(UID_Of(ima, 0x000D), "1.2.840.99.1");
    EXPECT_EQ(UID_Of(ima, 0x000E), "1.2.840.7");
    EXPECT_EQ(UID_Of(ima, 0x0052), "1.2.840.7");
    EXPECT_EQ(Date_Text(ima->g1.acquisition_date), "2003-5-12");
    // The seconds of the standard image_datetime are the blob number, so the fourth record must
    // say 10:30:04. This ties the record to its image line, as the pixels below tie it to its
    // blob.
    EXPECT_EQ(Time_Text(ima->g1.image_time).substr(0, 8), "10:30:0" + std::to_string(blobs[k]));
    // The generic read takes the pixels at the blob's offset.
    ASSERT_NE(ima->data, nullptr);
    const std::vector<int16_t> want = Pixels_Of(blobs[k]);
    ASSERT_EQ(ima->data_size, want.size() * 2);
    // The wanted values are in the machine's own byte order, so the comparison holds only if the
    // read has converted the big-endian bytes of the file.
    EXPECT_EQ(memcmp(ima->data, want.data(), ima->data_size), 0);
  }
  const Brin_Image* first = At(read, 0);
  // Units change on the way: a height of 172 becomes 1.72, and the fields of view 60 and 50 become
  // 600 and 500. The sex "1" becomes F.
  Expect_Fields(first, {
      FIELD_IS(g3.patient_sex, 'F'), FIELD_IS(g3.patient_ID, "PID-17"),
      FIELD_IS(g1.study_ID, "STUDY-9"), FIELD_IS(g1.study_comment, "WHOLE BODY FDG"),
      FIELD_IS(g1.series_comment, "WB"), FIELD_IS(g4.model, "Advance"),
      FIELD_IS(g4.manufacturer, "GEMS"), FIELD_IS(g4.software_version, "5.1"),
      FIELD_IS(g3.hospital_name, "GENERAL"), FIELD_IS(g4.anatomical_location, "ORBITO MEATAL"),
      FIELD_IS(g4.nm.radiopharmaceutical.original_name, "FDG"),
      FIELD_IS(g4.nm.radionuclide.original_name, "F-18"),
      // the later key of the line wins
      FIELD_IS(g4.nm.total_dose, 9.5f),
      FIELD_IS(g4.nm.half_life, 6586.2f), FIELD_IS(g3.patient_height, 1.72f),
      FIELD_IS(g3.patient_weight, 71.5f), FIELD_IS(g4.scan_diameter, 600.0f),
      FIELD_IS(g4.recon_diameter, 500.0f), FIELD_IS(g4.gantry_tilt, 3.0f),
      FIELD_IS(g1.dir_v.y, 1.0f),
  });
  EXPECT_EQ(Date_Text(first->g1.study_date), "2003-5-12");
  EXPECT_EQ(Time_Text(first->g1.study_time), "10:22:33");
  EXPECT_EQ(Date_Text(first->g1.series_date), "2003-5-12");
  EXPECT_EQ(Date_Text(first->g3.patient_birth_date), "1950-2-3");
  EXPECT_STREQ(Brin_Name_To_Str(&first->g3.patient_name), Brin_Name_To_Str(&At(read, 4)->g3.patient_name));
  // EXPECT_STREQ also passes when both sides are null, so this line is what proves that there is a
  // name at all.
  EXPECT_NE(Brin_Name_To_Str(&first->g3.patient_name), nullptr);
}

TEST(GeGemsPet, TheDumpShowsTheHeaderLinesAndEachRecordsFields)
{
  Header_Dump_Level = MSG_REPORT;
  const Reader_Outcome read = Read_Both_Ways(Gems_Export::Default().bytes(), FORMAT_GE_GEMS_PET);
  ASSERT_TRUE(read.accepted);
  // A recorded message begins with its level and a colon; the prefix therefore tells at which
  // level a line was dumped.
  const std::string report = std::to_string(MSG_REPORT) + ":";
  const std::string lowered = "10:";
  // The lines are looked up one by one, without regard to their order. Field names are set flush
  // right in 20 columns: patient_name has 12 letters and gets 8 blanks, scan_fov has 8 and gets
  // 12.
  for (const std::string& line : {
           report + STYLE_EMPH_ON "---- ---- Ge GEMS PET ---- ----",
           report + "-> GEMS PET Export File",
           report + "-> line 8",
           report + STYLE_EMPH_ON "---- ---- Group: patient ---- ----",
           report + STYLE_BLACK "        patient_name = " STYLE_BLUE "DOE^JANE",
           report + STYLE_BLACK "            scan_fov = " STYLE_BLUE "60",
           report + STYLE_EMPH_ON "---- ---- Group: frame ---- ----",
           // A second frame and every image after the first are dumped lower.
           lowered + STYLE_EMPH_ON "---- ---- Group: frame ---- ----",
           lowered + STYLE_BLACK "            frame_id = " STYLE_BLUE "F2",
           report + STYLE_BLACK "          image_time = " STYLE_BLUE "10",
           lowered + STYLE_BLACK "          image_time = " STYLE_BLUE "20",
       })
    EXPECT_TRUE(std::find(read.messages.begin(), read.messages.end(), line) != read.messages.end()) << line;
  // The reader lowers the level for later frames and images while it runs; it must have put the
  // caller's level back at the end.
  EXPECT_EQ(Header_Dump_Level, MSG_REPORT);
}

// The export as built, changed by the case.
struct Edge {
  const char* what;
  // Receives the default export and may patch it or replace it altogether, as One_Frame does.
  std::function<void(Gems_Export*)> make;
  // Runs after refused reads too, to look at the messages. Such a check must not call At(), as
  // there may be no record.
  std::function<void(const Reader_Outcome&)> check;
  bool accepted = true;
};

std::string Warning(const std::string& text) { return "WARNING:" STYLE_BLACK " " + text; }

// An export of one frame of 3 slots, its images changed by the case.
void One_Frame(Gems_Export* e, const std::vector<std::pair<int, Values>>& images)
{
  *e = Gems_Export();
  // The default data are dropped, but the four study records are written again, so the frame is at
  // index 4 and the first blob length at index 6 as before.
  e->study();
  e->record("frame", Gems_Export::Frame_Values("F1", 3));
  // Blobs are numbered in the order of the images and not by slot, so two images of the same slot
  // still have different pixels and names.
  int blob = 1;
  for (const auto& image : images) {
    e->image({"F1", image.first, blob}, image.second);
    ++blob;
  }
}

// A third frame after the default export's two of 3 slots, whose slice count brings the slots
// of all three to what the export has room for ("image|1" and a line feed a slot), plus more.
void Add_Frame_Up_To_Room(Gems_Export* e, int more)
{
  Values frame = Gems_Export::Frame_Values("F3", 0);
  // The room is worked out from the size of the export in bytes, so the final count must have as
  // many digits as this placeholder, or the size would change after it was measured.
  frame["slice_count"] = "000000";  // the width of the count set below
  e->record("frame", frame);
  // The shortest image line, "image|1" with its line feed, takes 8 bytes, so the size divided by 8
  // is the largest number of slots the export could fill.
  const size_t room = e->bytes().size() / 8;
  char count[8];
  // The two default frames already claim 3 + 3 = 6 slots. In an export of 4000 bytes the room is
  // 500: the third frame gets 494 for an exact fit, and 495 with more = 1, one slot too many.
  snprintf(count, sizeof count, "%06d", static_cast<int>(room) - 6 + more);
  frame["slice_count"] = count;
  e->data.back() = Gems_Export::Record("frame", frame);
}

// A row is accepted unless it ends in false. Many rows patch data by index, so they depend on the
// order in which the default export is built.
const Edge Edges[] = {
    {"an image set id without a dot is read from its second character",
     [](Gems_Export* e) {
       e->data[3] = Gems_Export::Record("imageset", {{"image_set_id", "S12"}});
     },
     [](const Reader_Outcome& r) {
       // The first character is dropped and the rest read as a number: "S12" gives 12 for the
       // first frame and 13 for the second.
       EXPECT_EQ(At(r, 0)->g1.series_num, 12u);
       EXPECT_EQ(At(r, 3)->g1.series_num, 13u);
       EXPECT_EQ(At(r, 0)->flags & 0x3u, 0u);  // no cosine given
     }},
    {"a binary after an image naming another blob leaves its offset 0 and skips the blob",
     [](Gems_Export* e) { One_Frame(e, {{1, {{"image_pixels", "blob9"}}}, {2, {}}}); },
     [](const Reader_Outcome& r) {
       ASSERT_EQ(r.records.size(), 2u);
       // The image asks for blob9 but blob1 follows it, so no offset is set. The walk must still
       // step over the 24 bytes, or the second image would not be found.
       EXPECT_EQ(At(r, 0)->file_offset, 0u);
       EXPECT_GT(At(r, 1)->file_offset, 0u);
       EXPECT_EQ(memcmp(At(r, 1)->data, Pixels_Of(2).data(), Width * Height * 2), 0);
     }},
    {"an image_pixels value shorter than four characters names blob 0",
     [](Gems_Export* e) {
       One_Frame(e, {});
       e->record("image", [] { Values v = Gems_Export::Image_Values({"F1", 1, 1}); v["image_pixels"] = "bl"; return v; }());
       // The name line is missing here on purpose. The bytes go in without the raw mark, which
       // works because the first pixel, 95, is 00 5F and so does not begin with 0x01.
       e->line(std::to_string(Width * Height * 2)).line("binary").line(Big_Endian(Pixels_Of(1)));
     },
     [](const Reader_Outcome& r) {
       ASSERT_EQ(r.records.size(), 1u);
       EXPECT_GT(At(r, 0)->file_offset, 0u);
       EXPECT_EQ(memcmp(At(r, 0)->data, Pixels_Of(1).data(), Width * Height * 2), 0);
     }},
    {"a date alone sets the date and no time",
     [](Gems_Export* e) { e->data[1] = Gems_Export::Record("exam", {{"exam_datetime", "2003-05-12"}}); },
     [](const Reader_Outcome& r) {
       EXPECT_EQ(Date_Text(At(r, 0)->g1.study_date), "2003-5-12");
       // State 0 is a time that was not set.
       EXPECT_EQ(At(r, 0)->g1.study_time.state, 0);
     }},
    {"the time's blank is looked for inside the value only",
     [](Gems_Export* e) {
       // The value "2003" holds no blank, but the next column does. A search running past the bar
       // would take 10:11:12 as the study time.
       e->data[1] = Gems_Export::Record("exam", {{"exam_datetime", "2003"}, {"scanner_desc", "x 10:11:12"}});
     },
     [](const Reader_Outcome& r) { EXPECT_EQ(At(r, 0)->g1.study_time.state, 0); }},
    {"sex 0 is M", [](Gems_Export* e) { e->data[0] = Gems_Export::Record("patient", {{"sex", "0"}}); },
     [](const Reader_Outcome& r) { EXPECT_EQ(At(r, 0)->g3.patient_sex, 'M'); }},
    {"sex 2 is M", [](Gems_Export* e) { e->data[0] = Gems_Export::Record("patient", {{"sex", "2"}}); },
     [](const Reader_Outcome& r) { EXPECT_EQ(At(r, 0)->g3.patient_sex, 'M'); }},
    {"an empty sex is left unset", [](Gems_Export* e) { e->data[0] = Gems_Export::Record("patient", {}); },
     [](const Reader_Outcome& r) { EXPECT_EQ(At(r, 0)->g3.patient_sex, 0); }},
    {"an empty line between records is skipped",
     [](Gems_Export* e) { e->data.insert(e->data.begin() + 2, ""); },
     [](const Reader_Outcome& r) {
       EXPECT_EQ(r.records.size(), 5u);
       // The empty line stands just before the scan record, so the field of view of 600 mm shows
       // that reading went on behind it.
       EXPECT_FLOAT_EQ(At(r, 0)->g4.scan_diameter, 600.0f);
     }},
    {"an image whose frame_id matches no frame is not counted",
     [](Gems_Export* e) { One_Frame(e, {{1, {}}, {2, {{"frame_id", "F9"}}}}); },
     [](const Reader_Outcome& r) {
       EXPECT_EQ(r.records.size(), 1u);
       EXPECT_EQ(At(r, 0)->g1.nb_images_acq, 1);
       EXPECT_TRUE(Outcome_Said(r, "ERROR:" STYLE_BLACK " Unable to locate frame/image relationship!"));
     }},
    {"slice_number 9 of 3 grows the frame's slots with the warning",
     [](Gems_Export* e) { One_Frame(e, {{1, {}}, {9, {}}}); },
     [](const Reader_Outcome& r) {
       ASSERT_EQ(r.records.size(), 2u);
       // The frame states 3 slices; the image keeps its slot number 9 and no records are made for
       // the empty slots between.
       EXPECT_EQ(At(r, 1)->g1.image_num, 9u);
       EXPECT_TRUE(Outcome_Said(r, Warning("To many images in frame 1!")));
     }},
    {"slice_number 0 has no slot: the image is left out with a warning",
     [](Gems_Export* e) { One_Frame(e, {{0, {}}, {2, {}}}); },
     [](const Reader_Outcome& r) {
       ASSERT_EQ(r.records.size(), 1u);
       EXPECT_EQ(At(r, 0)->g1.image_num, 2u);
       // Slots count from 1. An image without a slot is left out of the image count as well as out
       // of the records.
       EXPECT_EQ(At(r, 0)->g1.nb_images_acq, 1);
       EXPECT_TRUE(Outcome_Said(r, Warning("Slice number 0 names no slot of frame 1: image left out")));
     }},
    {"two images of one slot make one record: the later wins",
     [](Gems_Export* e) { One_Frame(e, {{2, {}}, {2, {{"image_thickness", "9"}}}}); },
     [](const Reader_Outcome& r) {
       ASSERT_EQ(r.records.size(), 1u);
       EXPECT_FLOAT_EQ(At(r, 0)->g1.thick.z, 9.0f);
       // Both images are counted although they share a slot, so this number can be larger than the
       // number of records.
       EXPECT_EQ(At(r, 0)->g1.nb_images_acq, 2);
     }},
    {"an image_time of -1 marks its slot empty",
     [](Gems_Export* e) { One_Frame(e, {{1, {{"image_time", "-1"}}}, {2, {}}}); },
     [](const Reader_Outcome& r) {
       ASSERT_EQ(r.records.size(), 1u);
       EXPECT_EQ(At(r, 0)->g1.image_num, 2u);
     }},
    {"images of one frame that differ in size are still made, with the warning",
     [](Gems_Export* e) { One_Frame(e, {{1, {}}, {2, {{"image_array_width", "2"}, {"image_array_height", "6"}}}}); },
     [](const Reader_Outcome& r) {
       ASSERT_EQ(r.records.size(), 2u);
       // 2 x 6 is 12 pixels like the usual 4 x 3, so the blob's length still fits and the shape is
       // the only difference.
       EXPECT_EQ(At(r, 1)->x, 2);
       EXPECT_TRUE(Outcome_Said(r, Warning("Mismatch images in frame 1!")));
     }},
    {"a 21st dictionary type is ignored with a warning",
     [](Gems_Export* e) {
       // The constructor writes seven types, so fourteen more make 21 and extra13 is the one past
       // the limit of 20.
       for (int k = 0; k < 14; ++k)
         e->dictionary.push_back("extra" + std::to_string(k) + "|a|b");
       e->data.insert(e->data.begin(), "extra13|1|2");
     },
     [](const Reader_Outcome& r) {
       EXPECT_EQ(r.records.size(), 5u);
       EXPECT_TRUE(Outcome_Said(r, Warning("More than 20 record types: " STYLE_BLUE "extra13" STYLE_BLACK " is ignored")));
       // A record of the ignored type is passed over silently: the warning about the dictionary
       // line is all that is said of it.
       EXPECT_FALSE(Outcome_Said(r, "Unnown group! (=extra13)"));
     }},
    {"a dictionary type other than the seven is printed with the error",
     [](Gems_Export* e) {
       e->dictionary.push_back("other|a");
       e->data.insert(e->data.begin(), "other|1");
     },
     [](const Reader_Outcome& r) {
       EXPECT_EQ(r.records.size(), 5u);
       EXPECT_TRUE(Outcome_Said(r, "ERROR:" STYLE_BLACK " Unnown group! (=other)"));
     }},
    {"a record type the dictionary lacks is skipped, and a line of a type alone is a record",
     [](Gems_Export* e) { e->data.insert(e->data.begin(), "nosuch|1|2"); e->data.insert(e->data.begin(), "roi"); },
     [](const Reader_Outcome& r) { EXPECT_EQ(r.records.size(), 5u); }},
    {"ids of 300 characters are cut alike and still match",
     [](Gems_Export* e) {
       const std::string id(300, 'f');
       One_Frame(e, {});
       // One_Frame leaves the frame record as the last entry, so back() is the one to replace. The
       // image added next names the same long id and has to find this frame.
       e->data.back() = Gems_Export::Record("frame", Gems_Export::Frame_Values(id, 3));
       e->image({id, 1, 1}, {{"image_id", std::string(300, 'i')}});
     },
     [](const Reader_Outcome& r) { EXPECT_EQ(r.records.size(), 1u); }},
    {"fields beyond the dictionary line are ignored",
     [](Gems_Export* e) { e->data[2] += "|extra|99"; },
     [](const Reader_Outcome& r) { EXPECT_EQ(r.records.size(), 5u); }},
    {"total counts and pixel values beyond int32 are held at its limits, NaN at 0",
     [](Gems_Export* e) {
       One_Frame(e, {{1, {{"total_counts", "1e30"}, {"max_pixel_value", "1e30"}, {"min_pixel_value", "-1e30"}}},
                     {2, {{"total_counts", "nan"}, {"max_pixel_value", "nan"}}}});
     },
     [](const Reader_Outcome& r) {
       ASSERT_EQ(r.records.size(), 2u);
       // 1e30 is far beyond INT32_MAX, and converting such a value or a NaN to an int directly is
       // undefined in C++, so the limits have to be applied before the conversion.
       EXPECT_EQ(At(r, 0)->g4.nm.counts, INT32_MAX);
       EXPECT_EQ(At(r, 0)->g2.pix_max_image, INT32_MAX);
       EXPECT_EQ(At(r, 0)->g2.pix_min_image, INT32_MIN);
       EXPECT_EQ(At(r, 1)->g4.nm.counts, 0);
       EXPECT_EQ(At(r, 1)->g2.pix_max_image, 0);
     }},
    {"the first record's texts are kept once: a second exam changes none",
     [](Gems_Export* e) { e->data.insert(e->data.begin() + 2, Gems_Export::Record("exam", {{"scanner_desc", "Other"}, {"patient_ht", "180"}})); },
     [](const Reader_Outcome& r) {
       EXPECT_STREQ(At(r, 0)->g4.model, "Advance");
       // Text and number fields differ here: the model keeps the first exam's text, while the
       // height takes the later 180, which is 1.8.
       EXPECT_FLOAT_EQ(At(r, 0)->g3.patient_height, 1.8f);
     }},
    // Refusals and walks that end early.
    {"a negative blob length ends the data walk; the records found so far stay",
     [](Gems_Export* e) { One_Frame(e, {{1, {}}, {2, {}}}); e->data[6] = "-8"; },
     [](const Reader_Outcome& r) {
       // Index 6 is the length line behind the first image. That image's record had already been
       // read when the walk ended, so it stays, and the second image is not reached.
       ASSERT_EQ(r.records.size(), 1u);
       EXPECT_TRUE(Outcome_Said(r, Warning("Blob length " STYLE_BLUE "-8" STYLE_BLACK " beyond the ")));
     }},
    {"a blob length of -1 ends the data walk",
     [](Gems_Export* e) { One_Frame(e, {{1, {}}, {2, {}}}); e->data[6] = "-1"; },
     [](const Reader_Outcome& r) { EXPECT_EQ(r.records.size(), 1u); }},
    {"a blob length of 2^31 ends the data walk",
     [](Gems_Export* e) { One_Frame(e, {{1, {}}, {2, {}}}); e->data[6] = "2147483648"; },
     [](const Reader_Outcome& r) { EXPECT_EQ(r.records.size(), 1u); }},
    {"a slice count of -1 refuses the export",
     [](Gems_Export* e) { One_Frame(e, {{1, {}}}); e->data[4] = Gems_Export::Record("frame", Gems_Export::Frame_Values("F1", -1)); },
     [](const Reader_Outcome& r) {
       EXPECT_TRUE(Outcome_Said(r, Warning("Slice count " STYLE_BLUE "-1" STYLE_BLACK " of frame 1 beyond what the export holds")));
     },
     false},
    {"a slice count of 2^31 refuses the export",
     [](Gems_Export* e) { One_Frame(e, {{1, {}}}); e->data[4] = Gems_Export::Record("frame", Gems_Export::Frame_Values("F1", 0)); e->data[4].replace(e->data[4].find("|0|"), 3, "|2147483648|"); },
     [](const Reader_Outcome& r) { EXPECT_TRUE(Outcome_Said(r, "Slice count " STYLE_BLUE "2147483648")); },
     false},
    {"slice counts that together pass what the export holds refuse it",
     [](Gems_Export* e) { Add_Frame_Up_To_Room(e, 1); },
     [](const Reader_Outcome& r) {
       EXPECT_TRUE(Outcome_Said(r, Warning("Slice count " STYLE_BLUE)));
       EXPECT_TRUE(Outcome_Said(r, STYLE_BLACK " of frame 3 beyond what the export holds"));
     },
     false},
    {"slice counts that together fill what the export holds are read",
     [](Gems_Export* e) { Add_Frame_Up_To_Room(e, 0); },
     [](const Reader_Outcome& r) { EXPECT_EQ(r.records.size(), 5u); }},
    {"a type named twice in the dictionary refuses the export",
     [](Gems_Export* e) { e->dictionary.push_back("scan|x"); },
     [](const Reader_Outcome& r) { EXPECT_TRUE(Outcome_Said(r, "ERROR:" STYLE_BLACK " reading dictionary")); },
     false},
};

TEST(GeGemsPet, TheEdgesOfAnExport)
{
  for (const Edge& edge : Edges) {
    SCOPED_TRACE(edge.what);
    Msg_Level_Warning = MSG_WARNING;
    // A new default export for each case, so that patches do not carry over.
    Gems_Export e = Gems_Export::Default();
    edge.make(&e);
    const Reader_Outcome read = Read_Both_Ways(e.bytes(), FORMAT_GE_GEMS_PET, true);
    // An ASSERT, because the checks index the records: with the wrong outcome they must not run.
    ASSERT_EQ(read.accepted, edge.accepted);
    edge.check(read);
  }
}

// The list reader itself, without the dispatcher's refusal of a list without records.
Brin_Image** Read_Directly(const Bytes& bytes)
{
  // Two zeroed entries, the record to fill and the null that ends the list. The caller goes on
  // with the list the reader returns.
  Brin_Image** list = static_cast<Brin_Image**>(calloc(2, sizeof(Brin_Image*)));
  list[0] = Brin_Image_New(nullptr, "test");
  list[0]->input_type = INPUT_MEMORY;
  // The record points into the caller's bytes without a copy here, so they have to outlive the
  // read; that is why the tests keep them in a named variable.
  list[0]->input = reinterpret_cast<char*>(const_cast<unsigned char*>(bytes.data()));
  list[0]->file_size = static_cast<uint32_t>(bytes.size());
  return GE_GEMS_PET_Read_Header(nullptr, list);
}

TEST(GeGemsPet, AnExportWithoutImagesGivesAnEmptyList)
{
  Gems_Export e;
  e.study();
  e.record("frame", Gems_Export::Frame_Values("F1", 3));
  const Bytes bytes = e.bytes();
  Brin_Image** list = Read_Directly(bytes);
  ASSERT_NE(list, nullptr);
  // An empty list is a valid list whose first entry is null, not a null list, and it still has to
  // be freed.
  EXPECT_EQ(list[0], nullptr);
  Brin_Image_Header_Free_List(nullptr, list);
  // The dispatcher refuses a list without records.
  EXPECT_FALSE(Read_Both_Ways(bytes, FORMAT_GE_GEMS_PET).accepted);
}

TEST(GeGemsPet, FewerThanEightHeaderLinesLeaveNoDictionary)
{
  // The third text does hold a dictionary line and an image, but they fall within the eight lines
  // taken as header, so they are not read as such.
  for (const std::string& text : {std::string("GEMS PET\nsecond line\n"), std::string("GEMS PET"),
                                   std::string("GEMS PET\nimage|slice_number\n\nimage|1\n")}) {
    SCOPED_TRACE(text);
    const Bytes bytes(text.begin(), text.end());
    Brin_Image** list = Read_Directly(bytes);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0], nullptr);
    Brin_Image_Header_Free_List(nullptr, list);
  }
}

TEST(GeGemsPet, TheDumpLevelComesBackAfterARefusal)
{
  Header_Dump_Level = MSG_TRACE;
  Gems_Export e = Gems_Export::Default();
  // The bad frame comes after two frames and five images, at a point where the dump level has
  // already been lowered. The refusal therefore leaves the reader early with the level changed,
  // which a plain reset at the normal end would miss.
  e.record("frame", Gems_Export::Frame_Values("F3", -1));
  EXPECT_FALSE(Read_Both_Ways(e.bytes(), FORMAT_GE_GEMS_PET).accepted);
  EXPECT_EQ(Header_Dump_Level, MSG_TRACE);
}

TEST(GeGemsPet, TheSplitKeepsEmptyFieldsButNoneAfterAFinalBar)
{
  // A bar ends a field, and nothing is added after a bar that closes the line: "a|" is one field,
  // "a||" is "a" and an empty one. An empty line still gives one empty field.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"a|b||c", {"a", "b", "", "c"}}, {"a|", {"a"}}, {"a||", {"a", ""}}, {"", {""}}, {"|x", {"", "x"}}};
  for (const auto& c : cases) {
    // The split takes a writable line, so it gets a copy of its own, which lives until the fields
    // have been collected.
    std::string line = c.first;
    std::vector<std::string> got;
    for (char* field : GE_GEMS_PET_Split_Line(&line[0]))
      got.push_back(field);
    EXPECT_EQ(got, c.second) << c.first;
  }
}

TEST(GeGemsPet, AnExportCutAnywhereEndsCleanly)
{
  const Bytes bytes = Gems_Export::Default().bytes();
  const std::vector<size_t> accepted = Truncation_Sweep(bytes, FORMAT_GE_GEMS_PET);
  // A cut keeps the images whose lines it holds; one before the first image is refused.
  const size_t first_image = Gems_Export::Default().text().find("\nimage|img1");
  // The position found is that of the line feed before the first image line, so an accepted cut
  // must reach past the start of that line.
  for (size_t n : accepted)
    EXPECT_GT(n, first_image) << n;
  // Without this the loop above would pass unnoticed if no cut were accepted at all.
  EXPECT_FALSE(accepted.empty());
}

TEST(GeGemsPet, SeedsAreTheExportsBuiltHere)
{
  // The kept seed has to equal the bytes built here, so a change to the default export or to
  // text() also needs a new seed file.
  Expect_Kept_Seed("seed_ge_gems_pet", Gems_Export::Default().bytes());
  Gems_Export back = Gems_Export::Default();
  // Index 6 is the length line of the first blob, the same patch that the negative length case
  // makes.
  back.data[6] = "-8";
  Expect_Kept_Seed("seed_ge_gems_pet_blob_back", back.bytes());
}

}  // namespace
