// Frames of the JPEG family whose stream holds an image of another layout than the record states
// (another size, samples per pixel or bits), and records read again as Halcyra reads them: the
// LIST entry, the IMAGE pane's thumbnail, then the pixels once more. The files are made here by
// the peers (cjpeg, dcmcjpeg, opj_compress) around data sets of Dicom_Writer, and each read is
// compared with a peer's decode of the same stream (djpeg, dcmdjpeg, opj_decompress), or with the
// peers' verdict where they refuse the file (dcmdjpeg, gdcmconv --raw).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "browse_file_tree.h"
#include "browse_road.h"
#include "browser_setup.h"
#include "capture_hook.h"
#include "command_runner.h"
#include "conv_header_copy.h"
#include "conv_image.h"
#include "conv_image_read.h"
#include "dicom_writer.h"
#include "peer_pgm.h"
#include "temp_dir.h"
#include "utility_message.h"

namespace {

using Bytes = std::vector<unsigned char>;

const char* const Baseline = "1.2.840.10008.1.2.4.50";
const char* const Lossless_SV1 = "1.2.840.10008.1.2.4.70";
const char* const J2K_Lossless = "1.2.840.10008.1.2.4.90";

// ---- images and the peers' streams ----------------------------------------------------------

// An image of width x height pixels of `components` samples of `bits` bits (one byte a sample up
// to 8, else two, little endian), each sample a value of its own (the frame's number in it), so
// that a frame shown in another's place or laid out by another width is told apart.
struct Picture {
  int width = 64, height = 64, components = 1, bits = 8;
  int seed = 0;
  Bytes samples() const
  {
    const int top = (1 << bits) - 1;
    Bytes out;
    for (int r = 0; r < height; ++r)
      for (int c = 0; c < width; ++c)
        for (int k = 0; k < components; ++k) {
          const int v = ((r * 3 + c * 5) * (k + 1) + 17 * seed) % (top + 1);
          out.push_back(static_cast<unsigned char>(v & 0xFF));
          if (bits > 8)
            out.push_back(static_cast<unsigned char>(v >> 8));
        }
    return out;
  }
};

// The PGM or PPM of an 8-bit picture.
std::string Pnm_Of(const Picture& p)
{
  const Bytes s = p.samples();
  return std::string(p.components == 3 ? "P6\n" : "P5\n") + std::to_string(p.width) + " " +
         std::to_string(p.height) + "\n255\n" + std::string(s.begin(), s.end());
}

// cjpeg's baseline stream of an 8-bit picture.
Bytes Cjpeg_Stream(const Picture& p, Temp_Dir& dir)
{
  Write_Test_File(dir.file("in.pnm"), Pnm_Of(p).data(), Pnm_Of(p).size());
  EXPECT_TRUE(Command_Succeeds("cjpeg -outfile " + dir.file("out.jpg") + " " + dir.file("in.pnm")));
  return Read_Test_Bytes(dir.file("out.jpg"));
}

// cjpeg's stream of an 8-bit colour picture at 4:4:4 without its JFIF segment, as many DICOM
// writers code YBR_FULL: a stream that leaves its colour model to the record's word.
Bytes Open_Model_Stream(const Picture& p, Temp_Dir& dir)
{
  Write_Test_File(dir.file("in.pnm"), Pnm_Of(p).data(), Pnm_Of(p).size());
  EXPECT_TRUE(Command_Succeeds("cjpeg -sample 1x1 -outfile " + dir.file("out.jpg") + " " + dir.file("in.pnm")));
  Bytes stream = Read_Test_Bytes(dir.file("out.jpg"));
  if (stream.size() > 6 && stream[2] == 0xFF && stream[3] == 0xE0)
    stream.erase(stream.begin() + 2, stream.begin() + 4 + (stream[4] << 8 | stream[5]));
  return stream;
}

// opj_compress's lossless code stream of a picture.
Bytes Opj_Stream(const Picture& p, Temp_Dir& dir)
{
  // opj_compress reads samples of more than 8 bits little endian from a .rawl file.
  const std::string in = dir.file(p.bits > 8 ? "in.rawl" : "in.raw");
  Write_Test_File(in, p.samples());
  const std::string format = std::to_string(p.width) + "," + std::to_string(p.height) + "," +
                             std::to_string(p.components) + "," + std::to_string(p.bits) + ",u";
  EXPECT_TRUE(Command_Succeeds("opj_compress -i " + in + " -o " + dir.file("out.j2k") + " -F " + format + " >/dev/null"));
  return Read_Test_Bytes(dir.file("out.j2k"));
}

// ---- data sets ------------------------------------------------------------------------------

// A DICOM palette: `entries` entries of `bits` bits a channel, entry e of channel k being
// (e * (k + 1) * 37) modulo 2^bits.
struct Dicom_Palette {
  int entries = 0, bits = 16;
  uint16_t value(int e, int k) const { return static_cast<uint16_t>((e * (k + 1) * 37) % (1 << bits)); }
};

struct Record_Layout {
  int width = 64, height = 64, samples = 1, bits_allocated = 8, bits_stored = 8;
  std::string photometric;  // empty: MONOCHROME2 for one sample, RGB for three
  Dicom_Palette palette;
  bool fischer = false;  // the marks of Fischer's writer, whose pixels lie in a companion file
};

void Put_U16(Bytes& b, uint16_t v)
{
  b.push_back(static_cast<unsigned char>(v & 0xFF));
  b.push_back(static_cast<unsigned char>(v >> 8));
}

// The data set of the record up to its pixel data.
Dicom_Writer Data_Set(const Record_Layout& r, size_t frames)
{
  Dicom_Writer w;
  w.text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7").text(0x0008, 0x0018, "UI", "1.2.826.0.1.3680043.2.1143.7.1");
  w.text(0x0008, 0x0060, "CS", "OT");
  w.text(0x0008, 0x1030, "LO", std::string(900, 'd'));  // above the size below which no file is listed
  w.text(0x0010, 0x0010, "PN", "Test^Frames").text(0x0010, 0x0020, "LO", "7");
  if (r.fischer)
    w.text(0x0011, 0x0010, "LO", "Fischer Imaging").text(0x0011, 0x1040, "LO", "x");
  w.text(0x0020, 0x000D, "UI", "1.2.826.0.1.3680043.2.1143.7.2").text(0x0020, 0x000E, "UI", "1.2.826.0.1.3680043.2.1143.7.3");
  w.u16(0x0028, 0x0002, static_cast<uint16_t>(r.samples));
  const std::string photometric = !r.photometric.empty() ? r.photometric : r.samples == 3 ? "RGB" : "MONOCHROME2";
  w.text(0x0028, 0x0004, "CS", photometric);
  if (r.samples == 3)
    w.u16(0x0028, 0x0006, 0);
  if (frames > 1)
    w.text(0x0028, 0x0008, "IS", std::to_string(frames));
  w.u16(0x0028, 0x0010, static_cast<uint16_t>(r.height)).u16(0x0028, 0x0011, static_cast<uint16_t>(r.width));
  w.u16(0x0028, 0x0100, static_cast<uint16_t>(r.bits_allocated)).u16(0x0028, 0x0101, static_cast<uint16_t>(r.bits_stored));
  w.u16(0x0028, 0x0102, static_cast<uint16_t>(r.bits_stored - 1)).u16(0x0028, 0x0103, 0);
  if (r.palette.entries > 0) {
    Bytes descriptor;
    Put_U16(descriptor, static_cast<uint16_t>(r.palette.entries == 65536 ? 0 : r.palette.entries));
    Put_U16(descriptor, 0);
    Put_U16(descriptor, static_cast<uint16_t>(r.palette.bits));
    for (uint16_t element : {0x1101, 0x1102, 0x1103})
      w.element(0x0028, element, "US", descriptor);
    for (int k = 0; k < 3; ++k) {
      Bytes table;
      for (int e = 0; e < r.palette.entries; ++e)
        Put_U16(table, r.palette.value(e, k));
      w.element(0x0028, static_cast<uint16_t>(0x1201 + k), "OW", table);
    }
  }
  return w;
}

// The record with its frames encapsulated a fragment each, behind a Basic Offset Table.
std::string Encapsulated_File(const Record_Layout& r, const std::vector<Bytes>& frames, const std::string& syntax)
{
  Dicom_Writer w = Data_Set(r, frames.size());
  w.element(0x7FE0, 0x0010, "OB", Bytes{}, Dicom_Writer::UNDEFINED_LENGTH);
  Bytes table;
  uint32_t offset = 0;
  for (const Bytes& f : frames) {
    for (int k = 0; k < 4; ++k)
      table.push_back(static_cast<unsigned char>(offset >> (8 * k)));
    offset += 8 + static_cast<uint32_t>((f.size() + 1) / 2 * 2);
  }
  w.item(static_cast<uint32_t>(table.size())).raw(table.data(), table.size());
  for (Bytes f : frames) {
    if (f.size() % 2 != 0)
      f.push_back(0);
    w.item(static_cast<uint32_t>(f.size())).raw(f.data(), f.size());
  }
  w.sequence_end();
  return Dicom_Part10_File(w, syntax);
}

std::string Native_File(const Record_Layout& r, const Bytes& pixels, size_t frames)
{
  Dicom_Writer w = Data_Set(r, frames);
  w.element(0x7FE0, 0x0010, r.bits_allocated > 8 ? "OW" : "OB", pixels);
  return Dicom_Part10_File(w, "1.2.840.10008.1.2.1");
}

// The frame that dcmcjpeg's lossless coding (first-order prediction) makes of the samples of a
// plain record of one frame.
Bytes Dcmcjpeg_Lossless_Stream(const Record_Layout& plain, const Bytes& samples, Temp_Dir& dir)
{
  const std::string native = Native_File(plain, samples, 1);
  Write_Test_File(dir.file("plain.dcm"), native.data(), native.size());
  EXPECT_TRUE(Command_Succeeds("dcmcjpeg +e1 " + dir.file("plain.dcm") + " " + dir.file("coded.dcm")));
  const Bytes file = Read_Test_Bytes(dir.file("coded.dcm"));
  // The last item of the pixel data is the frame's one fragment.
  const unsigned char item[] = {0xFE, 0xFF, 0x00, 0xE0};
  size_t last = std::string::npos;
  for (size_t at = 0; at + 8 <= file.size(); ++at)
    if (memcmp(file.data() + at, item, 4) == 0)
      last = at;
  if (last == std::string::npos)
    return {};
  const uint32_t length = file[last + 4] | file[last + 5] << 8 | file[last + 6] << 16 | static_cast<uint32_t>(file[last + 7]) << 24;
  if (last + 8 + length > file.size())
    return {};
  return Bytes(file.begin() + static_cast<long>(last + 8), file.begin() + static_cast<long>(last + 8 + length));
}

// The lossless frame of a picture in the record's layout.
Bytes Dcmcjpeg_Lossless_Stream(const Record_Layout& r, const Picture& p, Temp_Dir& dir)
{
  Record_Layout plain = r;
  plain.width = p.width;
  plain.height = p.height;
  plain.samples = p.components;
  plain.bits_allocated = p.bits > 8 ? 16 : 8;
  plain.bits_stored = p.bits;
  plain.photometric.clear();
  return Dcmcjpeg_Lossless_Stream(plain, p.samples(), dir);
}

// ---- reads ----------------------------------------------------------------------------------

// What a read of the record gave: the outcome, the record's size, samples, pixel type (its sign
// among them) and range then, and its pixels.
struct Read {
  int result = 0;
  int x = 0, y = 0, planes = 0, store = 0, type = 0, sign = 0;
  int32_t minimum = 0, maximum = 0;
  Bytes pixels;
  bool operator==(const Read& o) const
  {
    return result == o.result && x == o.x && y == o.y && planes == o.planes && store == o.store && type == o.type &&
           sign == o.sign && minimum == o.minimum && maximum == o.maximum && pixels == o.pixels;
  }
};

// How a failed comparison shows a read.
void PrintTo(const Read& r, std::ostream* os)
{
  *os << "{result " << r.result << ", " << r.x << "x" << r.y << "x" << r.planes << " of " << r.store
      << " bits, type " << r.type << ", sign " << r.sign << ", range " << r.minimum << " .. " << r.maximum << ", "
      << r.pixels.size() << " bytes}";
}

Read Pixels_Read(Brin_Image* record)
{
  Read read;
  read.result = Brin_Image_Get_Image(nullptr, record);
  read.x = record->x;
  read.y = record->y;
  read.planes = record->g2.pix_plane;
  read.store = record->g2.pix_store;
  read.type = record->g2.pix_type;
  read.sign = record->g2.pix_sign;
  read.minimum = record->g2.pix_min;
  read.maximum = record->g2.pix_max;
  if (record->data != nullptr) {
    const unsigned char* d = static_cast<const unsigned char*>(record->data);
    read.pixels.assign(d, d + record->data_size);
  }
  Brin_Image_Free_Data(nullptr, record);
  return read;
}

// The file as the file model keeps it, read as the IMAGE pane reads it, then through the road
// (the INFO lines and the thumbnail, whose pixels are freed after) and read again: both reads.
struct Road_Reads {
  bool kept = false;
  Read first, again;
};

Road_Reads Read_Through_The_Road(const std::string& path)
{
  Road_Reads reads;
  Browse_File_Entry entry = {};
  reads.kept = Browse_File_Read_Entry(path.c_str(), &entry) == 1;
  if (reads.kept) {
    reads.first = Pixels_Read(entry.header);
    Browse_Road_Show(entry.header);
    reads.again = Pixels_Read(entry.header);
  }
  Browse_File_Entry_Free(&entry);
  return reads;
}

// djpeg's samples of a stream.
Peer_Pgm Djpeg_Decode(const Bytes& stream, Temp_Dir& dir)
{
  Write_Test_File(dir.file("peer_in.jpg"), stream);
  if (!Command_Succeeds("djpeg -pnm -outfile " + dir.file("peer_out.pnm") + " " + dir.file("peer_in.jpg")))
    return {};
  return Read_Peer_Pgm(dir.file("peer_out.pnm"));
}

// The record's RGB triplets, of RGB samples (3 a pixel) or RGBA words (4).
Bytes Rgb_Of(const Read& read)
{
  if (read.planes == 3)
    return read.pixels;
  Bytes rgb;
  for (size_t p = 0; p + 4 <= read.pixels.size(); p += 4)
    rgb.insert(rgb.end(), read.pixels.begin() + static_cast<long>(p), read.pixels.begin() + static_cast<long>(p + 3));
  return rgb;
}

// The peers' verdict on a file: whether dcmdjpeg and gdcmconv --raw decode it.
struct Peer_Verdict {
  bool dcmdjpeg, gdcmconv;
};

Peer_Verdict Peers_On(const std::string& path, Temp_Dir& dir)
{
  return {Command_Succeeds("dcmdjpeg " + path + " " + dir.file("dcmdjpeg.dcm") + " 2>/dev/null"),
          Command_Succeeds("gdcmconv --raw " + path + " " + dir.file("gdcmconv.dcm") + " >/dev/null 2>&1")};
}

bool Peers_Present()
{
  return Tools_Present("cjpeg djpeg opj_compress opj_decompress dcmcjpeg dcmdjpeg gdcmconv");
}

// ---- frames of another layout ---------------------------------------------------------------

enum Codec { DCT, LOSSLESS, JPEG_2000 };

Bytes Stream_Of(Codec codec, const Record_Layout& record, const Picture& p, Temp_Dir& dir)
{
  switch (codec) {
    case DCT: return Cjpeg_Stream(p, dir);
    case LOSSLESS: return Dcmcjpeg_Lossless_Stream(record, p, dir);
    case JPEG_2000: return Opj_Stream(p, dir);
  }
  return {};
}

const char* Syntax_Of(Codec codec)
{
  return codec == DCT ? Baseline : codec == LOSSLESS ? Lossless_SV1 : J2K_Lossless;
}

// A row: a record of `frames` frames of the picture `usual` (each its own seed), whose frame
// `odd` (counted from 0) is the picture `other` instead. Refused naming that frame, or shown; where
// a peer reads the file its verdict is the row's, unless `peers` says which differ.
struct Layout_Row {
  const char* name;
  Codec codec;
  Record_Layout record;
  int frames;
  int odd;
  Picture other;
  bool shown;
  // Whether dcmdjpeg and gdcmconv --raw decode the file (1) or refuse it (0); -1: not asked.
  int dcmdjpeg = -1, gdcmconv = -1;
};

Picture Usual(const Record_Layout& r, int seed)
{
  Picture p;
  p.width = r.width;
  p.height = r.height;
  p.components = r.samples;
  p.bits = r.bits_stored;
  p.seed = seed;
  return p;
}

Picture Other(int width, int height, int components = 1, int bits = 8)
{
  Picture p;
  p.width = width;
  p.height = height;
  p.components = components;
  p.bits = bits;
  p.seed = 9;
  return p;
}

Record_Layout Grey(int bits_allocated = 8, int bits_stored = 8)
{
  Record_Layout r;
  r.bits_allocated = bits_allocated;
  r.bits_stored = bits_stored;
  return r;
}

Record_Layout Colour()
{
  Record_Layout r;
  r.samples = 3;
  return r;
}

// A frame of a record of several whose stream holds an image of another size, other samples per
// pixel or more bits than the record's frames was laid out in its slot by the record's width
// (its first 4,096 bytes as 64 rows of 64), with success. Each such frame now fails the read,
// naming it, as dcmdjpeg refuses the larger and gdcmconv every other size; a frame of fewer bits
// (8-bit samples in 16-bit words) keeps its values. A record's single frame of a smaller image
// is shown at the stream's size (the record takes it, with the warning), as dcmdjpeg and gdcmconv
// show it, also where it is smaller in width alone (32 x 64, whose rows the record laid out by its
// own width); one of a larger image, which the record's frame cannot hold, is refused as the
// JPEG-2000 frame was (dcmdjpeg refuses it too). The peers' verdicts stand in the rows where they
// are the reason: dcmdjpeg decodes a smaller frame into the start of its slot (so rows of 32
// samples laid out by 64) and gdcmconv a frame of a larger image or of other samples, which
// neither shows as the frame's image.
TEST(FrameLayouts, AFrameOfAnotherLayoutIsRefusedNamingItOrShownAsItsStreamHoldsIt)
{
  if (!Peers_Present())
    GTEST_SKIP() << "the peers (libjpeg-turbo-progs, libopenjp2-tools, dcmtk, libgdcm-tools) are not installed";
  ASSERT_EQ(Browser_Setup(), 1);
  const Layout_Row rows[] = {
      {"DCT, second frame 128 x 128", DCT, Grey(), 2, 1, Other(128, 128), false, 0, 0},
      {"DCT, second frame 32 x 32", DCT, Grey(), 2, 1, Other(32, 32), false, -1, 0},
      {"DCT, second frame 64 x 32", DCT, Grey(), 2, 1, Other(64, 32), false, -1, 0},
      {"DCT, first of three frames 128 x 128", DCT, Grey(), 3, 0, Other(128, 128), false, 0, -1},
      {"DCT, second frame in colour", DCT, Grey(), 2, 1, Other(64, 64, 3), false, 0, -1},
      {"DCT, second frame grey in colour frames", DCT, Colour(), 2, 1, Other(64, 64, 1), false, -1, 0},
      {"DCT, single frame 128 x 128", DCT, Grey(), 1, 0, Other(128, 128), false, 0, -1},
      {"DCT, single frame 32 x 32", DCT, Grey(), 1, 0, Other(32, 32), true, 1, 1},
      {"DCT, single frame 32 x 64", DCT, Grey(), 1, 0, Other(32, 64), true, 1},
      {"DCT, frames of 8 bits in 16-bit words", DCT, Grey(16, 8), 2, 1, Other(64, 64), true},
      {"lossless, second frame 128 x 128", LOSSLESS, Grey(16, 12), 2, 1, Other(128, 128, 1, 12), false, 0, 0},
      {"lossless, second frame 32 x 32", LOSSLESS, Grey(16, 12), 2, 1, Other(32, 32, 1, 12), false, -1, 0},
      {"lossless, second frame in colour", LOSSLESS, Grey(), 2, 1, Other(64, 64, 3), false, 0, -1},
      {"lossless, second frame of 12 bits in 8-bit frames", LOSSLESS, Grey(), 2, 1, Other(64, 64, 1, 12), false},
      {"lossless, single frame 128 x 128", LOSSLESS, Grey(16, 12), 1, 0, Other(128, 128, 1, 12), false, 0, -1},
      {"lossless, single frame 32 x 32", LOSSLESS, Grey(16, 12), 1, 0, Other(32, 32, 1, 12), true, 1, 1},
      {"lossless, single frame 32 x 64", LOSSLESS, Grey(16, 12), 1, 0, Other(32, 64, 1, 12), true, 1},
      {"JPEG 2000, second frame 128 x 128", JPEG_2000, Grey(), 2, 1, Other(128, 128), false},
      {"JPEG 2000, second frame 32 x 32", JPEG_2000, Grey(), 2, 1, Other(32, 32), false},
      {"JPEG 2000, second frame in colour", JPEG_2000, Grey(), 2, 1, Other(64, 64, 3), false},
      {"JPEG 2000, second frame of 12 bits in 8-bit frames", JPEG_2000, Grey(), 2, 1, Other(64, 64, 1, 12), false},
      {"JPEG 2000, frames of 8 bits in 16-bit words", JPEG_2000, Grey(16, 12), 2, 1, Other(64, 64), true},
      {"JPEG 2000, single frame 128 x 128", JPEG_2000, Grey(), 1, 0, Other(128, 128), false},
      {"JPEG 2000, single frame 32 x 32", JPEG_2000, Grey(), 1, 0, Other(32, 32), true, -1, 1},
  };
  Temp_Dir dir;
  for (const Layout_Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<Bytes> streams;
    std::vector<Picture> pictures;
    for (int f = 0; f < row.frames; ++f) {
      pictures.push_back(f == row.odd ? row.other : Usual(row.record, f));
      streams.push_back(Stream_Of(row.codec, row.record, pictures.back(), dir));
      ASSERT_FALSE(streams.back().empty());
    }
    const std::string path = dir.file("frames.dcm");
    const std::string file = Encapsulated_File(row.record, streams, Syntax_Of(row.codec));
    ASSERT_TRUE(Write_Test_File(path, file.data(), file.size()));
    Capture_Start();
    Msg_Level_Warning = MSG_WARNING;
    const Road_Reads reads = Read_Through_The_Road(path);
    ASSERT_TRUE(reads.kept);
    EXPECT_EQ(reads.again, reads.first);
    const Peer_Verdict peers = Peers_On(path, dir);
    if (row.dcmdjpeg >= 0) {
      EXPECT_EQ(peers.dcmdjpeg, row.dcmdjpeg == 1);
    }
    if (row.gdcmconv >= 0) {
      EXPECT_EQ(peers.gdcmconv, row.gdcmconv == 1);
    }
    if (!row.shown) {
      EXPECT_EQ(reads.first.result, 0);
      if (row.frames > 1) {
        const std::string named = "Frame " + std::to_string(row.odd + 1) + " of " + std::to_string(row.frames);
        EXPECT_TRUE(Captured_Holds_Plain(named)) << Captured_Log();
      } else {
        EXPECT_TRUE(Captured_Holds_Plain("image larger")) << Captured_Log();
      }
      continue;
    }
    ASSERT_EQ(reads.first.result, 1) << Captured_Log();
    // Every frame shows its own stream's image, as the peer decodes it, in the 8 or 16 bits a
    // sample of the record.
    const size_t bytes = row.record.bits_allocated / 8;
    const Picture& shown = row.frames == 1 ? row.other : Usual(row.record, 0);
    EXPECT_EQ(reads.first.x, shown.width);
    EXPECT_EQ(reads.first.y, shown.height);
    const size_t frame_samples = static_cast<size_t>(shown.width) * shown.height * shown.components;
    ASSERT_GE(reads.first.pixels.size(), frame_samples * bytes * row.frames);
    for (int f = 0; f < row.frames; ++f) {
      SCOPED_TRACE("frame " + std::to_string(f + 1));
      // The lossless codings give the picture back; DCT frames are compared with djpeg's decode.
      const Picture& picture = pictures[static_cast<size_t>(f)];
      Bytes expected = picture.samples();
      int tolerance = 0;
      if (row.codec == DCT) {
        const Peer_Pgm peer = Djpeg_Decode(streams[static_cast<size_t>(f)], dir);
        expected.assign(peer.samples.begin(), peer.samples.end());
        tolerance = 4;
      }
      const size_t wide = picture.bits > 8 ? 2 : 1;
      ASSERT_EQ(expected.size(), frame_samples * wide);
      size_t differ = 0;
      for (size_t i = 0; i < frame_samples; ++i) {
        const unsigned char* at = reads.first.pixels.data() + (static_cast<size_t>(f) * frame_samples + i) * bytes;
        const int mine = bytes == 2 ? at[0] | at[1] << 8 : at[0];
        const int theirs = wide == 2 ? expected[2 * i] | expected[2 * i + 1] << 8 : expected[i];
        differ += (mine > theirs ? mine - theirs : theirs - mine) > tolerance;
      }
      EXPECT_EQ(differ, 0u);
    }
  }
}

// ---- records read again ---------------------------------------------------------------------

// A JP2 file of opj_compress's indices (side x side, index i % entries; 8 bits for up to 256
// entries, else 10) with a palette (pclr) of three channels of `bits` bits, entry e of channel k
// (e * (k + 1) * 37) mod 2^bits, mapping component 0 (cmap), in its header box.
Bytes Jp2_With_Palette(int side, int entries, int bits, Temp_Dir& dir)
{
  Picture index;
  index.width = index.height = side;
  index.bits = entries <= 256 ? 8 : 10;
  Bytes samples;
  for (int i = 0; i < side * side; ++i) {
    // Noise, as a real palette image holds: a stream of a few hundred bytes would not grant the
    // decoder's memory for frames of 2048 x 2048.
    const int v = static_cast<int>((static_cast<uint32_t>(i) * 2654435761u >> 13) % static_cast<uint32_t>(entries));
    samples.push_back(static_cast<unsigned char>(v & 0xFF));
    if (index.bits > 8)
      samples.push_back(static_cast<unsigned char>(v >> 8));
  }
  const std::string raw = dir.file(index.bits > 8 ? "index.rawl" : "index.raw");
  Write_Test_File(raw, samples);
  EXPECT_TRUE(Command_Succeeds("opj_compress -i " + raw + " -o " + dir.file("index.jp2") + " -F " +
                               std::to_string(side) + "," + std::to_string(side) + ",1," + std::to_string(index.bits) +
                               ",u >/dev/null"));
  Bytes file = Read_Test_Bytes(dir.file("index.jp2"));
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(file[at]) << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
  };
  auto box = [](const char* type, const Bytes& contents) {
    const uint32_t n = static_cast<uint32_t>(contents.size() + 8);
    Bytes b = {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 8),
               static_cast<unsigned char>(n)};
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), contents.begin(), contents.end());
    return b;
  };
  Bytes palette = {static_cast<unsigned char>(entries >> 8), static_cast<unsigned char>(entries & 0xFF), 3};
  palette.insert(palette.end(), 3, static_cast<unsigned char>(bits - 1));
  for (int e = 0; e < entries; ++e)
    for (int k = 0; k < 3; ++k) {
      const int v = (e * (k + 1) * 37) % (1 << bits);
      if (bits > 8)
        palette.push_back(static_cast<unsigned char>(v >> 8));
      palette.push_back(static_cast<unsigned char>(v & 0xFF));
    }
  Bytes mapping;
  for (int k = 0; k < 3; ++k)
    mapping.insert(mapping.end(), {0, 0, 1, static_cast<unsigned char>(k)});
  Bytes boxes = box("pclr", palette);
  const Bytes cmap = box("cmap", mapping);
  boxes.insert(boxes.end(), cmap.begin(), cmap.end());
  size_t header = 0;
  while (header + 8 <= file.size() && memcmp(file.data() + header + 4, "jp2h", 4) != 0)
    header += u32(header);
  EXPECT_LT(header + 8, file.size());
  const uint32_t length = u32(header);
  file.insert(file.begin() + static_cast<long>(header + length), boxes.begin(), boxes.end());
  const uint32_t grown = length + static_cast<uint32_t>(boxes.size());
  for (int k = 0; k < 4; ++k)
    file[header + static_cast<size_t>(k)] = static_cast<unsigned char>(grown >> (24 - 8 * k));
  return file;
}

