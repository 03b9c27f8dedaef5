// The attribute builders. Every builder starts from an empty value and appends each value in
// turn; binary values are written little-endian, texts without a terminating NUL (one is kept
// after the value so that it stays a C text).
#include "NEMA_Tag_Add.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "NEMA_Dictionary.h"
#include "NEMA_Tag_Cleanup.h"
#include "conv_name_fct.h"
#include "conv_time_fct.h"
#include "utility_byte_order.h"
#include "utility_message.h"

namespace {

const char Source_Name[] = "NEMA_Tag_Add";

// The builders' fixed texts all take the one count nb_arg; the texts come from the builders' own
// tables, never from outside.
void Count_Message(HWND ctx, int level, const char* text, ...)
{
  va_list args;
  va_start(args, text);
  Util_Message_V(ctx, level, text, args);
  va_end(args);
}

void Trace(HWND ctx, const char* text, int nb_arg) { Count_Message(ctx, MSG_TRACE_4, text, nb_arg); }

// Texts of odd length are padded with this byte; No_Pad leaves the length as it is.
constexpr int No_Pad = -1;

// The number of values of either argument form.
int Value_Count(int nb_arg) { return nb_arg >= 0 ? nb_arg : nb_arg == INT32_MIN ? INT32_MAX : -nb_arg; }

// The value under construction; an allocation failure is reported once and the value dropped.
class Value_Buffer {
 public:
  // The first Append takes the first memory, so a builder that appends nothing releases NULL,
  // while one that appends an empty text releases a block of length 0.
  Value_Buffer(HWND ctx, const char* alloc_kind) : ctx_(ctx), alloc_kind_(alloc_kind) {}
  ~Value_Buffer() { free(data_); }
  Value_Buffer(const Value_Buffer&) = delete;
  Value_Buffer& operator=(const Value_Buffer&) = delete;

  bool Append(const void* bytes, size_t n)
  {
    // After a failure the bytes already gathered are gone; accepting more would build a value that
    // lacks its start.
    if (failed_)
      return false;
    // The length is handed out as an int32_t and one byte is kept for the NUL. length_ never
    // exceeds INT32_MAX - 1, so the unsigned subtraction cannot wrap.
    if (n > static_cast<size_t>(INT32_MAX) - 1 - length_)
      return Fail(n);
    auto* grown = static_cast<unsigned char*>(realloc(data_, length_ + n + 1));
    // A failed realloc leaves the old block allocated; Fail frees it through data_, which is why
    // the result is held in grown first.
    if (grown == nullptr)
      return Fail(n);
    data_ = grown;
    memcpy(data_ + length_, bytes, n);
    length_ += n;
    // The NUL lies outside length_ and the next Append overwrites it: appending "AB" and then "C"
    // leaves 41 42 43 00 with length 3.
    data_[length_] = '\0';
    return true;
  }
  bool Append_Text(const char* text) { return Append(text, strlen(text)); }
  // Values of even length, as the stream needs them.
  bool Pad(char pad) { return length_ % 2 == 0 || Append(&pad, 1); }
  // The value, now the caller's, or NULL when there is none.
  unsigned char* Release(int32_t* length)
  {
    unsigned char* data = data_;
    *length = data != nullptr ? static_cast<int32_t>(length_) : 0;
    // Clearing data_ passes ownership on: the destructor then frees nothing, and the block must
    // later be released with free().
    data_ = nullptr;
    length_ = 0;
    return data;
  }

 private:
  bool Fail(size_t n)
  {
    Util_Alloc_Error(ctx_, __LINE__, Source_Name, alloc_kind_, "data", length_ + n + 1, 1);
    free(data_);
    data_ = nullptr;
    length_ = 0;
    failed_ = true;
    return false;
  }

