#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "win_find_folders.h"
#include "win_system.h"

namespace {

// An entry of the folder's listing: its name (a WIN32_FIND_DATAA holds a MAX_PATH array) and the
// type the listing gives it, DT_UNKNOWN where the file system does not tell.
struct Listed_Entry {
  std::string name;
  unsigned char type;
};

// The entries of the folder in listing order. Each entry's attributes are made when it is handed
// out, looked up through the folder's descriptor only when the listing's type does not tell
// them, so that a caller that stops early (the folder tree's look for a sub-folder) does not pay
// a look-up of every file of a large folder.
struct Find_Search {
  std::vector<Listed_Entry> entries;
  std::vector<size_t> positions;  // a search of folders: each entry's place in the whole listing
  size_t next = 0;
  int folder = -1;  // the folder's descriptor, closed by FindClose
  bool sizes = true;  // the files' sizes are wanted: a regular file is looked up
  ~Find_Search()
  {
    if (folder >= 0)
      close(folder);
  }
};

bool Is_Separator(char c)
{
  return c == '/' || c == '\\';
}

// '*' any run of characters, '?' any one character, letters without regard to case.
bool Glob_Match(const char* pattern, const char* name)
{
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' ||
               tolower(static_cast<unsigned char>(*pattern)) ==
                   tolower(static_cast<unsigned char>(*name))) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*')
    ++pattern;
  return *pattern == '\0';
}

// Windows also lets a final ".*" match names without any dot: "*.*" matches every name.
bool Wildcard_Match(const std::string& pattern, const char* name)
{
  if (Glob_Match(pattern.c_str(), name))
    return true;
  size_t n = pattern.size();
  if (n >= 2 && pattern.compare(n - 2, 2, ".*") == 0 && strchr(name, '.') == nullptr)
    return Glob_Match(pattern.substr(0, n - 2).c_str(), name);
  return false;
}

// The attributes a file of mode has: a folder, or a FIFO, socket or device (opening it may
// block); none for a regular file or a link.
DWORD Mode_Attributes(unsigned mode)
{
  if (S_ISDIR(mode))
    return FILE_ATTRIBUTE_DIRECTORY;
  if (S_ISREG(mode) || S_ISLNK(mode))
    return 0;
  return FILE_ATTRIBUTE_SYSTEM;
}

