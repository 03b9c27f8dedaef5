#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "win_system.h"

namespace {

// Names are kept as texts (a WIN32_FIND_DATAA holds a MAX_PATH array) and copied out one by one.
struct Found_Entry {
  std::string name;
  DWORD attributes;
  uint64_t size;
};

struct Find_Search {
  std::vector<Found_Entry> entries;
  size_t next = 0;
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

DWORD Attributes_Of(const std::string& path, const char* name, uint64_t* size)
{
  struct stat info;
  *size = 0;
  DWORD attributes = 0;
  if (stat(path.c_str(), &info) != 0 && lstat(path.c_str(), &info) != 0)
    return FILE_ATTRIBUTE_NORMAL;
  if (S_ISDIR(info.st_mode))
    attributes |= FILE_ATTRIBUTE_DIRECTORY;
  else if (S_ISREG(info.st_mode))
    *size = static_cast<uint64_t>(info.st_size);
  else if (!S_ISLNK(info.st_mode))
    attributes |= FILE_ATTRIBUTE_SYSTEM;  // FIFO, socket or device: opening it may block
  if (name[0] == '.' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
    attributes |= FILE_ATTRIBUTE_HIDDEN;
  return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// As NTFS lists them: by the upper-cased names ("_" after the letters), then bytewise.
int Compare_Upper_Case(const std::string& a, const std::string& b)
{
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int x = toupper(static_cast<unsigned char>(a[i]));
    int y = toupper(static_cast<unsigned char>(b[i]));
    if (x != y)
      return x - y;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool Listed_Before(const Found_Entry& a, const Found_Entry& b)
{
  int order = Compare_Upper_Case(a.name, b.name);
  return order != 0 ? order < 0 : a.name < b.name;
}

void Copy_Entry(const Found_Entry& entry, WIN32_FIND_DATAA* data)
{
  data->dwFileAttributes = entry.attributes;
  data->nFileSizeHigh = static_cast<DWORD>(entry.size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(entry.size);
  memcpy(data->cFileName, entry.name.c_str(), entry.name.size() + 1);
}

bool Read_Folder(const std::string& folder, const std::string& pattern, Find_Search* search)
{
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr)
    return false;
  while (const struct dirent* entry = readdir(dir)) {
    size_t length = strlen(entry->d_name);
    if (length >= MAX_PATH || !Wildcard_Match(pattern, entry->d_name))
      continue;
    Found_Entry found{entry->d_name, 0, 0};
    found.attributes = Attributes_Of(folder + entry->d_name, entry->d_name, &found.size);
    search->entries.push_back(found);
  }
  closedir(dir);
  std::sort(search->entries.begin(), search->entries.end(), Listed_Before);
  return true;
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR search_path, WIN32_FIND_DATAA* data)
{
  if (search_path == nullptr || data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string path = search_path;
  size_t cut = path.size();
  while (cut > 0 && !Is_Separator(path[cut - 1]))
    --cut;
  std::string folder = path.substr(0, cut);
  std::replace(folder.begin(), folder.end(), '\\', '/');
  std::string pattern = path.substr(cut);
  if (pattern.empty())
    pattern = "*";

  Find_Search* search = new Find_Search;
  if (!Read_Folder(folder, pattern, search)) {
    delete search;
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (search->entries.empty()) {
    delete search;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  Copy_Entry(search->entries[search->next++], data);
  return search;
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
  Copy_Entry(search->entries[search->next++], data);
  return TRUE;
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