  HWND ctx_;
  const char* alloc_kind_;
  unsigned char* data_ = nullptr;
  size_t length_ = 0;
  bool failed_ = false;
};

// The values of a builder: from the argument list, one argument of type Arg each, or in the
// array form from the array of Elem that the first value argument points to.
template <typename Arg, typename Elem = Arg>
class Values {
 public:
  // no_vector: the warning of a builder without an array form, or NULL.
  Values(HWND ctx, va_list& args, int nb_arg, const char* no_vector) : args_(args)
  {
    // An nb_arg of -3 stands for three values. INT32_MIN has no positive counterpart, so
    // Value_Count gives INT32_MAX for it instead of overflowing.
    count_ = Value_Count(nb_arg);
    if (nb_arg >= 0)
      return;
    if (no_vector != nullptr) {
      // from_array_ stays false here, so a negative nb_arg is read as that many separate
      // arguments: -2 warns and then takes two values from the list.
      Count_Message(ctx, Msg_Level_Warning, no_vector, nb_arg);
      return;
    }
    // The array form consumes just this one pointer. NULL sets the count to 0, and Missing() tells
    // that case apart from an empty list.
    array_ = va_arg(args_, const Elem*);
    if (array_ == nullptr)
      count_ = 0;
    from_array_ = true;
  }
  int Count() const { return count_; }
  // An array form whose pointer is NULL gives no value.
  bool Missing() const { return from_array_ && array_ == nullptr; }
  Elem Next()
  {
    if (from_array_)
      return array_[index_++];
    // Arg is the type after default argument promotion, Elem the stored width: a uint16_t value
    // travels as an int and is narrowed here.
    return static_cast<Elem>(va_arg(args_, Arg));
  }
  void Limit(int count) { count_ = count; }

