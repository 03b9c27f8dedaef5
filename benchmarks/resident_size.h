// The process's resident size as /proc/self/status gives it, for the programs that measure what a
// read spends (bench_nema_header, j2k_memory).
#pragma once
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

// A field of /proc/self/status in kB (VmRSS: resident now, VmHWM: the peak since the last reset).
inline double Status_kB(const char* field)
{
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t n = strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
      return atof(line.c_str() + n + 1);
  return 0;
}

// The peak resident size starts again from the present one; false where the system cannot.
inline bool Reset_Peak()
{
  std::ofstream refs("/proc/self/clear_refs");
  refs << "5";
  refs.close();
  return !refs.fail();
}
