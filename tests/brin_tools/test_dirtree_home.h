// A temporary folder that stands as the user's home for one test, so that the tree shows it
// as the home drive; HOME is given back afterwards.
#pragma once
#include <gtest/gtest.h>
#include <limits.h>

#include <cstdlib>
#include <string>

#include "env_setting.h"
#include "temp_dir.h"

class Temp_Home {
 public:
  Temp_Home() = default;
  Temp_Home(const Temp_Home&) = delete;
  Temp_Home& operator=(const Temp_Home&) = delete;

  Temp_Dir dir;
  std::string base = Resolved(dir.path());  // the folder, resolved, without a trailing "/"

 private:
  // Resolved, as the drive root and the working folder are.
  static std::string Resolved(const std::string& path)
  {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr)
      return resolved;
    ADD_FAILURE() << "cannot resolve " << path;
    return path;
  }
  Env_Setting home_{"HOME", base.c_str()};
};
