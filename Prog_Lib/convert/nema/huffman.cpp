// Huffman tables of the JPEG codec: reading a DHT table, building the decoder tables, and
// decoding DC and AC coefficients and lossless differences.
#include <cstdio>
#include <cstdlib>

#include "huffman.h"
#include "stream.h"
#include "transform.h"

namespace {

// Reads Huffman tables from the stream and decodes coefficients and lossless differences with
// them. ReadHuffman stores the code counts and values, and BuildDecoderTables derives the lookup
// and range tables. Decoding works through two shared pointers, the current table and the current
// DC predictor, so a caller must select a table before decoding and a predictor before
// ReadDCCoefficient. Failures are recorded in the shared codec state; the returned value alone
// does not reveal them.
const char* const Source = "huffman";

// Borrowed pointer to one of the image's table slots; ResetHuffmanSelection must run when those
// records go, or it would dangle.
const Huffman_Slot* Current = nullptr;
int Unused_Predictor = 0;
int* Current_Predictor = &Unused_Predictor;

// Sizes above 16 would read more bits than a code can carry.
bool bad_size(int size)
{
  if (size <= 16) return false;
  jpeg_where_error("DecodeHuffman", Source, __LINE__);
  jpeg_error("Bad difference size %d.", size);
  jpeg_fail(JPEG_ERR_HUFFMAN);
  return true;
}

void select_table(const Huffman_Slot* slot, int t, const char* routine, int line)
{
  Current = slot;
  if (!slot->dhuff) {
    jpeg_where_warning(routine, Source, line);
    jpeg_warning("Reference to nonexistent table %d.", t);
  }
}

// Code sizes and codes (T.81 C.1 and C.2) and the decoder tables (F.2.2.3); a code space
// that the counts overfill is refused, since its codes would not fit their lengths.
int BuildDecoderTables(const Xhuff* x, Dhuff* d)
{
  // With two codes of length 2 and three of length 3, length 2 gets codes 0 and 1, then the shift
  // takes code from 2 to 4, so length 3 gets mincode 4, maxcode 6 and valptr 2.
  int code = 0, k = 0;
  d->ml = 0;
  for (int l = 1; l <= 16; ++l) {
    d->valptr[l] = k;
    d->mincode[l] = code;
    if (x->bits[l]) {
      for (int i = 0; i < x->bits[l]; ++i) {
        if (Jpeg.trace > 3) {
          jpeg_trace("SizeTable() --> Huff_Size[%d] = %d", k + i, l);
          jpeg_trace("CodeTable() --> Huff_Code[%d] = %d", k + i, code + i);
        }
      }
      code += x->bits[l];
      k += x->bits[l];
      // Must come before the lookup fill, because a code that does not fit in l bits would index
      // past look. Three codes of length 1 give 3 > 2 and are refused.
      if (code > (1 << l)) return 0;
      d->maxcode[l] = code - 1;
      d->ml = l;
      if (l <= JPEG_LOOKUP_BITS) {
        for (int c = d->mincode[l]; c < code; ++c) {
          // Indexes whose leading bits equal the code share its entry: with nine lookup bits, code
          // 4 of length 3 fills 256 to 319. An entry of 0 means no short code, and as look is not
          // cleared here, d must arrive zeroed.
          int first = c << (JPEG_LOOKUP_BITS - l);
          int entry = (l << 8) | x->huffval[d->valptr[l] + c - d->mincode[l]];
          for (int j = 0; j < (1 << (JPEG_LOOKUP_BITS - l)); ++j) d->look[first + j] = static_cast<uint16_t>(entry);
        }
      }
    } else {
      d->maxcode[l] = -1;
    }
    code <<= 1;
  }
  // Lets DecodeHuffman stop at the longest length for the first unassigned code too: in the
  // example above, 7 of length 3 ends the loop and is then refused.
  if (d->ml) d->maxcode[d->ml] += 1;
  d->maxcode[17] = 0x7FFFFFFF;
  return 1;
}

int decode_failure(int l, int code)
{
  const Dhuff* d = Current->dhuff;
  jpeg_where_warning("DecodeHuffman", Source, __LINE__);
  jpeg_warning("Huffman read error: l=%d code=%d (max=%d) (ml=%d)", l, code, l <= 16 ? d->maxcode[l] : -1, d->ml);
  Jpeg.check = JPEG_ERR_HUFFMAN;
  jpeg_fail(JPEG_ERR_HUFFMAN);
  return 0;
}

}  // namespace

int Extend(int value, int size)
{
  // For size 3, values 4 to 7 stand for themselves and 0 to 3 become -7 to -4: 2 gives 2 - 8 + 1 =
  // -5.
  if (size <= 0) return 0;
  return value < (1 << (size - 1)) ? value - (1 << size) + 1 : value;
}

