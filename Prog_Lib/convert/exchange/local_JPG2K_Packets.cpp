// The packet headers of a JPEG-2000 tile, read in the library's order and as its packet reader
// reads them (OpenJPEG 2.5: the packet iterators of pi.c, the tile's geometry of tcd.c, the tag
// trees and the header bits of t2.c), counting the segments and data chunks it records.
#include "local_JPG2K_Packets.h"

#include <algorithm>
#include <climits>

namespace {

// ---- arithmetic as the library does it ---------------------------------------------------------

uint32_t Ceil_Div(uint32_t a, uint32_t b)
{
  return static_cast<uint32_t>((uint64_t{a} + b - 1) / b);
}

int64_t Ceil_Div_Pow2_Signed(int64_t a, uint32_t e)
{
  const int64_t d = int64_t{1} << e;
  return a >= 0 ? (a + d - 1) / d : -((-a) / d);
}

int64_t Floor_Div_Pow2_Signed(int64_t a, uint32_t e)
{
  return a >> e;
}

// ---- the header bits ---------------------------------------------------------------------------

// The library's bit reader of packet headers: after a byte 0xFF the next byte gives 7 bits, and
// past the end it reads zeros.
struct Bits {
  const unsigned char *start, *at, *end;
  uint32_t buffer = 0, count = 0;

