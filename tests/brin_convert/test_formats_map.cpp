// The map of the formats (Prog_Lib/convert/FORMATS.md) against the format table the readers
// register into: a format that gets a reader without its row, or a row that outlives its reader
// or names files that are gone, fails here rather than misleads the next developer.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "conv_format.h"
#include "conv_register.h"

namespace {

using Cells = std::vector<std::string>;

// The columns of the map's table.
enum Column { NUMBER, NAME, READER_FILES, HEADER_KIND, PIXEL_ROAD, TEST_FILE, FIXTURE_SCRIPT, COLUMNS };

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

// The map's rows by format number.
std::map<int, Cells> Map_Rows()
{
  std::ifstream file(BRIN_SOURCE_DIR "/Prog_Lib/convert/FORMATS.md");
  std::map<int, Cells> rows;
  for (std::string line; std::getline(file, line);) {
    Cells cells = Cells_Of(line);
    if (cells.size() == COLUMNS && Is_Number(cells[NUMBER]))
      rows[std::stoi(cells[NUMBER])] = cells;
  }
  return rows;
}

// The names a cell gives in backticks.
std::vector<std::string> Quoted(const std::string& cell)
{
  std::vector<std::string> names;
  for (size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open)) {
    const size_t close = cell.find('`', open + 1);
    if (close == std::string::npos)
      break;
    names.push_back(cell.substr(open + 1, close - open - 1));
    open = close + 1;
  }
  return names;
}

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

bool File_Exists(const std::string& path)
{
  return std::ifstream(BRIN_SOURCE_DIR "/" + path).good();
}

TEST(FormatsMap, EveryRegisteredFormatHasARow)
{
  Brin_Convert_Register_All();
  const std::map<int, Cells> rows = Map_Rows();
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
  };
  for (const auto& [format, cells] : Map_Rows()) {
    for (const auto& named : columns) {
      const std::vector<std::string> files = Quoted(cells[named.column]);
      EXPECT_TRUE(named.column == FIXTURE_SCRIPT || !files.empty()) << "format " << format;
      for (const std::string& file : files)
        EXPECT_TRUE(File_Exists(named.folder + file + named.ending)) << "format " << format << ": " << file;
    }
  }
}

}  // namespace
