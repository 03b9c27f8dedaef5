/*
 * Makes a scratch folder for one test and writes, reads and lists files there. The path fixed in
 * the constructor is the base of the paths the class hands out, and an empty one marks a folder
 * that could not be made. Failed writes are reported as test failures without stopping the test,
 * while the readers just return empty results.
 */
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

Temp_Dir::Temp_Dir() : owner_(getpid())
{
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/brin-test-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  // mkdtemp overwrites the X characters in place, so it needs a writable array with its own NUL.
  name.push_back('\0');
  if (!mkdtemp(name.data())) {
    ADD_FAILURE() << "cannot create a folder from " << pattern << ": " << std::strerror(errno);
    return;
  }
  path_ = name.data();
}

Temp_Dir::~Temp_Dir()
{
  if (path_.empty() || getpid() != owner_ || std::getenv("BRIN_KEEP_TEMP") != nullptr) return;
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string Temp_Dir::file(const std::string& name) const { return path_ + "/" + name; }

std::string Temp_Dir::write_file(const std::string& name, const void* data, size_t size) const
{
  std::string full = file(name);
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(full).parent_path(), error);
  if (error) ADD_FAILURE() << "cannot create the folder of " << full << ": " << error.message();
  Write_Test_File(full, data, size);
  return full;
}

std::string Temp_Dir::write_file(const std::string& name, const std::string& content) const
{
  return write_file(name, content.data(), content.size());
}

bool Write_Test_File(const std::string& path, const void* data, size_t size)
{
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) {
    ADD_FAILURE() << "cannot create " << path << ": " << std::strerror(errno);
    return false;
  }
  // Zero bytes skip fwrite, so data may be null then, as it can be for an empty vector.
  bool written = size == 0 || std::fwrite(data, 1, size, out) == size;
  // Buffered bytes may reach the disk only here, so a full disk can first show as a failed fclose.
  if (std::fclose(out) != 0) written = false;
  if (!written) ADD_FAILURE() << "cannot write " << path;
  return written;
}

bool Write_Test_File(const std::string& path, const std::vector<unsigned char>& bytes)
{
  return Write_Test_File(path, bytes.data(), bytes.size());
}

std::string Read_Test_File(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<unsigned char> Read_Test_Bytes(const std::string& path)
{
  std::string text = Read_Test_File(path);
  return std::vector<unsigned char>(text.begin(), text.end());
}

bool Test_File_Present(const std::string& path)
{
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

std::string Test_Folder_Names(const std::string& folder)
{
  std::vector<std::string> found;
  std::error_code error;
  // For a folder that cannot be opened the iterator equals the end one and the loop does not run.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    found.push_back(entry.path().filename().string());
  // Directory order is unspecified; sorting lets a test compare with a fixed string.
  std::sort(found.begin(), found.end());
  std::string names;
  for (const std::string& name : found)
    names += name + " ";
  return names;
}