// opj_decompress's colours of a JP2 file, 8 bits a channel (the top 8 of 16).
Bytes Opj_Colours(const Bytes& jp2, Temp_Dir& dir)
{
  Write_Test_File(dir.file("colours.jp2"), jp2);
  if (!Command_Succeeds("opj_decompress -i " + dir.file("colours.jp2") + " -o " + dir.file("colours.ppm") + " >/dev/null"))
    return {};
  const Peer_Pgm peer = Read_Peer_Pgm(dir.file("colours.ppm"));
  Bytes rgb;
  const bool wide = peer.maximum > 255;
  for (size_t i = 0; i < peer.samples.size(); i += wide ? 2 : 1)
    rgb.push_back(static_cast<unsigned char>(peer.samples[i]));
  return rgb;
}

// The colours a DICOM palette gives the indices of opj_decompress's decode of a code stream.
Bytes Palette_Colours(const Bytes& stream, const Dicom_Palette& palette, Temp_Dir& dir)
{
  Write_Test_File(dir.file("index.j2k"), stream);
  if (!Command_Succeeds("opj_decompress -i " + dir.file("index.j2k") + " -o " + dir.file("index.pgm") + " >/dev/null"))
    return {};
  const Peer_Pgm peer = Read_Peer_Pgm(dir.file("index.pgm"));
  const bool wide = peer.maximum > 255;
  Bytes rgb;
  for (size_t i = 0; i < peer.samples.size(); i += wide ? 2 : 1) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(peer.samples.data()) + i;
    const int index = wide ? s[0] << 8 | s[1] : s[0];
    for (int k = 0; k < 3; ++k)
      rgb.push_back(static_cast<unsigned char>(palette.value(index, k) >> (palette.bits - 8)));
  }
  return rgb;
}

