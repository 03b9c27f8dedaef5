// PGM images that ImageMagick or dcmtk write, for the readers' tests that compare pixels with a
// peer's: the program (none when ImageMagick is not installed; a stand-in named convert does not
// count), and a PGM a peer wrote, split into its header values and its samples.
//
//   if (ImageMagick_Program().empty()) GTEST_SKIP() << "ImageMagick is not installed";
//   Peer_Pgm pgm = Make_Peer_Pgm(dir.file("g.pgm"), "-size 7x5 gradient:gray90-gray10 -depth 16");
//   // pgm.samples: 7 x 5 big-endian 16-bit samples
#pragma once
#include <cstdio>
#include <string>

#include "command_runner.h"
#include "temp_dir.h"

inline std::string ImageMagick_Program()
{
  for (const char* name : {"convert-im6.q16", "magick"})
    if (!Command_Output(std::string("command -v ") + name + " 2>/dev/null").empty())
      return name;
  return "";
}

struct Peer_Pgm {
  std::string file;     // the whole PGM file
  std::string samples;  // what follows its header
  int width = 0, height = 0, maximum = 0;
};

// The PGM a peer wrote at path; the samples are empty when it holds none.
inline Peer_Pgm Read_Peer_Pgm(const std::string& path)
{
  Peer_Pgm pgm;
  pgm.file = Read_Test_File(path);
  // "P5", width, height and maximum, each after white space, and one white byte.
  int consumed = 0;
  if (sscanf(pgm.file.c_str(), "P5 %d %d %d%n", &pgm.width, &pgm.height, &pgm.maximum,
             &consumed) == 3 &&
      static_cast<size_t>(consumed) < pgm.file.size())
    pgm.samples = pgm.file.substr(static_cast<size_t>(consumed) + 1);
  return pgm;
}

// Runs ImageMagick with arguments (the image to make) and writes it as a PGM to path; the
// samples are empty when no PGM came out.
inline Peer_Pgm Make_Peer_Pgm(const std::string& path, const std::string& arguments)
{
  Command_Output(ImageMagick_Program() + " " + arguments + " " + Shell_Quote("pgm:" + path) + " 2>&1");
  return Read_Peer_Pgm(path);
}
