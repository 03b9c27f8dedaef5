// PGM images that ImageMagick or dcmtk write, for the readers' tests that compare pixels with a
// peer's: the program (none when ImageMagick is not installed; a stand-in named convert does not
// count), and a PGM a peer wrote, split into its header values and its samples.
//
//   if (ImageMagick_Program().empty()) GTEST_SKIP() << "ImageMagick is not installed";
//   Peer_Pgm pgm = Make_Peer_Pgm(dir.file("g.pgm"), "-size 7x5 gradient:gray90-gray10 -depth 16");
//   // pgm.samples: 7 x 5 big-endian 16-bit samples
#pragma once
#include <cctype>
#include <cstdlib>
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
  int channels = 1;     // 3 for a PPM
};

// The PGM (or PPM, of RGB samples) a peer wrote at path; the samples are empty when it holds none.
// Samples above 255 take two bytes, the most significant first.
inline Peer_Pgm Read_Peer_Pgm(const std::string& path)
{
  Peer_Pgm pgm;
  pgm.file = Read_Test_File(path);
  // "P5" or "P6", width, height and maximum, each after white space or a comment line (opj_decompress
  // writes one), and one white byte.
  const std::string& f = pgm.file;
  size_t at = 0;
  auto field = [&]() {
    for (;;) {
      while (at < f.size() && isspace(static_cast<unsigned char>(f[at])))
        ++at;
      if (at >= f.size() || f[at] != '#')
        break;
      at = f.find('\n', at);
      at = at == std::string::npos ? f.size() : at;
    }
    const size_t start = at;
    while (at < f.size() && !isspace(static_cast<unsigned char>(f[at])))
      ++at;
    return f.substr(start, at - start);
  };
  const std::string kind = field();
  const std::string width = field(), height = field(), maximum = field();
  if ((kind == "P5" || kind == "P6") && !maximum.empty() && at < f.size()) {
    pgm.width = atoi(width.c_str());
    pgm.height = atoi(height.c_str());
    pgm.maximum = atoi(maximum.c_str());
    pgm.channels = kind == "P6" ? 3 : 1;
    pgm.samples = f.substr(at + 1);
  }
  return pgm;
}

// Runs ImageMagick with arguments (the image to make) and writes it as a PGM to path; the
// samples are empty when no PGM came out.
inline Peer_Pgm Make_Peer_Pgm(const std::string& path, const std::string& arguments)
{
  Command_Output(ImageMagick_Program() + " " + arguments + " " + Shell_Quote("pgm:" + path) + " 2>&1");
  return Read_Peer_Pgm(path);
}