// The attributes of the entry named name: a name with a leading dot is hidden, and an entry
// with no attribute is a normal one.
DWORD Named_Attributes(DWORD attributes, const char* name)
{
  if (name[0] == '.' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
    attributes |= FILE_ATTRIBUTE_HIDDEN;
  return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// The attributes of name in the folder open as folder: a link counts as what it points to, a
// broken one as itself.
DWORD Attributes_Of(int folder, const char* name, uint64_t* size)
{
  struct stat info;
  *size = 0;
  if (fstatat(folder, name, &info, 0) != 0 &&
      fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
    return FILE_ATTRIBUTE_NORMAL;
  if (S_ISREG(info.st_mode))
    *size = static_cast<uint64_t>(info.st_size);
  return Named_Attributes(Mode_Attributes(info.st_mode), name);
}

// Whether the listing's type of an entry tells all that is handed out of it: not for a link,
// which counts as what it points to, nor where the file system does not tell, nor for a regular
// file whose size is wanted (a folder's or a device's is 0).
bool Type_Tells(unsigned char type, bool sizes)
{
  return type != DT_UNKNOWN && type != DT_LNK && !(type == DT_REG && sizes);
}

// The letter a to z upper-cased, as toupper does in the C locale that the programs keep; in line,
// as the sort of a folder's listing compares every name a dozen times.
int Upper(unsigned char c)
{
  return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

// As NTFS lists them: by the upper-cased names ("_" after the letters), then bytewise.
int Compare_Upper_Case(const std::string& a, const std::string& b)
{
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int x = Upper(static_cast<unsigned char>(a[i]));
    int y = Upper(static_cast<unsigned char>(b[i]));
    if (x != y)
      return x - y;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool Listed_Before(const std::string& a, const std::string& b)
{
  int order = Compare_Upper_Case(a, b);
  return order != 0 ? order < 0 : a < b;
}

bool Entry_Before(const Listed_Entry& a, const Listed_Entry& b)
{
  return Listed_Before(a.name, b.name);
}

// Hands out the next entry of the search.
void Copy_Next(Find_Search* search, WIN32_FIND_DATAA* data)
{
  const Listed_Entry& entry = search->entries[search->next++];
  const char* name = entry.name.c_str();
  uint64_t size = 0;
  if (Type_Tells(entry.type, search->sizes))
    data->dwFileAttributes = Named_Attributes(Mode_Attributes(DTTOIF(entry.type)), name);
  else
    data->dwFileAttributes = Attributes_Of(search->folder, name, &size);
  if (!search->sizes)
    size = 0;  // a link looked up is no exception
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size);
  memcpy(data->cFileName, name, entry.name.size() + 1);
}

// Whether the folder's listing leaves open that the entry is a folder: a folder, a link (to what
// it points to) or an entry of a file system that does not say.
bool May_Be_Folder(const struct dirent& entry)
{
  return entry.d_type == DT_DIR || entry.d_type == DT_LNK || entry.d_type == DT_UNKNOWN;
}

// The places of the sorted folders among all the entries: each folder's index among them plus
// the others that sort before it (others: the names that cannot be folders, in any order).
std::vector<size_t> Places_Among(const std::vector<Listed_Entry>& folders,
                                 const std::vector<std::string>& others)
{
  std::vector<size_t> before(folders.size() + 1, 0);
  auto folder_before = [](const Listed_Entry& folder, const std::string& name) {
    return Listed_Before(folder.name, name);
  };
  for (const std::string& name : others)
    ++before[std::lower_bound(folders.begin(), folders.end(), name, folder_before) - folders.begin()];
  std::vector<size_t> places(folders.size());
  size_t others_before = 0;
  for (size_t index = 0; index < folders.size(); ++index) {
    others_before += before[index];
    places[index] = index + others_before;
  }
  return places;
}

// The names of the folder that the pattern matches, sorted; with folders_only, just those that
// may be folders, with their places in the whole listing.
bool Read_Folder(const std::string& folder, const std::string& pattern, bool folders_only,
                 Find_Search* search)
{
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr)
    return false;
  search->folder = fcntl(dirfd(dir), F_DUPFD_CLOEXEC, 0);
  if (search->folder < 0) {
    closedir(dir);
    return false;
  }
  const bool every_name = pattern == "*" || pattern == "*.*";
  std::vector<std::string> others;
  while (const struct dirent* entry = readdir(dir)) {
    size_t length = strlen(entry->d_name);
    if (length >= MAX_PATH || (!every_name && !Wildcard_Match(pattern, entry->d_name)))
      continue;
    if (!folders_only || May_Be_Folder(*entry))
      search->entries.push_back(Listed_Entry{entry->d_name, entry->d_type});
    else
      others.emplace_back(entry->d_name);
  }
  closedir(dir);
  std::sort(search->entries.begin(), search->entries.end(), Entry_Before);
  if (folders_only)
    search->positions = Places_Among(search->entries, others);
  return true;
}

// The search path split into its folder (native separators) and its pattern.
void Split_Search_Path(const std::string& path, std::string* folder, std::string* pattern)
{
  size_t cut = path.size();
  while (cut > 0 && !Is_Separator(path[cut - 1]))
    --cut;
  *folder = path.substr(0, cut);
  std::replace(folder->begin(), folder->end(), '\\', '/');
  *pattern = path.substr(cut);
  if (pattern->empty())
    *pattern = "*";
}

}  // namespace

namespace {

// FindFirstFileA, with or without the files' sizes.
HANDLE Find_First(LPCSTR search_path, WIN32_FIND_DATAA* data, bool sizes)
{
  if (search_path == nullptr || data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string folder, pattern;
  Split_Search_Path(search_path, &folder, &pattern);
  Find_Search* search = new Find_Search;
  search->sizes = sizes;
  if (!Read_Folder(folder, pattern, false, search)) {
    delete search;
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (search->entries.empty()) {
    delete search;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  Copy_Next(search, data);
  return search;
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR search_path, WIN32_FIND_DATAA* data)
{
  return Find_First(search_path, data, true);
}

HANDLE Find_Names_First(LPCSTR search_path, WIN32_FIND_DATAA* data)
{
  return Find_First(search_path, data, false);
}

BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data)
{
  if (find == nullptr || find == INVALID_HANDLE_VALUE || data == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Find_Search* search = static_cast<Find_Search*>(find);
  if (search->next >= search->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  Copy_Next(search, data);
  return TRUE;
}

HANDLE Find_Folders_Open(LPCSTR search_path)
{
  if (search_path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string folder, pattern;
  Split_Search_Path(search_path, &folder, &pattern);
  Find_Search* search = new Find_Search;
  if (!Read_Folder(folder, pattern, true, search)) {
    delete search;
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return search;
}

BOOL Find_Next_Folder(HANDLE find, size_t last_position, WIN32_FIND_DATAA* data, size_t* position)
{
  if (find == nullptr || find == INVALID_HANDLE_VALUE || data == nullptr || position == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Find_Search* search = static_cast<Find_Search*>(find);
  if (search->positions.size() != search->entries.size()) {  // a search of every entry
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  while (search->next < search->entries.size() && search->positions[search->next] <= last_position) {
    *position = search->positions[search->next];
    Copy_Next(search, data);
    if ((data->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return TRUE;
  }
  SetLastError(ERROR_NO_MORE_FILES);
  return FALSE;
}

BOOL FindClose(HANDLE find)
{
  if (find == nullptr || find == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete static_cast<Find_Search*>(find);
  return TRUE;
}
