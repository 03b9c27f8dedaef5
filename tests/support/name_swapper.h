// Two names of a folder exchanged again and again in a thread of the test, as a second user who
// may write to their parent could do it at any moment. The exchange is atomic, so that each of
// the two things stands at one of the names at every moment: a program never finds a name empty
// and makes a fresh folder there.
#pragma once
#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <string>
#include <thread>

class Name_Swapper {
 public:
  Name_Swapper(const std::string& first, const std::string& second)
      : first_(first), second_(second), thread_([this] { Run(); })
  {
  }
  ~Name_Swapper()
  {
    stop_ = true;
    thread_.join();
  }
  Name_Swapper(const Name_Swapper&) = delete;
  Name_Swapper& operator=(const Name_Swapper&) = delete;

  bool Failed() const { return failed_; }

 private:
  void Run()
  {
    while (!stop_)
      if (renameat2(AT_FDCWD, first_.c_str(), AT_FDCWD, second_.c_str(), RENAME_EXCHANGE) != 0)
        failed_ = true;
  }

  std::string first_, second_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  std::thread thread_;  // last: it starts once the names are set
};