 private:
  va_list& args_;
  const Elem* array_ = nullptr;
  bool from_array_ = false;
  int count_ = 0;
  int index_ = 0;
};

// ---- binary builders -----------------------------------------------------------------------

template <typename Arg, typename Elem, typename Put>
unsigned char* Binary_Builder(HWND ctx, const char* trace, const char* alloc_kind, int nb_arg,
                              va_list values, int32_t* length, Put put, size_t size,
                              bool pad = false)
{
  Trace(ctx, trace, nb_arg);
  // A va_list parameter may have decayed to a pointer where va_list is an array type; a local copy
  // has the real type that Values binds to by reference.
  va_list args;
  va_copy(args, values);
  Values<Arg, Elem> source(ctx, args, nb_arg, nullptr);
  Value_Buffer buffer(ctx, alloc_kind);
  bool ok = !source.Missing();
  // put returns a pointer to the encoded bytes, which Append copies before the next put runs; size
  // must be the number of bytes that put produces.
  for (int i = 0; ok && i < source.Count(); ++i)
    ok = buffer.Append(put(source.Next()), size);
  va_end(args);
  // Only single-byte elements can give an odd length, so OB alone asks for padding: three bytes
  // become four.
  if (ok && pad)
    ok = buffer.Pad('\0');
  // On failure the buffer's destructor frees any bytes gathered, and *length is not written, so
  // callers must test the pointer first.
  return ok ? buffer.Release(length) : nullptr;
}

unsigned char* Put_Short(int16_t value) { return Util_Put_Short(0, value); }
unsigned char* Put_UShort(uint16_t value) { return Util_Put_UShort(0, value); }
unsigned char* Put_Long(int32_t value) { return Util_Put_Long(0, value); }
unsigned char* Put_Float(float value) { return Util_Put_Float(0, value); }
unsigned char* Put_Double(double value) { return Util_Put_Double(0, value); }
unsigned char* Put_Byte(unsigned char value)
{
  // Static so that the returned pointer outlives the call; the next call overwrites the byte, so
  // it must be copied at once.
  static unsigned char byte;
  byte = value;
  return &byte;
}

// ---- text builders ----------------------------------------------------------------------------

// Joins the texts made by `text_of` for each value with backslashes and pads to an even length.
template <typename Arg, typename Elem, typename Text_Of>
unsigned char* Text_Builder(HWND ctx, int nb_arg, va_list values, int32_t* length,
                            const char* no_vector, int pad, Text_Of text_of)
{
  va_list args;
  va_copy(args, values);
  Values<Arg, Elem> source(ctx, args, nb_arg, no_vector);
  Value_Buffer buffer(ctx, "realloc");
  bool ok = !source.Missing();
  for (int i = 0; ok && i < source.Count(); ++i) {
    char text[512];
    const char* value = text_of(source, text, sizeof(text));
    // One NULL among the values ends the loop and drops the texts already joined, rather than
    // leaving a gap.
    ok = value != nullptr && buffer.Append_Text(value);
    // The separator goes between values only: 1, 2, 3 become 1\2\3, five characters, which a blank
    // pad then makes six.
    if (ok && i + 1 < source.Count())
      ok = buffer.Append_Text("\\");
  }
  va_end(args);
  // pad is an int so that the NUL used for UI stays distinct from No_Pad.
  if (ok && pad != No_Pad)
    ok = buffer.Pad(static_cast<char>(pad));
  return ok ? buffer.Release(length) : nullptr;
}

// Seconds as the DA/TM family writes them: whole when the fraction is under a thousandth (or
// rounds up to the next second), else with three decimals.
int Seconds_Text(char* out, size_t size, float seconds)
{
  // The cast truncates, so 7.25 splits into 7 and 0.25 and is written 07.250, while 7.0005 is
  // written 07 and 7.9995 is written 08. Width 6 includes the point and decimals.
  int whole = static_cast<int>(seconds);
  double fraction = static_cast<double>(seconds) - whole;
  if (fraction < 0.001)
    return snprintf(out, size, "%02d", whole);
  if (fraction > 0.999)
    return snprintf(out, size, "%02d", whole + 1);
  return snprintf(out, size, "%06.3f", static_cast<double>(seconds));
}

const char* Date_Text(const Brin_Date& date, char* out, size_t size)
{
  snprintf(out, size, "%04d%02d%02d", date.year, date.month, date.day);
  return out;
}

const char* Time_Text(const Brin_Time& time, char* out, size_t size)
{
  // n is the length of hour and minute, normally 4, so the seconds start on the NUL: 13:05:07.25
  // gives 130507.250.
  int n = snprintf(out, size, "%02d%02d", time.hour, time.minute);
  Seconds_Text(out + n, size - static_cast<size_t>(n), time.seconds);
  return out;
}

const char* DS_Text(const float* value, char* out, size_t size)
{
  if (value == nullptr)
    return nullptr;
  snprintf(out, size, "%.7g", static_cast<double>(*value));
  // Negative zero loses its sign. The largest float below 1 is about 0.99999994, which seven
  // significant digits print as 0.9999999, and it is written as 1.
  if (strcmp(out, "-0") == 0)
    snprintf(out, size, "0");
  else if (strcmp(out, "0.9999999") == 0)
    snprintf(out, size, "1");
  return out;
}

// The DT values of the array form come from two arrays; of the list form, in pairs.
class Date_Time_Values {
 public:
  Date_Time_Values(va_list& args, int nb_arg) : args_(args), count_(Value_Count(nb_arg))
  {
    if (nb_arg >= 0)
      return;
    from_array_ = true;
    dates_ = va_arg(args_, const Brin_Date*);
    times_ = va_arg(args_, const Brin_Time*);
  }
  int Count() const { return count_; }
  bool Missing() const { return from_array_ && (dates_ == nullptr || times_ == nullptr); }
  // The date must be fetched before the time, in the order they were passed. In the array form
  // only the second read advances index_, so both come from the same place.
  void Next(Brin_Date* date, Brin_Time* time)
  {
    if (from_array_) {
      *date = dates_[index_];
      *time = times_[index_++];
      return;
    }
    *date = va_arg(args_, Brin_Date);
    *time = va_arg(args_, Brin_Time);
  }

