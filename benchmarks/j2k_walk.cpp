// The JPEG-2000 packet walk's time against the decode's, for streams whose coding passes come in
// segments of their own (where the adapter reads the packet headers before the library decodes):
//   j2k_walk [FOLDER]   opj_compress streams (-M 1, -M 4, -M 63 in code blocks of 8 x 8 and
//                       64 x 64; RPCL, PCRL and CPRL with a progression order change) and the
//                       files walk_* of FOLDER (tools/make_j2k_walk_streams.py: the walk's worst
//                       cases, by default the kept fuzz_jpg2k inputs), each a row: its bytes, the
//                       walk's steps, the best time of the grant (JPG2K_Decode_Granted: the
//                       headers, the library's header read and the walk), of the adapter's decode
//                       (JPG2K_Decode) and of the library's own decode in as many threads, and the
//                       grant's share of the library's decode. A stream the library refuses is
//                       refused by both: the row gives the adapter's refusal beside the library's.
// Run it in the programs' build (build-release/). Not a test: the figures go in the notes.
#include <openjpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

#include "local_JPG2K_OpenJPEG.h"
#include "local_JPG2K_Packets.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Read_File(const std::string& path)
{
  Bytes data;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr)
    return data;
  unsigned char block[1 << 16];
  size_t n;
  while ((n = fread(block, 1, sizeof block, f)) > 0)
    data.insert(data.end(), block, block + n);
  fclose(f);
  return data;
}

bool Write_File(const std::string& path, const Bytes& data)
{
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr)
    return false;
  const bool written = fwrite(data.data(), 1, data.size(), f) == data.size();
  return fclose(f) == 0 && written;
}

// The best time of `run` in ms, over at least 3 runs and at least 0.3 s.
double Best_Ms(const std::function<void()>& run)
{
  double best = 1e300, total = 0;
  for (int k = 0; k < 3 || (total < 300 && k < 50); ++k) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, ms);
    total += ms;
  }
  return best;
}

void Quiet(const char*, void*) {}

// The library's own decode of the file, in the threads the programs give it; false where it
// refuses the stream.
bool Library_Decodes(const std::string& path, bool jp2)
{
  opj_codec_t* codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  opj_set_error_handler(codec, Quiet, nullptr);
  opj_set_warning_handler(codec, Quiet, nullptr);
  opj_set_info_handler(codec, Quiet, nullptr);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  opj_setup_decoder(codec, &parameters);
  opj_codec_set_threads(codec, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
  opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_TRUE);
  opj_image_t* image = nullptr;
  const bool decoded = stream != nullptr && opj_read_header(stream, codec, &image) &&
                       opj_decode(codec, stream, image) && opj_end_decompress(codec, stream);
  opj_image_destroy(image);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  return decoded;
}

void Row(const std::string& name, const std::string& path)
{
  const Bytes data = Read_File(path);
  const bool jp2 = data.size() > 4 && data[0] == 0 && data[3] == 12;
  JPG2K_Declared_Image declared;
  const uint64_t steps_before = JPG2K_Walk_Steps();
  const bool granted = JPG2K_Decode_Granted(data.data(), data.size(), &declared);
  const uint64_t steps = JPG2K_Walk_Steps() - steps_before;
  const double grant = Best_Ms([&] { JPG2K_Decode_Granted(data.data(), data.size(), &declared); });
  JPG2K_Stage stage = JPG2K_OK;
  const double decode = Best_Ms([&] { JPG2K_Free(JPG2K_Decode(data.data(), data.size(), &stage)); });
  bool library_decoded = false;
  const double library = Best_Ms([&] { library_decoded = Library_Decodes(path, jp2); });
  if (granted && stage == JPG2K_OK && library_decoded)
    printf("%-44s %9zu %10llu %10.3f %10.3f %10.3f %7.2f %%\n", name.c_str(), data.size(),
           static_cast<unsigned long long>(steps), grant, decode, library, 100 * grant / library);
  else
    printf("%-44s %9zu %10llu %10.3f %10.3f %10.3f refused (stage %d)%s\n", name.c_str(), data.size(),
           static_cast<unsigned long long>(steps), grant, decode, library, static_cast<int>(stage),
           library_decoded ? ", BUT THE LIBRARY DECODES IT" : "");
}