int ReadHuffman(Xhuff* x, Dhuff* d)
{
  int total = 0;
  for (int l = 1; l <= 16; ++l) {
    int count = StreamGetc();
    x->bits[l] = count < 0 ? 0 : count;
    total += x->bits[l];
  }
  // Sixteen byte counts can add up to 4080, so the total is checked before huffval is filled.
  if (total > JPEG_HUFF_VALUES) {
    jpeg_where_error("ReadHuffman", Source, __LINE__);
    jpeg_error("Bad Huffman table: %d codes.", total);
    jpeg_fail(JPEG_ERR_PARAM);
    return 0;
  }
  if (Jpeg.trace > 3) jpeg_trace("ReadHuffman() --> number of codes:%d", total);
  for (int i = 0; i < total; ++i) x->huffval[i] = StreamGetc() & 0xFF;
  x->nvalues = total;
  if (!BuildDecoderTables(x, d)) {
    jpeg_where_error("ReadHuffman", Source, __LINE__);
    jpeg_error("Bad Huffman table: the code lengths overfill the code space.");
    jpeg_fail(JPEG_ERR_PARAM);
    return 0;
  }
  if (Jpeg.trace > 3)
    for (int l = 1; l <= 16; ++l)
      jpeg_trace("ReadHuffman() --> [%2d] Dhuff->maxcode:%4d Dhuff->mincode:%4d Dhuff->valptr:%4d", l, d->maxcode[l],
                 d->mincode[l], d->valptr[l]);
  return 1;
}

void FreeHuffmanSlot(Huffman_Slot* slot)
{
  free(slot->xhuff);
  free(slot->dhuff);
  free(slot->ehuff);
  *slot = Huffman_Slot{};
}

// DC and AC selection share Current, so the AC table has to be selected again after a DC one. The
// mask keeps the index within 0 to 15.
void UseDCHuffman(int t) { select_table(&Jpeg.image->dc[t & 15], t, "UseDCHuffman", __LINE__); }

void SelectACHuffman(int t) { select_table(&Jpeg.image->ac[t & 15], t, "MakeDhuff", __LINE__); }

void UseDCHuffmanCheckingGEMSBug(int t, int* flag)
{
  const Codec_Image* im = Jpeg.image;
  *flag = 0;
  // Falls back to table 0 when table 1 was asked for but is absent and table 0 has a decoder
  // table; the flag tells the caller of the switch.
  if (t == 1 && !im->dc[1].dhuff && !im->dc[1].ehuff && im->dc[0].dhuff && !im->dc[0].ehuff) {
    t = 0;
    *flag = 1;
    jpeg_trace("GE table selection bug detected - assuming predictor bug also");
    jpeg_warning("GE JPEG bug detected.");
  }
  select_table(&Jpeg.image->dc[t & 15], t, "UseDCHuffmanCheckingGEMSBug", __LINE__);
}

int DecodeHuffman()
{
  const Dhuff* d = Current ? Current->dhuff : nullptr;
  if (!d) {
    jpeg_where_error("DecodeHuffman", Source, __LINE__);
    jpeg_error("Unreferenced decoder Huffman table.");
    jpeg_fail(JPEG_ERR_HUFFMAN);
    return 0;
  }
  int code, l;
  bool tracing = Jpeg.trace > 1;
  int available = 0;
  int peek = tracing ? 0 : StreamPeekBits(JPEG_LOOKUP_BITS, &available);
  int entry = tracing ? 0 : d->look[peek];
  // Near the end of the data a matching entry may need more bits than remain, so its length is
  // checked before it is used.
  if (entry && (entry >> 8) <= available) {
    StreamSkipBits(entry >> 8);
    return entry & 0xFF;
  }
  if (available == JPEG_LOOKUP_BITS && d->ml > JPEG_LOOKUP_BITS) {
    // No code of up to nine bits matched, and longer ones exist: go on from the bits seen.
    StreamSkipBits(JPEG_LOOKUP_BITS);
    code = peek;
    l = JPEG_LOOKUP_BITS;
  } else {
    code = ReadBit();
    l = 1;
  }
  while (code > d->maxcode[l]) {
    if (tracing) jpeg_trace("DecodeHuffman() --> CurrentCode=%4d Length=%4d Dhuff->Maxcode=%4d", code, l, d->maxcode[l]);
    if (Jpeg.error) return 0;  // the data ended under this code; that failure stands
    if (l == 16) return decode_failure(l, code);
    code = (code << 1) | ReadBit();
    ++l;
  }
  if (l > d->ml || (l == d->ml && code >= d->maxcode[d->ml])) return decode_failure(l, code);
  // In the example of BuildDecoderTables, code 5 of length 3 gives index 2 + 5 - 4 = 3.
  int value = Current->xhuff->huffval[d->valptr[l] + code - d->mincode[l]];
  if (tracing) jpeg_trace("DecodeHuffman() --> HuffmanDecoded code:%4d  value:%4d", code, value);
  return value;
}

