// The map of the formats (Prog_Lib/convert/FORMATS.md) against the code it describes: the
// format table the readers register into, the tests of this folder and the scripts that make
// their files. A format that gets a reader without its row, a row that outlives its reader or
// names files that are gone, a test that no row names, or a script that no test of its row
// reads, fails here rather than misleads the next developer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "conv_format.h"
#include "conv_register.h"

namespace {

namespace fs = std::filesystem;
using Cells = std::vector<std::string>;
using Names = std::vector<std::string>;

const std::string Source = BRIN_SOURCE_DIR;
const std::string Tests_Folder = "tests/brin_convert/";
const std::string Seed_Folder = "fuzz_read_regressions";
// The test that replays the seeds through the reading road.
const std::string Seed_Replay = "tests/road/test_read_road_regressions.cpp";

// The columns of the map's table.
enum Column {
  NUMBER,
  NAME,
  READER_FILES,
  HEADER_KIND,
  PIXEL_ROAD,
  TEST_FILE,
  FIXTURE_SCRIPT,
  SEED_SCRIPT,
  COLUMNS
};

std::string Text_Of(const std::string& path)
{
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string Trimmed(const std::string& text)
{
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos)
    return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The trimmed cells of a table line "| a | b |"; none for any other line.
Cells Cells_Of(const std::string& line)
{
  Cells cells;
  if (line.size() < 2 || line.front() != '|' || line.back() != '|')
    return cells;
  size_t start = 1;
  for (size_t bar = line.find('|', start); bar != std::string::npos; bar = line.find('|', start)) {
    cells.push_back(Trimmed(line.substr(start, bar - start)));
    start = bar + 1;
  }
  return cells;
}

bool Is_Number(const std::string& text)
{
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The names a cell gives in backticks.
Names Quoted(const std::string& cell)
{
  Names names;
  for (size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open)) {
    const size_t close = cell.find('`', open + 1);
    if (close == std::string::npos)
      break;
    names.push_back(cell.substr(open + 1, close - open - 1));
    open = close + 1;
  }
  return names;
}

bool Names_Hold(const Names& names, const std::string& name)
{
  return std::find(names.begin(), names.end(), name) != names.end();
}

// What the map says: its rows by format number, and the tests of the shared steps (the first
// cell of each line of the table of two columns).
struct Formats_Map {
  std::map<int, Cells> rows;
  Names shared_tests;
};

Formats_Map Map_Of(const std::string& text)
{
  Formats_Map map;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    Cells cells = Cells_Of(line);
    if (cells.size() == COLUMNS && Is_Number(cells[NUMBER]))
      map.rows[std::stoi(cells[NUMBER])] = cells;
    else if (cells.size() == 2)
      for (const std::string& name : Quoted(cells[0]))
        map.shared_tests.push_back(name);
  }
  return map;
}

std::string Map_Text() { return Text_Of(Source + "/Prog_Lib/convert/FORMATS.md"); }

bool Has_Reader(const Brin_Format_Entry* entry)
{
  return entry->header_reader != nullptr || entry->list_reader != nullptr ||
         entry->image_reader != nullptr || entry->pre_proc != nullptr;
}

// The map's word for the kind the entry carries: the NEMA ways of reading a list are lists.
const char* Header_Kind(const Brin_Format_Entry* entry)
{
  if (entry->header_kind == HEADER_KIND_NONE)
    return "none";
  return entry->header_kind == HEADER_KIND_SINGLE ? "single" : "list";
}

bool File_Exists(const std::string& path) { return std::ifstream(Source + "/" + path).good(); }

// The names given by the #include "..." lines of a text.
Names Quoted_Includes(const std::string& text)
{
  Names names;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::string head = "#include \"";
    if (line.compare(0, head.size(), head) == 0 && line.find('"', head.size()) != std::string::npos)
      names.push_back(line.substr(head.size(), line.find('"', head.size()) - head.size()));
  }
  return names;
}

