/*
 * Checks a set of Win32 calls (message boxes, posted messages, file searches, registry, error
 * texts, system data, locks, console handles) as they behave on a POSIX system, using real
 * temporary folders, environment settings and uname as the reference. The search tests share
 * helpers that drain a search into a vector or map, so that one way of searching can be compared
 * with another. Hooks, the posted queue and the last error outlive a single call, so tests that
 * set a hook clear it again, and last errors are read right after the call that sets them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "env_setting.h"
#include "temp_dir.h"
#include "win_find_folders.h"
#include "win_private_file.h"
#include "win_system.h"

namespace {

// Counts the calls that reach the hook, so the test can tell a logged answer from a windowed one
// even where both would return the same value.
int Windowed_Calls = 0;
int Windowed_Box(HWND, LPCSTR, LPCSTR, UINT)
{
  ++Windowed_Calls;
  // IDNO differs from the IDYES that a logged yes/no box gives, so the answer itself shows which
  // path was taken.
  return IDNO;
}

TEST(MessageBox, LogModeAnswersAtOnce)
{
  // "log" picks the agreeing button and "no" the refusing one, but a box with nothing except OK
  // answers IDOK in both modes.
  struct {
    const char* mode;
    UINT type;
    int answer;
  } const Cases[] = {
      {"log", MB_OK | MB_ICONHAND, IDOK},     {"log", MB_YESNO | MB_ICONQUESTION, IDYES},
      {"no", MB_YESNO | MB_ICONQUESTION, IDNO}, {"log", MB_OKCANCEL, IDOK},
      {"no", MB_OKCANCEL, IDCANCEL},          {"no", MB_OK, IDOK},
  };
  // The hook is in place while the log modes run, so a count of 0 afterwards proves that the
  // setting wins over an installed window box.
  Win_MessageBox_Windowed = Windowed_Box;
  for (const auto& c : Cases) {
    Env_Setting mode("BRINDLECOR_MESSAGEBOX", c.mode);
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.answer, MessageBoxA(nullptr, "the text", "Caption", c.type)) << c.mode << c.type;
    EXPECT_EQ("[Caption] the text\n", testing::internal::GetCapturedStderr());
  }
  EXPECT_EQ(0, Windowed_Calls);
  // Without the log mode the windowed box answers.
  Env_Setting mode("BRINDLECOR_MESSAGEBOX", nullptr);
  EXPECT_EQ(IDNO, MessageBoxA(nullptr, "t", nullptr, MB_YESNO));
  EXPECT_EQ(1, Windowed_Calls);
  // The hook is global and must go before the next call: with neither a mode nor a hook, the box
  // falls back to logging, answers IDYES and replaces the null caption with "Error".
  Win_MessageBox_Windowed = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(IDYES, MessageBoxA(nullptr, "t", nullptr, MB_YESNO));  // no display: logged
  EXPECT_EQ("[Error] t\n", testing::internal::GetCapturedStderr());
}

// A made-up handle that is compared but never dereferenced, so its value need not belong to a
// window.
HWND Fake_Active()
{
  return reinterpret_cast<HWND>(0x1234);
}

TEST(Windows, ActiveWindowAndPostedQueue)
{
  EXPECT_EQ(nullptr, GetActiveWindow());
  Win_Active_Window = Fake_Active;
  EXPECT_EQ(Fake_Active(), GetActiveWindow());
  Win_Active_Window = nullptr;

  // Both messages are posted before either is popped, so the pops prove first in, first out; the
  // last pop finds the queue empty and leaves nothing for a later test.
  EXPECT_TRUE(PostMessageA(nullptr, WM_USER + 1, 1, 2));
  EXPECT_TRUE(PostMessageA(nullptr, WM_USER + 2, 3, 4));
  MSG msg;
  ASSERT_TRUE(Win_Posted_Message_Pop(&msg));
  EXPECT_EQ(WM_USER + 1, msg.message);
  EXPECT_EQ(2, msg.lParam);
  ASSERT_TRUE(Win_Posted_Message_Pop(&msg));
  EXPECT_EQ(WM_USER + 2, msg.message);
  EXPECT_FALSE(Win_Posted_Message_Pop(&msg));
}

// ---- folder enumeration ----

std::vector<std::string> Find_All(const std::string& search, DWORD* first_error = nullptr)
{
  // Collects the names in the order the search gives them. A failed start returns an empty vector
  // and writes the error through first_error if that is given; on success first_error stays
  // untouched, so callers set it beforehand.
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(search.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    if (first_error)
      *first_error = GetLastError();
    return names;
  }
  // FindFirstFileA has already filled data with the first entry, so the name is stored before the
  // next one is asked for; a plain while loop would lose it.
  do
    names.push_back(data.cFileName);
  while (FindNextFileA(find, &data));
  // The end of a search and a failure both return false from FindNextFileA, and the last error
  // tells them apart. It is read before FindClose, which could replace it.
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_FILES), GetLastError());
  EXPECT_TRUE(FindClose(find));
  return names;
}

TEST(FindFile, WildcardsAndOrder)
{
  Temp_Dir dir;
  // "\xC3\xA9" and "\xC3\x89" are e and E with an acute accent in UTF-8: only a to z are
  // upper-cased, bytes above 0x7F stay as they are and come after them.
  for (const char* name : {"b.txt", "A.dcm", "a.DCM", "a.dcm", "noext", "x.tar.gz", "_u",
                           "\xC3\xA9.txt", "\xC3\x89.txt"})
    dir.write_file(name, "");
  mkdir(dir.file("Sub").c_str(), 0700);
  const std::string d = dir.path() + "/";
  // The three a.dcm names are equal once upper-cased, so their bytes decide: "A" (0x41) comes
  // before "a" (0x61), then ".D" before ".d". "_" (0x5F) follows "Z" (0x5A), which puts "_u" after
  // "x.tar.gz"; lower-casing would put it before the letters. "noext.*" also finds a name without
  // any dot, and "sub" finds "Sub".
  struct {
    const char* pattern;
    std::vector<std::string> names;
  } const Cases[] = {
      // Upper-cased names first ("_" after the letters), then bytewise, as NTFS listed them.
      {"*.*",
       {".", "..", "A.dcm", "a.DCM", "a.dcm", "b.txt", "noext", "Sub", "x.tar.gz", "_u",
        "\xC3\x89.txt", "\xC3\xA9.txt"}},
      {"*",
       {".", "..", "A.dcm", "a.DCM", "a.dcm", "b.txt", "noext", "Sub", "x.tar.gz", "_u",
        "\xC3\x89.txt", "\xC3\xA9.txt"}},
      {"*.dcm", {"A.dcm", "a.DCM", "a.dcm"}},
      {"?.DCM", {"A.dcm", "a.DCM", "a.dcm"}},
      {"noext.*", {"noext"}},
      {"*.gz", {"x.tar.gz"}},
      {"x*z", {"x.tar.gz"}},
      {"sub", {"Sub"}},
  };
  for (const auto& c : Cases)
    EXPECT_EQ(c.names, Find_All(d + c.pattern)) << c.pattern;
  // Backslashes separate too.
  EXPECT_EQ((std::vector<std::string>{"b.txt"}), Find_All(dir.path() + "\\b.*"));
  // An existing folder without a match and a missing folder give different errors, which callers
  // can use to tell the two apart.
  DWORD error = 0;
  EXPECT_TRUE(Find_All(d + "*.xyz", &error).empty());
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), error);
  EXPECT_TRUE(Find_All(d + "missing/*.*", &error).empty());
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), error);
}

// Every entry of a whole listing with its attributes and size, from first, then FindNextFileA.
std::map<std::string, std::pair<DWORD, DWORD>> Listed(const std::string& search,
                                                      HANDLE (*first)(LPCSTR, WIN32_FIND_DATAA*))
{
  // Keyed by name, so the order of the search is dropped and two listings compare equal whenever
  // their entries do. The start function is a parameter because both kinds of search continue with
  // FindNextFileA. A failed start gives an empty map.
  std::map<std::string, std::pair<DWORD, DWORD>> listed;
  WIN32_FIND_DATAA data;
  HANDLE find = first(search.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE)
    return listed;
  do
    listed[data.cFileName] = {data.dwFileAttributes, data.nFileSizeLow};
  while (FindNextFileA(find, &data));
  FindClose(find);
  return listed;
}

TEST(FindFile, AttributesAndSizes)
{
  Temp_Dir dir;
  dir.write_file("data.bin", std::string(1234, 'x'));
  dir.write_file(".hidden", "");
  mkdir(dir.file("folder").c_str(), 0700);
  mkfifo(dir.file("pipe").c_str(), 0600);
  // The target does not exist, so the link cannot be followed; it must still be listed, as a
  // normal file of size 0.
  symlink("nowhere", dir.file("broken").c_str());
  struct {
    const char* name;
    DWORD attributes;
    DWORD size;
  } const Cases[] = {
      {"data.bin", FILE_ATTRIBUTE_NORMAL, 1234},
      {".hidden", FILE_ATTRIBUTE_HIDDEN, 0},
      {"folder", FILE_ATTRIBUTE_DIRECTORY, 0},
      {".", FILE_ATTRIBUTE_DIRECTORY, 0},
      {"pipe", FILE_ATTRIBUTE_SYSTEM, 0},
      {"broken", FILE_ATTRIBUTE_NORMAL, 0},
  };
  // The name without a wildcard makes the first call return exactly this entry, so attributes and
  // sizes are checked apart from FindNextFileA.
  for (const auto& c : Cases) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((dir.path() + "/" + c.name).c_str(), &data);
    ASSERT_NE(INVALID_HANDLE_VALUE, find) << c.name;
    EXPECT_STREQ(c.name, data.cFileName);
    EXPECT_EQ(c.attributes, data.dwFileAttributes) << c.name;
    EXPECT_EQ(c.size, data.nFileSizeLow) << c.name;
    EXPECT_EQ(0u, data.nFileSizeHigh);
    FindClose(find);
  }
  // Every entry of a whole listing, the later ones handed out by FindNextFileA, has its own
  // attributes; a link to a folder counts as a folder.
  symlink("folder", dir.file("to_folder").c_str());
  symlink("data.bin", dir.file("to_file").c_str());
  std::map<std::string, std::pair<DWORD, DWORD>> listed = Listed(dir.path() + "/*", FindFirstFileA);
  // Nine is the six cases plus "..", "to_folder" and "to_file". The assertion comes before the
  // lookups below because operator[] would silently add a missing name.
  ASSERT_EQ(listed.size(), 9u);
  for (const auto& c : Cases)
    EXPECT_EQ(listed[c.name], std::make_pair(c.attributes, c.size)) << c.name;
  EXPECT_EQ(listed["to_folder"], std::make_pair(DWORD(FILE_ATTRIBUTE_DIRECTORY), DWORD(0)));
  // The link reports the 1234 bytes of its target, not the length of the link itself.
  EXPECT_EQ(listed["to_file"], std::make_pair(DWORD(FILE_ATTRIBUTE_NORMAL), DWORD(1234)));
  // The search without sizes hands out the same entries and attributes, every size 0: those
  // whose type the listing tells (a file, a folder, a FIFO) and the links it must look up.
  for (auto& entry : listed)
    entry.second.second = 0;
  EXPECT_EQ(Listed(dir.path() + "/*", Find_Names_First), listed);
  WIN32_FIND_DATAA data;
  // The search without sizes must also fail in the same way as the full one when nothing matches.
  EXPECT_EQ(Find_Names_First((dir.path() + "/none*").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

// A folder, its attributes and its place, as a search hands them out.
struct Folder_Found {
  std::string name;
  DWORD attributes;
  // Zero-based place in the whole listing, with files counted too, so it may jump between
  // neighbouring folders.
  size_t position;
  bool operator==(const Folder_Found& o) const
  {
    return name == o.name && attributes == o.attributes && position == o.position;
  }
};

// GoogleTest uses this to print a mismatch readably, for example "mid/16@39" for a plain folder at
// place 39.
std::ostream& operator<<(std::ostream& out, const Folder_Found& f)
{
  return out << f.name << "/" << f.attributes << "@" << f.position;
}

// The folders of the whole listing of FindFirstFileA and FindNextFileA, with their indexes.
std::vector<Folder_Found> Folders_Of_Listing(const std::string& search)
{
  std::vector<Folder_Found> folders;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(search.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE)
    return folders;
  size_t index = 0;
  do {
    // Tests the one bit rather than equality, since a folder such as ".git" carries the hidden
    // attribute as well.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      folders.push_back({data.cFileName, data.dwFileAttributes, index});
    // Advances for files as well, which makes the index a place in the listing and not a count of
    // folders.
    ++index;
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return folders;
}

// Collects what the folder search gives, for comparison with Folders_Of_Listing. Opening returns
// no entry, unlike FindFirstFileA, so a plain while loop fetches the first folder too, and a
// pattern that matches nothing still gives a valid handle. SIZE_MAX sets no practical limit on the
// place.
std::vector<Folder_Found> Folders_Of_Folder_Search(const std::string& search)
{
  std::vector<Folder_Found> folders;
  HANDLE find = Find_Folders_Open(search.c_str());
  EXPECT_NE(INVALID_HANDLE_VALUE, find) << search;
  // ASSERT_NE cannot be used in a function that returns a value, so the early return is written
  // out after the EXPECT_NE.
  if (find == INVALID_HANDLE_VALUE)
    return folders;
  WIN32_FIND_DATAA data;
  size_t position = 0;
  while (Find_Next_Folder(find, SIZE_MAX, &data, &position))
    folders.push_back({data.cFileName, data.dwFileAttributes, position});
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_FILES), GetLastError());
  EXPECT_TRUE(FindClose(find));
  return folders;
}

TEST(FindFile, FolderSearchHandsOutTheFoldersOfTheListingInPlace)
{
  Temp_Dir dir;
  for (const char* name : {"a.dcm", "B.dcm", "_u", "!first", "zz.txt", "Sub.x/inner", ".git/x",
                           "mid/deeper/x"})
    dir.write_file(name, "");
  // The numbers 100 to 129 all have three digits, so byte order is number order. The 30 files take
  // places 7 to 36, after "!first", ".", "..", ".git", "a.dcm", "B.dcm" and "broken";
  // "link_to_file" is then 37 and "link_to_folder" 38.
  for (int i = 0; i < 30; ++i)
    dir.write_file("f" + std::to_string(100 + i), "");
  mkfifo(dir.file("pipe").c_str(), 0600);
  symlink("mid", dir.file("link_to_folder").c_str());
  symlink("a.dcm", dir.file("link_to_file").c_str());
  symlink("nowhere", dir.file("broken").c_str());
  const std::string d = dir.path() + "/";
  for (const char* pattern : {"*.*", "*", "s*", "*.x", "f1*", "nothing"}) {
    std::vector<Folder_Found> listed = Folders_Of_Listing(d + pattern);
    EXPECT_EQ(listed, Folders_Of_Folder_Search(d + pattern)) << pattern;
  }
  // The folders of the whole listing: the dot ones, the link to one, the rest in order, at
  // their places among the files.
  EXPECT_EQ((std::vector<Folder_Found>{{".", FILE_ATTRIBUTE_DIRECTORY, 1},
                                       {"..", FILE_ATTRIBUTE_DIRECTORY, 2},
                                       {".git", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN, 3},
                                       {"link_to_folder", FILE_ATTRIBUTE_DIRECTORY, 38},
                                       {"mid", FILE_ATTRIBUTE_DIRECTORY, 39},
                                       {"Sub.x", FILE_ATTRIBUTE_DIRECTORY, 41}}),
            Folders_Of_Folder_Search(d + "*.*"));
  // A limit stops before the first folder beyond it, which a larger one then hands out.
  HANDLE find = Find_Folders_Open((d + "*.*").c_str());
  WIN32_FIND_DATAA data;
  size_t position = 0;
  std::vector<std::string> names;
  // The limit is the last place allowed, not a count: "link_to_folder" at 38 lies beyond 37, so
  // three folders come out and the search reports no more files.
  while (Find_Next_Folder(find, 37, &data, &position))
    names.push_back(data.cFileName);
  EXPECT_EQ((std::vector<std::string>{".", "..", ".git"}), names);
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_FILES), GetLastError());
  // Raising the limit to 38 continues the same search, which shows that the earlier stop did not
  // consume the folder it held back.
  ASSERT_TRUE(Find_Next_Folder(find, 38, &data, &position));
  EXPECT_STREQ("link_to_folder", data.cFileName);
  EXPECT_EQ(38u, position);
  FindClose(find);
  // A search of every entry is not one of folders.
  find = FindFirstFileA((d + "*.*").c_str(), &data);
  // The handle is valid but of the other kind, so the call must refuse it with an error that
  // differs from the normal end of a search.
  EXPECT_FALSE(Find_Next_Folder(find, SIZE_MAX, &data, &position));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  FindClose(find);
  EXPECT_EQ(INVALID_HANDLE_VALUE, Find_Folders_Open((d + "missing/*.*").c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
}

// ---- registry ----

TEST(Registry, FileOfValues)
{
  Temp_Dir dir;
  Env_Setting file("BRINDLECOR_REGISTRY", dir.file("registry").c_str());
  HKEY key = nullptr;
  // The setting already names the file, but nothing has been written there yet. The same open
  // succeeds once the file exists, so this failure must not be remembered.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key));
  // The text mixes both line endings, padding around a value, a comment and a line without "=",
  // none of which may disturb the values. "@" stands for the unnamed default value of its key.
  dir.write_file("registry",
                 "; comment\r\n"
                 "SOFTWARE\\Brindlecor\\Quarzo_5\\Anonymous_Flag = 1\r\n"
                 "SOFTWARE\\Brindlecor\\Quarzo_5\\Name =  some text \n"
                 "SOFTWARE\\Brindlecor\\Quarzo_5\\@ = default\n"
                 "not a value line\n");
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key));
  HKEY child = nullptr;
  // The path is taken relative to the opened key and matched without regard to case. The child
  // stays usable after its parent is closed.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(key, "brindlecor\\QUARZO_5", 0, KEY_READ, &child));
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(child, "Deeper", 0, KEY_READ, &key));
  // "SOFT" begins the text of every value line, yet it is no whole path component and so no key.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFT", 0, KEY_READ, &key));

  DWORD type = 0;
  BYTE bytes[4];
  DWORD size = sizeof bytes;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(child, "anonymous_flag", nullptr, &type, bytes, &size));
  EXPECT_EQ(REG_DWORD, type);
  EXPECT_EQ(4u, size);
  // The digits in the file come back as a four-byte number, lowest byte first.
  EXPECT_EQ(0, memcmp(bytes, "\x01\x00\x00\x00", 4));

  char text[32];
  // The size is both input and output: the buffer's room goes in, the bytes needed come out. Four
  // is too small for "some text", so the call reports 10, and size has to be set again before the
  // next query.
  size = 4;
  EXPECT_EQ(ERROR_MORE_DATA,
            RegQueryValueExA(child, "Name", nullptr, &type, reinterpret_cast<BYTE*>(text), &size));
  EXPECT_EQ(10u, size);  // "some text" and its end
  size = sizeof text;
  ASSERT_EQ(ERROR_SUCCESS,
            RegQueryValueExA(child, "Name", nullptr, &type, reinterpret_cast<BYTE*>(text), &size));
  EXPECT_EQ(REG_SZ, type);
  EXPECT_STREQ("some text", text);
  size = sizeof text;
  ASSERT_EQ(ERROR_SUCCESS,
            RegQueryValueExA(child, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text), &size));
  EXPECT_STREQ("default", text);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(child, "Missing", nullptr, &type, nullptr, &size));
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(child));
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegOpenKeyExA(nullptr, "SOFTWARE", 0, KEY_READ, &key));
}

TEST(Registry, AFolderOrFifoIsNoRegistryFile)
{
  Temp_Dir dir;
  mkfifo(dir.file("fifo").c_str(), 0600);
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so the
  // call has to turn it down without waiting. Which error comes back is left open; the key must
  // stay null.
  for (const std::string& path : {dir.path(), dir.file("fifo")}) {
    Env_Setting file("BRINDLECOR_REGISTRY", path.c_str());
    HKEY key = nullptr;
    EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key));
    EXPECT_EQ(nullptr, key);
  }
}

// ---- error texts, last error ----

TEST(Errors, FormatMessageFromTheSystemTable)
{
  // With the allocate flag the buffer argument is really the address of this pointer, hence the
  // casts. The call stores a new buffer in it, which the caller releases with LocalFree.
  char* text = nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                FORMAT_MESSAGE_IGNORE_INSERTS;
  ASSERT_LT(0u, FormatMessageA(flags, nullptr, 2, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr));
  EXPECT_STREQ(strerror(ENOENT), text);
  LocalFree(text);
  // An HRESULT that wraps a Win32 error in its low 16 bits: 0x80070005 holds 5, access denied, and
  // gives the text of EACCES.
  ASSERT_LT(0u, FormatMessageA(flags, nullptr, 0x80070005u, 0, reinterpret_cast<LPSTR>(&text), 0,
                               nullptr));
  EXPECT_STREQ(strerror(EACCES), text);
  LocalFree(text);
  // This code has no text. The pointer still holds the freed buffer from before, so finding it
  // null proves that the call cleared it.
  EXPECT_EQ(0u, FormatMessageA(flags, nullptr, 35, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr));
  EXPECT_EQ(nullptr, text);
}

TEST(Errors, LastErrorIsPerThread)
{
  SetLastError(5);
  // The new thread starts with 0 rather than the 5 set outside, and its own 7 must not reach the
  // first thread.
  std::thread other([] {
    EXPECT_EQ(0u, GetLastError());
    SetLastError(7);
  });
  other.join();
  EXPECT_EQ(5u, GetLastError());
}

// ---- computer, version, processors ----

TEST(SystemInfo, FromUname)
{
  struct utsname names;
  ASSERT_EQ(0, uname(&names));
  char name[80];
  DWORD size = sizeof name;
  ASSERT_TRUE(GetComputerNameA(name, &size));
  EXPECT_STREQ(names.nodename, name);
  EXPECT_EQ(strlen(names.nodename), size);
  // One byte has room for the terminator alone. On failure the size comes back as the room needed,
  // terminator included, while on success it is the length without it.
  char tiny[1];
  size = sizeof tiny;
  EXPECT_FALSE(GetComputerNameA(tiny, &size));
  EXPECT_EQ(static_cast<DWORD>(ERROR_BUFFER_OVERFLOW), GetLastError());
  EXPECT_EQ(strlen(names.nodename) + 1, size);

  static_assert(sizeof(OSVERSIONINFOA) == 148, "basic version record");
  // The basic record is five 4-byte fields and 128 characters, 148 bytes; three 2-byte and two
  // 1-byte fields bring the extended one to 156.
  static_assert(sizeof(OSVERSIONINFOEXA) == 156, "extended version record");
  OSVERSIONINFOEXA version;
  // The filler makes a field that the call leaves unwritten show up as a wrong value. The size is
  // set after it, or it would be overwritten too.
  memset(&version, 0xAB, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;
  ASSERT_TRUE(GetVersionExA(&version));
  // atoi stops at the first character that is no digit, so a release such as "6.1.0" gives 6.
  EXPECT_EQ(static_cast<DWORD>(atoi(names.release)), version.dwMajorVersion);
  EXPECT_EQ(static_cast<DWORD>(VER_PLATFORM_POSIX), version.dwPlatformId);
  EXPECT_EQ(0, version.wServicePackMajor);
  // Twelve is the size of neither record, so the call must refuse it.
  version.dwOSVersionInfoSize = 12;
  EXPECT_FALSE(GetVersionExA(&version));

  SYSTEM_INFO info;
  GetSystemInfo(&info);
  EXPECT_EQ(static_cast<DWORD>(sysconf(_SC_NPROCESSORS_ONLN)), info.dwNumberOfProcessors);
  if (strcmp(names.machine, "x86_64") == 0) {
    EXPECT_EQ(8664u, info.dwProcessorType);
    EXPECT_EQ(9u, info.dwOemId);
  }
}

// ---- critical sections, mutex, console ----

TEST(Sync, CriticalSectionsAreRecursive)
{
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EnterCriticalSection(&section);  // the owner enters again without blocking
  int counter = 0;
  // This thread waits at its enter call until the section has been left twice, once for each enter
  // above.
  std::thread other([&] {
    EnterCriticalSection(&section);
    ++counter;
    LeaveCriticalSection(&section);
  });
  LeaveCriticalSection(&section);
  // Reading the counter is free of a race because this thread still holds the section; after the
  // last leave, the join takes over that role.
  EXPECT_EQ(0, counter);  // still held once
  LeaveCriticalSection(&section);
  other.join();
  EXPECT_EQ(1, counter);
  DeleteCriticalSection(&section);
}

TEST(Sync, NeverCreatedMutexFailsHarmlessly)
{
  // A null handle must fail at once, without waiting out the ten seconds passed as the timeout.
  EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(nullptr, 10000));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_FALSE(ReleaseMutex(nullptr));
}

TEST(Console, StandardOutputHandle)
{
  EXPECT_TRUE(AllocConsole());
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  ASSERT_NE(INVALID_HANDLE_VALUE, out);
  EXPECT_EQ(INVALID_HANDLE_VALUE, GetStdHandle(42));
  int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(out), 0);
  // A new descriptor above the three standard ones means that closing it below leaves standard
  // output open; the matching inode shows that both refer to the same file.
  ASSERT_GE(descriptor, 3);
  struct stat a, b;
  ASSERT_EQ(0, fstat(descriptor, &a));
  ASSERT_EQ(0, fstat(1, &b));
  EXPECT_EQ(a.st_ino, b.st_ino);
  close(descriptor);
  EXPECT_EQ(-1, _open_osfhandle(12345, 0));
}

// Serves as a non-null hook value for the reset test, which never opens a box.
int Some_Box(HWND, LPCSTR, LPCSTR, UINT) { return IDOK; }

// The system part's reset entry empties the posted queue, takes the box and active-window
// hooks away, closes the private folder and clears the calling thread's last error.
TEST(WinSystemReset, EveryPieceOfStateIsBackAtItsStart)
{
  Temp_Dir folder;
  EXPECT_STREQ("", Private_Folder_Held());
  PostMessageA(nullptr, WM_USER + 1, 0, 0);
  Win_MessageBox_Windowed = Some_Box;
  Win_Active_Window = Fake_Active;
  ASSERT_EQ(1, Private_Folder_Hold(folder.path().c_str(), nullptr));
  // Set last, since the calls before it could change the last error themselves.
  SetLastError(ERROR_ACCESS_DENIED);
  Win_System_Reset();
  MSG msg;
  EXPECT_FALSE(Win_Posted_Message_Pop(&msg));
  EXPECT_EQ(Win_MessageBox_Windowed, nullptr);
  EXPECT_EQ(Win_Active_Window, nullptr);
  EXPECT_STREQ("", Private_Folder_Held());
  // Read after the checks above, so it also requires that popping an empty queue and asking for
  // the held folder leave the last error alone.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
}

}  // namespace
