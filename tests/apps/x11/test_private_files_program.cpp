// The built program where a second user of the machine planted something of their own in the
// places it writes: the command channel, the error log, the trace file and the scratch folder
// itself. Nothing is written through what was planted, the program goes on (or, for the channel,
// ends as it does for any channel it cannot open) and says why. With TMPDIR naming a missing
// folder, or $BRINDLECOR_SCRATCH a folder its group may write to, every file the program writes
// is 0600 in a 0700 folder of the user.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../test_browse_file_dicom.h"
#include "env_setting.h"
#include "name_swapper.h"
#include "panes_program.h"
#include "planted_path.h"

namespace {

const std::string Uid = std::to_string(getuid());

struct File_Mode {
  mode_t mode = 0;  // permission bits; 0 when nothing stands there
  uid_t owner = 0;
  bool regular = false, folder = false;
};

File_Mode Mode_Of(const std::string& path)
{
  struct stat info;
  File_Mode m;
  if (lstat(path.c_str(), &info) != 0)
    return m;
  m.mode = info.st_mode & 07777;
  m.owner = info.st_uid;
  m.regular = S_ISREG(info.st_mode);
  m.folder = S_ISDIR(info.st_mode);
  return m;
}

std::vector<std::string> Names_In(const std::string& folder)
{
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.')
        names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

class Private_Files_Program : public Panes_Program {
 protected:
  // A folder of one image to select: its samples are all alike, so selecting it writes the
  // error-log pair of an image without contrast.
  std::string Image_Folder(const Temp_Dir& dir)
  {
    dir.write_file("images/flat.dcm", Test_Dicom_File({"FLAT^IMAGE", "P1", "S1", "20240101", 1, 1, 32, 32, 0}));
    return dir.file("images");
  }
  // Waits up to a few seconds for the text in what the program wrote to standard output or error.
  bool Said(const std::string& text, bool error_stream = false)
  {
    for (int i = 0; i < 300; i++) {
      if ((error_stream ? process->Err() : process->Out()).find(text) != std::string::npos)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // Selects the image: the thumbnail's read writes to the error log.
  void Select_First_Row()
  {
    Point_At(LIST_X + 200, Row_Y(1));
    Press(true);
    Press(false);
  }
  // Ctrl+2 over the list: "Trace level: 2" reaches the trace file.
  void Trace_Level_Two()
  {
    Point_At(LIST_X + 200, 300);
    x.Tap(XK_2, {XK_Control_L});
  }
};

TEST_F(Private_Files_Program, APlantedChannelIsRefusedWithTheReasonAndLeftAsItWas)
{
  for (const Planted_Case& c : Planted_Channel_Cases) {
    Temp_Dir dir, aside;
    const std::string channel = dir.file("channel.txt");
    Planted_Path planted(c.kind, channel, aside.path());
    SCOPED_TRACE(planted.Name());
    if (!planted.Made())
      continue;  // another user's file needs root
    Halcyra_Process p(dir, {"-p", channel});
    ASSERT_EQ(p.Wait(), 1);
    const std::string out = p.Out();
    EXPECT_NE(out.find("ERROR LOG:   file:.\\w_image line:160 \n"
                       "REPORT:  file:.\\w_image line:160 \n"
                       "ERROR LOG:   Unable to open (" + channel + ") \n"
                       "REPORT:  Unable to open (" + channel + ") \n"
                       "ERROR LOG:   " + c.why + " \n"),
              std::string::npos)
        << out;
    EXPECT_EQ("", planted.Changed());
  }
}

TEST_F(Private_Files_Program, APlantedErrorLogOrTraceFileIsRefusedOnceAndTheProgramGoesOn)
{
  for (const Planted_Case& c : Planted_File_Cases) {
    Temp_Dir dir, aside_err, aside_trace;
    ASSERT_TRUE(Start(dir, {"-d", Image_Folder(dir), "-t", "1"}));
    SCOPED_TRACE(Planted_Path::Name(c.kind));
    // Planted once the trace file has its header: starting a trace removes what stands there.
    const std::string err = dir.file("scratch/Brindlecor.err"), trace = dir.file("scratch/Browser_trace.dat");
    ASSERT_NE(Wait_For_Lines(trace, "-----------------------").find("Computer Info"), std::string::npos);
    unlink(trace.c_str());
    Planted_Path planted_err(c.kind, err, aside_err.path());
    Planted_Path planted_trace(c.kind, trace, aside_trace.path());
    if (!planted_err.Made() || !planted_trace.Made()) {
      End_With_Esc();
      continue;
    }
    Select_First_Row();
    Trace_Level_Two();
    const std::string head = "[Error writing to Scratch dir] Unable to write to the log file \"";
    EXPECT_TRUE(Said(head + err + "\": " + c.why + "\n", true)) << process->Err();
    EXPECT_TRUE(Said(head + trace + "\": " + c.why + "\n", true)) << process->Err();
    // The console still shows both lines, the program still answers, and ends as usual.
    EXPECT_TRUE(Said("ERRLOG: real_min = read_max = 257 ! \n"));
    EXPECT_TRUE(Said("REPORT:  Trace level: 2\n"));
    EXPECT_EQ(End_With_Esc(), 0) << process->Err();
    EXPECT_EQ("", planted_err.Changed());
    EXPECT_EQ("", planted_trace.Changed());
  }
}

TEST_F(Private_Files_Program, APlantedTraceFileIsLeftAndShownOnceWhenTheTraceStarts)
{
  for (const Planted_Case& c : Planted_File_Cases) {
    Temp_Dir dir, aside;
    const std::string trace = dir.file("scratch/Browser_trace.dat");
    mkdir(dir.file("scratch").c_str(), 0700);
    Planted_Path planted(c.kind, trace, aside.path());
    SCOPED_TRACE(planted.Name());
    if (!planted.Made())
      continue;
    ASSERT_TRUE(Start(dir, {"-d", Image_Folder(dir), "-t", "1"}));
    const std::string box = "[Error writing to Scratch dir] Unable to write to the log file \"" + trace + "\": " + c.why + "\n";
    EXPECT_TRUE(Said(box, true)) << process->Err();
    // The header still reaches the console, and later trace lines bring no second box.
    EXPECT_TRUE(Said("TRACE:   ---- Computer Info: ---- \n"));
    Trace_Level_Two();
    EXPECT_TRUE(Said("REPORT:  Trace level: 2\n"));
    EXPECT_EQ(End_With_Esc(), 0) << process->Err();
    const std::string err = process->Err();
    EXPECT_EQ(err.find(box), err.rfind(box)) << err;
    EXPECT_EQ("", planted.Changed());
  }
}

TEST_F(Private_Files_Program, APlantedScratchFolderGivesWayToAPrivateOneWithAWarning)
{
  for (const bool named : {true, false}) {
    for (const Planted_Case& c : Planted_Folder_Cases) {
      if (!named && c.kind == PLANT_SHARED_FOLDER)
        continue;  // the user's own folder at the default name is made private instead
      Temp_Dir dir, aside;
      mkdir(dir.file("tmp").c_str(), 0700);
      // Either the folder $BRINDLECOR_SCRATCH names, or the default name in TMPDIR.
      const std::string planted_at = named ? dir.file("shared-scratch") : dir.file("tmp/brindlecor-" + Uid);
      Planted_Path planted(c.kind, planted_at, aside.path());
      SCOPED_TRACE(std::string(named ? "$BRINDLECOR_SCRATCH: " : "default name: ") + planted.Name());
      if (!planted.Made())
        continue;
      const std::vector<std::string> env = {
          "TMPDIR=" + dir.file("tmp"), named ? "BRINDLECOR_SCRATCH=" + planted_at : "BRINDLECOR_SCRATCH"};
      ASSERT_TRUE(Start(dir, {"-d", Image_Folder(dir), "-t", "1"}, env));
      const std::string warning = "WARNING:     WARNING: scratch folder not used (" + planted_at + "/): " + c.why + "; using ";
      ASSERT_TRUE(Said(warning)) << process->Out();
      const std::string out = process->Out();
      const size_t from = out.find(warning) + warning.size();
      const std::string used = out.substr(from, out.find(" \n", from) - from);
      if (named)
        EXPECT_EQ(dir.file("tmp/brindlecor-" + Uid + "/"), used);
      else
        EXPECT_EQ(0u, used.find(planted_at + "-")) << used;
      EXPECT_NE(Wait_For_Lines(used + "Browser_trace.dat", "-----------------------").find("Computer Info"),
                std::string::npos);
      EXPECT_EQ(End_With_Esc(), 0) << process->Err();
      EXPECT_EQ(0600u, Mode_Of(used + "Browser_trace.dat").mode);
      EXPECT_EQ(0700u, Mode_Of(used).mode);
      EXPECT_EQ("", planted.Changed());
    }
  }
}

TEST_F(Private_Files_Program, EveryFileWrittenIsPrivateInAPrivateFolder)
{
  Umask_Setting open_umask(0);  // inherited by the program: only the modes it asks for show
  const struct {
    const char* what;
    bool named;
  } runs[] = {{"TMPDIR naming a missing folder", false},
              {"$BRINDLECOR_SCRATCH naming a folder its group may write to", true}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.what);
    Temp_Dir dir;
    std::vector<std::string> env;
    std::string scratch;
    if (run.named) {
      mkdir(dir.file("group").c_str(), 0775);
      mkdir(dir.file("tmp").c_str(), 0700);
      env = {"BRINDLECOR_SCRATCH=" + dir.file("group"), "TMPDIR=" + dir.file("tmp")};
      scratch = dir.file("tmp/brindlecor-" + Uid);
    } else {
      env = {"BRINDLECOR_SCRATCH", "TMPDIR=" + dir.file("missing/tmp")};
      scratch = dir.file("missing/tmp/brindlecor-" + Uid);
    }
    const std::string channel = dir.file("channel.txt");
    ASSERT_TRUE(Start(dir, {"-d", Image_Folder(dir), "-t", "1", "-p", channel}, env));
    Select_First_Row();
    EXPECT_TRUE(Said("ERRLOG: real_min = read_max"));
    ASSERT_NE(Wait_For_Lines(scratch + "/Brindlecor.err", "real_min").find("real_min"), std::string::npos);
    const File_Mode channel_mode = Mode_Of(channel);
    EXPECT_TRUE(channel_mode.regular);
    EXPECT_EQ(0600u, channel_mode.mode);
    EXPECT_EQ(getuid(), channel_mode.owner);
    EXPECT_EQ(End_With_Esc(), 0) << process->Err();
    EXPECT_FALSE(File_Exists(channel));

    std::vector<std::string> folders = {scratch};
    if (!run.named)
      folders.insert(folders.end(), {dir.file("missing"), dir.file("missing/tmp")});
    for (const std::string& folder : folders) {
      const File_Mode m = Mode_Of(folder);
      EXPECT_TRUE(m.folder) << folder;
      EXPECT_EQ(0700u, m.mode) << folder;
      EXPECT_EQ(getuid(), m.owner) << folder;
    }
    std::vector<std::string> written = Names_In(scratch);
    std::sort(written.begin(), written.end());
    EXPECT_EQ((std::vector<std::string>{"Brindlecor.err", "Browser_trace.dat"}), written);
    for (const std::string& name : written) {
      const File_Mode m = Mode_Of(scratch + "/" + name);
      EXPECT_TRUE(m.regular) << name;
      EXPECT_EQ(0600u, m.mode) << name;
      EXPECT_EQ(getuid(), m.owner) << name;
    }
    if (run.named) {
      EXPECT_TRUE(Names_In(dir.file("group")).empty()) << "nothing goes into the group's folder";
    }
  }
}

// $BRINDLECOR_SCRATCH names a folder of the user's in a folder that a second user may write to,
// and the second user swaps it for a link to another folder of the user's again and again while
// the program starts and writes its trace at level 5. In every run the trace lands in the folder,
// or in the default one where the start found the link at the folder's name; nothing lands where
// the link leads.
TEST_F(Private_Files_Program, AScratchFolderSwappedForALinkDuringTheStartLeadsNoFileThroughTheLink)
{
  Temp_Dir dir, elsewhere;
  mkdir(dir.file("tmp").c_str(), 0700);
  mkdir(dir.file("images").c_str(), 0700);
  const std::string folder = dir.file("shared/scratch"), link = dir.file("shared/link");
  ASSERT_EQ(0, mkdir(dir.file("shared").c_str(), 0700));
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  ASSERT_EQ(0, symlink(elsewhere.path().c_str(), link.c_str()));
  // The folder itself, under whichever name the swaps leave it.
  const int real = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(real, 0);
  const std::string in_folder = "/proc/self/fd/" + std::to_string(real) + "/Browser_trace.dat";
  const std::string in_default = dir.file("tmp/brindlecor-" + Uid + "/Browser_trace.dat");
  const std::vector<std::string> env = {"TMPDIR=" + dir.file("tmp"), "BRINDLECOR_SCRATCH=" + folder};
  const std::string header_end = "-----------------------";

  const int runs = 100;
  int through_link = 0, untraced = 0;
  std::string landed;
  {
    Name_Swapper swapper(folder, link);
    for (int run = 0; run < runs; ++run) {
      {
        // The start is over once the trace header is written, wherever it went; the run then ends.
        Halcyra_Process p(dir, {"-d", dir.file("images"), "-t", "5", "-x", "0", "300", "-y", "0", "300"}, false,
                          env);
        for (int i = 0; i < 1000; i++) {
          bool written = false;
          for (const std::string& trace : {in_folder, in_default, elsewhere.file("Browser_trace.dat")})
            written = written || Read_Test_File(trace).find(header_end) != std::string::npos;
          if (written)
            break;
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      }
      const std::string there = Test_Folder_Names(elsewhere.path());
      if (!there.empty()) {
        ++through_link;
        landed = there;
        std::filesystem::remove_all(elsewhere.path());
        mkdir(elsewhere.path().c_str(), 0700);
      }
      const bool traced_in_folder = unlinkat(real, "Browser_trace.dat", 0) == 0;
      const bool traced_in_default = unlink(in_default.c_str()) == 0;
      if (!traced_in_folder && !traced_in_default)
        ++untraced;
    }
    EXPECT_FALSE(swapper.Failed());
  }
  close(real);
  EXPECT_EQ(0, through_link) << "runs of " << runs << " that wrote through the link: " << landed;
  EXPECT_EQ(0, untraced) << "runs of " << runs << " whose trace is neither in the folder nor in the default one";
}

}  // namespace
