// The dump lines of the TIFF family's vendor mappings, as the tests expect them, and the lines
// a mapping printed (the capture's texts at the dump level, entry traces left out).
//
//   Header_Dump_Level = MSG_TRACE; TRACE_MODE = 1; Capture_Start();
//   ... TIFF_Read_DSR(...) ...
//   EXPECT_TRUE(Tiff_Dumped(Tiff_Line("(33781)", "Application ID:", "DSR")));
//   EXPECT_TRUE(Tiff_Dumped(Tiff_More("Colorization:", "Sepia")));   // a group's later line
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "utility_message.h"

// "(tag) " and the label padded to the value column, then the value.
inline std::string Tiff_Line(const std::string& tag, const std::string& label,
                             const std::string& value)
{
  char text[256];
  snprintf(text, sizeof text, "\x01%s \x02%-31s\x01 %s", tag.c_str(), label.c_str(),
           value.c_str());
  return text;
}

// A line that continues a tag's group: two tabs in place of the tag.
inline std::string Tiff_More(const std::string& label, const std::string& value)
{
  char text[256];
  snprintf(text, sizeof text, "\t\t\x02%-31s\x01 %s", label.c_str(), value.c_str());
  return text;
}

// The lines printed at MSG_TRACE (the tests' dump level), without the "in ...()" traces.
inline std::vector<std::string> Tiff_Dump()
{
  std::vector<std::string> lines;
  for (const Captured_Message& m : Captured_Messages())
    if (m.level == MSG_TRACE && m.text.rfind("in ", 0) != 0)
      lines.push_back(m.text);
  return lines;
}

// Whether the dump holds line, or (whole false) a line holding it.
inline bool Tiff_Dumped(const std::string& line, bool whole = true)
{
  for (const std::string& l : Tiff_Dump())
    if (whole ? l == line : l.find(line) != std::string::npos)
      return true;
  return false;
}