// A record whose JPEG-2000 frames are JP2 files with a palette, or a PALETTE COLOR record of
// index frames and a palette of its own, of 1 or 2 frames.
struct Palette_Row {
  bool jp2_palette;  // else PALETTE COLOR with a DICOM palette
  int side, frames, entries, bits;
};

// A JP2 palette in a record of three samples decoded to opj_decompress's colours on the first
// read, but its header read wrote the stream's one component (the index) into the record: the
// thumbnail's read left it so, and the image pane's read after it was refused as "JPEG-2000
// image larger (61x61x3) than the DICOM header (61x61x1)"; of two frames the second was refused
// at the first read. A PALETTE COLOR record ends a read as RGBA words, which a second read took
// for the layout of its index frames. Every read now starts from what the data set states and
// no frame changes it: through the browser's road (the LIST entry, the thumbnail, the IMAGE
// pane's read) both reads give the same colours, opj_decompress's, and the palette's colours of
// opj_decompress's indices.
TEST(RecordsReadAgain, APaletteRecordShowsThePeersColoursAtEveryRead)
{
  if (!Tools_Present("opj_compress opj_decompress"))
    GTEST_SKIP() << "libopenjp2-tools is not installed";
  ASSERT_EQ(Browser_Setup(), 1);
  const Palette_Row rows[] = {
      {true, 61, 1, 256, 8},      {true, 61, 2, 256, 8},     {true, 61, 1, 1024, 16},
      {true, 61, 2, 1024, 16},    {true, 2048, 1, 256, 16},  {true, 2048, 2, 1024, 8},
      {false, 61, 1, 256, 8},     {false, 61, 2, 256, 16},   {false, 61, 1, 1024, 16},
      {false, 61, 2, 1024, 8},    {false, 2048, 1, 1024, 16}, {false, 2048, 2, 256, 8},
  };
  Temp_Dir dir;
  for (const Palette_Row& row : rows) {
    SCOPED_TRACE(std::string(row.jp2_palette ? "JP2 palette in RGB" : "PALETTE COLOR") + ", " +
                 std::to_string(row.side) + "^2, " + std::to_string(row.frames) + " frames, " +
                 std::to_string(row.entries) + " entries of " + std::to_string(row.bits) + " bits");
    Record_Layout record;
    record.width = record.height = row.side;
    Bytes stream, colours;
    if (row.jp2_palette) {
      record.samples = 3;
      stream = Jp2_With_Palette(row.side, row.entries, row.bits, dir);
      colours = Opj_Colours(stream, dir);
    } else {
      record.photometric = "PALETTE COLOR";
      record.palette = {row.entries, row.bits};
      if (row.entries > 256)
        record.bits_allocated = 16, record.bits_stored = 10;
      Picture index;
      index.width = index.height = row.side;
      index.bits = record.bits_stored;
      stream = Opj_Stream(index, dir);
      colours = Palette_Colours(stream, record.palette, dir);
    }
    ASSERT_EQ(colours.size(), size_t(3) * row.side * row.side);
    const std::string path = dir.file("palette.dcm");
    const std::string file = Encapsulated_File(record, std::vector<Bytes>(static_cast<size_t>(row.frames), stream), J2K_Lossless);
    ASSERT_TRUE(Write_Test_File(path, file.data(), file.size()));
    Capture_Start();
    const Road_Reads reads = Read_Through_The_Road(path);
    ASSERT_TRUE(reads.kept);
    ASSERT_EQ(reads.first.result, 1) << Captured_Log();
    EXPECT_EQ(reads.again, reads.first) << Captured_Log();
    const Bytes rgb = Rgb_Of(reads.first);
    ASSERT_EQ(rgb.size(), colours.size() * row.frames);
    for (int f = 0; f < row.frames; ++f) {
      size_t differ = 0;
      for (size_t i = 0; i < colours.size(); ++i)
        differ += colours[i] != rgb[colours.size() * static_cast<size_t>(f) + i];
      EXPECT_EQ(differ, 0u) << "frame " << f + 1;
    }
  }
}