  Bits(const unsigned char* from, const unsigned char* to) : start(from), at(from), end(to) {}
  bool Byte_In()
  {
    buffer = (buffer << 8) & 0xFFFF;
    count = buffer == 0xFF00 ? 7 : 8;
    if (at >= end)
      return false;
    buffer |= *at++;
    return true;
  }
  uint32_t Bit()
  {
    if (count == 0)
      Byte_In();
    --count;
    return (buffer >> count) & 1;
  }
  uint32_t Read(uint32_t n)
  {
    uint32_t v = 0;
    for (uint32_t i = n; i-- > 0;)
      v |= Bit() << i;
    return v;
  }
  bool Align()
  {
    if ((buffer & 0xFF) == 0xFF && !Byte_In())
      return false;
    count = 0;
    return true;
  }
  size_t Bytes() const { return static_cast<size_t>(at - start); }
};

uint32_t Passes_Code(Bits& bits)
{
  if (!bits.Read(1))
    return 1;
  if (!bits.Read(1))
    return 2;
  uint32_t n = bits.Read(2);
  if (n != 3)
    return 3 + n;
  n = bits.Read(5);
  if (n != 31)
    return 6 + n;
  return 37 + bits.Read(7);
}

uint32_t Comma_Code(Bits& bits)
{
  uint32_t n = 0;
  while (bits.Read(1))
    ++n;
  return n;
}

uint32_t Floor_Log2(uint32_t a)
{
  uint32_t l = 0;
  while (a >>= 1)
    ++l;
  return l;
}

// A node of a tag tree (inclusion, or zero bit-planes).
struct Node {
  int32_t value, low;
};

// The nodes of a tag tree over w x h leaves: the library's levels, from the leaves to the root,
// each of half the one below (rounded up).
size_t Tree_Nodes(uint32_t w, uint32_t h)
{
  size_t nodes = 0;
  for (;; w = (w + 1) / 2, h = (h + 1) / 2) {
    nodes += size_t{w} * h;
    if (size_t{w} * h <= 1)
      return nodes;
  }
}

void Reset_Tree(Node* tree, size_t nodes)
{
  std::fill(tree, tree + nodes, Node{999, 0});
}

// Whether the value of leaf (x, y) of the tag tree over w x h leaves is below threshold, reading
// the bits that tell as the library decodes them.
bool Tree_Decode(Node* tree, uint32_t w, uint32_t h, Bits& bits, uint32_t x, uint32_t y, int32_t threshold)
{
  size_t path[33];  // a grid below 2^32 blocks a side has at most 33 levels
  size_t levels = 0, offset = 0;
  for (;; w = (w + 1) / 2, h = (h + 1) / 2, x /= 2, y /= 2) {
    path[levels++] = offset + size_t{y} * w + x;
    offset += size_t{w} * h;
    if (size_t{w} * h <= 1)
      break;
  }
  int32_t low = 0;
  Node* node = nullptr;
  for (size_t k = levels; k-- > 0;) {  // from the root to the leaf
    node = tree + path[k];
    if (low > node->low)
      node->low = low;
    else
      low = node->low;
    while (low < threshold && low < node->value) {
      if (bits.Read(1))
        node->value = low;
      else
        ++low;
    }
    node->low = low;
  }
  return node->value < threshold;
}

// ---- the tile's code blocks --------------------------------------------------------------------

// What the library records of a code block while it reads a tile's packets.
struct Block {
  uint32_t segments;    // used (numsegs)
  uint32_t chunks;      // of this tile
  uint32_t capacity;    // of the segment array this tile
  uint32_t last_passes;  // of the last used segment
  uint8_t last_most;     // passes the last used segment takes (maxpasses: 1, 2, 10 or 109)
  uint8_t length_bits;  // numlenbits (at most 32 where the library goes on)
};

// A precinct of a band: its code-block grid, whose blocks and tag trees (inclusion, then zero
// bit-planes) stand at `block` and `node` in the walk's arrays of them all.
struct Precinct {
  uint32_t cw, ch;
  size_t block, node;
};

struct Band {
  int64_t x0, y0, x1, y1;
  bool Empty() const { return x1 - x0 == 0 || y1 - y0 == 0; }
  std::vector<Precinct> precincts;
};

struct Resolution {
  uint32_t pdx, pdy, pw, ph;
  std::vector<Band> bands;
};

struct Component {
  uint32_t dx, dy;
  uint8_t style;
  std::vector<Resolution> resolutions;
};

// The resolutions, bands, precincts and code-block grids of a tile-component, as the library
// makes them (opj_tcd_init_tile); false where it cannot (it then decodes nothing).
bool Make_Component(const JPG2K_Packet_Tile& tile, size_t c, Component* comp, size_t* blocks, size_t* nodes)
{
  const JPG2K_Coding& coding = tile.coding[c];
  comp->dx = tile.dx[c];
  comp->dy = tile.dy[c];
  comp->style = coding.style;
  const int64_t tx0 = Ceil_Div(tile.x0, comp->dx), ty0 = Ceil_Div(tile.y0, comp->dy);
  const int64_t tx1 = Ceil_Div(tile.x1, comp->dx), ty1 = Ceil_Div(tile.y1, comp->dy);
  const uint32_t count = coding.levels + 1;
  comp->resolutions.resize(count);
  for (uint32_t r = 0; r < count; ++r) {
    Resolution& res = comp->resolutions[r];
    const uint32_t level = count - 1 - r;
    const int64_t rx0 = Ceil_Div_Pow2_Signed(tx0, level), ry0 = Ceil_Div_Pow2_Signed(ty0, level);
    const int64_t rx1 = Ceil_Div_Pow2_Signed(tx1, level), ry1 = Ceil_Div_Pow2_Signed(ty1, level);
    res.pdx = coding.precincts[r] & 0x0F;
    res.pdy = coding.precincts[r] >> 4;
    if (r > 0 && (res.pdx == 0 || res.pdy == 0))
      return false;  // the library refuses such a coding
    const int64_t px0 = Floor_Div_Pow2_Signed(rx0, res.pdx) << res.pdx;
    const int64_t py0 = Floor_Div_Pow2_Signed(ry0, res.pdy) << res.pdy;
    const int64_t px1 = Ceil_Div_Pow2_Signed(rx1, res.pdx) << res.pdx;
    const int64_t py1 = Ceil_Div_Pow2_Signed(ry1, res.pdy) << res.pdy;
    if (px1 > INT_MAX || py1 > INT_MAX)
      return false;
    res.pw = rx0 == rx1 ? 0 : static_cast<uint32_t>((px1 - px0) >> res.pdx);
    res.ph = ry0 == ry1 ? 0 : static_cast<uint32_t>((py1 - py0) >> res.pdy);
    const uint64_t precincts = uint64_t{res.pw} * res.ph;
    if (precincts > UINT32_MAX / 64)
      return false;
    const int64_t cbg_x0 = r == 0 ? px0 : Ceil_Div_Pow2_Signed(px0, 1);
    const int64_t cbg_y0 = r == 0 ? py0 : Ceil_Div_Pow2_Signed(py0, 1);
    const uint32_t cbg_w = r == 0 ? res.pdx : res.pdx - 1, cbg_h = r == 0 ? res.pdy : res.pdy - 1;
    const uint32_t bw = std::min(coding.block_width, cbg_w), bh = std::min(coding.block_height, cbg_h);
    res.bands.resize(r == 0 ? 1 : 3);
    for (size_t b = 0; b < res.bands.size(); ++b) {
      Band& band = res.bands[b];
      if (r == 0) {
        band = Band{rx0, ry0, rx1, ry1, {}};
      } else {
        const int64_t shift_x = int64_t{static_cast<int64_t>((b + 1) & 1)} << level;
        const int64_t shift_y = int64_t{static_cast<int64_t>((b + 1) >> 1)} << level;
        band = Band{Ceil_Div_Pow2_Signed(tx0 - shift_x, level + 1), Ceil_Div_Pow2_Signed(ty0 - shift_y, level + 1),
                    Ceil_Div_Pow2_Signed(tx1 - shift_x, level + 1), Ceil_Div_Pow2_Signed(ty1 - shift_y, level + 1),
                    {}};
      }
      band.precincts.resize(static_cast<size_t>(precincts));
      for (uint64_t p = 0; p < precincts; ++p) {
        const int64_t x0 = cbg_x0 + static_cast<int64_t>(p % res.pw) * (int64_t{1} << cbg_w);
        const int64_t y0 = cbg_y0 + static_cast<int64_t>(p / res.pw) * (int64_t{1} << cbg_h);
        const int64_t lx = std::max(x0, band.x0), hx = std::min(x0 + (int64_t{1} << cbg_w), band.x1);
        const int64_t ly = std::max(y0, band.y0), hy = std::min(y0 + (int64_t{1} << cbg_h), band.y1);
        const int64_t cw = ((Ceil_Div_Pow2_Signed(hx, bw) << bw) - (Floor_Div_Pow2_Signed(lx, bw) << bw)) >> bw;
        const int64_t ch = ((Ceil_Div_Pow2_Signed(hy, bh) << bh) - (Floor_Div_Pow2_Signed(ly, bh) << bh)) >> bh;
        // A precinct beside its band makes a grid the library's unsigned arithmetic wraps.
        if (cw < 0 || ch < 0)
          return false;
        Precinct& prc = band.precincts[p];
        prc = Precinct{static_cast<uint32_t>(cw), static_cast<uint32_t>(ch), *blocks, *nodes};
        const uint64_t grid = static_cast<uint64_t>(cw) * static_cast<uint64_t>(ch);
        if (grid > UINT32_MAX)
          return false;
        *blocks += grid;
        *nodes += grid != 0 ? 2 * Tree_Nodes(prc.cw, prc.ch) : 0;
      }
    }
  }
  return true;
}

// ---- the packets in the library's order --------------------------------------------------------

enum Order { LRCP = 0, RLCP = 1, RPCL = 2, PCRL = 3, CPRL = 4 };

// The precinct partition of every component and resolution as the packet iterators take it
// (opj_get_all_encoding_parameters), and the include marks all iterators of a tile share.
struct Iteration {
  uint32_t tx0, ty0, tx1, ty1;
  uint32_t layers;
  uint32_t step_c = 0, step_r = 0, step_l = 0;
  std::vector<bool> included;
};

// One iterator's range (a progression order change, or the whole tile).
struct Range {
  uint32_t order, resolution0, resolution1, component0, component1, layer1;
};

// The smallest precinct step on the reference grid over the given components' resolutions, in x
// and y; 0 when there is none.
void Position_Steps(const std::vector<Component>& comps, uint32_t c0, uint32_t c1, uint32_t* dx, uint32_t* dy)
{
  *dx = *dy = 0;
  for (uint32_t c = c0; c < c1; ++c) {
    const Component& comp = comps[c];
    const uint32_t count = static_cast<uint32_t>(comp.resolutions.size());
    for (uint32_t r = 0; r < count; ++r) {
      const Resolution& res = comp.resolutions[r];
      const uint32_t ex = res.pdx + count - 1 - r, ey = res.pdy + count - 1 - r;
      if (ex < 32 && comp.dx <= UINT_MAX / (1u << ex))
        *dx = *dx == 0 ? comp.dx * (1u << ex) : std::min(*dx, comp.dx * (1u << ex));
      if (ey < 32 && comp.dy <= UINT_MAX / (1u << ey))
        *dy = *dy == 0 ? comp.dy * (1u << ey) : std::min(*dy, comp.dy * (1u << ey));
    }
  }
}

// The precinct of resolution r of a component at position (x, y) of the reference grid, as the
// position-driven orders find it; false where the position starts none.
bool Precinct_At(const Iteration& it, const Component& comp, uint32_t r, uint32_t x, uint32_t y, uint32_t* precinct)
{
  const Resolution& res = comp.resolutions[r];
  const uint32_t level = static_cast<uint32_t>(comp.resolutions.size()) - 1 - r;
  if (level >= 32 || ((comp.dx << level) >> level) != comp.dx || ((comp.dy << level) >> level) != comp.dy)
    return false;
  if ((comp.dx << level) > INT_MAX || (comp.dy << level) > INT_MAX)
    return false;
  const uint32_t sx = comp.dx << level, sy = comp.dy << level;
  const uint32_t trx0 = Ceil_Div(it.tx0, sx), try0 = Ceil_Div(it.ty0, sy);
  const uint32_t trx1 = Ceil_Div(it.tx1, sx), try1 = Ceil_Div(it.ty1, sy);
  const uint32_t rpx = res.pdx + level, rpy = res.pdy + level;
  if (rpx >= 31 || ((comp.dx << rpx) >> rpx) != comp.dx || rpy >= 31 || ((comp.dy << rpy) >> rpy) != comp.dy)
    return false;
  if (!(y % (comp.dy << rpy) == 0 || (y == it.ty0 && ((try0 << level) % (1u << rpy)) != 0)))
    return false;
  if (!(x % (comp.dx << rpx) == 0 || (x == it.tx0 && ((trx0 << level) % (1u << rpx)) != 0)))
    return false;
  if (res.pw == 0 || res.ph == 0 || trx0 == trx1 || try0 == try1)
    return false;
  const uint32_t prci = (Ceil_Div(x, sx) >> res.pdx) - (trx0 >> res.pdx);
  const uint32_t prcj = (Ceil_Div(y, sy) >> res.pdy) - (try0 >> res.pdy);
  *precinct = prci + prcj * res.pw;
  return true;
}

// Hands every packet of the range not yet included to `packet` (layer, resolution, component,
// precinct) in the range's order, as the library's iterator (opj_pi_next) gives them, until
// `packet` returns false; false then. An iterator that meets a packet beyond the include marks
// ends there, and the tile's next one goes on.
template <typename Packet>
bool Iterate(Iteration& it, const std::vector<Component>& comps, const Range& range, Packet&& packet)
{
  const uint32_t n = static_cast<uint32_t>(comps.size());
  if (range.component0 >= n || range.component1 >= n + 1)
    return true;
  enum Visit { GO_ON, ENDED, FAILED };
  auto visit = [&](uint32_t l, uint32_t r, uint32_t c, uint32_t p) {
    const uint64_t index = uint64_t{l} * it.step_l + uint64_t{r} * it.step_r + uint64_t{c} * it.step_c + p;
    if (index >= it.included.size())
      return ENDED;
    if (it.included[index])
      return GO_ON;
    it.included[index] = true;
    return packet(l, r, c, p) ? GO_ON : FAILED;
  };
  // The layers of a precinct found at a position.
  auto layers = [&](uint32_t r, uint32_t c, uint32_t p) {
    for (uint32_t l = 0; l < range.layer1; ++l)
      if (Visit v = visit(l, r, c, p); v != GO_ON)
        return v;
    return GO_ON;
  };
  auto resolutions_of = [&](uint32_t c) {
    return std::min<uint32_t>(range.resolution1, static_cast<uint32_t>(comps[c].resolutions.size()));
  };
  auto precincts_of = [&](uint32_t c, uint32_t r) {
    const Resolution& res = comps[c].resolutions[r];
    return res.pw * res.ph;
  };
  // The positions of the tile on the reference grid in steps of dx and dy (64-bit: the library's
  // 32-bit steps end there too for every tile it could decode).
  auto positions = [&](uint32_t dx, uint32_t dy, auto&& at) {
    for (uint64_t y = it.ty0; y < it.ty1; y += dy - y % dy)
      for (uint64_t x = it.tx0; x < it.tx1; x += dx - x % dx)
        if (Visit v = at(static_cast<uint32_t>(x), static_cast<uint32_t>(y)); v != GO_ON)
          return v;
    return GO_ON;
  };
  Visit v = GO_ON;
  switch (range.order) {
    case LRCP:
    case RLCP: {
      const bool layer_first = range.order == LRCP;
      const uint32_t outer = layer_first ? range.layer1 : range.resolution1;
      const uint32_t inner = layer_first ? range.resolution1 : range.layer1;
      for (uint32_t i = layer_first ? 0 : range.resolution0; i < outer && v == GO_ON; ++i)
        for (uint32_t j = layer_first ? range.resolution0 : 0; j < inner && v == GO_ON; ++j) {
          const uint32_t l = layer_first ? i : j, r = layer_first ? j : i;
          for (uint32_t c = range.component0; c < range.component1 && v == GO_ON; ++c) {
            if (r >= comps[c].resolutions.size())
              continue;
            for (uint32_t p = 0, pn = precincts_of(c, r); p < pn && v == GO_ON; ++p)
              v = visit(l, r, c, p);
          }
        }
      break;
    }
    case RPCL:
    case PCRL: {
      uint32_t dx, dy;
      Position_Steps(comps, 0, n, &dx, &dy);
      if (dx == 0 || dy == 0)
        break;
      auto precinct = [&](uint32_t x, uint32_t y, uint32_t c, uint32_t r) {
        uint32_t p;
        return Precinct_At(it, comps[c], r, x, y, &p) ? layers(r, c, p) : GO_ON;
      };
      if (range.order == RPCL) {
        for (uint32_t r = range.resolution0; r < range.resolution1 && v == GO_ON; ++r)
          v = positions(dx, dy, [&](uint32_t x, uint32_t y) {
            for (uint32_t c = range.component0; c < range.component1; ++c)
              if (Visit w = r < comps[c].resolutions.size() ? precinct(x, y, c, r) : GO_ON; w != GO_ON)
                return w;
            return GO_ON;
          });
      } else {
        v = positions(dx, dy, [&](uint32_t x, uint32_t y) {
          for (uint32_t c = range.component0; c < range.component1; ++c)
            for (uint32_t r = range.resolution0; r < resolutions_of(c); ++r)
              if (Visit w = precinct(x, y, c, r); w != GO_ON)
                return w;
          return GO_ON;
        });
      }
      break;
    }
    case CPRL:
      for (uint32_t c = range.component0; c < range.component1 && v == GO_ON; ++c) {
        uint32_t dx, dy;
        Position_Steps(comps, c, c + 1, &dx, &dy);
        if (dx == 0 || dy == 0)
          break;
        v = positions(dx, dy, [&](uint32_t x, uint32_t y) {
          for (uint32_t r = range.resolution0; r < resolutions_of(c); ++r) {
            uint32_t p;
            if (!Precinct_At(it, comps[c], r, x, y, &p))
              continue;
            if (Visit w = layers(r, c, p); w != GO_ON)
              return w;
          }
          return GO_ON;
        });
      }
      break;
    default:
      break;  // the library's iterator gives no packet of an unknown order
  }
  return v != FAILED;
}

}  // namespace

