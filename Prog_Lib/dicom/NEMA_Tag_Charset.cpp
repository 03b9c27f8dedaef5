// Texts of a data set decoded from its Specific Character Set to UTF-8 (see the header). The
// conversions themselves are the C library's (iconv); this file knows the DICOM terms, the
// ISO 2022 escape sequences and the two-byte sets in G0 and G1.
#include "NEMA_Tag_Charset.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "utility_message.h"

namespace {

// A graphic character set as the decoder uses it: the iconv encoding that holds it, the bytes of
// one character, a lead byte put before them and whether the high bit is set on them (the JIS
// sets in G0 are decoded through EUC-JP). A NULL encoding is ASCII, copied as it is.
struct Graphic_Set {
  const char* encoding;
  int width;
  const char* lead;
};

const Graphic_Set Ascii = {nullptr, 1, ""};
const Graphic_Set Jis_0208 = {"EUC-JP", 2, ""};
const Graphic_Set Jis_0212 = {"EUC-JP", 2, "\x8F"};
const Graphic_Set Jis_Katakana = {"EUC-JP", 1, "\x8E"};
const Graphic_Set Ks_1001 = {"EUC-KR", 2, ""};
const Graphic_Set Gb_2312 = {"GB2312", 2, ""};

// The single-byte sets of ISO 8859 and TIS 620 in G1.
struct Single_Byte_Set {
  const char* term;      // ISO_IR term; ISO 2022 IR has the same number
  char escape_final;     // ESC - <final> designates it to G1
  Graphic_Set set;
};

const Single_Byte_Set Single_Byte_Sets[] = {
    {"100", 'A', {"ISO-8859-1", 1, ""}}, {"101", 'B', {"ISO-8859-2", 1, ""}},
    {"109", 'C', {"ISO-8859-3", 1, ""}}, {"110", 'D', {"ISO-8859-4", 1, ""}},
    {"144", 'L', {"ISO-8859-5", 1, ""}}, {"127", 'G', {"ISO-8859-6", 1, ""}},
    {"126", 'F', {"ISO-8859-7", 1, ""}}, {"138", 'H', {"ISO-8859-8", 1, ""}},
    {"148", 'M', {"ISO-8859-9", 1, ""}}, {"166", 'T', {"TIS-620", 1, ""}},
};

// Escape sequences and the set each designates (to G0 or G1).
struct Escape {
  const char* bytes;  // after ESC
  bool g1;
  const Graphic_Set* set;
};

const Escape Multi_Byte_Escapes[] = {
    {"(B", false, &Ascii},     {"(J", false, &Ascii},        {"$B", false, &Jis_0208},
    {"$(D", false, &Jis_0212}, {")I", true, &Jis_Katakana},  {"$)C", true, &Ks_1001},
    {"$)A", true, &Gb_2312},
};

// The whole value in one iconv encoding, for the sets without code extensions.
struct Whole_Set {
  const char* term;
  const char* encoding;
};

const Whole_Set Whole_Sets[] = {{"GB18030", "GB18030"}, {"GBK", "GBK"}};

// Sets whose bytes the record keeps as written: the default repertoire, Latin-1 and UTF-8.
bool Keeps_Bytes(const std::string& term)
{
  return term.empty() || term == "ISO_IR 6" || term == "ISO 2022 IR 6" || term == "ISO_IR 100" ||
         term == "ISO 2022 IR 100" || term == "ISO_IR 192";
}

const Single_Byte_Set* Single_Byte_Of(const std::string& term)
{
  for (const Single_Byte_Set& s : Single_Byte_Sets) {
    if (term == std::string("ISO_IR ") + s.term || term == std::string("ISO 2022 IR ") + s.term)
      return &s;
  }
  return nullptr;
}

std::vector<std::string> Terms(const std::string& charset)
{
  std::vector<std::string> terms;
  size_t start = 0;
  for (;;) {
    size_t end = charset.find('\\', start);
    std::string term = charset.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t first = term.find_first_not_of(' ');
    size_t last = term.find_last_not_of(' ');
    terms.push_back(first == std::string::npos ? std::string() : term.substr(first, last - first + 1));
    if (end == std::string::npos)
      return terms;
    start = end + 1;
  }
}

// Appends the UTF-8 form of bytes in encoding; each sequence the encoding does not define (or
// that the value cuts short) becomes one '?', and the decoding goes on after it.
void Append_Decoded(const char* encoding, const std::string& bytes, int width, std::string* out)
{
  if (bytes.empty())
    return;
  iconv_t cd = iconv_open("UTF-8", encoding);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    out->append(bytes.size() / static_cast<size_t>(width), '?');
    return;
  }
  std::vector<char> input(bytes.begin(), bytes.end());
  char* in = input.data();
  size_t in_left = input.size();
  while (in_left > 0) {
    char buffer[256];
    char* o = buffer;
    size_t o_left = sizeof buffer;
    size_t done = iconv(cd, &in, &in_left, &o, &o_left);
    out->append(buffer, static_cast<size_t>(o - buffer));
    if (done != static_cast<size_t>(-1) || errno == E2BIG)
      continue;
    out->push_back('?');
    size_t skip = errno == EILSEQ ? static_cast<size_t>(width) : in_left;
    skip = skip < in_left ? skip : in_left;
    in += skip;
    in_left -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
}

// The ISO 2022 state of a value: the sets in G0 and G1 and the sets the first term sets up, to
// which every delimiter returns.
struct Iso_2022 {
  const Graphic_Set* g0 = &Ascii;
  const Graphic_Set* g1 = nullptr;
  const Graphic_Set* initial_g1 = nullptr;
  const Graphic_Set* run_set = &Ascii;  // the set of the bytes in run
  std::string run;
  std::string* out = nullptr;