// What a test reads as its own source: its text and that of the headers it includes from its
// own folder or by a relative path (the tests' helpers, a fuzz target's harness), not the
// shared support of tests/support/.
struct Test_Source {
  std::string text;
  Names includes;  // every quoted include, of the test and of those headers
};

void Add_Source(const fs::path& path, Test_Source& source, std::set<fs::path>& seen)
{
  if (!seen.insert(fs::weakly_canonical(path)).second)
    return;
  const std::string text = Text_Of(path.string());
  source.text += text;
  for (const std::string& name : Quoted_Includes(text)) {
    source.includes.push_back(fs::path(name).filename().string());
    const fs::path local = path.parent_path() / name;
    if (fs::is_regular_file(local))
      Add_Source(local, source, seen);
  }
}

// Read once a test program: the checks ask for the same tests row after row.
const Test_Source& Source_Of_Test(const std::string& test)
{
  static std::map<std::string, Test_Source> sources;
  const auto known = sources.find(test);
  if (known != sources.end())
    return known->second;
  Test_Source& source = sources[test];
  std::set<fs::path> seen;
  Add_Source(Source + "/" + Tests_Folder + test, source, seen);
  return source;
}

// The first header a test includes that is a reader's or a decoder's ("" for none).
std::string Reader_Header_Of(const Test_Source& source)
{
  for (const std::string& name : source.includes)
    for (const char* folder : {"exchange/", "scanners/", "nema/"})
      if (File_Exists("Prog_Lib/convert/" + std::string(folder) + name))
        return name;
  return "";
}

// Whether text names word with no letter, digit or '_' on either side.
bool Names_Word(const std::string& text, const std::string& word)
{
  const auto is_word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const size_t end = at + word.size();
    if ((at == 0 || !is_word(text[at - 1])) && (end == text.size() || !is_word(text[end])))
      return true;
  }
  return false;
}

// The folders of tests/brin_convert/ that a script's text names: those it writes.
Names Folders_Written_By(const std::string& script)
{
  const std::string text = Text_Of(Source + "/tools/" + script);
  Names folders;
  for (const fs::directory_entry& entry : fs::directory_iterator(Source + "/" + Tests_Folder))
    if (entry.is_directory() && Names_Word(text, entry.path().filename().string()))
      folders.push_back(entry.path().filename().string());
  return folders;
}

// The test files of this folder: the .cpp files that hold a test (the others are helpers).
Names Test_Files()
{
  Names tests;
  for (const fs::directory_entry& entry : fs::directory_iterator(Source + "/" + Tests_Folder)) {
    const std::string name = entry.path().filename().string();
    const std::string text = Text_Of(entry.path().string());
    if (name.compare(0, 5, "test_") == 0 && entry.path().extension() == ".cpp" &&
        (text.find("\nTEST(") != std::string::npos || text.find("\nTEST_F(") != std::string::npos ||
         text.find("\nTEST_P(") != std::string::npos))
      tests.push_back(name);
  }
  std::sort(tests.begin(), tests.end());
  return tests;
}

// Every test that includes a reader's or decoder's header stands in a row; every other one in a
// row or among the tests of the shared steps. One line a fault, naming the test file.
Names Tests_Without_Their_Row(const Formats_Map& map, const Names& tests)
{
  std::set<std::string> in_rows;
  for (const auto& [format, cells] : map.rows)
    for (const std::string& test : Quoted(cells[TEST_FILE]))
      in_rows.insert(test);
  Names faults;
  for (const std::string& test : tests) {
    if (in_rows.count(test) != 0)
      continue;
    const std::string reader = Reader_Header_Of(Source_Of_Test(test));
    const bool shared = Names_Hold(map.shared_tests, test);
    if (!reader.empty())
      faults.push_back(Tests_Folder + test + " includes " + reader +
                       " (a reader's or decoder's header) but stands in no row of FORMATS.md: add it "
                       "to the Test file cell of each format whose files it reads or decodes" +
                       (shared ? ", and take it out of the table of the shared steps" : ""));
    else if (!shared)
      faults.push_back(Tests_Folder + test +
                       " stands in no row of FORMATS.md: add it to the Test file cell of each format "
                       "whose files it reads or decodes, or, if it reads none, to the table of the "
                       "shared steps");
  }
  return faults;
}

