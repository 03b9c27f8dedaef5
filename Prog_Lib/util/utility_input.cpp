// The read-position ring and the input cursor over a file or a memory block.
#include "utility_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "utility_byte_order.h"
#include "utility_message.h"
#include "win_private_file.h"

Stream_Cursor_Ring_Type Stream_Cursor_Ring = {};

namespace {

const char* const Stream_Name = "from stream";

int Clamp_Int(uint64_t value)
{
  return value > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(value);
}

// The end-of-file message of every short read.
void Report_End_Of_File(HWND owner, Conv_Input* in, uint64_t got, uint64_t wanted)
{
  if (in->reported)
    return;
  in->reported = 1;
  BRIN_FILE_ERROR(owner, MSG_WARNING, "End of File while reading: (%d /vs/ %d) (%s)",
                  Clamp_Int(got), Clamp_Int(wanted), in->name);
}

void Report_Read_Error(HWND owner, Conv_Input* in)
{
  if (in->reported)
    return;
  in->reported = 1;
  int saved = errno;
  BRIN_FILE_ERROR(owner, MSG_WARNING, "Error reading file %s", in->name);
  Util_Message(owner, MSG_WARNING, "%s", Util_Errno_Text(saved));
}

void Report_Seek_Error(HWND owner, Conv_Input* in, int64_t position, int error_number)
{
  if (in->reported)
    return;
  in->reported = 1;
  BRIN_FILE_ERROR(owner, MSG_WARNING, STYLE_EMPH_ON STYLE_RED "ERROR:" STYLE_BLACK
                  " while seeking pos %ld", static_cast<long>(position));
  Util_Message(owner, MSG_WARNING, "%s", Util_Errno_Text(error_number));
  Util_Message(owner, MSG_WARNING, "file: (%s)", in->name);
}

// The first bytes of a held file are kept up to this many; reads beyond go to the descriptor.
constexpr uint64_t Held_Start_Limit = 64 * 1024;
// A first read keeps at least this many bytes: most headers and the probe's window after them.
constexpr uint64_t Held_Start_Step = 16 * 1024;

// The file held open across several cursors, and its first bytes as far as they were read.
struct Held_File {
  std::string name;
  int fd = -1;
  uint64_t size = 0;
  uint64_t kept = 0;  // bytes of start that hold the file's
  unsigned char start[Held_Start_Limit];
};
Held_File Held;

// Reads n bytes at position of the held file through its kept start, growing it when the bytes
// lie inside the kept limit. The count read, or -1 on an error with errno set.
int64_t Held_Read(unsigned char* destination, size_t n, uint64_t position)
{
  const uint64_t end = position + n;
  if (end > Held.kept && end <= std::min(Held.size, Held_Start_Limit)) {
    uint64_t step = std::max({end, 2 * Held.kept, Held_Start_Step});
    uint64_t want = std::min({Held.size, Held_Start_Limit, step});
    int64_t got = Util_Read_Fully_At(Held.fd, Held.start + Held.kept, want - Held.kept, Held.kept);
    if (got < 0)
      return -1;
    Held.kept += static_cast<uint64_t>(got);  // short when the file shrank
  }
  if (end <= Held.kept) {
    memcpy(destination, Held.start + position, n);
    return static_cast<int64_t>(n);
  }
  return Util_Read_Fully_At(Held.fd, destination, n, position);
}

// The one place a cursor moves: a memory cursor shows its new position in its ring slot too.
void Move_To(Conv_Input* in, uint64_t position)
{
  in->position = position;
  if (in->kind == INPUT_MEMORY)
    *in->slot = static_cast<uint32_t>(position);  // a block holds at most 2^32 - 1 bytes
}

}  // namespace

// ---- read-position ring --------------------------------------------------------------------

uint32_t* Stream_Cursor_Take(uint32_t start)
{
  uint32_t* slot = &Stream_Cursor_Ring.position[Stream_Cursor_Ring.next % STREAM_CURSOR_RING_SIZE];
  *slot = start;
  Stream_Cursor_Ring.next = (Stream_Cursor_Ring.next + 1) % STREAM_CURSOR_RING_SIZE;
  return slot;
}

void Stream_Cursor_Ring_Reset(void)
{
  Stream_Cursor_Ring = {};
}