// ---- the packet reader -------------------------------------------------------------------------

// A tile's packets read one after the other from its data, as opj_t2_decode_packets reads them.
struct Packet_Walk {
  const JPG2K_Packet_Tile& tile;
  std::vector<Component> comps;
  const unsigned char* at;
  const unsigned char* end;
  bool followed = true;  // false where the library's reading is not known
  std::vector<Block> blocks;  // of every precinct in turn
  std::vector<Node> nodes;    // of every precinct's tag trees in turn
  uint64_t included_bytes = 0;

  explicit Packet_Walk(const JPG2K_Packet_Tile& t) : tile(t), at(t.data), end(t.data + t.size) {}

  // A new segment `index` of a block: the passes it takes, as opj_t2_init_seg sets them.
  static uint32_t Most_Passes(uint8_t style, uint32_t index, uint32_t previous_most)
  {
    if (style & JPG2K_STYLE_TERMINATED_PASSES)
      return 1;
    if (style & JPG2K_STYLE_RAW_PASSES)
      return index == 0 ? 10 : (previous_most == 1 || previous_most == 10) ? 2 : 1;
    return 109;
  }

  static void Open_Segment(Block& block, uint8_t style, uint32_t index, uint32_t* most)
  {
    if (index + 1 > std::max<uint32_t>(block.capacity, 10))
      block.capacity = std::max<uint32_t>(block.capacity, 10) + 10;
    *most = Most_Passes(style, index, *most);
  }

