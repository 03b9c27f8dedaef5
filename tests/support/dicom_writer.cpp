/*
 * Builds DICOM byte streams for tests by appending to one growing buffer. Each element call first
 * writes tag, VR and length through head, then adds the value through raw; sequences and items
 * write only a head, so their content is whatever calls follow. Nothing checks nesting or lengths,
 * so the caller's call order is the file's structure. Dicom_Part10_File joins three such buffers
 * into a whole file.
 */
#include "dicom_writer.h"

#include <cstring>

namespace {

// The VRs whose explicit-VR elements carry two reserved bytes and a 4-byte length.
const char* const Long_Length_VRs[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                       "SV", "UC", "UN", "UR", "UT", "UV"};

constexpr uint16_t Item_Group = 0xFFFE;

}  // namespace

Dicom_Writer::Dicom_Writer(Dicom_VR_Encoding encoding, Byte_Order order, size_t start)
    : encoding_(encoding), builder_(order)
{
  builder_.resize(start);
}

bool Dicom_Writer::Long_Length(const char* vr)
{
  // Only the first two characters count, and an empty vr matches no entry.
  for (const char* listed : Long_Length_VRs)
    if (std::strncmp(vr, listed, 2) == 0)
      return true;
  return false;
}

void Dicom_Writer::head(uint16_t group, uint16_t element, const char* vr, uint32_t length)
{
  builder_.u16(Byte_Builder::END, group).u16(Byte_Builder::END, element);
  // Items and delimiters carry no VR even in explicit encoding; returning here also means the
  // empty vr they pass is never read.
  if (encoding_ == Implicit_VR || group == Item_Group) {
    builder_.u32(Byte_Builder::END, length);
    return;
  }
  builder_.text(Byte_Builder::END, vr, 2);
  // The short form keeps the low 16 bits of length: a stated 0xFFFFFFFF is written as 0xFFFF.
  if (Long_Length(vr))
    builder_.u16(Byte_Builder::END, 0).u32(Byte_Builder::END, length);
  else
    builder_.u16(Byte_Builder::END, static_cast<uint16_t>(length));
}

Dicom_Writer& Dicom_Writer::element(uint16_t group, uint16_t element, const char* vr,
                                    const std::string& value, Length stated)
{
  // A stated length changes the header alone: 4 value bytes stated as 10 still append 4.
  head(group, element, vr, stated.value_or(static_cast<uint32_t>(value.size())));
  return raw(value);
}

Dicom_Writer& Dicom_Writer::element(uint16_t group, uint16_t element, const char* vr,
                                    const Bytes& value, Length stated)
{
  head(group, element, vr, stated.value_or(static_cast<uint32_t>(value.size())));
  return raw(value.data(), value.size());
}

Dicom_Writer& Dicom_Writer::text(uint16_t group, uint16_t element, const char* vr, std::string value)
{
  // "1.2.3" as UI grows from 5 to 6 bytes; "Doe^John", already 8, stays as it is.
  if (value.size() % 2 != 0)
    value += std::strncmp(vr, "UI", 2) == 0 ? '\0' : ' ';
  return this->element(group, element, vr, value);
}

Dicom_Writer& Dicom_Writer::u16(uint16_t group, uint16_t element, uint16_t value)
{
  // The scratch builder takes the writer's order so that value and header bytes agree.
  Byte_Builder v(builder_.order());
  v.u16(0, value);
  return this->element(group, element, "US", v.vector());
}

Dicom_Writer& Dicom_Writer::u32(uint16_t group, uint16_t element, uint32_t value)
{
  Byte_Builder v(builder_.order());
  v.u32(0, value);
  return this->element(group, element, "UL", v.vector());
}

Dicom_Writer& Dicom_Writer::sequence(uint16_t group, uint16_t element, uint32_t stated)
{
  head(group, element, "SQ", stated);
  return *this;
}

Dicom_Writer& Dicom_Writer::item(uint32_t stated)
{
  head(Item_Group, 0xE000, "", stated);
  return *this;
}

Dicom_Writer& Dicom_Writer::item_end()
{
  head(Item_Group, 0xE00D, "", 0);
  return *this;
}

Dicom_Writer& Dicom_Writer::sequence_end()
{
  head(Item_Group, 0xE0DD, "", 0);
  return *this;
}

Dicom_Writer& Dicom_Writer::raw(const void* data, size_t size)
{
  builder_.bytes(Byte_Builder::END, data, size);
  return *this;
}

std::string Dicom_Part10_File(const Dicom_Writer& data_set, const std::string& transfer_syntax,
                              const std::string& sop_class, const std::string& instance)
{
  Dicom_Writer meta;
  // The explicit size 2 keeps the leading NUL, which would otherwise end the string at once.
  meta.element(0x0002, 0x0001, "OB", std::string("\0\1", 2))
      .text(0x0002, 0x0002, "UI", sop_class.empty() ? "1.2.840.10008.5.1.4.1.1.7" : sop_class)
      .text(0x0002, 0x0003, "UI", instance.empty() ? "1.2.826.0.1.3680043.2.1143.99.1" : instance)
      .text(0x0002, 0x0010, "UI", transfer_syntax)
      .text(0x0002, 0x0012, "UI", "1.2.826.0.1.3680043.2.1143.99");
  // The group length counts the bytes after its own element, so meta is finished before this head
  // is written.
  Dicom_Writer head(Explicit_VR, Little_Endian, 128);
  head.raw("DICM").u32(0x0002, 0x0000, static_cast<uint32_t>(meta.size()));
  return head.str() + meta.str() + data_set.str();
}
