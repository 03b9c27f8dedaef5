/*
 * Plants an entry of a chosen kind on disk and later tells whether that entry, or what lies behind
 * it, was altered. The constructor makes it with known bytes or as an empty folder and keeps the
 * kind, the path and any target; Changed() compares the disk with that state, so it belongs after
 * the program under test has run. A new kind needs a branch in both and a text in Name(), from
 * which the test names are also derived. Nothing here removes what was planted. The tables at the
 * end pair kinds with the reasons expected for them.
 */
#include "planted_path.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "temp_dir.h"

namespace {

const char* const User_Bytes = "the user's own file\n";
const char* const Other_Bytes = "another user's file\n";

// A folder that cannot be opened counts as not empty, so Changed() reports one that is gone or
// unreadable.
bool Folder_Empty(const std::string& folder)
{
  DIR* d = opendir(folder.c_str());
  if (d == nullptr)
    return false;
  int entries = 0;
  while (dirent* e = readdir(d))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
      entries++;
  closedir(d);
  return entries == 0;
}

// lstat does not follow links, so even a dangling link at path counts as existing.
bool Exists(const std::string& path)
{
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

}  // namespace

// The folder aside must exist and path must be free, since symlink, link, mkdir and mkfifo fail on
// a name already taken. Each && chain stops at its first failure and leaves made_ false.
Planted_Path::Planted_Path(Planted_Kind kind, const std::string& path, const std::string& aside)
    : kind_(kind), path_(path)
{
  const bool root = geteuid() == 0;
  switch (kind) {
    case PLANT_LINK_TO_FILE:
      target_ = aside + "/users-file";
      made_ = Write_Test_File(target_, User_Bytes, strlen(User_Bytes)) &&
              symlink(target_.c_str(), path.c_str()) == 0;
      break;
    case PLANT_LINK_TO_MISSING:
      target_ = aside + "/nothing-here";
      made_ = symlink(target_.c_str(), path.c_str()) == 0;
      break;
    case PLANT_LINK_TO_FOLDER:
      target_ = aside + "/users-folder";
      made_ = mkdir(target_.c_str(), 0700) == 0 && symlink(target_.c_str(), path.c_str()) == 0;
      break;
    // A hard link cannot cross file systems, so aside and path must lie on the same one.
    case PLANT_SECOND_NAME:
      target_ = aside + "/users-file";
      made_ = Write_Test_File(target_, User_Bytes, strlen(User_Bytes)) &&
              link(target_.c_str(), path.c_str()) == 0;
      break;
    case PLANT_FOLDER:
      made_ = mkdir(path.c_str(), 0700) == 0;
      break;
    case PLANT_FIFO:
      made_ = mkfifo(path.c_str(), 0600) == 0;
      break;
    case PLANT_FILE:
      made_ = Write_Test_File(path, User_Bytes, strlen(User_Bytes));
      break;
    case PLANT_SHARED_FILE:
      made_ = Write_Test_File(path, User_Bytes, strlen(User_Bytes)) && chmod(path.c_str(), 0666) == 0;
      break;
    // The umask trims the mode given to mkdir: 0777 under umask 022 would give 0755. chmod is not
    // trimmed, so it sets the shared mode.
    case PLANT_SHARED_FOLDER:
      made_ = mkdir(path.c_str(), 0700) == 0 && chmod(path.c_str(), 0777) == 0;
      break;
    case PLANT_OTHER_USERS_FILE:
      made_ = root && Write_Test_File(path, Other_Bytes, strlen(Other_Bytes)) &&
              chown(path.c_str(), Other_User, Other_User) == 0 && chmod(path.c_str(), 0644) == 0;
      break;
    case PLANT_OTHER_USERS_FOLDER:
      made_ = root && mkdir(path.c_str(), 0755) == 0 &&
              chown(path.c_str(), Other_User, Other_User) == 0;
      break;
  }
  // Without root, another user's entry leaves made_ false but adds no failure, so the test can ask
  // Made() and skip. Any other kind that fails, or any failure as root, fails the test.
  const bool needs_root = kind == PLANT_OTHER_USERS_FILE || kind == PLANT_OTHER_USERS_FOLDER;
  if (!made_ && (root || !needs_root))
    ADD_FAILURE() << "cannot plant " << Name() << " at " << path;
}

const char* Planted_Path::Name(Planted_Kind kind)
{
  switch (kind) {
    case PLANT_LINK_TO_FILE: return "a link to a file of the user";
    case PLANT_LINK_TO_MISSING: return "a link to a missing path";
    case PLANT_LINK_TO_FOLDER: return "a link to a folder of the user";
    case PLANT_SECOND_NAME: return "a second name of a file of the user";
    case PLANT_FOLDER: return "a folder";
    case PLANT_FIFO: return "a FIFO";
    case PLANT_FILE: return "a file of the user";
    case PLANT_SHARED_FILE: return "a file that others may write to";
    case PLANT_SHARED_FOLDER: return "a folder that others may write to";
    case PLANT_OTHER_USERS_FILE: return "a file of another user";
    case PLANT_OTHER_USERS_FOLDER: return "a folder of another user";
  }
  // Reached only by a value outside the enum.
  return "?";
}

// GoogleTest takes only letters, digits and underscores in these names: "a file of the user"
// becomes "a_file_of_the_user".
std::string Planted_Test_Name(const Planted_Case& c)
{
  std::string name = Planted_Path::Name(c.kind);
  for (char& ch : name)
    if (!isalnum(static_cast<unsigned char>(ch)))
      ch = '_';
  return name;
}

// Meaningful only when Made() is true: with nothing at the path, the answer is that the entry is
// gone.
std::string Planted_Path::Changed() const
{
  struct stat info;
  if (lstat(path_.c_str(), &info) != 0)
    return "the planted entry is gone";
  switch (kind_) {
    case PLANT_LINK_TO_FILE:
    case PLANT_SECOND_NAME:
      if (Read_Test_File(target_) != User_Bytes)
        return "the user's file now holds: " + Read_Test_File(target_);
      break;
    case PLANT_LINK_TO_MISSING:
      if (Exists(target_))
        return "something was made where the link points";
      break;
    case PLANT_LINK_TO_FOLDER:
      if (!Folder_Empty(target_))
        return "something was written into the folder the link points at";
      break;
    case PLANT_FOLDER:
    case PLANT_SHARED_FOLDER:
    case PLANT_OTHER_USERS_FOLDER:
      if (!S_ISDIR(info.st_mode) || !Folder_Empty(path_))
        return "something was written into the folder";
      break;
    // Only the type is checked, as opening a FIFO to read it would block until a writer came.
    case PLANT_FIFO:
      if (!S_ISFIFO(info.st_mode))
        return "the FIFO was replaced";
      break;
    case PLANT_FILE:
    case PLANT_SHARED_FILE:
      if (Read_Test_File(path_) != User_Bytes)
        return "the file now holds: " + Read_Test_File(path_);
      break;
    // The owner is compared too, so the same bytes under a new uid still count as a change.
    case PLANT_OTHER_USERS_FILE:
      if (Read_Test_File(path_) != Other_Bytes || info.st_uid != Other_User)
        return "the other user's file was changed";
      break;
  }
  return "";
}

const std::vector<Planted_Case> Planted_File_Cases = {
    {PLANT_LINK_TO_FILE, "it is a symbolic link"},
    {PLANT_LINK_TO_MISSING, "it is a symbolic link"},
    {PLANT_LINK_TO_FOLDER, "it is a symbolic link"},
    {PLANT_SECOND_NAME, "it is one of several names of a file"},
    {PLANT_FOLDER, "it is a folder"},
    {PLANT_FIFO, "it is not a regular file"},
    {PLANT_OTHER_USERS_FILE, "it belongs to another user"},
};

// Copies the table above while statics are initialised, so it must stay below it in this same
// source file.
const std::vector<Planted_Case> Planted_Channel_Cases = [] {
  std::vector<Planted_Case> cases = Planted_File_Cases;
  cases.push_back({PLANT_SHARED_FILE, "others may write to it"});
  return cases;
}();

const std::vector<Planted_Case> Planted_Folder_Cases = {
    {PLANT_LINK_TO_FOLDER, "it is a symbolic link"},
    {PLANT_LINK_TO_MISSING, "it is a symbolic link"},
    {PLANT_LINK_TO_FILE, "it is a symbolic link"},
    {PLANT_FILE, "it is not a folder"},
    {PLANT_FIFO, "it is not a folder"},
    {PLANT_SHARED_FOLDER, "others may write in it"},
    {PLANT_OTHER_USERS_FOLDER, "it belongs to another user"},
};