  // The header of one packet; false when the library fails there. Each included block gets its
  // segments and chunks; `data` is what the packet's data hold.
  bool Read_Header(uint32_t l, uint32_t r, uint32_t c, uint32_t p, uint64_t* data)
  {
    Component& comp = comps[c];
    Resolution& res = comp.resolutions[r];
    *data = 0;
    for (Band& band : res.bands) {
      if (band.Empty())
        continue;
      if (p >= band.precincts.size()) {
        followed = false;
        return false;
      }
      const Precinct& prc = band.precincts[p];
      const size_t grid = size_t{prc.cw} * prc.ch;
      if (l == 0 && grid != 0) {
        Reset_Tree(&nodes[prc.node], 2 * Tree_Nodes(prc.cw, prc.ch));
        for (size_t k = 0; k < grid; ++k)
          blocks[prc.block + k].segments = 0;
      }
    }
    if (tile.sop && end - at >= 6 && at[0] == 0xFF && at[1] == 0x91)
      at += 6;
    Bits bits(at, end);
    if (bits.Read(1)) {
      for (Band& band : res.bands) {
        if (band.Empty())
          continue;
        const Precinct& prc = band.precincts[p];
        for (uint32_t k = 0; k < prc.cw * prc.ch; ++k)
          if (!Read_Block(bits, prc, k, l, comp.style, data))
            return false;
      }
    }
    if (!bits.Align())
      return false;
    at += bits.Bytes();
    if (tile.eph) {
      if (end - at < 2 || at[0] != 0xFF || at[1] != 0x92)
        return false;
      at += 2;
    }
    return true;
  }

