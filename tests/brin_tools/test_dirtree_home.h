// A temporary folder that stands as the user's home for one test, so that the tree shows it
// as the home drive; HOME is given back afterwards.
#pragma once
#include <gtest/gtest.h>
#include <limits.h>

#include <cstdlib>
#include <string>

#include "temp_dir.h"

class Temp_Home {
 public:
  Temp_Home()
  {
    const char* home = getenv("HOME");
    saved_ = home ? home : "";
    // Resolved, as the drive root and the working folder are.
    char resolved[PATH_MAX];
    EXPECT_NE(realpath(dir.path().c_str(), resolved), nullptr);
    base = resolved;
    setenv("HOME", base.c_str(), 1);
  }
  ~Temp_Home() { setenv("HOME", saved_.c_str(), 1); }
  Temp_Home(const Temp_Home&) = delete;
  Temp_Home& operator=(const Temp_Home&) = delete;

  Temp_Dir dir;
  std::string base;  // the folder, resolved, without a trailing "/"

 private:
  std::string saved_;
};
