// Settings of the test's process for one test, put back as they were when the object goes: an
// environment variable, and the umask.
//
//   Env_Setting scratch("BRINDLECOR_SCRATCH", dir.file("scratch").c_str());   // NULL unsets
//   Umask_Setting open_umask(0);   // files and folders get the modes the code asks for
#pragma once
#include <sys/stat.h>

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

class Umask_Setting {
 public:
  explicit Umask_Setting(mode_t mask) : saved_(umask(mask)) {}
  ~Umask_Setting() { umask(saved_); }
  Umask_Setting(const Umask_Setting&) = delete;
  Umask_Setting& operator=(const Umask_Setting&) = delete;

 private:
  mode_t saved_;
};