  // Block k of a precinct in a packet of layer l.
  bool Read_Block(Bits& bits, const Precinct& prc, uint32_t k, uint32_t l, uint8_t style, uint64_t* data)
  {
    Block& block = blocks[prc.block + k];
    Node* inclusion = &nodes[prc.node];
    Node* zero_planes = inclusion + Tree_Nodes(prc.cw, prc.ch);
    const uint32_t x = k % prc.cw, y = k / prc.cw;
    const bool included = block.segments == 0
                              ? Tree_Decode(inclusion, prc.cw, prc.ch, bits, x, y, static_cast<int32_t>(l) + 1)
                              : bits.Read(1) != 0;
    if (!included)
      return true;
    uint64_t length_bits = block.length_bits;
    if (block.segments == 0) {
      int32_t i = 0;
      while (!Tree_Decode(zero_planes, prc.cw, prc.ch, bits, x, y, i))
        ++i;
      length_bits = 3;
    }
    int32_t n = static_cast<int32_t>(Passes_Code(bits));
    length_bits += Comma_Code(bits);
    // The library fails on a length of more than 32 bits, which these lengths take at least.
    if (length_bits > 32)
      return false;
    block.length_bits = static_cast<uint8_t>(length_bits);
    uint32_t index, passes = 0, most = block.last_most;
    if (block.segments == 0) {
      index = 0;
      Open_Segment(block, style, 0, &most);
    } else {
      index = block.segments - 1;
      passes = block.last_passes;
      if (passes == most) {
        ++index;
        passes = 0;
        Open_Segment(block, style, index, &most);
      }
    }
    for (;;) {
      const uint32_t added = (style & JPG2K_STYLE_HIGH_THROUGHPUT)
                                 ? (index == 0 ? 1u : static_cast<uint32_t>(n))
                                 : std::min<uint32_t>(most - passes, static_cast<uint32_t>(n));
      const uint32_t length_bits = block.length_bits + Floor_Log2(added);
      if (length_bits > 32)
        return false;
      *data += bits.Read(length_bits);
      ++block.chunks;
      passes += added;
      n -= static_cast<int32_t>(added);
      if (n <= 0)
        break;
      ++index;
      passes = 0;
      Open_Segment(block, style, index, &most);
    }
    block.segments = index + 1;
    block.last_passes = passes;
    block.last_most = static_cast<uint8_t>(most);
    return true;
  }