// A frame coded as YCbCr is decoded to RGB, and the record said RGB after the first read, and
// after frame 1 of a record of two: the next read (the next frame) told the codec the stream was
// stored as RGB, which decides where a stream leaves its colour model open (YBR_FULL at 4:4:4
// without a JFIF or Adobe segment), and the image pane showed the luminance and chroma as red,
// green and blue. Every read and every frame now give the peer's colours: djpeg's of such
// streams, dcmdjpeg's of dcmcjpeg's YBR_FULL_422 (whose sub-sampled chroma the codec takes for
// YCbCr whatever the record says); so do the plain and RLE PALETTE COLOR records, which a read
// turns into RGBA words.
TEST(RecordsReadAgain, ConvertedColourModelsShowTheSameColoursAtEveryRead)
{
  if (!Tools_Present("cjpeg djpeg dcmcjpeg dcmdjpeg dcmcrle"))
    GTEST_SKIP() << "dcmtk or libjpeg-turbo-progs is not installed";
  ASSERT_EQ(Browser_Setup(), 1);
  Temp_Dir dir;
  for (int frames : {1, 2}) {
    SCOPED_TRACE(std::to_string(frames) + " frames");
    Record_Layout rgb = Colour();
    // A smooth picture: chroma sub-sampled by 2 keeps within a few levels of the source.
    Bytes pixels;
    for (int f = 0; f < frames; ++f)
      for (int r = 0; r < rgb.height; ++r)
        for (int c = 0; c < rgb.width; ++c)
          pixels.insert(pixels.end(), {static_cast<unsigned char>(c * 4), static_cast<unsigned char>(r * 4),
                                       static_cast<unsigned char>(100 + 40 * f)});
    const std::string plain = Native_File(rgb, pixels, static_cast<size_t>(frames));
    ASSERT_TRUE(Write_Test_File(dir.file("rgb.dcm"), plain.data(), plain.size()));
    ASSERT_TRUE(Command_Succeeds("dcmcjpeg +eb " + dir.file("rgb.dcm") + " " + dir.file("ybr_422.dcm")));
    ASSERT_TRUE(Command_Succeeds("dcmdjpeg " + dir.file("ybr_422.dcm") + " " + dir.file("decoded.dcm")));
    // dcmdjpeg's RGB samples end its file.
    const Bytes dcmdjpeg_file = Read_Test_Bytes(dir.file("decoded.dcm"));
    ASSERT_GE(dcmdjpeg_file.size(), pixels.size());
    const Bytes dcmdjpeg(dcmdjpeg_file.end() - static_cast<long>(pixels.size()), dcmdjpeg_file.end());

    Record_Layout full = Colour();
    full.photometric = "YBR_FULL";
    std::vector<Bytes> streams;
    Bytes djpeg;
    for (int f = 0; f < frames; ++f) {
      streams.push_back(Open_Model_Stream(Usual(full, f), dir));
      const Peer_Pgm peer = Djpeg_Decode(streams.back(), dir);
      djpeg.insert(djpeg.end(), peer.samples.begin(), peer.samples.end());
    }
    const std::string open_model = Encapsulated_File(full, streams, Baseline);
    ASSERT_TRUE(Write_Test_File(dir.file("ybr_full.dcm"), open_model.data(), open_model.size()));

    const struct {
      const char* name;
      const Bytes& peer;
      int tolerance;  // libjpeg interpolates 4:2:2 chroma, the codec repeats it
    } codings[] = {{"ybr_422.dcm", dcmdjpeg, 8}, {"ybr_full.dcm", djpeg, 4}};
    for (const auto& coding : codings) {
      SCOPED_TRACE(coding.name);
      const Road_Reads reads = Read_Through_The_Road(dir.file(coding.name));
      ASSERT_EQ(reads.first.result, 1);
      EXPECT_EQ(reads.again, reads.first);
      for (const Read* read : {&reads.first, &reads.again}) {
        const Bytes mine = Rgb_Of(*read);
        ASSERT_EQ(mine.size(), coding.peer.size());
        for (int f = 0; f < frames; ++f) {
          const size_t frame = mine.size() / static_cast<size_t>(frames);
          size_t differ = 0;
          for (size_t i = static_cast<size_t>(f) * frame; i < static_cast<size_t>(f + 1) * frame; ++i) {
            const int d = mine[i] - coding.peer[i];
            differ += (d < 0 ? -d : d) > coding.tolerance;
          }
          EXPECT_EQ(differ, 0u) << (read == &reads.first ? "first read" : "read again") << ", frame " << f + 1;
        }
      }
    }

    Record_Layout palette;
    palette.photometric = "PALETTE COLOR";
    palette.palette = {256, 16};
    Bytes indices;
    for (int f = 0; f < frames; ++f) {
      const Bytes one = Usual(palette, f).samples();
      indices.insert(indices.end(), one.begin(), one.end());
    }
    const std::string native = Native_File(palette, indices, static_cast<size_t>(frames));
    ASSERT_TRUE(Write_Test_File(dir.file("palette.dcm"), native.data(), native.size()));
    ASSERT_TRUE(Command_Succeeds("dcmcrle " + dir.file("palette.dcm") + " " + dir.file("palette_rle.dcm")));
    for (const char* name : {"palette.dcm", "palette_rle.dcm"}) {
      SCOPED_TRACE(name);
      const Road_Reads read = Read_Through_The_Road(dir.file(name));
      ASSERT_EQ(read.first.result, 1);
      EXPECT_EQ(read.again, read.first);
      const Bytes colours = Rgb_Of(read.first);
      ASSERT_EQ(colours.size(), indices.size() * 3);
      size_t differ = 0;
      for (size_t i = 0; i < indices.size(); ++i)
        for (int k = 0; k < 3; ++k)
          differ += colours[3 * i + static_cast<size_t>(k)] != (palette.palette.value(indices[i], k) >> 8);
      EXPECT_EQ(differ, 0u);
    }
  }
}

