#include "utility_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "utility_message.h"
#include "win_find_folders.h"
#include "win_system.h"

namespace {

// The folder tree must not stall on folders full of files: a listing of folders gives up
// after this many entries without one.
const int Entries_Without_Folder_Max = 100;

bool Is_Separator(char c)
{
  return c == '/' || c == '\\';
}

bool Ends_In_Separator(const std::string& path)
{
  return !path.empty() && Is_Separator(path.back());
}

std::string With_Separator(const char* folder)
{
  std::string path = folder != nullptr ? folder : "";
  if (!Ends_In_Separator(path))
    path += '/';
  return path;
}

// folder/pattern, or false after the trace when it reaches the platform's path limit.
bool Search_Path(const char* folder, const char* pattern, std::string* search)
{
  *search = With_Separator(folder) + pattern;
  if (search->size() < MAX_PATH)
    return true;
  Util_Message(Main_Hwnd, MSG_TRACE, "Path too long (%d char > Window's MAX_PATH=%d)",
               static_cast<int>(search->size()), MAX_PATH);
  Util_Message(Main_Hwnd, MSG_TRACE, "File:%s, Line:%d", Util_Source_Name(__FILE__), __LINE__);
  return false;
}

bool Is_Folder(const WIN32_FIND_DATAA& data)
{
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// An entry of the kind wanted, as the enumeration gave it.
struct Found {
  std::string name;
  DWORD attributes;
  uint32_t size;  // low 32 bits
};

// The last position of the enumeration at which a search still looks for its first folder: it
// gives up once more than 100 entries were seen without a folder of the kind wanted.
const size_t Last_Position_Searched = Entries_Without_Folder_Max;

// What a listing holds: the files with their sizes, the files alone, or the folders.
enum class Listing { Files, File_Names, Folders };

// The files of the search, in one walk of the folder, with their sizes when sizes. false when
// the enumeration cannot start.
bool Find_Files(const std::string& search, bool sizes, std::vector<Found>* found)
{
  WIN32_FIND_DATAA data;
  HANDLE find = sizes ? FindFirstFileA(search.c_str(), &data) : Find_Names_First(search.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE)
    return false;
  do
    if (!Is_Folder(data))
      found->push_back(Found{data.cFileName, data.dwFileAttributes, data.nFileSizeLow});
  while (FindNextFileA(find, &data));
  FindClose(find);
  return true;
}

// The folders of the search, none when more than 100 entries come before the first of them.
// The files are not looked up one by one: a folder tree opened on a folder of thousands of files
// reads only their names. false when the folder cannot be read.
bool Find_Folders(const std::string& search, std::vector<Found>* found)
{
  HANDLE find = Find_Folders_Open(search.c_str());
  if (find == INVALID_HANDLE_VALUE)
    return false;
  WIN32_FIND_DATAA data;
  size_t position = 0;
  if (Find_Next_Folder(find, Last_Position_Searched, &data, &position))
    do
      found->push_back(Found{data.cFileName, data.dwFileAttributes, data.nFileSizeLow});
    while (Find_Next_Folder(find, SIZE_MAX, &data, &position));
  FindClose(find);
  return true;
}

struct List_Names {
  const char* list;  // "file_list"
  const char* file;  // "file_list[file_index].File"
  const char* name;  // "file_list[file_index].Name"
};

bool Fill_Entry(Directory_Entry* entry, const std::string& folder, const Found& found,
                const List_Names& names)
{
  entry->used = 1;
  bool folder_entry = (found.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  entry->size = folder_entry ? 0 : found.size;
  if ((found.attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0)
    entry->flags = DIRECTORY_ENTRY_HIDDEN;
  entry->File = strdup((folder + found.name).c_str());
  if (entry->File == nullptr) {
    BRIN_STRDUP_ERROR(Main_Hwnd, names.file);
    return false;
  }
  if (!found.name.empty()) {
    entry->Name = strdup(found.name.c_str());
    if (entry->Name == nullptr) {
      BRIN_STRDUP_ERROR(Main_Hwnd, names.name);
      return false;
    }
  }
  return true;
}

// Both listings: the entries gathered in one walk, the list allocated once with the exact size,
// then filled.
Directory_Entry* Directory_List(const char* folder, const char* pattern, Listing listing,
                                const List_Names& names)
{
  std::string search;
  if (!Search_Path(folder, pattern, &search))
    return nullptr;
  std::vector<Found> found;
  const bool folders = listing == Listing::Folders;
  bool listed = folders ? Find_Folders(search, &found)
                        : Find_Files(search, listing == Listing::Files, &found);
  if (!listed || (folders && found.empty()))
    return nullptr;
  const size_t count = found.size();
  Directory_Entry* list = static_cast<Directory_Entry*>(calloc(count + 1, sizeof *list));
  if (list == nullptr) {
    BRIN_CALLOC_ERROR(Main_Hwnd, names.list, count + 1, sizeof *list);
    return nullptr;
  }
  std::string prefix = With_Separator(folder);
  for (size_t index = 0; index < count; ++index)
    if (!Fill_Entry(&list[index], prefix, found[index], names)) {
      Directory_List_Free(list);
      return nullptr;
    }
  return list;
}

// path without one trailing separator (the root stays "/").
std::string Without_Final_Separator(const char* path)
{
  std::string text = path;
  if (text.size() > 1 && Is_Separator(text.back()))
    text.pop_back();
  return text;
}

// The working folder less its last component: "/a/b" gives "/a", "/a" and "/" give "".
std::string Parent_Folder(const std::string& folder)
{
  size_t cut = folder.size();
  while (cut > 0 && !Is_Separator(folder[cut - 1]))
    --cut;
  return folder.substr(0, cut > 0 ? cut - 1 : 0);
}

// ".." alone or followed by a separator: one folder up.
bool Is_Dot_Dot_Group(const char* text)
{
  return text[0] == '.' && text[1] == '.' && (text[2] == '\0' || Is_Separator(text[2]));
}

// The path made absolute by the folder rules above; false for a path left as it is.
bool Resolve_Against(const std::string& cwd, const char* path, std::string* out)
{
  if (path[0] == '\0' || strcmp(path, ".") == 0) {
    *out = cwd;
    return true;
  }
  if (path[0] == '.' && Is_Separator(path[1])) {
    *out = cwd + (path + 1);
    return true;
  }
  if (!Is_Dot_Dot_Group(path))
    return false;
  std::string folder = cwd;
  const char* rest = path;
  for (;;) {
    folder = Parent_Folder(folder);
    rest += 2;
    if (!(Is_Separator(rest[0]) && Is_Dot_Dot_Group(rest + 1)))
      break;
    ++rest;
  }
  *out = folder + rest;
  return true;
}

int Getwd_Failed(const char* path)
{
  Util_Message(Main_Hwnd, MSG_TRACE, "ERROR: in getwd(path = %s)", path);
  Util_Message(Main_Hwnd, MSG_TRACE, "File:%s, Line:%d", Util_Source_Name(__FILE__), __LINE__);
  return 0;
}

// The names the allocation failures of a file listing give.
const List_Names File_List_Names = {"file_list", "file_list[file_index].File",
                                    "file_list[file_index].Name"};

}  // namespace

Directory_Entry* Directory_File_List(const char* folder, const char* pattern)
{
  return Directory_List(folder, pattern != nullptr ? pattern : "*.*", Listing::Files,
                        File_List_Names);
}

Directory_Entry* Directory_File_Names(const char* folder, const char* pattern)
{
  return Directory_List(folder, pattern != nullptr ? pattern : "*.*", Listing::File_Names,
                        File_List_Names);
}

Directory_Entry* Directory_Dir_List(const char* folder)
{
  static const List_Names Names = {"dir_list", "dir_list[dir_index].File",
                                   "dir_list[dir_index].Name"};
  return Directory_List(folder, "*.*", Listing::Folders, Names);
}

void Directory_List_Free(Directory_Entry* list)
{
  if (list == nullptr)
    return;
  for (Directory_Entry* entry = list; entry->used != 0; ++entry) {
    free(entry->Name);
    free(entry->File);
  }
  free(list);
}

int Directory_Has_Subdir(const char* folder)
{
  std::string search;
  if (!Search_Path(folder, "*.*", &search))
    return 0;
  HANDLE find = Find_Folders_Open(search.c_str());
  if (find == INVALID_HANDLE_VALUE)
    return 0;
  // The first folder not named with a dot answers, if the search reaches it.
  int found = 0;
  WIN32_FIND_DATAA data;
  size_t position = 0;
  while (Find_Next_Folder(find, Last_Position_Searched, &data, &position))
    if (data.cFileName[0] != '.') {
      found = 1;
      break;
    }
  FindClose(find);
  return found;
}

int Directory_Exists(const char* path)
{
  if (path == nullptr || *path == '\0')
    return 0;
  struct stat info;
  return stat(Without_Final_Separator(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? 1 : 0;
}

int File_Exists(const char* path)
{
  if (path == nullptr)
    return 0;
  // Not blocking on a FIFO; only a regular file counts, as a folder could not be opened.
  int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0)
    return 0;
  struct stat info;
  bool regular = fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
  close(descriptor);
  return regular ? 1 : 0;
}

int Directory_Getwd(char* path, size_t size)
{
  if (path == nullptr || size == 0)
    return 0;
  char cwd[MAX_PATH];
  std::string result;
  bool needs_cwd = path[0] == '\0' || path[0] == '.';
  if (needs_cwd && getcwd(cwd, sizeof cwd) == nullptr)
    return Getwd_Failed(path);
  if (!needs_cwd || !Resolve_Against(cwd, path, &result))
    result = path;
  if (!Ends_In_Separator(result))
    result += '/';
  if (result.size() >= size)
    return Getwd_Failed(path);
  memcpy(path, result.c_str(), result.size() + 1);
  return 1;
}

namespace {

// Directory_Create's walk: every prefix of the path made with the mode given.
int Create_Folder_Chain(const char* folder, mode_t mode)
{
  if (folder == nullptr)
    return 0;
  std::string path = With_Separator(folder);
  if (Directory_Exists(path.c_str()))
    return 1;
  // Split locally: the process-wide tokenizer may hold a split of the caller, as this runs
  // inside the message hook.
  std::string prefix = Is_Separator(path[0]) ? "/" : "";
  size_t start = 0;
  while (start < path.size()) {
    size_t end = start;
    while (end < path.size() && !Is_Separator(path[end]))
      ++end;
    if (end > start) {
      prefix += path.substr(start, end - start) + "/";
      mkdir(prefix.c_str(), mode);  // an existing folder is no error
    }
    start = end + 1;
  }
  return Directory_Exists(path.c_str());
}

}  // namespace

int Directory_Create(const char* folder)
{
  return Create_Folder_Chain(folder, 0777);
}

int Directory_Create_Private(const char* folder)
{
  return Create_Folder_Chain(folder, 0700);
}