 private:
  va_list& args_;
  int count_;
  bool from_array_ = false;
  const Brin_Date* dates_ = nullptr;
  const Brin_Time* times_ = nullptr;
  int index_ = 0;
};

// ---- the VR table of DICOM_Attribute_Add ----------------------------------------------------

struct VR_Builder {
  uint16_t VR;
  DICOM_Tag_Builder builder;
};

// AE, CS, LO and SH share the builder that joins several texts; AS, LT, ST and UT use the one for
// a single text. SQ has no row, as DICOM_Attribute_Add handles it itself.
const VR_Builder VR_Builders[] = {
    {VR_AT, DICOM_Tag_Add_AT},    {VR_DA, DICOM_Tag_Add_DA},    {VR_DT, DICOM_Tag_Add_DT},
    {VR_DS, DICOM_Tag_Add_DS},    {VR_FL, DICOM_Tag_Add_FL},    {VR_FD, DICOM_Tag_Add_FD},
    {VR_IS, DICOM_Tag_Add_IS},    {VR_OB, DICOM_Tag_Add_OB},    {VR_OW, DICOM_Tag_Add_OW},
    {VR_PN, DICOM_Tag_Add_PN},    {VR_SL, DICOM_Tag_Add_SL},    {VR_SS, DICOM_Tag_Add_VR_SS},
    {VR_TM, DICOM_Tag_Add_TM},    {VR_UI, DICOM_Tag_Add_VR_UI}, {VR_UL, DICOM_Tag_Add_VR_UL},
    {VR_US, DICOM_Tag_Add_US},    {VR_AE, DICOM_Tag_Add_VR_SH}, {VR_CS, DICOM_Tag_Add_VR_SH},
    {VR_LO, DICOM_Tag_Add_VR_SH}, {VR_SH, DICOM_Tag_Add_VR_SH}, {VR_AS, DICOM_Tag_Add_UT},
    {VR_LT, DICOM_Tag_Add_UT},    {VR_ST, DICOM_Tag_Add_UT},    {VR_UT, DICOM_Tag_Add_UT},
};

DICOM_Tag_Builder Builder_Of(uint16_t vr)
{
  for (const VR_Builder& row : VR_Builders)
    if (row.VR == vr)
      return row.builder;
  return nullptr;
}

// A VR holds its two characters in one number, the first in the high byte. A zero byte, which
// would cut the message short, shows as a dash: VR 0 prints as --.
char VR_Letter(uint16_t vr, int which)
{
  char letter = static_cast<char>(which == 0 ? vr >> 8 : vr & 0xFF);
  return letter != '\0' ? letter : '-';
}

}  // namespace

// ---- builders -------------------------------------------------------------------------------

unsigned char* DICOM_Tag_Add_AT(HWND ctx, int nb_arg, va_list values, int32_t* length)
{
  Trace(ctx, "in DICOM_Tag_Add_AT(nb_arg=%d)", nb_arg);
  va_list args;
  va_copy(args, values);
  Values<int, int> source(ctx, args, nb_arg, "VR=AT: vector fct not implemented (nb_arg=%d)");
  // One value leaves none and gives NULL; five values leave only the first pair, which makes four
  // bytes.
  if (source.Count() % 2 != 0) {
    Util_Message(ctx, Msg_Level_Warning, "VR=AT: only multiple of 2 accepted (nb_arg=%d != 2*n)",
                 nb_arg);
    // One pair is kept; a lone value has no partner to make a tag with, and reading a second
    // argument that was never passed would take garbage.
    source.Limit(source.Count() >= 2 ? 2 : 0);
  }
  Value_Buffer buffer(ctx, "realloc");
  bool ok = true;
  for (int i = 0; ok && i < source.Count(); ++i)
    ok = buffer.Append(Put_UShort(static_cast<uint16_t>(source.Next())), 2);
  va_end(args);
  return ok ? buffer.Release(length) : nullptr;
}

unsigned char* DICOM_Tag_Add_DA(HWND ctx, int nb_arg, va_list values, int32_t* length)
{
  Trace(ctx, "in DICOM_Tag_Add_DA(nb_arg=%d)", nb_arg);
  return Text_Builder<Brin_Date, Brin_Date>(
      ctx, nb_arg, values, length, nullptr, No_Pad,
      [](Values<Brin_Date>& source, char* out, size_t size) {
        return Date_Text(source.Next(), out, size);
      });
}

