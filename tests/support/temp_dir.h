// A temporary folder of one test: created under $TMPDIR (else /tmp) with a unique name, removed
// with everything in it when the object goes (kept when $BRIN_KEEP_TEMP is set, so that
// tools/mutation_sweep.py can take the file sets the tests built). Only the process that made it
// removes it: a forked child (a death test's) that ends with exit() leaves its parent's folder.
//
//   Temp_Dir dir;
//   std::string path = dir.write_file("a/b.dat", "bytes");   // sub-folders made as needed
//   std::string other = dir.file("c.dat");                   // a path in it, nothing created
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

class Temp_Dir {
 public:
  Temp_Dir();
  ~Temp_Dir();
  Temp_Dir(const Temp_Dir&) = delete;
  Temp_Dir& operator=(const Temp_Dir&) = delete;

  // The folder, without a trailing "/".
  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string file(const std::string& name) const;
  // Writes the bytes to name inside the folder, making its folders; returns the full path.
  std::string write_file(const std::string& name, const void* data, size_t size) const;
  std::string write_file(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
  pid_t owner_;
};

// Writes size bytes to path (created or truncated); a failure fails the test and returns false.
bool Write_Test_File(const std::string& path, const void* data, size_t size);
bool Write_Test_File(const std::string& path, const std::vector<unsigned char>& bytes);

// The whole content of path ("" when it cannot be read), as text or as bytes, and whether
// anything stands there.
std::string Read_Test_File(const std::string& path);
std::vector<unsigned char> Read_Test_Bytes(const std::string& path);
bool Test_File_Present(const std::string& path);
// The names a folder holds, sorted and each followed by a blank ("" for an empty folder or one
// that cannot be read).
std::string Test_Folder_Names(const std::string& folder);
