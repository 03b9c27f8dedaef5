// Reads files the way Halcyra does, with its settings (Browser_Setup), as one whole program run,
// so that tools/speed_compare.py can time it beside the peers' programs and check its pixels
// against theirs:
//   speed_read pixels <file> [<output>]  the record the file model keeps of the file (detection,
//                                        header, orientation) and its pixels; the pixels are
//                                        written to <output> as they lie in memory
//   speed_read folder <folder>/          the file model's scan of the folder: detection and header
//                                        of every file, as Halcyra lists a folder
//   speed_read against-copy <file>       the pixels of the file's first record read again, and a
//                                        plain copy of them into a buffer, taking turns
// With SPEED_READ_REPEAT=n the work is done n times more inside the run (the pixels of the record
// read once, the scan of the folder; against-copy: n reads and n copies in rounds of five, after
// one of each untimed) and the medians of those in milliseconds are printed, wall clock and processor time
// (against-copy: the read's, then the copy's). The exit code is 0 when every step succeeded.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "browse_file.h"
#include "browse_file_tree.h"
#include "conv_format_get.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_image.h"
#include "conv_image_read.h"
#include "browser_setup.h"
#include "browser_shell.h"  // Browser_This_Program
#include "tools_input.h"
#include "tools_sliders.h"
#include "utility_message.h"

const Browser_Program Browser_This_Program = {"speed_read", "1", "speed_read", 0, 0, 0, {}};

// What the shell and the LIST pane give the file model in the program.
const char* Tree_Pane_Path(void) { return nullptr; }
void Browse_List_Draw(Box*, const char*, Sliders*) {}

// The file model's list steps, which a scan never calls, name the slider and the key state; these
// stand in for them, so that no window code, and none of the X libraries under it, is linked or
// loaded into a program that only reads files.
void Sliders::Init(HWND) {}
void Sliders::Draw() {}
void Sliders::Set_Thumb(float, float) {}
int Tools_Key_Down(int) { return 0; }