unsigned char* DICOM_Tag_Add_DT(HWND ctx, int nb_arg, va_list values, int32_t* length)
{
  Trace(ctx, "in DICOM_Tag_Add_DT(nb_arg=%d)", nb_arg);
  va_list args;
  va_copy(args, values);
  // Each value takes two arguments of different types, which Values cannot read, hence a loop of
  // its own in place of Text_Builder.
  Date_Time_Values source(args, nb_arg);
  Value_Buffer buffer(ctx, "realloc");
  bool ok = !source.Missing();
  for (int i = 0; ok && i < source.Count(); ++i) {
    Brin_Date date;
    Brin_Time time;
    source.Next(&date, &time);
    char text[64];
    // 31 January 2024, 13:05:07.25 becomes 20240131130507.250. Five int fields take at most 55
    // characters, so n stays below 64 and the size left for the seconds cannot wrap.
    int n = snprintf(text, sizeof(text), "%04d%02d%02d%02d%02d", date.year, date.month, date.day,
                     time.hour, time.minute);
    Seconds_Text(text + n, sizeof(text) - static_cast<size_t>(n), time.seconds);
    ok = buffer.Append_Text(text);
    if (ok && i + 1 < source.Count())
      ok = buffer.Append_Text("\\");
  }
  va_end(args);
  return ok ? buffer.Release(length) : nullptr;
}

unsigned char* DICOM_Tag_Add_DS(HWND ctx, int nb_arg, va_list values, int32_t* length)
{
  Trace(ctx, "in DICOM_Tag_Add_DS(nb_arg=%d)", nb_arg);
  // The list form passes a pointer per value; the array form one array of singles.
  if (nb_arg < 0)
    return Text_Builder<double, float>(ctx, nb_arg, values, length, nullptr, ' ',
                                       [](Values<double, float>& source, char* out, size_t size) {
                                        // DS_Text takes a pointer, so the element is copied to a
                                        // local first. Arg is double although this form never
                                        // reads it, because va_arg cannot fetch a float.
                                        float value = source.Next();
                                        return DS_Text(&value, out, size);
                                      });
  return Text_Builder<const float*, const float*>(
      ctx, nb_arg, values, length, nullptr, ' ',
      [](Values<const float*>& source, char* out, size_t size) {
        return DS_Text(source.Next(), out, size);
      });
}

unsigned char* DICOM_Tag_Add_FL(HWND ctx, int nb_arg, va_list values, int32_t* length)
{
  // A float passed through "..." arrives as a double.
  return Binary_Builder<double, float>(ctx, "in DICOM_Tag_Add_FL(nb_arg=%d)", "realloc", nb_arg,
                                       values, length, Put_Float, 4);
}

unsigned char* DICOM_Tag_Add_FD(HWND ctx, int nb_arg, va_list values, int32_t* length)
{
  return Binary_Builder<double, double>(ctx, "in DICOM_Tag_Add_FD(nb_arg=%d)", "realloc", nb_arg,
                                        values, length, Put_Double, 8);
}

unsigned char* DICOM_Tag_Add_IS(HWND ctx, int nb_arg, va_list values, int32_t* length)
{
  Trace(ctx, "in DICOM_Tag_Add_IS(nb_arg=%d)", nb_arg);
  return Text_Builder<int, int>(ctx, nb_arg, values, length, nullptr, ' ',
                                [](Values<int>& source, char* out, size_t size) {
                                  snprintf(out, size, "%-d", source.Next());
                                  return static_cast<const char*>(out);
                                });
}

unsigned char* DICOM_Tag_Add_OB(HWND ctx, int nb_arg, va_list values, int32_t* length)
{
  // The int arguments are cut to their low byte: 0x1FF is stored as FF. A single byte is followed
  // by a zero, which makes the length 2.
  return Binary_Builder<int, unsigned char>(ctx, "in DICOM_Tag_Add_OB(nb_arg=%d)", "malloc",
                                            nb_arg, values, length, Put_Byte, 1, true);
}