// Every script of a row's fixture cell is read by a test of the row: the test (with its local
// headers) names the script or a folder the script writes. Every script of a seed cell writes
// the seeds the road replays: it names their folder, or the replay names it. One line a fault,
// naming the script and the row.
Names Scripts_Not_Read(const Formats_Map& map)
{
  const std::string replay = Text_Of(Source + "/" + Seed_Replay);
  Names faults;
  for (const auto& [format, cells] : map.rows) {
    const std::string row = "row " + std::to_string(format) + " (" + cells[NAME] + ")";
    for (const std::string& script : Quoted(cells[FIXTURE_SCRIPT])) {
      const Names folders = Folders_Written_By(script);
      bool read = false;
      for (const std::string& test : Quoted(cells[TEST_FILE])) {
        const std::string& text = Source_Of_Test(test).text;
        read = read || Names_Word(text, script);
        for (const std::string& folder : folders)
          read = read || Names_Word(text, folder);
      }
      if (!read) {
        std::string written;
        for (const std::string& folder : folders)
          written += (written.empty() ? "" : ", ") + folder + "/";
        faults.push_back("tools/" + script + " in the fixture cell of " + row +
                         " is read by no test of that row (none names the script or what it writes: " +
                         (written.empty() ? "no folder of " + Tests_Folder : written) +
                         "): name the test that reads it, or move a seed script to the seed cell");
      }
    }
    for (const std::string& script : Quoted(cells[SEED_SCRIPT]))
      if (!Names_Hold(Folders_Written_By(script), Seed_Folder) && !Names_Word(replay, script))
        faults.push_back("tools/" + script + " in the seed cell of " + row + " writes no seeds of " +
                         Tests_Folder + Seed_Folder + "/ (it names not that folder, nor does " +
                         Seed_Replay + " name it)");
  }
  return faults;
}

std::string Lines(const Names& faults)
{
  std::string text;
  for (const std::string& fault : faults)
    text += fault + "\n";
  return text;
}

TEST(FormatsMap, EveryRegisteredFormatHasARow)
{
  Brin_Convert_Register_All();
  const std::map<int, Cells> rows = Map_Of(Map_Text()).rows;
  ASSERT_FALSE(rows.empty()) << "no table in FORMATS.md";
  for (uint16_t format = 1; format <= BRIN_FORMAT_MAX; ++format) {
    const Brin_Format_Entry* entry = Brin_Format_Get_Entry(format);
    const auto row = rows.find(format);
    if (!Has_Reader(entry)) {
      EXPECT_EQ(row, rows.end()) << "FORMATS.md has a row for format " << format << ", which has no reader";
      continue;
    }
    ASSERT_NE(row, rows.end()) << "FORMATS.md has no row for format " << format << " (" << entry->name << ")";
    EXPECT_EQ(row->second[NAME], entry->name) << "format " << format;
    EXPECT_EQ(row->second[HEADER_KIND], Header_Kind(entry)) << "format " << format;
  }
}

TEST(FormatsMap, EveryFileNamedInTheMapExists)
{
  // Each column names its files from a folder of its own: reader files without their ending.
  const struct {
    Column column;
    const char* folder;
    const char* ending;
  } columns[] = {
      {READER_FILES, "Prog_Lib/convert/", ".cpp"},
      {TEST_FILE, "tests/brin_convert/", ""},
      {FIXTURE_SCRIPT, "tools/", ""},
      {SEED_SCRIPT, "tools/", ""},
  };
  const Formats_Map map = Map_Of(Map_Text());
  for (const auto& [format, cells] : map.rows) {
    for (const auto& named : columns) {
      const Names files = Quoted(cells[named.column]);
      const bool may_be_empty = named.column == FIXTURE_SCRIPT || named.column == SEED_SCRIPT;
      EXPECT_TRUE(may_be_empty || !files.empty()) << "format " << format;
      for (const std::string& file : files)
        EXPECT_TRUE(File_Exists(named.folder + file + named.ending)) << "format " << format << ": " << file;
    }
  }
  ASSERT_FALSE(map.shared_tests.empty()) << "no table of the shared steps in FORMATS.md";
  for (const std::string& test : map.shared_tests)
    EXPECT_TRUE(File_Exists(Tests_Folder + test)) << test;
}

