// What a second user of the machine may leave at a path the programs are about to write: a
// link, a folder, a FIFO, a file of another user. The test plants it, runs the writer and asks
// whether anything behind it changed.
//
//   Planted_Path planted(PLANT_LINK_TO_FILE, scratch + "/Brindlecor.err", aside.path());
//   ... the program writes its error log ...
//   EXPECT_EQ("", planted.Changed());
#pragma once
#include <string>
#include <vector>

enum Planted_Kind {
  PLANT_LINK_TO_FILE,        // a symbolic link to a file of the user
  PLANT_LINK_TO_MISSING,     // a symbolic link to a path where nothing stands
  PLANT_LINK_TO_FOLDER,      // a symbolic link to an empty folder of the user
  PLANT_SECOND_NAME,         // a hard link: a second name of a file of the user
  PLANT_FOLDER,              // an empty folder
  PLANT_FIFO,                // a named pipe
  PLANT_FILE,                // a file of the user (in place of a folder)
  PLANT_SHARED_FILE,         // a file of the user that group and others may write to
  PLANT_SHARED_FOLDER,       // an empty folder of the user that group and others may write to
  PLANT_OTHER_USERS_FILE,    // a file of another user (needs root to make)
  PLANT_OTHER_USERS_FOLDER,  // an empty folder of another user (needs root to make)
};

class Planted_Path {
 public:
  // Plants kind at path; what a link points at is made in the folder aside.
  Planted_Path(Planted_Kind kind, const std::string& path, const std::string& aside);

  // False when this kind cannot be made here (another user's file needs root).
  bool Made() const { return made_; }
  const char* Name() const { return Name(kind_); }
  static const char* Name(Planted_Kind kind);
  // "" when the planted entry and everything it points at are as they were; else what changed.
  std::string Changed() const;

  // The uid the other user's files get.
  static const unsigned Other_User = 65534;

 private:
  Planted_Kind kind_;
  std::string path_;
  std::string target_;  // what a link points at, or the user's file of a second name
  bool made_ = false;
};

// What may stand where a file or a folder of the programs should be, with the reason the
// programs give for not writing there.
struct Planted_Case {
  Planted_Kind kind;
  const char* why;
};
// In place of a file (a log file, the command channel).
extern const std::vector<Planted_Case> Planted_File_Cases;
// In place of the command channel: those of a file, and a file others may write to.
extern const std::vector<Planted_Case> Planted_Channel_Cases;
// In place of a folder (the scratch folder).
extern const std::vector<Planted_Case> Planted_Folder_Cases;

// A case's name for a parameterised test ("a_link_to_a_file_of_the_user"), for tests whose
// cases each start from reset libraries:
//   INSTANTIATE_TEST_SUITE_P(Planted, Fixture, ::testing::ValuesIn(Planted_File_Cases),
//                            [](const auto& info) { return Planted_Test_Name(info.param); });
std::string Planted_Test_Name(const Planted_Case& c);