  // The bytes of the walk's records of the tile.
  uint64_t Bytes() const
  {
    uint64_t bytes = comps.size() * sizeof(Component) + included_bytes + blocks.size() * sizeof(Block) +
                     nodes.size() * sizeof(Node);
    for (const Component& comp : comps)
      for (const Resolution& res : comp.resolutions) {
        bytes += sizeof(Resolution) + res.bands.size() * sizeof(Band);
        for (const Band& band : res.bands)
          bytes += band.precincts.size() * sizeof(Precinct);
      }
    return bytes;
  }

  // Every packet of the tile, in the library's order, up to where the library would stop.
  void Read_Packets()
  {
    const uint32_t n = static_cast<uint32_t>(comps.size());
    Iteration it{tile.x0, tile.y0, tile.x1, tile.y1, tile.layers, 0, 0, 0, {}};
    uint32_t most_precincts = 0, most_resolutions = 0;
    for (const Component& comp : comps) {
      most_resolutions = std::max<uint32_t>(most_resolutions, static_cast<uint32_t>(comp.resolutions.size()));
      for (const Resolution& res : comp.resolutions)
        most_precincts = std::max(most_precincts, res.pw * res.ph);
    }
    it.step_c = most_precincts;
    it.step_r = n * it.step_c;
    it.step_l = most_resolutions * it.step_r;
    if (it.step_l > UINT_MAX / (tile.layers + 1u))
      return;  // the library makes no iterator
    it.included.assign(size_t{tile.layers + 1u} * it.step_l, false);
    included_bytes = it.included.size() / 8;
    std::vector<Range> ranges;
    if (tile.changes.empty()) {
      ranges.push_back(Range{tile.order, 0, most_resolutions, 0, n, tile.layers});
    } else {
      for (const JPG2K_Order_Change& change : tile.changes)
        ranges.push_back(Range{change.order, change.resolution0, change.resolution1, change.component0,
                               change.component1, std::min(change.layer1, tile.layers)});
    }
    // An unknown order of the coding style stops the tile's decode before its first packet.
    if (tile.changes.empty() && tile.order > CPRL)
      return;
    for (const Range& range : ranges) {
      const bool read = Iterate(it, comps, range, [&](uint32_t l, uint32_t r, uint32_t c, uint32_t p) {
        uint64_t data = 0;
        if (!Read_Header(l, r, c, p, &data))
          return false;
        if (data > static_cast<uint64_t>(end - at))
          return false;  // a segment beyond the tile's data fails the decode
        at += data;
        return true;
      });
      if (!read)
        return;
    }
  }
};