TEST(FormatsMap, EveryTestStandsInTheRowsOfTheFormatsItReads)
{
  const Names tests = Test_Files();
  ASSERT_GT(tests.size(), 1u);
  const Names faults = Tests_Without_Their_Row(Map_Of(Map_Text()), tests);
  EXPECT_TRUE(faults.empty()) << Lines(faults);
}

TEST(FormatsMap, EveryScriptOfARowIsReadByItsTests)
{
  ASSERT_TRUE(Names_Word(Text_Of(Source + "/" + Seed_Replay), Seed_Folder)) << Seed_Replay;
  const Names faults = Scripts_Not_Read(Map_Of(Map_Text()));
  EXPECT_TRUE(faults.empty()) << Lines(faults);
}

// The map's text with every place of name taken out.
std::string Without(std::string text, const std::string& name)
{
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name))
    text.erase(at, name.size());
  return text;
}

// Each check on a map broken on purpose names what is wrong.
TEST(FormatsMap, ABrokenMapNamesTheTestAndTheScript)
{
  const std::string text = Map_Text();
  {
    SCOPED_TRACE("a decoder test in no row");
    const Names faults = Tests_Without_Their_Row(Map_Of(Without(text, "`test_rle.cpp`, ")), Test_Files());
    ASSERT_EQ(faults.size(), 1u) << Lines(faults);
    EXPECT_EQ(faults[0].find("tests/brin_convert/test_rle.cpp includes NEMA_Compression_RLE.h"), 0u);
  }
  {
    SCOPED_TRACE("a test of a shared step in no row nor in the shared table");
    const Names faults = Tests_Without_Their_Row(Map_Of(Without(text, "`test_image_key.cpp`")), Test_Files());
    ASSERT_EQ(faults.size(), 1u) << Lines(faults);
    EXPECT_EQ(faults[0].find("tests/brin_convert/test_image_key.cpp stands in no row"), 0u);
  }
  {
    SCOPED_TRACE("a reader's test hidden among the shared steps");
    Formats_Map map = Map_Of(Without(text, "`test_raw.cpp`"));
    map.shared_tests.push_back("test_raw.cpp");
    const Names faults = Tests_Without_Their_Row(map, Test_Files());
    ASSERT_EQ(faults.size(), 1u) << Lines(faults);
    EXPECT_NE(faults[0].find("test_raw.cpp includes local_Raw.h"), std::string::npos);
  }
  {
    SCOPED_TRACE("a seed script in a fixture cell whose tests do not read it");
    Formats_Map map = Map_Of(text);
    map.rows[62][FIXTURE_SCRIPT] = "`make_elscint_seeds.py`";
    const Names faults = Scripts_Not_Read(map);
    ASSERT_EQ(faults.size(), 1u) << Lines(faults);
    EXPECT_EQ(faults[0], "tools/make_elscint_seeds.py in the fixture cell of row 62 (ELSCINT) is read by no "
                         "test of that row (none names the script or what it writes: fuzz_read_regressions/): "
                         "name the test that reads it, or move a seed script to the seed cell");
  }
  {
    SCOPED_TRACE("a fixture script in a seed cell");
    Formats_Map map = Map_Of(text);
    map.rows[104][SEED_SCRIPT] = "`make_analyze_fixtures.py`";
    const Names faults = Scripts_Not_Read(map);
    ASSERT_EQ(faults.size(), 1u) << Lines(faults);
    EXPECT_EQ(faults[0].find("tools/make_analyze_fixtures.py in the seed cell of row 104"), 0u);
  }
}

}  // namespace
