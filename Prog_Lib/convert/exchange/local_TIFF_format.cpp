// The TIFF family's detector: the directory chain of the first bytes, walked for the private
// tags of the ultrasound variants.
#include "local_TIFF_format.h"

#include <bitset>
#include <cstring>

#include "conv_format.h"
#include "utility_byte_order.h"
#include "utility_message.h"

int TIFF_Byte_Order(const unsigned char magic[4])
{
  if (memcmp(magic, "II*\0", 4) == 0)
    return 0;
  if (memcmp(magic, "MM\0*", 4) == 0)
    return 1;
  return -1;
}

TIFF_Entry TIFF_Entry_Decode(const unsigned char* bytes, uint8_t mode)
{
  TIFF_Entry entry;
  entry.tag = static_cast<uint16_t>(Util_Get_Short(mode, bytes));
  entry.type = static_cast<uint16_t>(Util_Get_Short(mode, bytes + 2));
  entry.count = static_cast<uint32_t>(Util_Get_Long(mode, bytes + 4));
  memcpy(entry.value, bytes + 8, sizeof entry.value);
  return entry;
}

namespace {

bool Inside(uint64_t offset, uint64_t length, uint64_t block_size)
{
  return offset <= block_size && length <= block_size - offset;
}

// The walk over the chain of directories held in block (n bytes). A directory, an entry or a
// link beyond the block makes the file plain TIFF, as does a directory met twice: a chain that
// comes back on itself would otherwise never end, and the block holds fewer distinct directory
// offsets than it has bytes, so the walk ends after at most n directories.
uint16_t Walk_Directories(HWND owner, const unsigned char* block, uint64_t n, uint8_t mode)
{
  if (!Inside(4, 4, n)) {
    Util_Message(owner, MSG_TRACE, "TIFF   off:%08x is outside block", 4u);
    return FORMAT_TIFF;
  }
  uint32_t ifd = static_cast<uint32_t>(Util_Get_Long(mode, block + 4));
  Util_Message(owner, MSG_TRACE_4, "TIFF dir start at: %08x", ifd);
  std::bitset<TIFF_FORMAT_BLOCK_SIZE> seen;
  while (ifd != 0) {
    if (!Inside(ifd, 2, n)) {
      Util_Message(owner, MSG_TRACE, "TIFF   IFD:%08x is outside block", ifd);
      return FORMAT_TIFF;
    }
    if (seen.test(ifd)) {
      Util_Message(owner, MSG_TRACE, "TIFF   IFD:%08x is met twice", ifd);
      return FORMAT_TIFF;
    }
    seen.set(ifd);
    uint16_t count = static_cast<uint16_t>(Util_Get_Short(mode, block + ifd));
    Util_Message(owner, MSG_TRACE_4, "TIFF dir nb entries: %d", count);
    uint64_t entry = static_cast<uint64_t>(ifd) + 2;
    for (uint16_t i = 0; i < count; ++i, entry += TIFF_ENTRY_SIZE) {
      if (!Inside(entry, TIFF_ENTRY_SIZE, n)) {
        Util_Message(owner, MSG_TRACE, "TIFF   off:%08x is outside block",
                     static_cast<unsigned>(entry));
        return FORMAT_TIFF;
      }
      uint16_t tag = TIFF_Entry_Decode(block + entry, mode).tag;
      Util_Message(owner, MSG_TRACE_4, "TIFF     %04x", tag);
      if (tag == TIFF_TAG_DSR)
        return FORMAT_DSR;
      if (tag == TIFF_TAG_DEFF)
        return FORMAT_DEFF;
    }
    if (!Inside(entry, 4, n)) {
      Util_Message(owner, MSG_TRACE, "TIFF   off:%08x is outside block",
                   static_cast<unsigned>(entry));
      return FORMAT_TIFF;
    }
    ifd = static_cast<uint32_t>(Util_Get_Long(mode, block + entry));
  }
  return FORMAT_TIFF;
}

}  // namespace

uint16_t TIFF_Get_Format(HWND owner, Conv_Input* in)
{
  Util_Message(owner, MSG_TRACE_2, "in TIFF_Get_Format()");
  unsigned char magic[4];
  if (!Conv_Input_Seek(owner, in, 0) || !Conv_Input_Read(owner, in, magic, sizeof magic))
    return 0;
  int mode = TIFF_Byte_Order(magic);
  if (mode < 0)
    return 0;
  uint64_t n = in->size < TIFF_FORMAT_BLOCK_SIZE ? in->size : TIFF_FORMAT_BLOCK_SIZE;
  unsigned char block[TIFF_FORMAT_BLOCK_SIZE];
  if (!Conv_Input_Seek(owner, in, 0) || !Conv_Input_Read(owner, in, block, n))
    return 0;
  return Walk_Directories(owner, block, n, static_cast<uint8_t>(mode));
}