// A JPEG file of one 16-bit plane whose values span more than 10,000 is tried as signed, and the
// narrower reading is kept. The test ran on the record as the read before had left it: a record
// made signed by the first read whose signed span still passed 10,000 was tried again, found no
// narrower reading and turned unsigned, a span above 60,000 that the pipeline then took for
// swapped bytes. Samples of -6,144 .. 5,891 in steps of 256 showed -6,144 .. 5,891 at the first
// read and 0 .. 1,023 (their bytes swapped) in the image pane after the thumbnail; -6,000 ..
// 6,000 came back signed at every read, but lost the trust in its byte order at the second.
// Every read now tests from the reading the header states, and gives the same sign, range and
// pixels, through the browser's road. A Fischer record's companion JPEG file is read by the same
// reader: its data set states the sign (the meta group), which no read tries.
TEST(RecordsReadAgain, AJpegFileKeepsTheSignOfItsPixelsAtEveryRead)
{
  if (!Tools_Present("dcmcjpeg"))
    GTEST_SKIP() << "dcmtk is not installed";
  ASSERT_EQ(Browser_Setup(), 1);
  const struct {
    const char* name;
    int low, high;  // the values, as signed where low < 0
    int step;       // each value a multiple of it, plus 0 .. 3
    bool fischer;   // the stream is the companion file of a Fischer data set, else a JPEG file
    bool is_signed;
  } rows[] = {
      {"signed -6000 .. 6000", -6000, 6000, 1, false, true},
      {"signed -236 .. 200", -236, 200, 1, false, true},
      {"signed -6144 .. 5891 in steps of 256", -6144, 5891, 256, false, true},
      {"unsigned 0 .. 65000", 0, 65000, 1, false, false},
      {"unsigned 0 .. 20000", 0, 20000, 1, false, false},
      {"Fischer companion, -6144 .. 5891 in steps of 256 stated unsigned", -6144, 5891, 256, true, false},
  };
  Temp_Dir dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Record_Layout plain = Grey(16, 16);
    const int count = plain.width * plain.height;
    Bytes samples;
    int low = 65535, high = -32768;
    for (int i = 0; i < count; ++i) {
      // Both ends of the span, and the values between in an order of their own.
      const int spread = (row.high - row.low) / row.step;
      int v = row.low + static_cast<int>((static_cast<int64_t>(i) * 7919 % count) * spread / (count - 1)) * row.step;
      if (row.step > 1)
        v += i == 0 ? 0 : i == 1 ? row.high - v : i % 4;
      Put_U16(samples, static_cast<uint16_t>(v));
      const int shown = row.is_signed ? static_cast<int16_t>(v) : static_cast<uint16_t>(v);
      low = std::min(low, shown);
      high = std::max(high, shown);
    }
    const Bytes stream = Dcmcjpeg_Lossless_Stream(plain, samples, dir);
    ASSERT_FALSE(stream.empty());
    std::string path = dir.file("signs.jpg");
    ASSERT_TRUE(Write_Test_File(path, stream));
    if (row.fischer) {
      // The data set LSsigns.dcm, its pixels in SDsigns.xil beside it.
      ASSERT_TRUE(Write_Test_File(dir.file("SDsigns.xil"), stream));
      Record_Layout header = plain;
      header.fischer = true;
      const std::string file = Dicom_Part10_File(Data_Set(header, 1), "1.2.840.10008.1.2.1");
      path = dir.file("LSsigns.dcm");
      ASSERT_TRUE(Write_Test_File(path, file.data(), file.size()));
    }
    Capture_Start();
    const Road_Reads reads = Read_Through_The_Road(path);
    ASSERT_TRUE(reads.kept);
    ASSERT_EQ(reads.first.result, 1) << Captured_Log();
    EXPECT_EQ(reads.again, reads.first);
    EXPECT_EQ(reads.first.sign, row.is_signed ? 1 : 0);
    EXPECT_EQ(reads.first.minimum, low);
    EXPECT_EQ(reads.first.maximum, high);
    EXPECT_EQ(reads.first.pixels, samples);
  }
}

}  // namespace
