// Runs a shell command, for tests that compare with a peer tool, and gives what it wrote to
// standard output ("" when it cannot be started).
#pragma once
#include <cstdio>
#include <string>

inline std::string Command_Output(const std::string& command)
{
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return output;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
    output.append(chunk, n);
  pclose(pipe);
  return output;
}
