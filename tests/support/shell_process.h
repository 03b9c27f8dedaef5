// Runs a built browser program (Halcyra, Quillon) as a child process with its own scratch and
// registry, its output sent to files, and waits for its end with a time limit.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

// The program of that name beside the test binary's folder: build/tests/ -> build/apps/<name>.
inline std::string Browser_Program_Path(const std::string& name)
{
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0)
    return name;
  exe[n] = '\0';
  std::string folder(exe);
  folder.erase(folder.rfind('/'));
  return folder + "/../apps/" + name;
}
inline std::string Halcyra_Program() { return Browser_Program_Path("halcyra"); }

class Browser_Process {
 public:
  // Starts the program with the arguments; its scratch, registry and output live in dir.
  // With close_input the program starts with its standard input closed, so that the first file
  // it opens gets descriptor 0. env is applied last: "NAME=value" sets, "NAME" alone unsets. The
  // program runs in the folder cwd when one is given.
  Browser_Process(const std::string& program, const Temp_Dir& dir, const std::vector<std::string>& args,
                  bool close_input = false, const std::vector<std::string>& env = {},
                  const std::string& cwd = "")
      : dir_(dir)
  {
    const std::string out = dir.file("stdout.txt"), err = dir.file("stderr.txt");
    const std::string scratch = "BRINDLECOR_SCRATCH=" + dir.file("scratch/");
    const std::string registry = "BRINDLECOR_REGISTRY=" + dir.file("registry");
    pid_ = fork();
    if (pid_ != 0)
      return;
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(o, 1);
    dup2(e, 2);
    close(o);
    close(e);
    if (close_input)
      close(0);
    putenv(const_cast<char*>(scratch.c_str()));
    putenv(const_cast<char*>(registry.c_str()));
    putenv(const_cast<char*>("BRINDLECOR_MESSAGEBOX=log"));
    for (const std::string& setting : env) {
      if (setting.find('=') != std::string::npos)
        putenv(const_cast<char*>(setting.c_str()));
      else
        unsetenv(setting.c_str());
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0)
      _exit(126);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  ~Browser_Process()
  {
    if (pid_ > 0 && code_ == Running) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Browser_Process(const Browser_Process&) = delete;
  Browser_Process& operator=(const Browser_Process&) = delete;

  // The exit code, or -1 when the program did not end within the time (it is then killed).
  int Wait(int timeout_ms = 20000)
  {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (code_ == Running) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() > end) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        code_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return code_;
  }
  std::string Out() const { return Read_Test_File(dir_.file("stdout.txt")); }
  std::string Err() const { return Read_Test_File(dir_.file("stderr.txt")); }

 private:
  static constexpr int Running = -2;
  const Temp_Dir& dir_;
  pid_t pid_ = -1;
  int code_ = Running;
};

class Halcyra_Process : public Browser_Process {
 public:
  Halcyra_Process(const Temp_Dir& dir, const std::vector<std::string>& args, bool close_input = false,
                  const std::vector<std::string>& env = {})
      : Browser_Process(Halcyra_Program(), dir, args, close_input, env)
  {
  }
};

class Quillon_Process : public Browser_Process {
 public:
  Quillon_Process(const Temp_Dir& dir, const std::vector<std::string>& args, bool close_input = false,
                  const std::vector<std::string>& env = {}, const std::string& cwd = "")
      : Browser_Process(Browser_Program_Path("quillon"), dir, args, close_input, env, cwd)
  {
  }
};
