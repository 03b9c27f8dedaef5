// The opener of a record's input and the whole-file reads.
#include "conv_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "utility_message.h"

// Opens a record's input, a file or a memory block, behind one cursor, and lends that cursor to
// header readers. Both helpers that take a callback open through Conv_Input_Open_Record and close
// the cursor themselves, so a callback never owns it. The whole-file reads stand apart: they use a
// path and a descriptor, and return a heap buffer the caller must release. The two hooks are
// shared by the process and tested separately, so set them as a pair.
char* (*Conv_Read_File_Hook)(HWND owner, const char* name, size_t* size) = nullptr;
void (*Conv_Free_File_Hook)(void* buffer) = nullptr;

namespace {

int Clamp_Int(uint64_t value)
{
  // Keeps a 64-bit size printable with %d: 3000000000 is shown as 2147483647.
  return value > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(value);
}

}  // namespace

int Conv_Input_Open_Record(HWND owner, Conv_Input* in, const Brin_Image* ima,
                           const char* file_name, int report_level)
{
  // A memory record ignores file_name and report_level; its input pointer is the data itself, not
  // a path.
  if (ima->input_type == INPUT_MEMORY)
    return Conv_Input_Open_Memory(in, ima->input, ima->file_size, 0);
  return Conv_Input_Open_File(owner, in, file_name != nullptr ? file_name : ima->input,
                              report_level);
}

int Conv_Input_With_Record(HWND owner, Brin_Image* ima,
                           int (*read)(HWND owner, Brin_Image* ima, Conv_Input* in))
{
  Conv_Input in;
  if (!Conv_Input_Open_Record(owner, &in, ima, nullptr, MSG_WARNING))
    return 0;
  int result = read(owner, ima, &in);
  Conv_Input_Close(&in);
  return result != 0 ? 1 : 0;
}

const char* Conv_Input_Record_Name(const Brin_Image* ima)
{
  return ima->input_type == INPUT_FILE && ima->input != nullptr ? ima->input : "from stream";
}

int Conv_Input_Fits_Record(HWND owner, const Conv_Input* in)
{
  // The limit is inclusive: 4294967295 bytes pass, 4294967296 are refused.
  if (in->size <= UINT32_MAX)
    return 1;
  Util_Message(owner, Msg_Level_Error, MSG_ERROR_HEAD "file too large to be read whole: (%llu bytes) (%s)",
               static_cast<unsigned long long>(in->size), in->name);
  return 0;
}

int Conv_Input_With_Header_Block(HWND owner, Brin_Image* ima, uint32_t size,
                                 Conv_Block_Decode_Fct decode)
{
  Conv_Input in;
  if (!Conv_Input_Open_Record(owner, &in, ima, nullptr, MSG_WARNING))
    return 0;
  std::vector<unsigned char> block(size);
  const int read = Conv_Input_Read(owner, &in, block.data(), block.size());
  // The position must be taken while the cursor is open. After a failed read file_offset keeps its
  // old value; after a failed decode it has already moved.
  if (read)
    ima->file_offset = static_cast<uint32_t>(Conv_Input_Tell(&in));
  Conv_Input_Close(&in);
  return read && decode(owner, ima, block.data(), size) ? 1 : 0;
}

// ---- whole-file reads ----------------------------------------------------------------------

char* Conv_Get_File(HWND owner, const char* name, size_t* size)
{
  if (Conv_Read_File_Hook != nullptr)
    return Conv_Read_File_Hook(owner, name, size);
  struct stat status;
  if (name == nullptr || stat(name, &status) != 0)
    return nullptr;  // a missing file is no error here
  // The size is taken from the open descriptor: the name may change between the two calls.
  uint64_t file_size = 0;
  int fd = Util_Open_Regular(name, &file_size);
  if (fd < 0) {
    // Saved first, because the message call may itself change errno.
    int saved = errno;
    Util_Message(owner, Msg_Level_Error,
                 "    " STYLE_EMPH_ON STYLE_YELLOW "WARNING:" STYLE_BLACK
                 " Unable to open file " STYLE_BLUE "%s",
                 name);
    Util_Message(owner, Msg_Level_Error, "%s", Util_Errno_Text(saved));
    return nullptr;
  }
  // Set before the read, so a later failure returns NULL with the size already filled in: test the
  // pointer, not the size.
  if (size != nullptr)
    *size = static_cast<size_t>(file_size);
  // The extra byte holds the closing NUL, and gives an empty file a non-NULL buffer, unlike a
  // missing one.
  char* buffer = static_cast<char*>(malloc(static_cast<size_t>(file_size) + 1));
  if (buffer == nullptr) {
    BRIN_MALLOC_ERROR(owner, "buf", static_cast<size_t>(file_size) + 1, 1);
    close(fd);
    return nullptr;
  }
  int64_t got = Util_Read_Fully_At(fd, reinterpret_cast<unsigned char*>(buffer), file_size, 0);
  // close can overwrite errno, so the read's value is kept for the message below.
  int saved = errno;
  close(fd);
  if (got < 0) {
    Util_Message(owner, Msg_Level_Error,
                 "    " STYLE_EMPH_ON STYLE_YELLOW "WARNING:" STYLE_BLACK
                 " Error reading file " STYLE_BLUE "%s",
                 name);
    Util_Message(owner, Msg_Level_Error, "%s", Util_Errno_Text(saved));
    free(buffer);
    return nullptr;
  }
  // A file that shrank after its size was taken ends here; the partial data is dropped.
  if (static_cast<uint64_t>(got) < file_size) {
    Util_Message(owner, Msg_Level_Error,
                 "    " STYLE_EMPH_ON STYLE_YELLOW "WARNING:" STYLE_BLACK
                 " End of File while reading: (" STYLE_BLUE "%d" STYLE_BLACK " /vs/ " STYLE_BLUE
                 "%d" STYLE_BLACK ") (" STYLE_BLUE "%s" STYLE_BLACK ")",
                 Clamp_Int(static_cast<uint64_t>(got)), Clamp_Int(file_size), name);
    free(buffer);
    return nullptr;
  }
  buffer[file_size] = '\0';
  return buffer;
}

void Conv_Free_File(void* buffer)
{
  // The hook in force now decides, not the one in force when the buffer was read.
  if (Conv_Free_File_Hook != nullptr) {
    Conv_Free_File_Hook(buffer);
    return;
  }
  free(buffer);
}