  void Flush()
  {
    if (run_set->encoding == nullptr)
      out->append(run);
    else
      Append_Decoded(run_set->encoding, run, run_set->width + static_cast<int>(strlen(run_set->lead)), out);
    run.clear();
  }

  // Adds one character (width bytes at p) of set s to the run.
  void Add(const Graphic_Set* s, const char* p, int width)
  {
    if (s != run_set) {
      Flush();
      run_set = s;
    }
    run.append(s->lead);
    for (int i = 0; i < width; ++i)
      run.push_back(s->encoding == nullptr ? p[i] : static_cast<char>(p[i] | 0x80));
  }

  // The escape sequence at p (after ESC): its length, or 0 when it is not one this decoder knows.
  size_t Designate(const char* p, size_t left)
  {
    for (const Escape& e : Multi_Byte_Escapes) {
      size_t n = strlen(e.bytes);
      if (n <= left && memcmp(p, e.bytes, n) == 0) {
        (e.g1 ? g1 : g0) = e.set;
        return n;
      }
    }
    if (left >= 2 && p[0] == '-') {
      for (const Single_Byte_Set& s : Single_Byte_Sets) {
        if (p[1] == s.escape_final) {
          g1 = &s.set;
          return 2;
        }
      }
    }
    return 0;
  }
};

// The Korean or Chinese set a character set names, taken for the high bytes of a value that
// come before any escape sequence: some writers leave out the ESC $ ) C or ESC $ ) A in front
// of them, and these bytes can mean nothing else.
const Graphic_Set* Two_Byte_G1_Named(const std::vector<std::string>& terms)
{
  for (const std::string& term : terms) {
    if (term == "ISO 2022 IR 149")
      return &Ks_1001;
    if (term == "ISO 2022 IR 58")
      return &Gb_2312;
  }
  return nullptr;
}

bool Is_Delimiter(char c)
{
  return c == '^' || c == '=' || c == '\\' || c == '\r' || c == '\n' || c == '\f' || c == '\t';
}

void Decode_Iso_2022(const std::vector<std::string>& terms, const std::string& value, std::string* out)
{
  Iso_2022 state;
  state.out = out;
  const Single_Byte_Set* first = Single_Byte_Of(terms[0]);
  if (first != nullptr)
    state.initial_g1 = &first->set;
  else if (terms[0] == "ISO_IR 13" || terms[0] == "ISO 2022 IR 13")
    state.initial_g1 = &Jis_Katakana;
  else
    state.initial_g1 = Two_Byte_G1_Named(terms);
  state.g1 = state.initial_g1;
  const char* p = value.data();
  size_t left = value.size();
  while (left > 0) {
    if (*p == '\x1B') {
      size_t n = state.Designate(p + 1, left - 1);
      if (n > 0) {
        p += n + 1;
        left -= n + 1;
        continue;
      }
    }
    auto byte = static_cast<unsigned char>(*p);
    const Graphic_Set* set = byte >= 0x80 ? state.g1 : state.g0;
    if (set == nullptr || byte == 0x1B || (byte < 0x80 && byte <= 0x20)) {
      set = &Ascii;  // controls and the blank, and high bytes of no designated set, as written
    }
    int width = set->width;
    if (static_cast<size_t>(width) > left)
      width = 1;
    if (set == &Ascii && Is_Delimiter(*p)) {
      state.g0 = &Ascii;
      state.g1 = state.initial_g1;
    }
    if (set == &Ascii && byte >= 0x80) {
      state.Add(&Ascii, "?", 1);
    } else {
      state.Add(set, p, width);
    }
    p += width;
    left -= static_cast<size_t>(width);
  }
  state.Flush();
}

bool Is_Text_VR(uint16_t VR)
{
  return VR == VR_SH || VR == VR_LO || VR == VR_ST || VR == VR_LT || VR == VR_PN || VR == VR_UT ||
         VR == DICOM_Code('U', 'C');
}

std::string Value_Of(const DICOM_Attribute* node)
{
  const char* text = reinterpret_cast<const char*>(node->data);
  return std::string(text, strnlen(text, static_cast<size_t>(node->length)));
}

DICOM_Attribute* Charset_Node(DICOM_Attribute* list)
{
  for (DICOM_Attribute* node = list; node != nullptr; node = node->next) {
    if (node->group == 0x0008 && node->element == 0x0005)
      return node;
  }
  return nullptr;
}

bool Replace_Value(HWND ctx, DICOM_Attribute* node, const std::string& text)
{
  return DICOM_Attribute_Set_Value(ctx, node, text.data(), text.size(), "tag->data", __FILE__,
                                   __LINE__) != 0;
}

int Decode_List(HWND ctx, DICOM_Attribute* list, const std::string& inherited)
{
  DICOM_Attribute* charset_node = Charset_Node(list);
  std::string charset = inherited;
  if (charset_node != nullptr && charset_node->data != nullptr && charset_node->length > 0)
    charset = Value_Of(charset_node);
  std::string text;
  const bool decodes = DICOM_Charset_Decode(charset, std::string(), &text);
  int decoded = 0;
  bool stored = true;
  for (DICOM_Attribute* node = list; node != nullptr; node = node->next) {
    for (int32_t i = 0; i < DICOM_Attribute_Item_Count(node); ++i) {
      if (DICOM_Attribute_Items(node)[i] != nullptr)
        decoded += Decode_List(ctx, DICOM_Attribute_Items(node)[i], charset);
    }
    // Private elements (odd groups) keep their bytes: their parsers read them as their
    // vendors wrote them.
    uint16_t VR = node->VR_read != 0 ? node->VR_read : node->VR_dict;
    if (!decodes || !stored || (node->group & 1) != 0 || !Is_Text_VR(VR) ||
        node->data == nullptr || node->length <= 0)
      continue;
    DICOM_Charset_Decode(charset, Value_Of(node), &text);
    stored = Replace_Value(ctx, node, text);
    decoded += stored ? 1 : 0;
  }
  // The list's own texts are UTF-8 now (those of its items were marked in their lists).
  if (decodes && charset_node != nullptr)
    Replace_Value(ctx, charset_node, "ISO_IR 192");
  return decoded;
}

}  // namespace

bool DICOM_Charset_Decode(const std::string& charset, const std::string& value, std::string* out)
{
  std::vector<std::string> terms = Terms(charset);
  if (terms.size() == 1 && Keeps_Bytes(terms[0]))
    return false;
  for (const Whole_Set& w : Whole_Sets) {
    if (terms[0] == w.term) {
      out->clear();
      Append_Decoded(w.encoding, value, 1, out);
      return true;
    }
  }
  bool known = Single_Byte_Of(terms[0]) != nullptr || terms.size() > 1 ||
               terms[0] == "ISO_IR 13" || terms[0] == "ISO 2022 IR 13";
  if (!known)
    return false;  // a term this decoder does not know: the bytes as written
  out->clear();
  Decode_Iso_2022(terms, value, out);
  return true;
}

int DICOM_Attribute_Decode_Texts(HWND ctx, DICOM_Attribute* list)
{
  return Decode_List(ctx, list, std::string());
}
