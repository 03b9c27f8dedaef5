// The browser's folder scan: a folder of 2,000 small DICOM files read into the File array and
// its four sort trees, against the tree building alone over the same records. The scan reads
// every header on the one thread; the trees must stay a small part of its time. The libraries
// start with the programs' setup (Browser_Setup), so that the scan dumps each header and applies
// each modality's module template as Halcyra's does.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "browse_file.h"
#include "browse_file_tree.h"
#include "browser_setup.h"
#include "browser_shell.h"  // Browser_This_Program
#include "test_browse_file_dicom.h"

// What the shell and the LIST pane give the file model in the program.
const Browser_Program Browser_This_Program = {"bench_folder_scan", "1", "bench_folder_scan", 0, 0, 0, {}};
const char* Tree_Pane_Path(void) { return nullptr; }
void Browse_List_Draw(Box*, const char*, Sliders*) {}

namespace {

constexpr int Folder_Files = 2000;

// Three patients a dozen apart in name and ID, several studies and series each.
class Scan_Folder {
 public:
  Scan_Folder()
  {
    if (!Browser_Setup())
      abort();
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/brin-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
      abort();
    folder = pattern + "/";
    static const char* const names[] = {"SMITH^J", "DOE^A", "BROWN^C"};
    for (int i = 0; i < Folder_Files; i++) {
      Test_Dicom_Fields f;
      f.patient_name = names[i % 3];
      f.patient_id = "P" + std::to_string(i % 3);
      f.study_id = std::to_string(1 + (i / 3) % 4);
      f.study_date = "2020010" + std::to_string(1 + (i / 3) % 4);
      f.series = 1 + (i / 12) % 5;
      f.image = i;
      char name[32];
      snprintf(name, sizeof name, "%05d.dcm", i);
      if (!Test_Dicom_Write(folder + name, f))
        abort();
    }
  }
  ~Scan_Folder()
  {
    for (int i = 0; i < Folder_Files; i++) {
      char name[32];
      snprintf(name, sizeof name, "%05d.dcm", i);
      unlink((folder + name).c_str());
    }
    rmdir(folder.c_str());
  }
  std::string folder;
};

Scan_Folder& Folder()
{
  static Scan_Folder folder;
  return folder;
}

void Per_File(benchmark::State& state)
{
  state.SetItemsProcessed(int64_t(state.iterations()) * Folder_Files);
  state.counters["per_file"] =
      benchmark::Counter(double(state.iterations()) * Folder_Files, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Folder_Scan(benchmark::State& state)
{
  const std::string& folder = Folder().folder;
  for (auto _ : state) {
    Browse_File_Reset();
    Browse_File_Read_Folder(folder.c_str());
    benchmark::DoNotOptimize(Browse_File_Tree_Get(BROWSE_SORT_DATE));
  }
  int32_t kept = 0;
  while (File != nullptr && File[kept].header != nullptr)
    kept++;
  if (kept != Folder_Files)
    state.SkipWithError("not every file was kept");
  Per_File(state);
  Browse_File_Reset();
}
BENCHMARK(BM_Folder_Scan)->Unit(benchmark::kMillisecond);

void BM_Tree_Build(benchmark::State& state)
{
  Browse_File_Reset();
  Browse_File_Read_Folder(Folder().folder.c_str());
  for (auto _ : state) {
    Browse_File_Build_Trees(Folder_Files);
    benchmark::DoNotOptimize(Browse_File_Tree_Get(BROWSE_SORT_DATE));
  }
  Per_File(state);
  Browse_File_Reset();
}
BENCHMARK(BM_Tree_Build)->Unit(benchmark::kMillisecond);

}  // namespace