// A 1024 x 1024 scene of 12 bits (grey, little-endian) or 8 bits (3 components): ramps with a
// little noise, so that every code block has data.
Bytes Scene(int components, int bits)
{
  const int side = 1024;
  Bytes raw;
  uint32_t noise = 12345;
  for (int c = 0; c < components; ++c)
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        noise = noise * 1103515245u + 12345u;
        const int v = ((x * 3 + y * (c + 1)) % (1 << bits) + static_cast<int>((noise >> 16) % 8)) % (1 << bits);
        if (bits > 8)
          raw.push_back(static_cast<unsigned char>(v & 0xFF));
        raw.push_back(static_cast<unsigned char>(v >> (bits > 8 ? 8 : 0)));
      }
  return raw;
}

struct Peer_Stream {
  const char* name;
  int components;
  const char* options;
};

const Peer_Stream Peer_Streams[] = {
    {"opj -M 1, blocks of 64 x 64", 1, "-M 1"},
    {"opj -M 4, blocks of 64 x 64", 1, "-M 4"},
    {"opj -M 63, blocks of 64 x 64", 1, "-M 63"},
    {"opj -M 1, blocks of 8 x 8", 1, "-b 8,8 -M 1"},
    {"opj -M 4, blocks of 8 x 8", 1, "-b 8,8 -M 4"},
    {"opj -M 63, blocks of 8 x 8", 1, "-b 8,8 -M 63"},
    {"opj -M 63, 8 x 8, 3 layers", 1, "-b 8,8 -M 63 -r 20,10,1"},
    {"opj RPCL, POC, -M 4, precincts", 3,
     "-M 4 -p RPCL -c [64,64],[32,32] -POC T0=0,0,1,4,3,RPCL/T0=0,0,1,6,3,RPCL"},
    {"opj PCRL, POC, -M 4, precincts", 3,
     "-M 4 -p PCRL -c [64,64],[32,32] -POC T0=0,0,1,3,2,PCRL/T0=0,0,1,6,3,PCRL"},
    {"opj CPRL, POC, -M 63, 8 x 8", 3, "-b 8,8 -M 63 -p CPRL -POC T0=0,0,1,2,3,CPRL/T0=0,0,1,6,3,CPRL"},
};

}  // namespace

int main(int argc, char** argv)
{
  const std::string folder = argc > 1 ? argv[1] : BRIN_WALK_STREAMS;
  char scratch[] = "/tmp/j2k_walk_XXXXXX";
  if (mkdtemp(scratch) == nullptr)
    return 2;
  const std::string dir = scratch;
  printf("%-44s %9s %10s %10s %10s %10s %8s\n", "stream", "bytes", "steps", "grant ms", "decode ms", "library",
         "grant");
  for (int components : {1, 3})
    if (!Write_File(dir + "/scene" + std::to_string(components) + ".rawl", Scene(components, components == 1 ? 12 : 8)))
      return 2;
  for (const Peer_Stream& s : Peer_Streams) {
    const std::string raw = dir + "/scene" + std::to_string(s.components) + ".rawl";
    const std::string out = dir + "/peer.j2k";
    const std::string format = s.components == 1 ? "1024,1024,1,12,u" : "1024,1024,3,8,u";
    const std::string command =
        "opj_compress -i " + raw + " -o " + out + " -F " + format + " " + s.options + " > /dev/null 2>&1";
    if (system(command.c_str()) != 0) {
      printf("%-44s opj_compress failed\n", s.name);
      continue;
    }
    Row(s.name, out);
  }
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).rfind("walk_", 0) == 0)
        names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names)
    Row(name, folder + "/" + name);
  for (const char* file : {"/scene1.rawl", "/scene3.rawl", "/peer.j2k"})
    remove((dir + file).c_str());
  rmdir(dir.c_str());
  return 0;
}