unsigned char* DICOM_Tag_Add_OW(HWND ctx, int nb_arg, va_list values, int32_t* length)
{
  return Binary_Builder<int, uint16_t>(ctx, "in DICOM_Tag_Add_OB(nb_arg=%d)", "realloc", nb_arg,
                                       values, length, Put_UShort, 2);
}

unsigned char* DICOM_Tag_Add_PN(HWND ctx, int nb_arg, va_list values, int32_t* length)
{
  Trace(ctx, "in DICOM_Tag_Add_PN(nb_arg=%d)", nb_arg);
  return Text_Builder<Brin_Name, Brin_Name>(
      ctx, nb_arg, values, length, "VR=PN: vector fct not implemented (nb_arg=%d)", ' ',
      [](Values<Brin_Name>& source, char* out, size_t size) {
        Brin_Name name = source.Next();
        // An empty name is an empty value.
        Brin_Name_To_DICOM_Str(&name, out, size);
        return static_cast<const char*>(out);
      });
}

unsigned char* DICOM_Tag_Add_SL(HWND ctx, int nb_arg, va_list values, int32_t* length)
{
  return Binary_Builder<int, int32_t>(ctx, "in DICOM_Tag_Add_VR_SH(nb_arg=%d)", "realloc", nb_arg,
                                      values, length, Put_Long, 4);
}

unsigned char* DICOM_Tag_Add_VR_SS(HWND ctx, int nb_arg, va_list values, int32_t* length)
{
  return Binary_Builder<int, int16_t>(ctx, "in DICOM_Tag_Add_VR_SS(nb_arg=%d)", "realloc", nb_arg,
                                      values, length, Put_Short, 2);
}

unsigned char* DICOM_Tag_Add_TM(HWND ctx, int nb_arg, va_list values, int32_t* length)
{
  Trace(ctx, "in DICOM_Tag_Add_TM(nb_arg=%d)", nb_arg);
  return Text_Builder<Brin_Time, Brin_Time>(
      ctx, nb_arg, values, length, nullptr, No_Pad,
      [](Values<Brin_Time>& source, char* out, size_t size) {
        return Time_Text(source.Next(), out, size);
      });
}

unsigned char* DICOM_Tag_Add_VR_UI(HWND ctx, int nb_arg, va_list values, int32_t* length)
{
  Trace(ctx, "in DICOM_Tag_Add_VR_UI(nb_arg=%d)", nb_arg);
  // The passed texts go straight to Append_Text, not through the local buffer and its size limit.
  // 1.2.840 has seven characters and gets one NUL.
  return Text_Builder<const char*, const char*>(
      ctx, nb_arg, values, length, "VR=UI: vector fct not implemented (nb_arg=%d)", '\0',
      [](Values<const char*>& source, char*, size_t) { return source.Next(); });
}

unsigned char* DICOM_Tag_Add_VR_UL(HWND ctx, int nb_arg, va_list values, int32_t* length)
{
  // Signed and unsigned 32-bit numbers with the same bits have the same four bytes, so Put_Long
  // serves here as it does for SL.
  return Binary_Builder<int, int32_t>(ctx, "in DICOM_Tag_Add_VR_UL(nb_arg=%d)", "realloc", nb_arg,
                                      values, length, Put_Long, 4);
}

unsigned char* DICOM_Tag_Add_US(HWND ctx, int nb_arg, va_list values, int32_t* length)
{
  return Binary_Builder<int, uint16_t>(ctx, "in DICOM_Tag_Add_US(nb_arg=%d)", "realloc", nb_arg,
                                       values, length, Put_UShort, 2);
}

unsigned char* DICOM_Tag_Add_VR_SH(HWND ctx, int nb_arg, va_list values, int32_t* length)
{
  Trace(ctx, "in DICOM_Tag_Add_VR_SH(nb_arg=%d)", nb_arg);
  return Text_Builder<const char*, const char*>(
      ctx, nb_arg, values, length, nullptr, ' ',
      [](Values<const char*>& source, char*, size_t) { return source.Next(); });
}