namespace {

// The repetitions asked for by SPEED_READ_REPEAT, 0 without.
int Repeats()
{
  const char* text = getenv("SPEED_READ_REPEAT");
  return text != nullptr ? atoi(text) : 0;
}

double Process_Cpu_Ms()
{
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double Median(std::vector<double> values)
{
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// The times of the runs of one work in milliseconds, wall clock and processor time (of every
// thread).
struct Times {
  std::vector<double> walls, cpus;

  template <typename Work>
  bool run(Work& work)
  {
    auto start = std::chrono::steady_clock::now();
    double cpu_start = Process_Cpu_Ms();
    if (!work())
      return false;
    std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    walls.push_back(spent.count());
    cpus.push_back(Process_Cpu_Ms() - cpu_start);
    return true;
  }

  void print_medians(const char* end) const
  {
    printf("%.3f %.3f%s", Median(walls), Median(cpus), end);
  }
};

// Runs work repeats times and prints the medians of its times; false when the work failed once.
template <typename Work>
bool Time_Median(int repeats, Work work)
{
  Times times;
  for (int i = 0; i < repeats; i++)
    if (!times.run(work))
      return false;
  if (repeats > 0)
    times.print_medians("\n");
  return true;
}

// Runs first and second repeats times each, after one untimed run of each (which finds its memory
// fresh from the system), in rounds of five runs of one then five of the other, and prints the
// medians of first's times, then of second's: two works measured under the same load, each
// mostly in its own steady state (a round's first run finds the caches as the other work left
// them).
template <typename First, typename Second>
bool Time_Medians_In_Turns(int repeats, First first, Second second)
{
  constexpr int Round = 5;
  if (!first() || !second())
    return false;
  Times first_times, second_times;
  for (int done = 0; done < repeats; done += Round) {
    int runs = std::min(Round, repeats - done);
    for (int i = 0; i < runs; i++)
      if (!first_times.run(first))
        return false;
    for (int i = 0; i < runs; i++)
      if (!second_times.run(second))
        return false;
  }
  first_times.print_medians(" ");
  second_times.print_medians("\n");
  return true;
}

// The record the file model keeps of the file at path, in entry; false (after a line) when none.
bool Read_Header(const char* path, Browse_File_Entry* entry)
{
  if (Browse_File_Read_Entry(path, entry) == 1)
    return true;
  fprintf(stderr, "speed_read: no header read from %s\n", path);
  return false;
}

bool Write_Pixels(const Brin_Image* ima, const char* output)
{
  FILE* out = fopen(output, "wb");
  bool written = out != nullptr && fwrite(ima->data, 1, ima->data_size, out) == ima->data_size;
  if (out != nullptr && fclose(out) != 0)
    written = false;
  return written;
}

int Read_Pixels(const char* path, const char* output)
{
  Browse_File_Entry entry = {};
  if (!Read_Header(path, &entry))
    return 1;
  Brin_Image* ima = entry.header;
  bool read = Brin_Image_Get_Image(nullptr, ima) > 0;
  if (read && output != nullptr)
    read = Write_Pixels(ima, output);
  if (read)
    read = Time_Median(Repeats(), [ima] {
      Brin_Image_Free_Data(nullptr, ima);
      return Brin_Image_Get_Image(nullptr, ima) > 0;
    });
  if (!read)
    fprintf(stderr, "speed_read: no pixels read from %s\n", path);
  Browse_File_Entry_Free(&entry);
  return read ? 0 : 1;
}

// The record's pixels copied into copy, a buffer of their size.
bool Copy_Of_Pixels(const Brin_Image* ima, std::vector<unsigned char>* copy)
{
  copy->resize(ima->data_size);
  memcpy(copy->data(), ima->data, ima->data_size);
  volatile unsigned char last = copy->back();
  (void)last;
  return true;
}

int Read_Against_Copy(const char* path)
{
  Browse_File_Entry entry = {};
  if (!Read_Header(path, &entry))
    return 1;
  Brin_Image* ima = entry.header;
  bool read = Brin_Image_Get_Image(nullptr, ima) > 0 && ima->data_size > 0;
  // One buffer for every copy, its pages present after the untimed first copy, as the memory the
  // read gets for its pixels is after the first read. (A new buffer for each copy would be taken
  // from the system and given back at every turn, each 4 KB page faulted afresh: a measure of the
  // allocator, not of the copy.)
  std::vector<unsigned char> copy;
  if (read)
    read = Time_Medians_In_Turns(
        std::max(Repeats(), 1),
        [ima] {
          Brin_Image_Free_Data(nullptr, ima);
          return Brin_Image_Get_Image(nullptr, ima) > 0;
        },
        [ima, &copy] { return Copy_Of_Pixels(ima, &copy); });
  if (!read)
    fprintf(stderr, "speed_read: no pixels read from %s\n", path);
  Browse_File_Entry_Free(&entry);
  return read ? 0 : 1;
}

// The number of files the file model kept from folder.
int Scan_Folder(const char* folder)
{
  Browse_File_Reset();
  Browse_File_Read_Folder(folder);
  int kept = 0;
  while (File != nullptr && File[kept].header != nullptr)
    kept++;
  return kept;
}

int Read_Folder(const char* folder)
{
  int kept = Scan_Folder(folder);
  printf("%d\n", kept);
  bool same = Time_Median(Repeats(), [folder, kept] { return Scan_Folder(folder) == kept; });
  Browse_File_Reset();
  return kept > 0 && same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
  if (!Browser_Setup())
    return 1;
  if (argc >= 3 && strcmp(argv[1], "pixels") == 0)
    return Read_Pixels(argv[2], argc > 3 ? argv[3] : nullptr);
  if (argc == 3 && strcmp(argv[1], "folder") == 0)
    return Read_Folder(argv[2]);
  if (argc == 3 && strcmp(argv[1], "against-copy") == 0)
    return Read_Against_Copy(argv[2]);
  fprintf(stderr,
          "usage: speed_read pixels <file> [<output>] | folder <folder>/ | against-copy <file>\n");
  return 2;
}