int ReadDCCoefficient()
{
  int s = DecodeHuffman();
  // On failure the predictor stays unchanged and its old value is returned.
  if (Jpeg.error || bad_size(s)) return *Current_Predictor;
  if (s) {
    // Wraps instead of overflowing when a damaged stream keeps adding differences.
    uint32_t sum = static_cast<uint32_t>(*Current_Predictor) + static_cast<uint32_t>(Extend(ReadBits(s), s));
    *Current_Predictor = static_cast<int32_t>(sum);
  }
  return *Current_Predictor;
}

namespace {

// The AC coefficients of one block: each one that the stream gives, at zig-zag position k
// (1..63), handed to put(k, value); the positions skipped hold zero.
template <typename Put>
void read_ac(Put put)
{
  int k = 1;
  while (k < 64) {
    int rs = DecodeHuffman();
    if (Jpeg.error) return;
    // The high four bits give the run of zeros, the low four the size: 0x23 at k = 1 puts a 3-bit
    // value at position 3.
    int r = rs >> 4, s = rs & 0x0F;
    if (s == 0) {
      // Size 0 ends the block, except with run 15, which skips sixteen zeros.
      if (r != 15) return;
      k += 16;
      continue;
    }
    k += r;
    // A run past the block's end stops before put is called, which keeps its index within the 64
    // cells.
    if (k > 63) return;
    put(k, Extend(ReadBits(s), s));
    ++k;
  }
}

}  // namespace

void ReadACCoefficients(Codec_Block block)
{
  for (int k = 1; k < 64; ++k) block[k] = 0;
  read_ac([block](int k, int value) { block[k] = value; });
}

void ReadACCoefficientsNatural(Codec_Block natural, const int* table)
{
  for (int n = 1; n < 64; ++n) natural[n] = 0;
  read_ac([natural, table](int k, int value) {
    const int n = Natural_Of_Zigzag[k];
    natural[n] = Dequantized(value, table[n]);
  });
}

int ReadLosslessDifference(int option)
{
  int s = DecodeHuffman();
  if (s == 0 || Jpeg.error || bad_size(s)) return 0;
  // With option set, size 16 stands for 32768 and no further bits are read for it.
  if (s == 16 && option) return 32768;
  return Extend(ReadBits(s), s);
}

void ResetDCPredictors()
{
  if (!Jpeg.scan || !Jpeg.scan->last_dc) return;
  for (int i = 0; i < JPEG_SCAN_SLOTS; ++i) Jpeg.scan->last_dc[i] = 0;
}

void ResetHuffmanSelection()
{
  Current = nullptr;
  Current_Predictor = &Unused_Predictor;
}

void SelectDCPredictor(int i)
{
  // Points into the current scan's predictors, so it must be selected again when the scan changes;
  // i must be a valid index of last_dc.
  Current_Predictor = Jpeg.scan && Jpeg.scan->last_dc ? &Jpeg.scan->last_dc[i] : &Unused_Predictor;
}

void PrintHuffman(const Huffman_Slot* slot)
{
  if (const Xhuff* x = slot->xhuff) {
    jpeg_trace("PrintHuffman() --> Xhuff ID: %p ---", static_cast<const void*>(x));
    jpeg_trace("   1   2   3   4   5   6   7   8   9  10  11  12  13  14  15  16");
    char line[128];
    int n = snprintf(line, sizeof line, "Bits number");
    for (int l = 1; l <= 16 && n > 0; ++l) n += snprintf(line + n, sizeof line - static_cast<size_t>(n), "%4d", x->bits[l]);
    jpeg_trace("%s", line);
    jpeg_trace("PrintHuffman() --> Huffval table (16x16)");
    for (int r = 0; r < 16; ++r) {
      n = 0;
      for (int c = 0; c < 16; ++c) {
        int i = 16 * r + c;
        n += snprintf(line + n, sizeof line - static_cast<size_t>(n), "0x%02x ", i < x->nvalues ? x->huffval[i] : 0);
      }
      jpeg_trace("%s", line);
    }
  }
  if (const Dhuff* d = slot->dhuff) {
    jpeg_trace("PrintHuffman() --> Dhuff ID: %p ---", static_cast<const void*>(d));
    jpeg_trace("MaxLength: %d", d->ml);
    // MaxCode at length ml prints one above the last real code, because BuildDecoderTables raised
    // it.
    const int* rows[3] = {d->maxcode, d->mincode, d->valptr};
    const char* names[3] = {"MaxCode", "MinCode", "ValPtr"};
    for (int r = 0; r < 3; ++r) {
      char line[128];
      int n = snprintf(line, sizeof line, "%-8s", names[r]);
      for (int l = 1; l <= 16; ++l) n += snprintf(line + n, sizeof line - static_cast<size_t>(n), "%4d", rows[r][l]);
      jpeg_trace("%s", line);
    }
  }
}
