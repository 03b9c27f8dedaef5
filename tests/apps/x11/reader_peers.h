// The first image of a file that medcon or nibabel wrote, as the peer reads it, for the tests
// that judge the browser's thumbnails of Analyze and Interfile files.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"

inline std::string Reader_Fixture(const std::string& folder, const std::string& name)
{
  return std::string(BRIN_TEST_DIR) + "/brin_convert/" + folder + "/" + name;
}

// One image as its peer reads it: x by y samples (three per pixel for colour), row by row.
struct Peer_Image {
  int x = 0, y = 0, samples = 1;
  std::vector<double> values;
};

// A little-endian sample of width bytes at p, as a number of the peer's kind.
inline double Sample(const unsigned char* p, size_t width, bool is_signed, bool is_float)
{
  uint64_t v = 0;
  for (size_t b = 0; b < width; b++)
    v |= uint64_t(p[b]) << (8 * b);
  if (is_float && width == 4) {
    float f;
    uint32_t u = uint32_t(v);
    memcpy(&f, &u, 4);
    return f;
  }
  if (is_signed)
    return width == 1 ? double(int8_t(v)) : width == 2 ? double(int16_t(v)) : double(int32_t(v));
  return double(v);
}

// The values of one "key=value" line of an Analyze NAME.values.txt.
inline std::string Value_Of(const std::string& text, const std::string& key)
{
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, key.size() + 1, key + "=") == 0)
      return line.substr(key.size() + 1);
  return "";
}

// The first image of an Analyze pair as nibabel or medcon reads it (NAME.peer.raw), top row
// first: the unflipped orientations (0 to 2, or the digits) store their rows bottom first.
inline Peer_Image Analyze_Peer(const std::string& name)
{
  const std::string values = Read_Test_File(Reader_Fixture("analyze_fixtures", name + ".values.txt"));
  const std::string raw = Read_Test_File(Reader_Fixture("analyze_fixtures", name + ".peer.raw"));
  std::istringstream dim(Value_Of(values, "dim"));
  int rank = 0;
  Peer_Image peer;
  dim >> rank >> peer.x >> peer.y;
  const int datatype = std::stoi(Value_Of(values, "datatype"));
  peer.samples = datatype == 128 ? 3 : 1;
  const size_t width = datatype == 128 ? 1 : size_t(std::stoi(Value_Of(values, "bitpix")) / 8);
  const size_t count = size_t(peer.x) * size_t(peer.y) * size_t(peer.samples);
  for (size_t i = 0; i < count && (i + 1) * width <= raw.size(); i++)
    peer.values.push_back(Sample(reinterpret_cast<const unsigned char*>(raw.data()) + i * width,
                                 width, datatype == 4 || datatype == 8, datatype == 16));
  const int orient = std::stoi(Value_Of(values, "orient"));
  if (orient % 48 < 3 && peer.values.size() == count) {
    const size_t row = size_t(peer.x) * size_t(peer.samples);
    for (size_t top = 0, bottom = size_t(peer.y) - 1; top < bottom; top++, bottom--)
      std::swap_ranges(peer.values.begin() + long(top * row), peer.values.begin() + long((top + 1) * row),
                       peer.values.begin() + long(bottom * row));
  }
  return peer;
}

// The first image of an Interfile header as medcon reads it (NAME.bin, after the line of the
// first record in NAME.values.txt: x y z t store sign swap offset); medcon writes little-endian
// samples.
inline Peer_Image Interfile_Peer(const std::string& name)
{
  std::istringstream line(Read_Test_File(Reader_Fixture("interfile_fixtures", name + ".values.txt")));
  Peer_Image peer;
  int z, t, store, sign;
  line >> peer.x >> peer.y >> z >> t >> store >> sign;
  const std::string bin = Read_Test_File(Reader_Fixture("interfile_fixtures", name + ".bin"));
  const size_t width = size_t(store / 8), count = size_t(peer.x) * size_t(peer.y);
  for (size_t i = 0; i < count && (i + 1) * width <= bin.size(); i++) {
    peer.values.push_back(Sample(reinterpret_cast<const unsigned char*>(bin.data()) + i * width, width,
                                 sign != 0, false));
  }
  return peer;
}

// The mean of one sample over the peer's pixels whose column lies in [x0, x1) and row in
// [y0, y1), given as fractions of the image's width and height.
inline double Peer_Mean(const Peer_Image& peer, double x0, double x1, double y0, double y1, int sample)
{
  double sum = 0;
  int count = 0;
  for (int y = int(y0 * peer.y); y < int(y1 * peer.y + 0.999); y++)
    for (int x = int(x0 * peer.x); x < int(x1 * peer.x + 0.999); x++, count++)
      sum += peer.values[size_t((y * peer.x + x) * peer.samples + sample)];
  return count > 0 ? sum / count : 0.0;
}