// ---- the cursor ----------------------------------------------------------------------------

int Conv_Input_Open_File(HWND owner, Conv_Input* in, const char* name, int report_level)
{
  *in = Conv_Input{};
  in->fd = -1;
  in->name = name != nullptr ? name : "";
  if (name != nullptr && Held.fd >= 0 && Held.name == name) {
    in->kind = INPUT_FILE;
    in->fd = Held.fd;
    in->size = Held.size;
    in->held = 1;
    return 1;
  }
  uint64_t size = 0;
  int fd = name != nullptr ? Util_Open_Regular(name, &size) : (errno = ENOENT, -1);
  if (fd < 0) {
    if (report_level != 0) {
      int saved = errno;
      BRIN_FILE_ERROR(owner, report_level,
                      STYLE_EMPH_ON STYLE_RED "ERROR:" STYLE_BLACK " Unable to open file");
      Util_Message(owner, report_level, "%s", Util_Errno_Text(saved));
      Util_Message(owner, report_level, "file: (%s)", in->name);
    }
    return 0;
  }
  in->kind = INPUT_FILE;
  in->fd = fd;
  in->size = size;
  return 1;
}

int Conv_Input_Open_Memory(Conv_Input* in, const void* block, uint32_t length, uint32_t start)
{
  *in = Conv_Input{};
  in->fd = -1;
  in->kind = INPUT_MEMORY;
  in->block = static_cast<const unsigned char*>(block);
  in->size = block != nullptr ? length : 0;
  in->slot = Stream_Cursor_Take(start);
  in->position = start;
  in->name = Stream_Name;
  return 1;
}

int Conv_Input_Open(HWND owner, Conv_Input* in, uint32_t stream_length, const void* input,
                    int report_level)
{
  if (stream_length == 0)
    return Conv_Input_Open_File(owner, in, static_cast<const char*>(input), report_level);
  return Conv_Input_Open_Memory(in, input, stream_length, 0);
}

void Conv_Input_Close(Conv_Input* in)
{
  if (in->kind == INPUT_FILE && in->fd >= 0 && !in->held)
    close(in->fd);
  in->fd = -1;
  in->kind = 0;
}

uint64_t Conv_Input_Tell(const Conv_Input* in)
{
  return in->position;
}

uint64_t Conv_Input_Remaining(const Conv_Input* in)
{
  uint64_t position = Conv_Input_Tell(in);
  return position < in->size ? in->size - position : 0;
}

int Conv_Input_Seek(HWND owner, Conv_Input* in, uint64_t position)
{
  if (in->kind == 0)
    return 0;
  if (position > in->size) {
    Report_Seek_Error(owner, in, position, EINVAL);
    return 0;
  }
  // A file is read at the cursor's own position: moving is only remembering it.
  Move_To(in, position);
  return 1;
}

int Conv_Input_Seek_Failed(HWND owner, Conv_Input* in, int64_t position)
{
  Report_Seek_Error(owner, in, position, EINVAL);
  return 0;
}

int Conv_Input_Skip(HWND owner, Conv_Input* in, int64_t n)
{
  if (n == -1)
    return 1;
  uint64_t position = Conv_Input_Tell(in);
  if (n < 0) {
    uint64_t back = 0 - static_cast<uint64_t>(n);  // no signed negation: n may be INT64_MIN
    if (back > position) {
      Report_Seek_Error(owner, in, 0, EINVAL);
      return 0;
    }
    return Conv_Input_Seek(owner, in, position - back);
  }
  return Conv_Input_Seek(owner, in, position + static_cast<uint64_t>(n));
}

int Conv_Input_Read(HWND owner, Conv_Input* in, void* destination, size_t n)
{
  if (in->kind == 0)
    return 0;
  if (n == 0)
    return 1;
  uint64_t available = Conv_Input_Remaining(in);
  if (n > available) {
    Report_End_Of_File(owner, in, available, n);
    return 0;
  }
  if (in->kind == INPUT_MEMORY) {
    memcpy(destination, in->block + in->position, n);
    Move_To(in, in->position + n);
    return 1;
  }
  unsigned char* bytes = static_cast<unsigned char*>(destination);
  int64_t got = in->held ? Held_Read(bytes, n, in->position)
                         : Util_Read_Fully_At(in->fd, bytes, n, in->position);
  if (got < 0) {
    Report_Read_Error(owner, in);
    return 0;
  }
  in->position += static_cast<uint64_t>(got);
  if (static_cast<size_t>(got) < n) {  // the file shrank since it was opened
    Report_End_Of_File(owner, in, static_cast<uint64_t>(got), n);
    return 0;
  }
  return 1;
}