// The library keeps a precinct's blocks for the next tile, and gives it more when the tile's
// precinct has more: its places then move to a larger room at the end.
JPG2K_Segment_Count::Place* JPG2K_Segment_Count::Precinct_Places(size_t slot, size_t p, size_t grid)
{
  if (bands_.size() <= slot)
    bands_.resize(slot + 1);
  Band_Places& band = bands_[slot];
  if (band.first.size() <= p) {
    walk_bytes_ += (p + 1 - band.first.size()) * 2 * sizeof(size_t);
    band.first.resize(p + 1, 0);
    band.count.resize(p + 1, 0);
  }
  if (band.count[p] < grid) {
    const size_t first = band.places.size();
    band.places.resize(first + grid);
    std::copy(band.places.begin() + static_cast<long>(band.first[p]),
              band.places.begin() + static_cast<long>(band.first[p] + band.count[p]),
              band.places.begin() + static_cast<long>(first));
    walk_bytes_ += grid * sizeof(Place);
    band.first[p] = first;
    band.count[p] = grid;
  }
  return &band.places[band.first[p]];
}

void JPG2K_Segment_Count::Grow(Place& place, uint32_t segments, uint32_t chunks)
{
  for (; place.segments < segments; place.segments += 10) {
    now_.segments += 10;
    all_.segments += place.segments + 10;  // a new array of them all, the old one freed
    ++all_.allocations;
  }
  if (place.chunks < chunks && place.chunks == 0)
    ++now_.allocations;
  while (place.chunks < chunks) {
    const uint32_t room = 2 * place.chunks + 1;
    now_.chunks += room - place.chunks;
    all_.chunks += room;
    ++all_.allocations;
    place.chunks = room;
  }
}

