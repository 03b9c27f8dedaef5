// The folder scan over real files: what is skipped, what is dropped, what each kept entry holds,
// and when a folder is read again.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "command_runner.h"
#include "conv_image.h"
#include "conv_name_fct.h"
#include "temp_dir.h"
#include "test_browse_file_dicom.h"
#include "test_browse_file_doubles.h"
#include "test_browse_file_model.h"
#include "utility_message.h"

namespace {

class Browse_File_Scan_Test : public ::testing::Test {
 protected:
  void TearDown() override { Test_Tree_Folder = nullptr; }
  std::string Folder() const { return dir.path() + "/"; }
  void Dicom(const std::string& name, const Test_Dicom_Fields& f) const
  {
    ASSERT_TRUE(Test_Dicom_Write(dir.file(name), f)) << name;
  }
  // The file names of the kept entries, in File order.
  static std::string Kept()
  {
    std::string out;
    for (Browse_File_Entry* e = File; e != nullptr && e->header != nullptr; e++) {
      const char* slash = strrchr(e->name, '/');
      out += std::string(out.empty() ? "" : " ") + (slash != nullptr ? slash + 1 : e->name);
    }
    return out;
  }
  Temp_Dir dir;
};

TEST_F(Browse_File_Scan_Test, SkipsSideFilesHiddenNamesFoldersAndNonImages)
{
  Test_Dicom_Fields image{"DOE^A", "P2", "1", "20200102"};
  for (const char* name : {"a.tag", "b.SEG", "c.TAG", "d.seg", ".x.dcm", "c.Tag", "e.dcm"})
    Dicom(name, image);
  ASSERT_EQ(mkdir(dir.file("sub.dcm").c_str(), 0700), 0);
  dir.write_file("notes.txt", "no image in here\n");
  Test_Dicom_Fields empty = image;
  empty.rows = 0;
  empty.comment = std::string(1024, 'c');  // the size detection wants, without pixels
  Dicom("f.dcm", empty);

  ASSERT_EQ(mkfifo(dir.file("pipe.dcm").c_str(), 0600), 0);  // a system file: never opened
  ASSERT_EQ(symlink("nowhere", dir.file("gone.dcm").c_str()), 0);  // listed, but cannot be read
  ASSERT_EQ(symlink("e.dcm", dir.file("l.dcm").c_str()), 0);       // kept as the file it names
  ASSERT_EQ(symlink("sub.dcm", dir.file("m.dcm").c_str()), 0);     // a folder: never listed

  testing::internal::CaptureStdout();
  Browse_File_Read_Folder(Folder().c_str());
  std::string messages = testing::internal::GetCapturedStdout();
  ASSERT_EQ(Kept(), "c.Tag e.dcm l.dcm");
  // Only the file that cannot be read has its two warning lines.
  EXPECT_NE(messages.find("in header of image !"), std::string::npos) << messages;
  EXPECT_NE(messages.find("file: " + dir.file("gone.dcm") + " "), std::string::npos) << messages;
  EXPECT_EQ(messages.find("pipe.dcm"), std::string::npos) << messages;
  EXPECT_EQ(messages.find("m.dcm"), std::string::npos) << messages;
  EXPECT_EQ(File[0].name, Folder() + "c.Tag");
  for (int sort = 0; sort < 4; sort++)
    EXPECT_NE(Browse_File_Tree_Get(sort), nullptr);
}

// Peer-made files: one cut inside its pixel data is listed (the rows it holds are its image),
// a data set with a size but no pixel data is left out with the reason and its name.
TEST_F(Browse_File_Scan_Test, ACutImageIsListedAndADataSetWithoutPixelsSaysWhyNot)
{
  for (const char* name : {"cut_in_pixel_data.dcm", "no_pixels_private.dcm"})
    dir.write_file(name, Read_Test_File(std::string(BRIN_TEST_DIR) + "/brin_convert/peer_fixtures/" + name));
  testing::internal::CaptureStdout();
  Browse_File_Read_Folder(Folder().c_str());
  std::string messages = testing::internal::GetCapturedStdout();
  ASSERT_EQ(Kept(), "cut_in_pixel_data.dcm");
  EXPECT_NE(messages.find("No pixel data in this data set !"), std::string::npos) << messages;
  EXPECT_NE(messages.find("file: " + dir.file("no_pixels_private.dcm") + " "), std::string::npos) << messages;
  EXPECT_EQ(messages.find("cut_in_pixel_data.dcm"), std::string::npos) << messages;
}

TEST_F(Browse_File_Scan_Test, OnlySkippedFilesGiveTheTerminatorAndNoTrees)
{
  Test_Dicom_Fields image{"DOE^A", "P2", "1", "20200102"};
  for (const char* name : {"a.tag", "b.SEG", ".x.dcm"})
    Dicom(name, image);
  Browse_File_Read_Folder(Folder().c_str());
  ASSERT_NE(File, nullptr);
  EXPECT_EQ(File[0].name, nullptr);
  EXPECT_EQ(File[0].header, nullptr);
  for (int sort = 0; sort < 4; sort++)
    EXPECT_EQ(Browse_File_Tree_Get(sort), nullptr);
}

TEST_F(Browse_File_Scan_Test, EntriesHoldFramesAndPlaceholderKeys)
{
  Test_Dicom_Fields nameless;
  nameless.study_id = "3";
  nameless.frames = 30;
  Dicom("a.dcm", nameless);
  Browse_File_Read_Folder(Folder().c_str());
  ASSERT_EQ(Kept(), "a.dcm");
  EXPECT_EQ(File[0].frames, 30);
  EXPECT_STREQ(Brin_Name_To_Str(&File[0].header->g3.patient_name), "********");
  EXPECT_STREQ(File[0].header->g3.patient_ID, "********");
  EXPECT_EQ(File[0].selected, 0);
}

// An Analyze pair of the largest counts its header can state, 32767 slices of 32767 frames, is
// listed with all of them. (tools/mutation_sweep.py found the overflow with dim[3] and dim[4]
// read as -129 and -1, which the reader now refuses.)
TEST_F(Browse_File_Scan_Test, EntriesHoldTheFramesOfTheLargestCounts)
{
  const std::string fixture = std::string(BRIN_TEST_DIR) + "/brin_convert/analyze_fixtures/nib_int16_4d_little";
  std::string header = Read_Test_File(fixture + ".hdr");
  ASSERT_GT(header.size(), 50u);
  header.replace(46, 4, "\xFF\x7F\xFF\x7F", 4);
  dir.write_file("large.hdr", header);
  dir.write_file("large.img", Read_Test_File(fixture + ".img"));
  Browse_File_Read_Folder(Folder().c_str());
  ASSERT_EQ(Kept(), "large.hdr");
  EXPECT_EQ(File[0].frames, int64_t(32767) * 32767);
}

// Three patients as files: the name tree groups them as the records say.
TEST_F(Browse_File_Scan_Test, FolderOfThreePatientsSortsByName)
{
  const std::pair<const char*, Test_Dicom_Fields> files[] = {
      {"01.dcm", {"SMITH^J", "P1", "1", "20200102", 1, 2}},
      {"02.dcm", {"DOE^A", "P2", "4", "20190505", 2, 1}},
      {"03.dcm", {"SMITH^J", "P1", "1", "20200102", 1, 1}},
      {"04.dcm", {"BROWN^C", "P3", "2", "", 3, 1}},
      {"05.dcm", {"DOE^A", "P2", "4", "20190505", 1, 1}},
  };
  for (const auto& f : files)
    Dicom(f.first, f.second);
  Browse_File_Read_Folder(Folder().c_str());
  ASSERT_EQ(Kept(), "01.dcm 02.dcm 03.dcm 04.dcm 05.dcm");
  EXPECT_EQ(Test_Shape(Browse_File_Tree_Get(BROWSE_SORT_NAME)), "3(3(3)) 4(4(4) 1(1)) 2(2(2 0))");
  EXPECT_EQ(Test_Shape(Browse_File_Tree_Get(BROWSE_SORT_DATE)), "3(3(3)) 4(4(4) 1(1)) 2(2(2 0))");
}

// The peer reads the same patient, ID and size from a fixture file as the scan keeps.
TEST_F(Browse_File_Scan_Test, PeerReadsWhatTheScanKeeps)
{
  Test_Dicom_Fields f{"SMITH^JOHN", "P-77", "12", "20231130", 4, 9};
  f.rows = 24;
  Dicom("peer.dcm", f);
  int status = -1;
  std::string dump = Command_Output(
      "dcmdump -q +P PatientName +P PatientID +P Rows +P Columns " + Shell_Quote(dir.file("peer.dcm")), &status);
  ASSERT_EQ(status, 0) << dump;
  Browse_File_Read_Folder(Folder().c_str());
  ASSERT_EQ(Kept(), "peer.dcm");
  const Brin_Image* ima = File[0].header;
  char name[128];
  Brin_Name_To_DICOM_Str(&ima->g3.patient_name, name, sizeof name);
  EXPECT_NE(dump.find(std::string("[") + name + "]"), std::string::npos) << dump;
  EXPECT_NE(dump.find(std::string("[") + ima->g3.patient_ID + "]"), std::string::npos) << dump;
  EXPECT_NE(dump.find("US " + std::to_string(ima->y) + " "), std::string::npos) << dump;
  EXPECT_NE(dump.find("US " + std::to_string(ima->x) + " "), std::string::npos) << dump;
  EXPECT_EQ(ima->y, 24);
}

// Checks that every study and series row below node holds images of one patient and one study
// (one study ID and one study date).
void Expect_Runs_Of_One_Study(const Browse_Tree_Node* node, int sort)
{
  for (int32_t i = 0; node->child != nullptr && i < node->nb; i++) {
    const Browse_Tree_Node& c = node->child[i];
    if (c.type != BROWSE_NODE_STUDY) {
      Expect_Runs_Of_One_Study(&c, sort);
      continue;
    }
    const Brin_Image* first = c.entry->header;
    for (int32_t k = 0; k < c.nb; k++) {
      const Brin_Image* ima = c.child[k].entry->header;
      EXPECT_EQ(Browse_File_Compare_ID(first, ima), 0) << "sort " << sort << ": " << c.child[k].entry->name;
      EXPECT_EQ(Browse_File_Compare_Name(first, ima), 0) << "sort " << sort << ": " << c.child[k].entry->name;
      EXPECT_STREQ(first->g1.study_ID, ima->g1.study_ID) << "sort " << sort << ": " << c.child[k].entry->name;
      EXPECT_EQ(Brin_Date_Compare(&first->g1.study_date, &ima->g1.study_date), 0)
          << "sort " << sort << ": " << c.child[k].entry->name;
    }
  }
}

// Peer-made files of two patients who share a name but not an ID, and of a third patient seen
// the same day in a study numbered alike: each patient's study is a row of its own in every
// tree, and so are studies whose IDs are no numbers ("A", "B") or who have none.
TEST_F(Browse_File_Scan_Test, PeerFilesOfPatientsAndStudiesNumberedAlikeStayApart)
{
  if (!Tools_Present("dump2dcm"))
    GTEST_SKIP() << "dcmtk is not installed";
  const Peer_Study files[] = {
      {"a1.dcm", "DOE^JOHN", "P1", "1", "20240101", 1}, {"a2.dcm", "DOE^JOHN", "P2", "1", "20240101", 1},
      {"a3.dcm", "DOE^JOHN", "P1", "1", "20240101", 2}, {"a4.dcm", "DOE^JOHN", "P2", "1", "20240101", 2},
      {"b1.dcm", "BBB^Y", "Q2", "1", "20240101", 1},    {"n1.dcm", "CCC^Z", "Q3", "", "", 1},
      {"n3.dcm", "CCC^Z", "Q3", "A", "", 1},            {"n4.dcm", "CCC^Z", "Q3", "B", "", 1},
      {"n5.dcm", "CCC^Z", "Q3", "A", "", 2},
  };
  for (const Peer_Study& f : files)
    ASSERT_TRUE(Peer_Dicom_Write(dir, f)) << f.file;
  Browse_File_Read_Folder(Folder().c_str());
  ASSERT_EQ(Kept(), "a1.dcm a2.dcm a3.dcm a4.dcm b1.dcm n1.dcm n3.dcm n4.dcm n5.dcm");
  // The name group of DOE^JOHN holds both patients, each with a study row of his own; the
  // study without an ID is "0".
  EXPECT_EQ(Test_Shape(Browse_File_Tree_Get(BROWSE_SORT_NAME)), "4(4(4)) 5(5(5) 6(6 8) 7(7)) 0(0(0 2) 1(1 3))");
  EXPECT_EQ(Test_Shape(Browse_File_Tree_Get(BROWSE_SORT_ID)), "0(0(0 2)) 1(1(1 3)) 4(4(4)) 5(5(5) 6(6 8) 7(7))");
  // On one day the patients follow each other: their studies "1" are not one interleaved row.
  EXPECT_EQ(Test_Shape(Browse_File_Tree_Get(BROWSE_SORT_DATE)), "5(5(5) 6(6 8) 7(7)) 0(0(0 2) 1(1 3) 4(4))");
  for (int sort = BROWSE_SORT_NAME; sort <= BROWSE_SORT_DATE; sort++)
    Expect_Runs_Of_One_Study(Browse_File_Tree_Get(sort), sort);
}

// Real files of one patient from a disc that pydicom ships (Doe^Archibald): three CR series of
// a study of 2001 and a CT series of a study of 1995, both with the study ID "2" and the CT's
// series numbered 2 like the second CR's. Each study's series is a row of its own, the older
// study first, in the name and ID trees; the date tree puts each day's study in its group.
TEST_F(Browse_File_Scan_Test, RealStudiesOfOnePatientWithOneStudyIdStayApart)
{
  const std::string disc = "/usr/lib/python3/dist-packages/pydicom/data/test_files/dicomdirtests/77654033/";
  const char* files[] = {"CR1/6154", "CR2/6247", "CR3/6278", "CT2/17106", "CT2/17136", "CT2/17166", "CT2/17196"};
  for (const char* f : files) {
    if (!Test_File_Present(disc + f))
      GTEST_SKIP() << "pydicom's test files are not installed";
    std::string name(f);
    name[3] = '_';
    dir.write_file(name, Read_Test_File(disc + f));
  }
  Browse_File_Read_Folder(Folder().c_str());
  ASSERT_EQ(Kept(), "CR1_6154 CR2_6247 CR3_6278 CT2_17106 CT2_17136 CT2_17166 CT2_17196");
  EXPECT_EQ(Test_Shape(Browse_File_Tree_Get(BROWSE_SORT_NAME)), "3(3(3 4 5 6) 0(0) 1(1) 2(2))");
  EXPECT_EQ(Test_Shape(Browse_File_Tree_Get(BROWSE_SORT_ID)), "3(3(3 4 5 6) 0(0) 1(1) 2(2))");
  EXPECT_EQ(Test_Shape(Browse_File_Tree_Get(BROWSE_SORT_DATE)), "3(3(3 4 5 6)) 0(0(0) 1(1) 2(2))");
  for (int sort = BROWSE_SORT_NAME; sort <= BROWSE_SORT_DATE; sort++)
    Expect_Runs_Of_One_Study(Browse_File_Tree_Get(sort), sort);
}

// The header read takes the detection's format only from a detection that said nothing: at a
// trace mode that shows the detection, each file's is shown twice, as the header read detects
// the file again.
TEST_F(Browse_File_Scan_Test, ADetectionThatSaidSomethingIsRunAgainByTheHeaderRead)
{
  Dicom("a.dcm", {"DOE^A", "P2", "1", "20200102"});
  for (int mode : {0, 2}) {
    Browse_File_Reset();
    TRACE_MODE = static_cast<int8_t>(mode);
    testing::internal::CaptureStdout();
    Browse_File_Read_Folder(Folder().c_str());
    const std::string messages = testing::internal::GetCapturedStdout();
    TRACE_MODE = 0;
    EXPECT_EQ(Kept(), "a.dcm");
    int detections = 0;
    for (size_t at = messages.find("in Brin_Image_Format_Get("); at != std::string::npos;
         at = messages.find("in Brin_Image_Format_Get(", at + 1))
      detections++;
    EXPECT_EQ(detections, mode == 0 ? 0 : 2) << mode;
  }
}

// A, B, A reads A anew; asking for the folder shown does not read it again.
TEST_F(Browse_File_Scan_Test, ReadsAFolderOnlyWhenItChanged)
{
  Temp_Dir other;
  Dicom("a.dcm", {"DOE^A", "P2", "1", "20200102"});
  ASSERT_TRUE(Test_Dicom_Write(other.file("b.dcm"), {"ROE^B", "P9", "1", "20200102"}));
  std::string a = Folder(), b = other.path() + "/";

  Test_Tree_Folder = a.c_str();
  Browse_File_Read_Dir();
  ASSERT_EQ(Kept(), "a.dcm");
  File[0].selected = 1;
  Dicom("a2.dcm", {"DOE^A", "P2", "1", "20200102"});
  Browse_File_Read_Dir();  // a repaint
  EXPECT_EQ(Kept(), "a.dcm");
  EXPECT_EQ(File[0].selected, 1);

  Test_Tree_Folder = b.c_str();
  Browse_File_Read_Dir();
  EXPECT_EQ(Kept(), "b.dcm");
  Test_Tree_Folder = a.c_str();
  Browse_File_Read_Dir();
  EXPECT_EQ(Kept(), "a.dcm a2.dcm");
  EXPECT_EQ(File[0].selected, 0);

  Test_Tree_Folder = nullptr;  // no folder chosen: the model stays
  Browse_File_Read_Dir();
  EXPECT_EQ(Kept(), "a.dcm a2.dcm");
}

}  // namespace
