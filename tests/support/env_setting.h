// Sets (or, with NULL, unsets) an environment variable for one test and puts the old value
// back when the object goes.
//
//   Env_Setting scratch("BRINDLECOR_SCRATCH", dir.file("scratch").c_str());
#pragma once
#include <cstdlib>
#include <string>

class Env_Setting {
 public:
  Env_Setting(const char* name, const char* value) : name_(name)
  {
    const char* old = getenv(name);
    had_ = old != nullptr;
    old_ = old ? old : "";
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~Env_Setting()
  {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  Env_Setting(const Env_Setting&) = delete;
  Env_Setting& operator=(const Env_Setting&) = delete;

 private:
  std::string name_;
  bool had_;
  std::string old_;
};