unsigned char* Conv_Input_Read_Buffer(HWND owner, Conv_Input* in, size_t n, const char* var)
{
  uint64_t available = Conv_Input_Remaining(in);
  if (n > available) {
    Report_End_Of_File(owner, in, available, n);
    return nullptr;
  }
  unsigned char* buffer = static_cast<unsigned char*>(malloc(n + 1));
  if (buffer == nullptr) {
    BRIN_MALLOC_ERROR(owner, var, n + 1, 1);
    return nullptr;
  }
  if (!Conv_Input_Read(owner, in, buffer, n)) {
    free(buffer);
    return nullptr;
  }
  buffer[n] = '\0';
  return buffer;
}

namespace {

// One value of Size stored bytes, converted by the byte-order reader get.
template <size_t Size, typename T, typename Getter>
int Read_Value(HWND owner, Conv_Input* in, uint8_t mode, T* value, Getter get)
{
  unsigned char bytes[Size];
  if (!Conv_Input_Read(owner, in, bytes, sizeof bytes))
    return 0;
  *value = static_cast<T>(get(mode, bytes));
  return 1;
}

}  // namespace

int Conv_Input_Read_U16(HWND owner, Conv_Input* in, uint8_t mode, uint16_t* value)
{
  return Read_Value<2>(owner, in, mode, value, Util_Get_Short);
}

int Conv_Input_Read_U32(HWND owner, Conv_Input* in, uint8_t mode, uint32_t* value)
{
  return Read_Value<4>(owner, in, mode, value, Util_Get_Long);
}

int Conv_Input_Read_Float(HWND owner, Conv_Input* in, uint8_t mode, float* value)
{
  return Read_Value<4>(owner, in, mode, value, Util_Get_Float);
}

int Conv_Input_Read_Double(HWND owner, Conv_Input* in, uint8_t mode, double* value)
{
  return Read_Value<8>(owner, in, mode, value, Util_Get_Double);
}

// ---- a file held open ----------------------------------------------------------------------

int Conv_Input_Hold_File(const char* name)
{
  Conv_Input_Release_File();
  if (name == nullptr)
    return 0;
  int saved = errno;  // a file that cannot be held is reported by the cursors that open it
  uint64_t size = 0;
  int fd = Util_Open_Regular(name, &size);
  errno = saved;
  if (fd < 0)
    return 0;
  Held.name = name;
  Held.fd = fd;
  Held.size = size;
  return 1;
}

void Conv_Input_Release_File(void)
{
  if (Held.fd >= 0)
    close(Held.fd);
  Held.fd = -1;
  Held.name.clear();
  Held.size = 0;
  Held.kept = 0;
}

int Conv_Input_File_Size(const char* name, uint64_t* size)
{
  if (Held.fd >= 0 && Held.name == name) {
    *size = Held.size;
    return 1;
  }
  struct stat status;
  if (stat(name, &status) != 0)
    return 0;
  *size = static_cast<uint64_t>(status.st_size);
  return 1;
}

// ---- plain descriptors ---------------------------------------------------------------------

int Util_Open_Regular(const char* name, uint64_t* size)
{
  int fd = File_Open_Read(name);
  if (fd < 0)
    return -1;
  struct stat status;
  int error_number = 0;
  if (fstat(fd, &status) != 0)
    error_number = errno;
  else if (!S_ISREG(status.st_mode))
    error_number = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
  if (error_number != 0) {
    close(fd);
    errno = error_number;
    return -1;
  }
  // O_NONBLOCK, which kept a FIFO from holding the open, changes nothing for a regular file.
  *size = static_cast<uint64_t>(status.st_size);
  return fd;
}

int64_t Util_Read_Fully_At(int fd, unsigned char* destination, size_t n, uint64_t position)
{
  size_t done = 0;
  while (done < n) {
    ssize_t got = pread(fd, destination + done, n - done, static_cast<off_t>(position + done));
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return -1;
    }
    if (got == 0)
      break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}
