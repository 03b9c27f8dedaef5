// Files and folders the programs write where others may have planted something: the private
// append, the private folders, the scratch folder's choice and the log files' refusal box.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "env_setting.h"
#include "message_box_capture.h"
#include "planted_path.h"
#include "temp_dir.h"
#include "utility_directory.h"
#include "utility_input.h"
#include "utility_message.h"

namespace {

mode_t Mode_Of(const std::string& path)
{
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

std::string Text(const char* why) { return why != nullptr ? why : "(none)"; }

TEST(Private_Files, AppendRefusesWhatOthersCouldPlantAndWritesNothing)
{
  for (const Planted_Case& c : Planted_File_Cases) {
    Temp_Dir dir, aside;
    Planted_Path planted(c.kind, dir.file("log"), aside.path());
    SCOPED_TRACE(planted.Name());
    if (!planted.Made())
      continue;  // another user's file needs root
    const char* why = nullptr;
    EXPECT_EQ(-1, File_Open_Private_Append(dir.file("log").c_str(), &why));
    EXPECT_EQ(c.why, Text(why));
    EXPECT_EQ("", planted.Changed());
  }
}

TEST(Private_Files, AppendCreatesPrivateFilesAndKeepsWhatTheUserHas)
{
  Umask_Setting open_umask(0);  // only the modes the code asks for show
  Temp_Dir dir;
  const std::string fresh = dir.file("fresh");
  const char* why = "unset";
  for (const char* bytes : {"a", "b"}) {
    int fd = File_Open_Private_Append(fresh.c_str(), &why);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(1, write(fd, bytes, 1));
    close(fd);
  }
  EXPECT_EQ("ab", Read_Test_File(fresh));
  EXPECT_EQ(0600u, Mode_Of(fresh));
  // The user's own file is appended to and keeps its mode.
  const std::string own = dir.write_file("own", "held\n");
  chmod(own.c_str(), 0640);
  int fd = File_Open_Private_Append(own.c_str(), &why);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(4, write(fd, "more", 4));
  close(fd);
  EXPECT_EQ("held\nmore", Read_Test_File(own));
  EXPECT_EQ(0640u, Mode_Of(own));
  // A failing open is no refusal: errno tells why.
  errno = 0;
  EXPECT_EQ(-1, File_Open_Private_Append(dir.file("missing/log").c_str(), &why));
  EXPECT_EQ(nullptr, why);
  EXPECT_EQ(ENOENT, errno);
}

TEST(Private_Files, RemoveDeletesOnlyWhatTheAppendWouldWriteTo)
{
  for (const Planted_Case& c : Planted_File_Cases) {
    Temp_Dir dir, aside;
    Planted_Path planted(c.kind, dir.file("log"), aside.path());
    SCOPED_TRACE(planted.Name());
    if (!planted.Made())
      continue;
    const char* why = nullptr;
    EXPECT_EQ(0, File_Remove_Private(dir.file("log").c_str(), &why));
    EXPECT_EQ(c.why, Text(why));
    EXPECT_EQ("", planted.Changed());
  }
  Temp_Dir dir;
  const std::string own = dir.write_file("own", "old run\n");
  const char* why = "unset";
  EXPECT_EQ(1, File_Remove_Private(own.c_str(), &why));
  EXPECT_FALSE(Test_File_Present(own));
  // Nothing there is what the caller wanted.
  EXPECT_EQ(1, File_Remove_Private(own.c_str(), &why));
}

TEST(Private_Files, OnlyTheUsersOwnClosedFolderIsHeld)
{
  for (const Planted_Case& c : Planted_Folder_Cases) {
    Temp_Dir dir, aside;
    Planted_Path planted(c.kind, dir.file("scratch"), aside.path());
    SCOPED_TRACE(planted.Name());
    if (!planted.Made())
      continue;
    const char* why = nullptr;
    EXPECT_EQ(0, Private_Folder_Hold((dir.file("scratch") + "/").c_str(), &why));
    EXPECT_EQ(c.why, Text(why));
    EXPECT_STREQ("", Private_Folder_Held());
  }
  Temp_Dir dir;
  const char* why = "unset";
  EXPECT_EQ(1, Private_Folder_Hold(dir.path().c_str(), &why));
  EXPECT_EQ(dir.path() + "/", Private_Folder_Held());
  EXPECT_EQ(0, Private_Folder_Hold(dir.file("missing").c_str(), &why));
  EXPECT_EQ(nullptr, why);
  EXPECT_STREQ("", Private_Folder_Held());
}

// A folder held from its check on and then swapped for a link to another folder of the user's:
// every call still reaches the files of the folder itself, and the link leads nothing anywhere.
TEST(Private_Files, AHeldFolderSwappedForALinkIsStillTheOneReached)
{
  Temp_Dir parent, elsewhere;
  const std::string folder = parent.file("scratch");
  const std::string moved = parent.file("moved");
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  ASSERT_EQ(1, Private_Folder_Hold((folder + "/").c_str(), nullptr));
  ASSERT_EQ(0, rename(folder.c_str(), moved.c_str()));
  ASSERT_EQ(0, symlink(elsewhere.path().c_str(), folder.c_str()));
  // Held still, without a look at what the path names now.
  EXPECT_EQ(1, Private_Folder_Hold((folder + "/").c_str(), nullptr));

  const std::string log = folder + "/log";
  const std::string temporary = folder + "/temporary";
  const char* why = nullptr;
  FILE* stream = File_Open_Private_Stream(log.c_str(), &why);
  ASSERT_NE(nullptr, stream);
  fputs("line\n", stream);
  fclose(stream);
  int fd = File_Create_Private(temporary.c_str());
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(-1, File_Create_Private(temporary.c_str()));
  EXPECT_EQ(EEXIST, errno);
  EXPECT_EQ("log temporary ", Test_Folder_Names(moved));
  EXPECT_EQ("line\n", Read_Test_File(moved + "/log"));
  // A file read back by its name, as a reader reads its temporary copy, is the folder's own,
  // not one that stands under that name where the link leads.
  ASSERT_TRUE(Write_Test_File(elsewhere.file("log"), "planted\n", 8));
  uint64_t size = 0;
  fd = Util_Open_Regular(log.c_str(), &size);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(5u, size);
  ASSERT_EQ(0, unlink(elsewhere.file("log").c_str()));
  struct stat info;
  ASSERT_EQ(0, File_Lstat_Private(log.c_str(), &info));
  EXPECT_EQ(5, info.st_size);
  EXPECT_EQ(1, File_Remove_Private(log.c_str(), &why));
  EXPECT_EQ(0, File_Unlink_Private(temporary.c_str()));
  EXPECT_EQ("", Test_Folder_Names(moved));
  EXPECT_EQ("", Test_Folder_Names(elsewhere.path()));
  // A path deeper in the folder is not one of its files: it is taken as it is.
  EXPECT_EQ(-1, File_Create_Private((folder + "/deeper/file").c_str()));
  EXPECT_EQ(ENOENT, errno);
}

// A held folder that was removed is no longer held: the next hold checks what the path names.
TEST(Private_Files, ARemovedHeldFolderIsHeldAgainByItsPath)
{
  Temp_Dir parent;
  const std::string folder = parent.file("scratch") + "/";
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  ASSERT_EQ(1, Private_Folder_Hold(folder.c_str(), nullptr));
  ASSERT_EQ(0, rmdir(folder.c_str()));
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  ASSERT_EQ(1, Private_Folder_Hold(folder.c_str(), nullptr));
  int fd = File_Create_Private((folder + "fresh").c_str());
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_TRUE(Test_File_Present(folder + "fresh"));
  // Removed again and replaced by a link: refused, and nothing is held.
  ASSERT_EQ(0, unlink((folder + "fresh").c_str()));
  ASSERT_EQ(0, rmdir(folder.c_str()));
  ASSERT_EQ(0, symlink(parent.path().c_str(), parent.file("scratch").c_str()));
  const char* why = nullptr;
  EXPECT_EQ(0, Private_Folder_Hold(folder.c_str(), &why));
  EXPECT_EQ("it is a symbolic link", Text(why));
  EXPECT_STREQ("", Private_Folder_Held());
}

TEST(Private_Files, PrivateCreateMakesEveryMissingFolder0700)
{
  Umask_Setting open_umask(0);  // only the modes the code asks for show
  Temp_Dir dir;
  EXPECT_EQ(1, Directory_Create_Private(dir.file("a/b/c/").c_str()));
  for (const char* folder : {"a", "a/b", "a/b/c"})
    EXPECT_EQ(0700u, Mode_Of(dir.file(folder))) << folder;
  // The general walk keeps the modes the umask leaves.
  EXPECT_EQ(1, Directory_Create(dir.file("d/e").c_str()));
  EXPECT_EQ(0777u, Mode_Of(dir.file("d/e")));
}

// The scratch folder chosen again from an environment of the test's own: TMPDIR in a folder
// of the test, BRINDLECOR_SCRATCH unset.
struct Scratch_Choice : ::testing::Test {
  // Chooses again and gives what the choice said on the console.
  std::string Choose()
  {
    testing::internal::CaptureStdout();
    Util_Message_Reset();
    return testing::internal::GetCapturedStdout();
  }
  std::string Own_Default() const { return tmp.file("brindlecor-" + std::to_string(getuid())) + "/"; }

  Temp_Dir tmp, aside;
  Env_Setting tmpdir{"TMPDIR", tmp.path().c_str()};
  Env_Setting forced{"BRINDLECOR_SCRATCH", nullptr};
};

TEST_F(Scratch_Choice, ANamedFolderThatIsNotPrivateGivesWayToTheDefault)
{
  for (const Planted_Case& c : Planted_Folder_Cases) {
    Temp_Dir dir;
    const std::string named = dir.file("scratch");
    Planted_Path planted(c.kind, named, aside.path());
    SCOPED_TRACE(planted.Name());
    if (!planted.Made())
      continue;
    Env_Setting scratch("BRINDLECOR_SCRATCH", named.c_str());
    EXPECT_EQ("WARNING:     WARNING: scratch folder not used (" + named + "/): " + c.why +
                  "; using " + Own_Default() + " \n",
              Choose());
    EXPECT_EQ(Own_Default(), Scratch_Dir);
    EXPECT_STREQ(Scratch_Dir, Audit_Dir);
    EXPECT_EQ("", planted.Changed());
  }
}

TEST_F(Scratch_Choice, ADefaultNameTakenByAnythingButAPrivateFolderGivesAUniqueOne)
{
  for (const Planted_Case& c : Planted_Folder_Cases) {
    if (c.kind == PLANT_SHARED_FOLDER)
      continue;  // a folder of the user's own at the default name is made private (below)
    const std::string taken = Own_Default().substr(0, Own_Default().size() - 1);
    Planted_Path planted(c.kind, taken, aside.path());
    SCOPED_TRACE(planted.Name());
    if (!planted.Made())
      continue;
    const std::string said = Choose();
    const std::string chosen = Scratch_Dir;
    EXPECT_EQ(0u, chosen.find(taken + "-")) << chosen;
    EXPECT_EQ("WARNING:     WARNING: scratch folder not used (" + taken + "/): " + c.why +
                  "; using " + chosen + " \n",
              said);
    EXPECT_EQ(0700u, Mode_Of(chosen.substr(0, chosen.size() - 1)));
    EXPECT_EQ("", planted.Changed());
    rmdir(chosen.c_str());
    remove(taken.c_str());
  }
}

TEST_F(Scratch_Choice, ATakenDefaultNameReusesThePrivateFolderOfAnEarlierRun)
{
  const std::string taken = Own_Default().substr(0, Own_Default().size() - 1);
  Planted_Path planted(PLANT_LINK_TO_FOLDER, taken, aside.path());
  ASSERT_TRUE(planted.Made());
  // Beside it: what others made under the fallback's pattern, never taken, and a name of
  // another length.
  Temp_Dir aside_link;
  Planted_Path shared(PLANT_SHARED_FOLDER, taken + "-aaaaaa", aside.path());
  Planted_Path linked(PLANT_LINK_TO_FOLDER, taken + "-bbbbbb", aside_link.path());
  ASSERT_EQ(0, mkdir((taken + "-ccccccc").c_str(), 0700));
  Choose();
  const std::string first = Scratch_Dir;
  EXPECT_EQ(taken.size() + 8, first.size()) << first;
  for (const std::string& refused : {taken + "-aaaaaa/", taken + "-bbbbbb/", taken + "-ccccccc/"})
    EXPECT_NE(refused, first);
  // Every later run takes that folder again, whatever it holds.
  Write_Test_File(first + "kept", "x", 1);
  for (int run = 0; run < 2; ++run) {
    const std::string said = Choose();
    EXPECT_EQ(first, Scratch_Dir);
    EXPECT_EQ("WARNING:     WARNING: scratch folder not used (" + taken + "/): it is a symbolic link; using " +
                  first + " \n",
              said);
  }
  EXPECT_TRUE(Test_File_Present(first + "kept"));
  EXPECT_EQ("", shared.Changed());
  EXPECT_EQ("", linked.Changed());
}

TEST_F(Scratch_Choice, MissingFoldersAreMadePrivateWhicheverWayTheFolderIsNamed)
{
  Umask_Setting open_umask(0);  // only the modes the code asks for show
  // TMPDIR naming a folder that does not exist yet.
  Env_Setting missing_tmp("TMPDIR", tmp.file("not/yet").c_str());
  EXPECT_EQ("", Choose());
  EXPECT_EQ(tmp.file("not/yet/brindlecor-" + std::to_string(getuid())) + "/", Scratch_Dir);
  const std::string own = "not/yet/brindlecor-" + std::to_string(getuid());
  for (const std::string& folder : {std::string("not"), std::string("not/yet"), own})
    EXPECT_EQ(0700u, Mode_Of(tmp.file(folder))) << folder;
  // $BRINDLECOR_SCRATCH naming a chain that does not exist yet.
  Env_Setting scratch("BRINDLECOR_SCRATCH", tmp.file("named/deeper").c_str());
  EXPECT_EQ("", Choose());
  EXPECT_EQ(tmp.file("named/deeper/"), Scratch_Dir);
  EXPECT_EQ(0700u, Mode_Of(tmp.file("named")));
  EXPECT_EQ(0700u, Mode_Of(tmp.file("named/deeper")));
}

// The log files of the message function: refused ones are shown once, with the reason.
struct Log_Refusal : ::testing::Test {
  void SetUp() override
  {
    snprintf(Scratch_Dir, sizeof Scratch_Dir, "%s/", dir.path().c_str());
    snprintf(Audit_Dir, sizeof Audit_Dir, "%s/", dir.path().c_str());
  }
  Message_Box_Capture capture;
  Temp_Dir dir, aside;
};

// One case for each thing planted where the trace file goes: each starts with nothing refused yet.
struct Planted_Trace : Log_Refusal, ::testing::WithParamInterface<Planted_Case> {};

TEST_P(Planted_Trace, IsShownOnceAndNothingIsWrittenThroughIt)
{
  const Planted_Case& c = GetParam();
  Planted_Path trace(c.kind, dir.file("trace.dat"), aside.path());
  if (!trace.Made())
    GTEST_SKIP() << "another user's file needs root";
  TRACE_MODE = 1;
  testing::internal::CaptureStdout();
  Util_Message(nullptr, MSG_WARNING, "first");
  Util_Message(nullptr, MSG_WARNING, "second");
  // The console still shows every line.
  EXPECT_EQ("WARNING: first \nWARNING: second \n", testing::internal::GetCapturedStdout());
  EXPECT_EQ("Error writing to Scratch dir|16|Unable to write to the log file \"" +
                dir.file("trace.dat") + "\": " + c.why + "\n",
            Boxes);
  EXPECT_EQ("", trace.Changed());
}

INSTANTIATE_TEST_SUITE_P(Planted, Planted_Trace, ::testing::ValuesIn(Planted_File_Cases),
                         [](const auto& info) { return Planted_Test_Name(info.param); });

TEST_F(Log_Refusal, AScratchFolderThatIsNotPrivateGetsNoLogFile)
{
  const std::string shared = dir.file("shared");
  Planted_Path planted(PLANT_SHARED_FOLDER, shared, aside.path());
  ASSERT_TRUE(planted.Made());
  snprintf(Scratch_Dir, sizeof Scratch_Dir, "%s/", shared.c_str());
  snprintf(Audit_Dir, sizeof Audit_Dir, "%s/", shared.c_str());
  TRACE_MODE = 1;
  AUDIT_MODE = 2;
  testing::internal::CaptureStdout();
  Util_Message(nullptr, MSG_AUDIT, "seen");
  EXPECT_EQ("AUDIT:   seen \n", testing::internal::GetCapturedStdout());
  EXPECT_EQ("", planted.Changed());
  // The choice of the folder told why at start: no box for every line.
  EXPECT_EQ("", Boxes);
}

}  // namespace