unsigned char* DICOM_Tag_Add_UT(HWND ctx, int nb_arg, va_list values, int32_t* length)
{
  Trace(ctx, "in DICOM_Tag_Add_UT(nb_arg=%d)", nb_arg);
  va_list args;
  va_copy(args, values);
  Values<const char*> source(ctx, args, nb_arg, "VR=Text: vector fct not implemented (nb_arg=%d)");
  if (source.Count() != 1)
    Util_Message(ctx, Msg_Level_Warning, "VR=Text: only 1 value accepted (nb_arg=%d != 1)",
                 nb_arg);
  // No separator is added, and a backslash inside the text is passed on as it is. With a count of
  // 0 nothing may be read from the list.
  const char* text = source.Count() >= 1 ? source.Next() : nullptr;
  va_end(args);
  Value_Buffer buffer(ctx, "realloc");
  if (text == nullptr || !buffer.Append_Text(text) || !buffer.Pad(' '))
    return nullptr;
  return buffer.Release(length);
}

// ---- DICOM_Attribute_Add ----------------------------------------------------------------------

DICOM_Attribute* DICOM_Attribute_Add(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute** list,
                                     uint16_t group, uint16_t element, uint16_t VR, int nb_arg,
                                     ...)
{
  Util_Message(ctx, MSG_TRACE_4, "in DICOM_Attribute_Add(%04x,%04x) nb_arg=%d", group, element,
               nb_arg);
  // The cursor decides which list is searched: with root inside an item, the node is found or made
  // in that item's list, in tag order. NULL means the place could not be reached or memory ran
  // out.
  DICOM_Attribute* tag = DICOM_Attribute_Get_Or_Create(ctx, root, list, group, element);
  if (tag == nullptr)
    return *list;
  // A value from a file, a table or an earlier call is never overwritten.
  if (tag->flags != 0 && tag->length != 0)
    return *list;
  tag->mode = 8;
  tag->flags = DICOM_FLAG_BRIN;
  tag->VR_read = VR;
  DICOM_Attribute_Set_Entry(tag, DICOM_Dictionary_Get(group, element));

  if (nb_arg != 0) {
    // With nb_arg 0 this block is skipped and the value stays as found; a new node is zero-filled
    // and so has none.
    va_list values;
    va_start(values, nb_arg);
    DICOM_Tag_Builder builder = Builder_Of(VR);
    if (VR == VR_SQ) {
      // SQ is tested before the missing builder, as it has no row in the table. One int is read
      // whatever nb_arg says, and its bits join DICOM_FLAG_BRIN.
      tag->flags = static_cast<uint16_t>(tag->flags | va_arg(values, int));
    } else if (builder == nullptr) {
      Util_Message(ctx, MSG_ERROR, "Error: file:%s line:%d", Source_Name, __LINE__);
      Util_Message(ctx, MSG_ERROR, "tag (%04x,%04x) VR=%c%c not implemented", group, element,
                   VR_Letter(VR, 0), VR_Letter(VR, 1));
    } else {
      int32_t length = 0;
      unsigned char* data = builder(ctx, nb_arg, values, &length);
      // Any old value is freed and the node takes over the buffer. Adopt_Value leaves the store
      // bit clear, so the block is later released with free(), matching the realloc it came from.
      DICOM_Attribute_Adopt_Value(tag, data);
      tag->length = data != nullptr ? length : 0;
    }
    va_end(values);
  }
  // Runs once value and length are in place, also for SQ and for nb_arg 0. A result of 0 only
  // warns, and the head is returned as usual.
  if (DICOM_Attribute_Cleanup_Tag(ctx, tag) == 0)
    Util_Message(ctx, Msg_Level_Warning,
                 MSG_WARNING_HEAD "problem creating tag (\x01%04x\x02,\x01%04x\x02)", group,
                 element);
  return *list;
}
