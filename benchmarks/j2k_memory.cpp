// What a JPEG-2000 decode takes, as the adapter counts it and as the build it runs in spends it,
// for tools/j2k_memory_check.py:
//   j2k_memory <file>   a code stream or JP2 file, read with the programs' settings
//                       (Browser_Setup): "count: <bytes>", the working memory the adapter holds to
//                       its bound (JPG2K_Decode), or "refused: <stage> <bytes>" when the bound or
//                       the library refuses it; then for a granted stream "growth: <bytes>", the
//                       peak resident size that its decode with the caller's copy of the samples
//                       (JPEG_JasPer_Decode, as every reader of JPEG-2000 calls it) adds to the
//                       size before it.
// One file a run: a decode leaves the allocator's heaps as it used them, which the next would
// measure.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "browser_setup.h"
#include "browser_shell.h"
#include "local_JPEG.h"
#include "local_JPG2K_OpenJPEG.h"
#include "resident_size.h"

const Browser_Program Browser_This_Program = {"j2k_memory", "1", "j2k_memory", 0, 0, 0, {}};

namespace {

bool Read_File(const char* path, std::vector<unsigned char>* data)
{
  FILE* f = fopen(path, "rb");
  if (f == nullptr)
    return false;
  unsigned char block[1 << 16];
  size_t n;
  while ((n = fread(block, 1, sizeof block, f)) > 0)
    data->insert(data->end(), block, block + n);
  fclose(f);
  return !data->empty();
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc != 2) {
    fprintf(stderr, "usage: j2k_memory <file>\n");
    return 2;
  }
  if (!Browser_Setup())
    return 2;
  std::vector<unsigned char> data;
  if (!Read_File(argv[1], &data)) {
    fprintf(stderr, "j2k_memory: cannot read %s\n", argv[1]);
    return 2;
  }
  JPG2K_Declared_Image declared;
  if (!JPG2K_Decode_Granted(data.data(), data.size(), &declared)) {
    JPG2K_Stage stage;
    uint64_t working = 0;
    JPG2K_Free(JPG2K_Decode(data.data(), data.size(), &stage, &working));
    printf("refused: %d %llu\n", static_cast<int>(stage), static_cast<unsigned long long>(working));
    return 0;
  }
  printf("count: %llu\n", static_cast<unsigned long long>(declared.working));
  if (!Reset_Peak()) {
    fprintf(stderr, "j2k_memory: the peak resident size cannot be reset\n");
    return 2;
  }
  const uint64_t before = static_cast<uint64_t>(Status_kB("VmRSS")) * 1024;
  int width = 0, height = 0, components = 0, bytes = 0;
  unsigned char* samples =
      JPEG_JasPer_Decode(nullptr, data.data(), data.size(), &width, &height, &components, &bytes);
  const uint64_t peak = static_cast<uint64_t>(Status_kB("VmHWM")) * 1024;
  if (samples == nullptr) {
    fprintf(stderr, "j2k_memory: %s did not decode\n", argv[1]);
    return 1;
  }
  free(samples);
  printf("growth: %llu\n", static_cast<unsigned long long>(peak > before ? peak - before : 0));
  return 0;
}
