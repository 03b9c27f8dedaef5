// The files of a folder of kept fuzz inputs, sorted, for the tests that replay them.
#pragma once
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fuzz_regressions {

inline std::vector<std::string> Files_Of(const std::string& folder)
{
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
      files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace fuzz_regressions
