// Format detection: an ordered list of tests on magic texts, byte patterns and size thresholds,
// the first that holds deciding. The NEMA family is left to the probe that its reader registers
// (on the DICOM file format), the TIFF family to the TIFF reader's (on the TIFF format).
#include "conv_format_get.h"

#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "conv_format.h"
#include "utility_byte_order.h"
#include "utility_directory.h"
#include "utility_input.h"
#include "utility_message.h"
#include "utility_string.h"
#include "win_system.h"

uint8_t Format_Note_Given = 0;

namespace {

constexpr int Go_On = -1;  // no test has decided yet

constexpr size_t Head_Size = 80;
constexpr size_t First_Size = 300;
constexpr uint64_t Kilobyte_Threshold = 1024;
constexpr uint64_t Signa_Scan_Threshold = 3328;  // the "IMGF" scan needs more than this
constexpr uint64_t Signa_3_Threshold = 3086;
constexpr uint64_t Late_Blocks_Threshold = 3184;
constexpr uint64_t Camtronics_Export_Size = 1050072;

struct Detection {
  HWND owner;
  Conv_Input in;
  const char* file_name;  // NULL for a memory block
  // The file's folder and its base name, without the extension; filled and read for a file only
  // (buffers of the caller's, which a record that is zeroed at every call need not hold).
  char* folder;
  char* name;
  unsigned char head[Head_Size + 1];     // a zero after the block ends every search in it
  unsigned char first[First_Size + 1];
};

void Trace(HWND owner, const char* text)
{
  Util_Message(owner, MSG_TRACE_1, "%s", text);
}

// The format that the probe registered on family finds, or 0 (also without a probe).
uint16_t Probe(Detection* d, uint16_t family)
{
  Brin_Probe_Fct probe = Brin_Format_Get_Entry(family)->probe;
  return probe != nullptr ? probe(d->owner, &d->in) : 0;
}

// The end of the tests, saying why.
int Unknown(HWND owner, const char* reason)
{
  Trace(owner, reason);
  return FORMAT_UNKNOWN;
}

bool Read_Block(Detection* d, uint64_t offset, void* destination, size_t n)
{
  return Conv_Input_Seek(d->owner, &d->in, offset) &&
         Conv_Input_Read(d->owner, &d->in, destination, n);
}

bool At(const unsigned char* block, size_t block_size, size_t offset, const char* bytes,
        size_t length)
{
  return offset <= block_size && length <= block_size - offset &&
         memcmp(block + offset, bytes, length) == 0;
}

// A text searched anywhere in a block: up to the block's first zero byte.
bool Anywhere(const unsigned char* block, const char* text)
{
  return strstr(reinterpret_cast<const char*>(block), text) != nullptr;
}

void Send_Development_Note(HWND owner, const char* format_name)
{
  if (Format_Note_Given)
    return;
  Format_Note_Given = 1;
  Util_Message(owner, Msg_Level_Warning,
               "    " STYLE_EMPH_ON STYLE_YELLOW "WARNING:" STYLE_BLACK
               " %s format is still in development.",
               format_name);
  Util_Message(owner, Msg_Level_Warning,
               "    " STYLE_EMPH_ON STYLE_BLACK
               "\t\t\t If you notice any problems please contact Brindlecor.");
}

// ---- the table of signatures ---------------------------------------------------------------

// One test of a block. With bytes set, the test holds when they stand at offset (length 0: when
// the text occurs anywhere); decide then gives the result, or format does. Without bytes,
// decide alone tests. A result of Go_On passes to the next row.
struct Signature {
  uint16_t offset;
  const char* bytes;
  uint8_t length;
  int format;
  const char* note;  // the format's name in the "still in development" note, or NULL
  int (*decide)(Detection* d);
};

int Run_Signatures(Detection* d, const unsigned char* block, size_t block_size,
                   const Signature* rows, size_t count)
{
  for (size_t i = 0; i < count; ++i) {
    const Signature& row = rows[i];
    bool holds = row.bytes == nullptr ||
                 (row.length == 0 ? Anywhere(block, row.bytes)
                                  : At(block, block_size, row.offset, row.bytes, row.length));
    if (!holds)
      continue;
    int result = row.decide != nullptr ? row.decide(d) : row.format;
    if (result == Go_On)
      continue;
    if (row.note != nullptr)
      Send_Development_Note(d->owner, row.note);
    return result;
  }
  return Go_On;
}

// ---- tests of the first 80 bytes -----------------------------------------------------------

int Decide_IGB(Detection* d)
{
  return Anywhere(d->head, "x:") && Anywhere(d->head, "y:") && Anywhere(d->head, "type:")
             ? FORMAT_IGB
             : Go_On;
}

// The same leading bytes start the exports of a workstation whose files are no images: its
// fixed-size export and its "header" files.
int Decide_Camtronics(Detection* d)
{
  if (d->in.size == Camtronics_Export_Size ||
      (d->file_name != nullptr && strcasecmp(d->name, "header") == 0))
    return FORMAT_NOT_IMAGE;
  return FORMAT_CAMTRONICS;
}

// The header's own size at 0 equals the input's size and its extents word at 32 is 0 or a
// plausible value: first in reversed byte order, then in host order.
int Decide_Analyze(Detection* d)
{
  if (d->head[38] != 'r')
    return Go_On;
  static const struct {
    Byte_Order_Mode mode;
    int format;
  } Orders[] = {{1, FORMAT_ANALYZE}, {0, FORMAT_ANALYZE_SWAPPED}};
  for (const auto& order : Orders) {
    int32_t extents = Util_Get_Long(order.mode, d->head + 32);
    int32_t header_size = Util_Get_Long(order.mode, d->head);
    if ((extents == 0 || (extents >= 0x3800 && extents <= 0x4800)) && header_size >= 0 &&
        static_cast<uint64_t>(header_size) == d->in.size) {
      Util_Message(d->owner, MSG_TRACE_1, "--> header: %d /vs/ %d", header_size,
                   static_cast<int>(d->in.size));
      Trace(d->owner, "--> Analyse file");
      return order.format;
    }
  }
  return Go_On;
}

const char Note_ADAC[] = "ADAC";
const char Note_JUSTFF[] = "JUSTFF";
const char Note_VF[] = "Thosiba \"VF\"";
const char Note_pQCT[] = "pQCT";

const Signature Head_Tests[] = {
    {0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8, FORMAT_NOT_IMAGE, nullptr, nullptr},
    {0, "RAW_DATA", 0, FORMAT_RAW, nullptr, nullptr},
    {0, "MATERIALISE_IMAGE_FILE", 0, FORMAT_MATERIALISE, nullptr, nullptr},
    {0, "adac01", 6, FORMAT_ADAC, Note_ADAC, nullptr},
    {0, "ATLI", 4, FORMAT_ATL_I, nullptr, nullptr},
    {2, "!IND", 4, FORMAT_FONAR, nullptr, nullptr},
    {0, "INTERFILE", 9, FORMAT_INTERFILE_3_3, nullptr, nullptr},
    {1, "INTERFILE", 9, FORMAT_INTERFILE_3_3, nullptr, nullptr},
    {0, "9800", 4, FORMAT_GE_9800, nullptr, nullptr},
    {0, "MRH1", 4, FORMAT_PHILIPS_MRH1, nullptr, nullptr},
    {0, "JUSTFF", 6, FORMAT_PHILIPS_JUSTFF, Note_JUSTFF, nullptr},
    {0, nullptr, 0, 0, nullptr, Decide_IGB},
    {0, "##TITLE", 0, FORMAT_BRUKER, nullptr, nullptr},
    {0, "KRETZFILE 1.0   ", 16, FORMAT_KRETZ_FILE, nullptr, nullptr},
    {3, "\xEElumisys", 8, FORMAT_LUMISYS, nullptr, nullptr},
    {3, "\x63lumisys", 8, FORMAT_LUMISYS_COMPRESSED, nullptr, nullptr},
    {0, "t11 = ", 6, FORMAT_ELSCINT_ESTEEN, nullptr, nullptr},
    {0, "ncaara", 6, FORMAT_ELSCINT_ESTEEN, nullptr, nullptr},
    {0, "dl1 = ", 6, FORMAT_ELSCINT_ESTEEN, nullptr, nullptr},
    {0, "If\0", 3, FORMAT_PICKER_IIF, nullptr, nullptr},
    {0, "\0\0\0\0\x01\x30\x91\x94\0\0\0\0\0\0\0\0", 16, 0, nullptr, Decide_Camtronics},
    {0, "TABLE:PATIENT\n", 14, FORMAT_LEAD_OPTICAL, nullptr, nullptr},
    {0, "DIMA\x02", 5, FORMAT_OPTIMED_XA, nullptr, nullptr},
    {0, "GEMS PET", 8, FORMAT_GE_GEMS_PET, nullptr, nullptr},
    {0, "MATRIX7", 7, FORMAT_SIEMENS_ECAT, nullptr, nullptr},
    {0, "NUCM", 4, FORMAT_UNKNOWN, nullptr, nullptr},
    {0, "VF", 2, FORMAT_TOSHIBA_VF, Note_VF, nullptr},
    {0, "FV", 2, FORMAT_TOSHIBA_VF, Note_VF, nullptr},
    {0, nullptr, 0, 0, nullptr, Decide_Analyze},
    {0, "\x05\0\0\0\x49\x06\0\0", 8, FORMAT_DICHTE_PQCT, Note_pQCT, nullptr},
    {0, "\x05\0\0\0\xF9\x05\0\0", 8, FORMAT_DICHTE_PQCT, Note_pQCT, nullptr},
};

// Tested once the input holds a kilobyte, before the NEMA probe.
const Signature Kilobyte_Tests[] = {
    {0, "!STD", 4, FORMAT_GE_PACE, nullptr, nullptr},
    {7, "Sytec", 5, FORMAT_GE_SYTEC, nullptr, nullptr},
    {0, "PAPYRUS", 7, FORMAT_PAPYRUS_3_0, nullptr, nullptr},
    {0, "\xCE\xFA", 2, FORMAT_ELSCINT, nullptr, nullptr},
};

// ---- tests of the first 300 bytes ----------------------------------------------------------

// "SIENET", or the same text written with its bytes swapped in pairs, at an even offset.
int Decide_SIENET(Detection* d)
{
  for (size_t offset = 96; offset <= 254; offset += 2) {
    if (At(d->first, First_Size, offset, "SIENET", 6))
      return FORMAT_SIENET;
    if (At(d->first, First_Size, offset, "ISNETE", 6))
      return FORMAT_SIENET_SWAPPED;
  }
  return Go_On;
}

int Decide_HDL1(Detection* d)
{
  return strchr("ARIP", d->first[112]) != nullptr && d->first[112] != '\0'
             ? FORMAT_HITACHI_MPR
             : FORMAT_PHILIPS_HDL1;
}

int Decide_Picker(Detection* d)
{
  return Anywhere(d->first, "dbrec") && Anywhere(d->first, "rdb  ") ? FORMAT_PICKER_IQ_PQ
                                                                     : Go_On;
}

// The model name lies in bytes 280 to 299, after a byte that may be a zero: the whole span is
// searched, zero bytes included.
int Decide_Siemens(Detection* d)
{
  static const char Model[] = "SOMATOM AR";
  return memmem(d->first + 280, First_Size - 280, Model, sizeof Model - 1) != nullptr
             ? FORMAT_SIEMENS_SOMATOM_AR
             : FORMAT_SIEMENS_VISION;
}

int Decide_Somatom_SF(Detection* d)
{
  Util_Message(d->owner, Msg_Level_Retired, "You have a \"Somatom SF\" image");
  Util_Message(d->owner, Msg_Level_Retired, "Please contact Brindlecor for more");
  Util_Message(d->owner, Msg_Level_Retired, "information on decoding your image.");
  return FORMAT_UNKNOWN;
}

int Decide_Shimadzu_MR(Detection* d)
{
  const unsigned char* f = d->first;
  return f[82] == '-' && f[85] == '-' && f[90] == ':' && f[93] == ':' &&
                 At(f, First_Size, 112, "TR=", 3) && At(f, First_Size, 120, "TE=", 3)
             ? FORMAT_SHIMADZU_MR
             : Go_On;
}

bool Between(int32_t value, int32_t above, int32_t below)
{
  return value > above && value < below;
}

int Decide_SMIS(Detection* d)
{
  const unsigned char* f = d->first;
  return Between(Util_Get_Long(0, f), 16, 512) && Between(Util_Get_Long(0, f + 4), 16, 512) &&
                 Between(Util_Get_Long(0, f + 8), 0, 512) && f[109] == 12 && f[18] <= 6
             ? FORMAT_SMIS
             : Go_On;
}

int Decide_Pegasus(Detection* d)
{
  return At(d->first, First_Size, 86, "Pegasus Imaging ", 16) ? FORMAT_PEGASUS : Go_On;
}

int Decide_Toshiba_PD(Detection* d)
{
  const unsigned char* f = d->first;
  if (tolower(f[8]) != 'p' || tolower(f[9]) != 'd' || f[10] != 0 || f[11] != 0)
    return Go_On;
  unsigned char block[16];
  if (!Read_Block(d, 512, block, sizeof block))
    return FORMAT_NONE;
  return block[4] == '-' && block[8] == '-' ? FORMAT_TOSHIBA_PD : Go_On;
}

const Signature First_Tests[] = {
    {0, nullptr, 0, 0, nullptr, Decide_SIENET},
    {0, "HDL1", 4, 0, nullptr, Decide_HDL1},
    {0, nullptr, 0, 0, nullptr, Decide_Picker},
    {96, "SIEMENS", 7, 0, nullptr, Decide_Siemens},
    {0, "SIEMENS DATA SET", 16, FORMAT_SIEMENS_SOMATOM_PLUS_4, nullptr, nullptr},
    {1, "Somatom_SF", 10, 0, nullptr, Decide_Somatom_SF},
    {0, "*storage", 0, FORMAT_VARIAN, nullptr, nullptr},
    {0, nullptr, 0, 0, nullptr, Decide_Shimadzu_MR},
    {0, nullptr, 0, 0, nullptr, Decide_SMIS},
    {0, "\xFF\x4F\xFF\x51", 4, 0, nullptr, Decide_Pegasus},
    {257, "ustar  \0", 8, FORMAT_TAR, nullptr, nullptr},
    {0, "\xFF\xD8\xFF", 3, FORMAT_JPEG, nullptr, nullptr},
    {0, "\xFF\x4F\xFF\x51", 4, FORMAT_JPEG_2000, nullptr, nullptr},
    {0, "\0\0\0\x0CjP  ", 8, FORMAT_JPEG_2000_FILE, nullptr, nullptr},
    {0, nullptr, 0, 0, nullptr, Decide_Toshiba_PD},
};

// ---- tests of blocks at fixed offsets ------------------------------------------------------

// Four field entries of 12 bytes: a name starting with an upper-case letter, a zero after its
// six characters and a type letter.
bool Imatron_Entries(const unsigned char block[48])
{
  for (size_t entry = 0; entry < 48; entry += 12) {
    const unsigned char* e = block + entry;
    if (!isupper(e[0]) || e[6] != 0 || (e[7] != 'I' && e[7] != 'B' && e[7] != 'F'))
      return false;
  }
  return true;
}

// Two 0x80 bytes at marker, and the reserved fields of the first 74 bytes all zero.
int Shimadzu_SCT(Detection* d, uint64_t marker)
{
  static const uint8_t Zero_Bytes[] = {24, 25, 50, 51, 58, 59, 64, 65, 70, 71};
  unsigned char pair[2];
  if (!Read_Block(d, marker, pair, sizeof pair))
    return FORMAT_NONE;
  if (pair[0] != 0x80 || pair[1] != 0x80)
    return Go_On;
  unsigned char block[74];
  if (!Read_Block(d, 0, block, sizeof block))
    return FORMAT_NONE;
  for (uint8_t offset : Zero_Bytes)
    if (block[offset] != 0)
      return Go_On;
  return FORMAT_SHIMADZU_SCT;
}

// Tests of a block of n bytes read at offset: the result, Go_On or 0 after a failed read.
int Block_Holds(Detection* d, uint64_t offset, const char* text, size_t n, int format)
{
  unsigned char block[16];
  if (n > sizeof block || !Read_Block(d, offset, block, n))
    return FORMAT_NONE;
  return memcmp(block, text, strlen(text)) == 0 ? format : Go_On;
}

int Fixed_Blocks(Detection* d)
{
  unsigned char block[48];
  if (!Read_Block(d, 512, block, sizeof block))
    return FORMAT_NONE;
  if (memcmp(block, "IFHLEN", 6) == 0 || Imatron_Entries(block))
    return FORMAT_IMATRON;
  if (memcmp(block, "SOMATOM", 7) == 0)
    return FORMAT_SIEMENS_SOMATOM_DR;
  int result = Block_Holds(d, 664, "SOMATOM PLUS", 12, FORMAT_SIEMENS_SOMATOM_PLUS);
  if (result != Go_On)
    return result;

  if (d->in.size < Signa_3_Threshold)
    return Unknown(d->owner, "--> smaller than 3 Kbytes");
  result = Block_Holds(d, 3072, "STUDY HEAD", 14, FORMAT_GE_SIGNA_3);
  if (result != Go_On)
    return result;

  if (d->in.size < Late_Blocks_Threshold)
    return Unknown(d->owner, "--> smaller than 3184 bytes");
  result = Block_Holds(d, 1490, "\x5A\x5A", 2, FORMAT_MEDISON);
  if (result == Go_On)
    result = Block_Holds(d, 2560, "SOMATOM", 8, FORMAT_SIEMENS_SOMATOM_DR_2);
  if (result == Go_On)
    result = Shimadzu_SCT(d, 512);
  if (result == Go_On)
    result = Shimadzu_SCT(d, 1536);
  return result;
}

// ---- companion files -----------------------------------------------------------------------

// The side files of the ultrasound TIFF: the file's calibration text beside it and the study
// text in the parent folder.
bool Has_Siemens_Side_Files(const Detection* d)
{
  if (d->file_name == nullptr)
    return false;
  char cal_name[UTIL_PATH_SIZE];
  char parent[UTIL_PATH_SIZE];
  char found[UTIL_PATH_SIZE];
  int n = snprintf(cal_name, sizeof cal_name, "%s.cal", d->name);
  int m = snprintf(parent, sizeof parent, "%s../", d->folder);
  if (n < 0 || static_cast<size_t>(n) >= sizeof cal_name || m < 0 ||
      static_cast<size_t>(m) >= sizeof parent)
    return false;
  return Brin_Find_Companion(d->folder, cal_name, found, sizeof found) &&
         Brin_Find_Companion(parent, "study.dat", found, sizeof found);
}

// An angiography file named XA... beside a patient file "ARCHIVE.PAT" of version 1.0 or 2.0.
int Optimed_Archive(Detection* d)
{
  char archive[UTIL_PATH_SIZE];
  if (d->file_name == nullptr || strncmp(d->name, "XA", 2) != 0 ||
      !Brin_Find_Companion(d->folder, "ARCHIVE.PAT", archive, sizeof archive))
    return Go_On;
  Conv_Input companion;
  if (!Conv_Input_Open_File(d->owner, &companion, archive, MSG_WARNING))
    return FORMAT_NONE;
  unsigned char version[4];
  int read = Conv_Input_Read(d->owner, &companion, version, sizeof version);
  Conv_Input_Close(&companion);
  if (!read)
    return FORMAT_NONE;
  if (memcmp(version, "1.0\0", 4) == 0 || memcmp(version, "2.0\0", 4) == 0)
    return FORMAT_OPTIMED_XA;
  return Go_On;
}

// ---- the detection -------------------------------------------------------------------------

int Tests_After_NEMA(Detection* d)
{
  if (!Read_Block(d, 0, d->head, Head_Size))
    return FORMAT_NONE;
  if (At(d->head, Head_Size, 0, "II*\0", 4) || At(d->head, Head_Size, 0, "MM\0", 3)) {
    int result = Probe(d, FORMAT_TIFF);
    if (result != 0)
      return result == FORMAT_TIFF && Has_Siemens_Side_Files(d) ? FORMAT_SIEMENS_US : result;
  }
  if (At(d->head, Head_Size, 0, "IMGF", 4))
    return FORMAT_GE_SIGNA_5;
  if (d->in.size > Signa_Scan_Threshold) {
    unsigned char block[256];
    if (!Read_Block(d, 3072, block, sizeof block))
      return FORMAT_NONE;
    for (size_t offset = 0; offset <= 251; ++offset)
      if (memcmp(block + offset, "IMGF", 4) == 0)
        return FORMAT_GE_SIGNA_5;
  }

  if (!Read_Block(d, 0, d->first, First_Size))
    return FORMAT_NONE;
  d->first[First_Size] = 0;
  int result = Run_Signatures(d, d->first, First_Size, First_Tests,
                              sizeof First_Tests / sizeof First_Tests[0]);
  if (result == Go_On)
    result = Fixed_Blocks(d);
  if (result == Go_On)
    result = Optimed_Archive(d);
  if (result == Go_On)
    return Unknown(d->owner, "--> no known format");
  return result;
}

int Detect(Detection* d)
{
  if (d->in.size < Head_Size)
    return Unknown(d->owner, "--> smaller than 80 bytes");
  if (!Read_Block(d, 0, d->head, Head_Size))
    return FORMAT_NONE;
  d->head[Head_Size] = 0;
  int result =
      Run_Signatures(d, d->head, Head_Size, Head_Tests, sizeof Head_Tests / sizeof Head_Tests[0]);
  if (result != Go_On)
    return result;

  if (d->in.size < Kilobyte_Threshold)
    return Unknown(d->owner, "--> smaller than 1024 bytes");
  result = Run_Signatures(d, d->head, Head_Size, Kilobyte_Tests,
                          sizeof Kilobyte_Tests / sizeof Kilobyte_Tests[0]);
  if (result != Go_On)
    return result;
  result = Probe(d, FORMAT_DICOM_FILE);
  if (result != 0)
    return result;
  Trace(d->owner, "--> not NEMA");
  return Tests_After_NEMA(d);
}

}  // namespace

