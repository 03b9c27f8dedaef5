// The one command runner of the tests: runs a shell command for the tests that make fixtures
// with a peer tool or compare with one, and tells whether the tools are there.
//
//   if (!Tools_Present("dump2dcm dcmdump")) GTEST_SKIP() << "dcmtk is not installed";
//   ASSERT_TRUE(Command_Succeeds("dump2dcm " + Shell_Quote(dump) + " " + Shell_Quote(path)));
//   std::string listing = Command_Output("dcmdump -q " + Shell_Quote(path));
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

// text as one shell word: in single quotes, each quote inside written '\''.
inline std::string Shell_Quote(const std::string& text)
{
  std::string quoted = "'";
  for (char c : text)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The exit status of command run by the shell, its output and errors going where the test's
// go; -1 when it could not be started or did not exit by itself.
inline int Command_Status(const std::string& command)
{
  int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether command exits with 0; its output and errors are dropped.
inline bool Command_Succeeds(const std::string& command)
{
  return Command_Status("(" + command + ") >/dev/null 2>&1") == 0;
}

// Whether every program of the blank-separated list is on the PATH.
inline bool Tools_Present(const std::string& names)
{
  std::istringstream list(names);
  for (std::string name; list >> name;)
    if (!Command_Succeeds("command -v " + Shell_Quote(name)))
      return false;
  return true;
}

// What command wrote to standard output ("" when it cannot be started), and into status, when
// given, its exit status as Command_Status gives it.
inline std::string Command_Output(const std::string& command, int* status = nullptr)
{
  std::string output;
  if (status != nullptr)
    *status = -1;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return output;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
    output.append(chunk, n);
  int ended = pclose(pipe);
  if (status != nullptr && ended != -1 && WIFEXITED(ended))
    *status = WEXITSTATUS(ended);
  return output;
}
