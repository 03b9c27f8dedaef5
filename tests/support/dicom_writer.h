// The one DICOM element writer of the tests: data sets written element by element in either VR
// encoding and any byte order of Byte_Builder, optionally behind a Part 10 file head. Each
// length is the value's own unless the test states another, so that a broken file is written
// as easily as a sound one.
//
//   Dicom_Writer w;                                    // explicit VR, little endian
//   w.text(0x0010, 0x0010, "PN", "Doe^John")           // padded to an even length
//    .u16(0x0028, 0x0010, 512)                         // US in the writer's order
//    .sequence(0x0008, 0x1140).item()                  // undefined lengths
//    .text(0x0008, 0x1155, "UI", "1.2.3.4").item_end().sequence_end()
//    .element(0x7FE0, 0x0010, "OB", pixels, Dicom_Writer::UNDEFINED_LENGTH);
//   Dicom_Writer implicit(Implicit_VR, Little_Endian, 8);   // the data set starts at offset 8
//   std::string file = Dicom_Part10_File(w, "1.2.840.10008.1.2.1");
//
// The long-length VRs of the explicit encoding are listed here from the standard, not taken
// from the library, so that a shared misreading cannot pass unnoticed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "byte_builder.h"

enum Dicom_VR_Encoding { Explicit_VR, Implicit_VR };

class Dicom_Writer {
 public:
  static constexpr uint32_t UNDEFINED_LENGTH = 0xFFFFFFFFu;
  using Length = std::optional<uint32_t>;
  using Bytes = std::vector<unsigned char>;

  // start: zero bytes before the first element (a preamble, a vendor's header).
  explicit Dicom_Writer(Dicom_VR_Encoding encoding = Explicit_VR, Byte_Order order = Little_Endian,
                        size_t start = 0);

  // One element: its tag, its VR (explicit encoding only), its length (stated, else the
  // value's size) and the value's bytes as given.
  Dicom_Writer& element(uint16_t group, uint16_t element, const char* vr, const std::string& value,
                        Length stated = {});
  Dicom_Writer& element(uint16_t group, uint16_t element, const char* vr, const Bytes& value,
                        Length stated = {});
  // A text value padded to an even length, UI with a NUL and the other VRs with a blank.
  Dicom_Writer& text(uint16_t group, uint16_t element, const char* vr, std::string value);
  // One US or UL value in the writer's byte order.
  Dicom_Writer& u16(uint16_t group, uint16_t element, uint16_t value);
  Dicom_Writer& u32(uint16_t group, uint16_t element, uint32_t value);

  // A sequence's own element (SQ) and the item, item delimitation and sequence delimitation
  // elements of the FFFE group.
  Dicom_Writer& sequence(uint16_t group, uint16_t element, uint32_t stated = UNDEFINED_LENGTH);
  Dicom_Writer& item(uint32_t stated = UNDEFINED_LENGTH);
  Dicom_Writer& item_end();
  Dicom_Writer& sequence_end();

  // Bytes appended as they are.
  Dicom_Writer& raw(const void* data, size_t size);
  Dicom_Writer& raw(const std::string& data) { return raw(data.data(), data.size()); }

  // Whether an explicit-VR element of vr has the 4-byte length (after two reserved bytes).
  static bool Long_Length(const char* vr);

  const Bytes& bytes() const { return builder_.vector(); }
  std::string str() const { return std::string(bytes().begin(), bytes().end()); }
  size_t size() const { return builder_.size(); }
  // The bytes so far, for writes at offsets the elements do not cover.
  Byte_Builder& builder() { return builder_; }

 private:
  // Tag, VR and length of an element whose value follows.
  void head(uint16_t group, uint16_t element, const char* vr, uint32_t length);

  Dicom_VR_Encoding encoding_;
  Byte_Builder builder_;
};

// A Part 10 file: the 128-byte preamble, "DICM", the file meta group (explicit VR little
// endian, its group length first) naming the transfer syntax, then the data set's bytes.
// sop_class and instance go into the meta group; empty: 1.2.840.10008.5.1.4.1.1.7 and a fixed
// instance.
std::string Dicom_Part10_File(const Dicom_Writer& data_set, const std::string& transfer_syntax,
                              const std::string& sop_class = "", const std::string& instance = "");