void Brin_Numbers_From_Name(const char* name, uint32_t* series, uint32_t* image)
{
  uint32_t runs[2] = {0, 0};
  bool in_run = false;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p >= '0' && *p <= '9') {
      if (!in_run) {
        runs[0] = runs[1];
        runs[1] = 0;
        in_run = true;
      }
      uint32_t digit = static_cast<uint32_t>(*p - '0');
      runs[1] = runs[1] > (UINT32_MAX - digit) / 10 ? UINT32_MAX : runs[1] * 10 + digit;
    } else {
      in_run = false;
    }
  }
  *image = runs[1];
  *series = runs[0];
}

int Brin_Find_Companion(const char* folder, const char* file_name, char* found, size_t size)
{
  int n = snprintf(found, size, "%s%s", folder, file_name);
  if (n < 0 || static_cast<size_t>(n) >= size) {
    if (size > 0)
      found[0] = '\0';
    return 0;
  }
  if (File_Exists(found))
    return 1;
  // Other spellings: the listing matches the name without regard to case; each match is
  // compared once more, so that a '*' or '?' in the name stays a plain character.
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(found, &data);
  if (find == INVALID_HANDLE_VALUE)
    return 0;
  int result = 0;
  do {
    if (strcasecmp(data.cFileName, file_name) == 0 &&
        snprintf(found, size, "%s%s", folder, data.cFileName) == n && File_Exists(found)) {
      result = 1;
      break;
    }
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return result;
}

namespace {

bool Plain_Name(const char* name)
{
  return name[0] != '\0' && strpbrk(name, "/\\") == nullptr && strcmp(name, ".") != 0 &&
         strcmp(name, "..") != 0;
}

}  // namespace

int Brin_Find_Data_File(HWND owner, const char* folder, const char* name, char* found,
                        size_t size, int level)
{
  if (size > 0)
    found[0] = '\0';
  const bool look_up = folder != nullptr;
  if (folder == nullptr)
    folder = "";
  if (name == nullptr || !Plain_Name(name)) {
    Util_Message(owner, level,
                 MSG_ERROR_HEAD "data file (" STYLE_BLUE "%s" STYLE_BLACK
                                ") is not a plain name in the folder of its header",
                 name != nullptr ? name : "");
    return 0;
  }
  if (strlen(folder) + strlen(name) + 1 > size) {
    Util_Message(owner, level,
                 MSG_ERROR_HEAD "data file name too long (max= " STYLE_BLUE "%d" STYLE_BLACK
                                " char): " STYLE_BLUE "%s%s",
                 static_cast<int>(size > 0 ? size - 1 : 0), folder, name);
    return 0;
  }
  if (!look_up) {
    snprintf(found, size, "%s", name);
    return 1;
  }
  if (Brin_Find_Companion(folder, name, found, size))
    return 1;
  // Nothing regular answers: the exact spelling stays, unless something else stands there.
  snprintf(found, size, "%s%s", folder, name);
  struct stat status;
  if (stat(found, &status) == 0 && !S_ISREG(status.st_mode)) {
    Util_Message(owner, level,
                 MSG_ERROR_HEAD "data file (" STYLE_BLUE "%s" STYLE_BLACK ") is not a regular file",
                 found);
    found[0] = '\0';
    return 0;
  }
  return 1;
}

uint16_t Brin_Image_Format_Get(HWND owner, uint32_t stream_length, const void* input)
{
  const char* file_name = stream_length == 0 ? static_cast<const char*>(input) : nullptr;
  Util_Message(owner, MSG_TRACE_1, "in Brin_Image_Format_Get(stream:%d,file:%s)",
               static_cast<int>(stream_length), file_name != nullptr ? file_name : "");
  Detection d{};
  d.owner = owner;
  char folder[UTIL_PATH_SIZE];
  char name[UTIL_PATH_SIZE];
  folder[0] = name[0] = '\0';
  d.folder = folder;
  d.name = name;
  if (stream_length == 0) {
    Trace(owner, "--> input is a file");
    if (!Conv_Input_Open_File(owner, &d.in, file_name, MSG_WARNING))
      return FORMAT_NONE;
    d.file_name = file_name;
    char extension[UTIL_PATH_SIZE];
    Util_Split_Path(file_name, d.folder, d.name, extension);
  } else {
    Trace(owner, "--> input is a data stream");
    Conv_Input_Open_Memory(&d.in, input, stream_length, 0);
  }
  int result = Detect(&d);
  Conv_Input_Close(&d.in);
  return static_cast<uint16_t>(result);
}