bool JPG2K_Segment_Count::Add_Tile(const JPG2K_Packet_Tile& tile)
{
  Packet_Walk walk(tile);
  walk.comps.resize(tile.coding.size());
  size_t blocks = 0, nodes = 0;
  for (size_t c = 0; c < tile.coding.size(); ++c)
    if (!Make_Component(tile, c, &walk.comps[c], &blocks, &nodes))
      return false;
  walk.blocks.assign(blocks, Block{0, 0, 0, 0, 0, 0});
  walk.nodes.resize(nodes);
  walk.Read_Packets();
  if (!walk.followed)
    return false;
  walk_bytes_ += walk.Bytes();
  for (size_t c = 0; c < walk.comps.size(); ++c)
    for (size_t r = 0; r < walk.comps[c].resolutions.size(); ++r)
      for (size_t b = 0; b < walk.comps[c].resolutions[r].bands.size(); ++b) {
        // The library keeps each component's resolutions, and their bands, apart.
        const size_t slot = (c * (JPG2K_MAX_LEVELS + 1) + r) * 3 + b;
        const std::vector<Precinct>& precincts = walk.comps[c].resolutions[r].bands[b].precincts;
        for (size_t p = 0; p < precincts.size(); ++p) {
          const size_t grid = size_t{precincts[p].cw} * precincts[p].ch;
          if (grid == 0)
            continue;
          Place* places = Precinct_Places(slot, p, grid);
          for (size_t k = 0; k < grid; ++k) {
            const Block& block = walk.blocks[precincts[p].block + k];
            Grow(places[k], block.capacity, block.chunks);
          }
        }
      }
  return true;
}
