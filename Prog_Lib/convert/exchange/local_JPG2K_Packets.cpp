// The packet headers of a JPEG-2000 tile, read in the library's order and as its packet reader
// reads them (OpenJPEG 2.5: the packet iterators of pi.c, the tile's geometry of tcd.c, the tag
// trees and the header bits of t2.c), counting the segments and data chunks it records.
#include "local_JPG2K_Packets.h"

#include "local_JPG2K_OpenJPEG.h"

#include <algorithm>
#include <climits>
#include <numeric>
#include <utility>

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
// past the end it reads zeros. A read takes the bytes it needs into a window at once, rather than
// a bit or a byte at a time.
struct Bits {
  const unsigned char* start;
  size_t size;
  // Bytes taken into the window, those past the end (zeros) too: each as its first bit is read,
  // so that a part of the last one only is left unread.
  size_t loaded = 0;
  uint64_t window = 0;    // its low `unread` bits are the next to read
  uint32_t unread = 0;
  bool after_ff = false;  // the last byte taken is 0xFF

  Bits(const unsigned char* from, const unsigned char* to) : start(from), size(static_cast<size_t>(to - from)) {}
  uint32_t Byte(size_t k) const { return k < size ? start[k] : 0; }
  // At least n (at most 32) bits unread.
  void Fill(uint32_t n)
  {
    while (unread < n) {
      const uint32_t byte = Byte(loaded++), width = after_ff ? 7 : 8;
      window = (window << width) | (byte & ((1u << width) - 1));
      unread += width;
      after_ff = byte == 0xFF;
    }
  }
  uint32_t Bit()
  {
    if (unread == 0)
      Fill(1);
    --unread;
    return static_cast<uint32_t>(window >> unread) & 1;
  }
  // n bits (at most 32).
  uint32_t Read(uint32_t n)
  {
    if (n == 0)
      return 0;
    if (unread < n)
      Fill(n);
    unread -= n;
    return static_cast<uint32_t>((window >> unread) & ((uint64_t{1} << n) - 1));
  }
  // Past the bits read to the next byte, as the library aligns (a byte 0xFF read in part takes
  // the byte after it, which must be there); *bytes gets the bytes read of the input.
  bool Align(size_t* bytes) const
  {
    size_t read = loaded;
    if (read > 0 && Byte(read - 1) == 0xFF) {
      if (read >= size)
        return false;
      ++read;
    }
    *bytes = std::min(read, size);
    return true;
  }
};

uint32_t Passes_Code(Bits& bits)
{
  if (!bits.Bit())
    return 1;
  if (!bits.Bit())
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
  while (bits.Bit())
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

// The value of a node not yet read.
constexpr int32_t UNKNOWN = 999;

void Reset_Tree(Node* tree, size_t nodes)
{
  std::fill(tree, tree + nodes, Node{UNKNOWN, 0});
}

// The nodes from leaf (x, y) of a tag tree over w x h leaves up to its root, by their place in the
// tree; both trees of a precinct have the same.
struct Tree_Path {
  size_t node[33];  // a grid below 2^32 blocks a side has at most 33 levels
  size_t levels = 0;
};

// Filled in place: a copy of the 33 nodes costs more than reading the block's header bits.
void Find_Path(Tree_Path* path, uint32_t w, uint32_t h, uint32_t x, uint32_t y)
{
  path->levels = 0;
  for (size_t offset = 0;; w = (w + 1) / 2, h = (h + 1) / 2, x /= 2, y /= 2) {
    path->node[path->levels++] = offset + size_t{y} * w + x;
    offset += size_t{w} * h;
    if (size_t{w} * h <= 1)
      return;
  }
}

// Whether the value of the leaf that `path` starts at is below threshold, reading the bits that
// tell as the library decodes them (opj_tgt_decode). The nodes from the root whose values are
// read already read no bit and hand their values down: the reading starts below them, and below
// the `*known` nodes from the root known to be read (which it raises; a node read stays read).
bool Tree_Decode(Node* tree, const Tree_Path& path, Bits& bits, int32_t threshold, size_t* known)
{
  size_t k = path.levels - *known;
  int32_t low = k < path.levels ? tree[path.node[k]].value : 0;
  for (; k > 0 && tree[path.node[k - 1]].value != UNKNOWN; --k)
    low = tree[path.node[k - 1]].value;
  *known = path.levels - k;
  if (k == 0)
    return tree[path.node[0]].value < threshold;
  Node* node = nullptr;
  while (k-- > 0) {  // down to the leaf
    node = tree + path.node[k];
    if (low > node->low)
      node->low = low;
    else
      low = node->low;
    while (low < threshold && low < node->value) {
      if (bits.Bit())
        node->value = low;
      else
        ++low;
    }
    node->low = low;
  }
  return node->value < threshold;
}

// The bits the library reads for the zero bit-planes of the leaf that `path` starts at: the tag
// tree decoded against the thresholds 0, 1, 2, ... until the leaf's value lies below one. A node
// reads no bit while one above it is not read, and then reads its bits up to its first 1 (or its
// value's limit) one threshold after the other: the same bits, in the same order, as a single
// decode against a threshold above every value.
void Tree_Leaf_Value(Node* tree, const Tree_Path& path, Bits& bits)
{
  size_t known = 0;
  Tree_Decode(tree, path, bits, UNKNOWN + 1, &known);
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
  size_t block, node, zero_node;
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
        const uint64_t grid = static_cast<uint64_t>(cw) * static_cast<uint64_t>(ch);
        if (grid > UINT32_MAX)
          return false;
        const size_t tree = grid != 0 ? Tree_Nodes(static_cast<uint32_t>(cw), static_cast<uint32_t>(ch)) : 0;
        prc = Precinct{static_cast<uint32_t>(cw), static_cast<uint32_t>(ch), *blocks, *nodes, *nodes + tree};
        *blocks += grid;
        *nodes += 2 * tree;
      }
    }
  }
  return true;
}

// ---- the packets in the library's order --------------------------------------------------------

enum Order { LRCP = 0, RLCP = 1, RPCL = 2, PCRL = 3, CPRL = 4 };

// The include marks all iterators of a tile share (opj_pi_create_decode), over the precinct
// partition of every component and resolution: a packet one iterator gave, no later one gives
// again, so that once every packet of the tile was given none gives another. Every iterator gives
// a precinct's layers from the first up (each starts at layer 0), so that the marks of a precinct
// are those of its first layers: the walk keeps how many (`read`, of each precinct's slot), and
// the fewest any precinct of a component's resolution has (`all_read`), whose layers no iterator
// gives again.
struct Iteration {
  uint32_t tx0 = 0, ty0 = 0, tx1 = 0, ty1 = 0;
  uint32_t components = 0;
  uint32_t step_c = 0, step_r = 0;  // slots of a component's and a resolution's precincts
  std::vector<uint16_t> read, all_read;
  uint64_t packets = 0;  // of the tile
  uint64_t given = 0;    // of those, by the iterators so far
  uint64_t steps = 0;    // the positions and packets the walk looked at

  uint16_t& Read(uint32_t r, uint32_t c, uint32_t p) { return read[size_t{r} * step_r + size_t{c} * step_c + p]; }
  uint16_t& All_Read(uint32_t r, uint32_t c) { return all_read[size_t{r} * components + c]; }
};

// One iterator's range (a progression order change, or the whole tile), its last resolution held
// to the most any component has: no iterator finds a packet beyond.
struct Range {
  uint32_t order, resolution0, resolution1, component0, component1, layer1;
  bool Empty() const { return resolution0 >= resolution1 || component0 >= component1 || layer1 == 0; }
};

// How the walk goes on after a packet: on, or not at all (the library fails there, or nothing the
// tile's iterators could still give changes what the walk counts), or not where the library's
// reading is not known (a precinct beyond its resolution's slots, which the library's marks of
// another resolution or component would stand for).
enum Visit { GO_ON, STOPPED, LOST };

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

// Where resolution r of a component starts its precincts on the tile's reference grid as the
// position-driven orders meet them (opj_pi_next_rpcl, _pcrl, _cprl): at the columns and rows that
// are multiples of `every_x` and `every_y`, and at the tile's first column and row where `first_x`
// and `first_y` say so; `found` is false where the iterators find none of its precincts.
struct Precinct_Grid {
  bool found = false;
  uint32_t level = 0, trx0 = 0, try0 = 0;
  uint64_t every_x = 0, every_y = 0;
  bool first_x = false, first_y = false;
};

Precinct_Grid Grid_Of(const Iteration& it, const Component& comp, uint32_t r)
{
  Precinct_Grid g;
  const Resolution& res = comp.resolutions[r];
  const uint32_t level = static_cast<uint32_t>(comp.resolutions.size()) - 1 - r;
  if (level >= 32 || ((comp.dx << level) >> level) != comp.dx || ((comp.dy << level) >> level) != comp.dy)
    return g;
  if ((comp.dx << level) > INT_MAX || (comp.dy << level) > INT_MAX)
    return g;
  const uint32_t sx = comp.dx << level, sy = comp.dy << level;
  const uint32_t trx0 = Ceil_Div(it.tx0, sx), try0 = Ceil_Div(it.ty0, sy);
  const uint32_t trx1 = Ceil_Div(it.tx1, sx), try1 = Ceil_Div(it.ty1, sy);
  const uint32_t rpx = res.pdx + level, rpy = res.pdy + level;
  if (rpx >= 31 || ((comp.dx << rpx) >> rpx) != comp.dx || rpy >= 31 || ((comp.dy << rpy) >> rpy) != comp.dy)
    return g;
  if (res.pw == 0 || res.ph == 0 || trx0 == trx1 || try0 == try1)
    return g;
  g.found = true;
  g.level = level;
  g.trx0 = trx0;
  g.try0 = try0;
  g.every_x = comp.dx << rpx;
  g.every_y = comp.dy << rpy;
  g.first_x = it.tx0 % g.every_x == 0 || ((trx0 << level) % (1u << rpx)) != 0;
  g.first_y = it.ty0 % g.every_y == 0 || ((try0 << level) % (1u << rpy)) != 0;
  return g;
}

// The precinct of the resolution that starts at position (x, y) of its grid.
uint32_t Precinct_Index(const Precinct_Grid& g, const Component& comp, const Resolution& res, uint32_t x, uint32_t y)
{
  const uint32_t prci = (Ceil_Div(x, comp.dx << g.level) >> res.pdx) - (g.trx0 >> res.pdx);
  const uint32_t prcj = (Ceil_Div(y, comp.dy << g.level) >> res.pdy) - (g.try0 >> res.pdy);
  return prci + prcj * res.pw;
}

// The grids an iterator looks at, by their place in its order: a component's resolution each, of
// the components a decode takes.
constexpr uint32_t MOST_GRIDS = 128;
static_assert(JPG2K_MAX_COMPONENTS * (JPG2K_MAX_LEVELS + 1) <= MOST_GRIDS, "the grids of a tile's components");

struct Grid_Set {
  uint64_t words[MOST_GRIDS / 64] = {};
  void Add(uint32_t k) { words[k / 64] |= uint64_t{1} << (k % 64); }
  Grid_Set operator&(const Grid_Set& other) const
  {
    Grid_Set both;
    for (size_t w = 0; w < MOST_GRIDS / 64; ++w)
      both.words[w] = words[w] & other.words[w];
    return both;
  }
  // Hands `grid` every grid of the set in order while it returns GO_ON.
  template <typename Grid>
  Visit For_Each(Grid&& grid) const
  {
    for (size_t w = 0; w < MOST_GRIDS / 64; ++w)
      for (uint64_t bits = words[w]; bits != 0; bits &= bits - 1)
        if (Visit v = grid(static_cast<uint32_t>(w * 64 + static_cast<uint32_t>(__builtin_ctzll(bits)))); v != GO_ON)
          return v;
    return GO_ON;
  }
};

// A column (or row) of the tile where some of the grids start a precinct.
struct Line {
  uint64_t at;
  Grid_Set grids;
};

// The columns (or rows) of [low, high) where the library's iterator, which visits low and then
// every multiple of `step` after it, meets a precinct start of any of the grids added.
class Lines {
 public:
  // A grid that starts precincts at the multiples of `every`, and at `low` when `first`.
  void Add(uint64_t low, uint64_t high, uint64_t step, uint64_t every, bool first, uint32_t grid)
  {
    if (low >= high)
      return;
    if (first)
      starts_.push_back({low, grid});
    // Both below 2^32: their least common multiple fits.
    const uint64_t period = std::lcm(step, every);
    for (uint64_t at = (low / period + 1) * period; at < high; at += period)
      starts_.push_back({at, grid});
  }
  // In order, each with its grids.
  std::vector<Line> Sorted()
  {
    std::sort(starts_.begin(), starts_.end());
    std::vector<Line> lines;
    for (const auto& [at, grid] : starts_) {
      if (lines.empty() || lines.back().at != at)
        lines.push_back(Line{at, {}});
      lines.back().grids.Add(grid);
    }
    return lines;
  }

 private:
  std::vector<std::pair<uint64_t, uint32_t>> starts_;
};

// The grids of a position-driven pass, with the columns and rows where they start precincts.
struct Position_Pass {
  struct Grid {
    uint32_t resolution, component;
    Precinct_Grid where;
  };
  std::vector<Grid> grids;
  Lines columns, rows;

  void Add(const Iteration& it, const std::vector<Component>& comps, uint32_t r, uint32_t c, uint32_t dx, uint32_t dy)
  {
    const Precinct_Grid g = Grid_Of(it, comps[c], r);
    if (!g.found)
      return;
    const uint32_t k = static_cast<uint32_t>(grids.size());
    grids.push_back(Grid{r, c, g});
    columns.Add(it.tx0, it.tx1, dx, g.every_x, g.first_x, k);
    rows.Add(it.ty0, it.ty1, dy, g.every_y, g.first_y, k);
  }

  // Hands `precinct` (resolution, component, precinct) every precinct start of the grids in the
  // library's order: row by row, column by column, grid by grid.
  template <typename Precinct>
  Visit Visit_All(Iteration& it, const std::vector<Component>& comps, Precinct&& precinct)
  {
    const std::vector<Line> across = columns.Sorted(), down = rows.Sorted();
    for (const Line& y : down)
      for (const Line& x : across) {
        ++it.steps;
        const Visit v = (y.grids & x.grids).For_Each([&](uint32_t k) {
          const Grid& g = grids[k];
          const Component& comp = comps[g.component];
          const uint32_t p = Precinct_Index(g.where, comp, comp.resolutions[g.resolution], static_cast<uint32_t>(x.at),
                                            static_cast<uint32_t>(y.at));
          return precinct(g.resolution, g.component, p);
        });
        if (v != GO_ON)
          return v;
      }
    return GO_ON;
  }
};

// The fewest layers the precincts of each component's resolution of the range have given, once
// the range's iterator is done.
void Note_All_Read(Iteration& it, const std::vector<Component>& comps, const Range& range)
{
  for (uint32_t c = range.component0; c < range.component1; ++c)
    for (uint32_t r = range.resolution0; r < std::min<uint32_t>(range.resolution1, comps[c].resolutions.size()); ++r) {
      const Resolution& res = comps[c].resolutions[r];
      uint16_t fewest = UINT16_MAX;
      for (uint32_t p = 0; p < res.pw * res.ph; ++p)
        fewest = std::min(fewest, it.Read(r, c, p));
      it.All_Read(r, c) = res.pw * res.ph != 0 ? fewest : 0;
    }
}

// Hands every packet of the range not yet included to `packet` (layer, resolution, component,
// precinct) in the range's order, as the library's iterator (opj_pi_next) gives them, until
// `packet` returns false. The position-driven orders visit only the positions where a precinct
// of the range starts, in the order the library's steps over the tile meet them; the layer-driven
// ones pass over the layers that every precinct of a component's resolution has given.
template <typename Packet>
Visit Iterate(Iteration& it, const std::vector<Component>& comps, const Range& range, Packet&& packet)
{
  // Layer l of precinct p, whose layers below l were given.
  auto visit = [&](uint32_t l, uint32_t r, uint32_t c, uint32_t p) {
    ++it.steps;
    if (p >= it.step_c)
      return LOST;
    uint16_t& read = it.Read(r, c, p);
    if (l < read)
      return GO_ON;
    read = static_cast<uint16_t>(l + 1);
    if (!packet(l, r, c, p))
      return STOPPED;
    return ++it.given == it.packets ? STOPPED : GO_ON;
  };
  // The layers of a precinct found at a position, from the first not yet given.
  auto layers = [&](uint32_t r, uint32_t c, uint32_t p) {
    for (uint32_t l = p < it.step_c ? it.Read(r, c, p) : 0; l < range.layer1; ++l)
      if (Visit v = visit(l, r, c, p); v != GO_ON)
        return v;
    return GO_ON;
  };
  auto resolutions_of = [&](uint32_t c) {
    return std::min<uint32_t>(range.resolution1, static_cast<uint32_t>(comps[c].resolutions.size()));
  };
  // Layer l of a component's resolution, every precinct in turn.
  auto precincts = [&](uint32_t l, uint32_t r, uint32_t c) {
    ++it.steps;
    if (r >= comps[c].resolutions.size() || l < it.All_Read(r, c))
      return GO_ON;
    const Resolution& res = comps[c].resolutions[r];
    for (uint32_t p = 0, pn = res.pw * res.ph; p < pn; ++p)
      if (Visit v = visit(l, r, c, p); v != GO_ON)
        return v;
    return GO_ON;
  };
  // The first layer that some precinct of the components' resolutions r0 .. r1 has not given.
  auto first_layer = [&](uint32_t r0, uint32_t r1) {
    uint32_t first = range.layer1;
    for (uint32_t c = range.component0; c < range.component1; ++c)
      for (uint32_t r = r0; r < std::min<uint32_t>(r1, comps[c].resolutions.size()); ++r)
        first = std::min<uint32_t>(first, it.All_Read(r, c));
    return first;
  };
  const uint32_t n = static_cast<uint32_t>(comps.size());
  switch (range.order) {
    case LRCP:
      for (uint32_t l = first_layer(range.resolution0, range.resolution1); l < range.layer1; ++l)
        for (uint32_t r = range.resolution0; r < range.resolution1; ++r)
          for (uint32_t c = range.component0; c < range.component1; ++c)
            if (Visit v = precincts(l, r, c); v != GO_ON)
              return v;
      return GO_ON;
    case RLCP:
      for (uint32_t r = range.resolution0; r < range.resolution1; ++r)
        for (uint32_t l = first_layer(r, r + 1); l < range.layer1; ++l)
          for (uint32_t c = range.component0; c < range.component1; ++c)
            if (Visit v = precincts(l, r, c); v != GO_ON)
              return v;
      return GO_ON;
    case RPCL:
    case PCRL: {
      uint32_t dx, dy;
      Position_Steps(comps, 0, n, &dx, &dy);
      if (dx == 0 || dy == 0)
        return GO_ON;
      if (range.order == PCRL) {
        Position_Pass pass;
        for (uint32_t c = range.component0; c < range.component1; ++c)
          for (uint32_t r = range.resolution0; r < resolutions_of(c); ++r)
            if (range.layer1 > it.All_Read(r, c))
              pass.Add(it, comps, r, c, dx, dy);
        return pass.Visit_All(it, comps, layers);
      }
      for (uint32_t r = range.resolution0; r < range.resolution1; ++r) {
        Position_Pass pass;
        for (uint32_t c = range.component0; c < range.component1; ++c)
          if (r < comps[c].resolutions.size() && range.layer1 > it.All_Read(r, c))
            pass.Add(it, comps, r, c, dx, dy);
        if (Visit v = pass.Visit_All(it, comps, layers); v != GO_ON)
          return v;
      }
      return GO_ON;
    }
    case CPRL:
      for (uint32_t c = range.component0; c < range.component1; ++c) {
        uint32_t dx, dy;
        Position_Steps(comps, c, c + 1, &dx, &dy);
        if (dx == 0 || dy == 0)
          return GO_ON;
        Position_Pass pass;
        for (uint32_t r = range.resolution0; r < resolutions_of(c); ++r)
          if (range.layer1 > it.All_Read(r, c))
            pass.Add(it, comps, r, c, dx, dy);
        if (Visit v = pass.Visit_All(it, comps, layers); v != GO_ON)
          return v;
      }
      return GO_ON;
    default:
      return GO_ON;  // the library's iterator gives no packet of an unknown order
  }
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
  uint64_t steps = 0;     // the positions and packets looked at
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
        Reset_Tree(&nodes[prc.node], 2 * (prc.zero_node - prc.node));
        for (size_t k = 0; k < grid; ++k)
          blocks[prc.block + k].segments = 0;
      }
    }
    if (tile.sop && end - at >= 6 && at[0] == 0xFF && at[1] == 0x91)
      at += 6;
    Bits bits(at, end);
    if (bits.Bit()) {
      for (Band& band : res.bands) {
        if (band.Empty())
          continue;
        const Precinct& prc = band.precincts[p];
        for (uint32_t k = 0; k < prc.cw * prc.ch; ++k)
          if (!Read_Block(bits, prc, k, l, comp.style, data))
            return false;
      }
    }
    size_t bytes;
    if (!bits.Align(&bytes))
      return false;
    at += bytes;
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
    Node* zero_planes = &nodes[prc.zero_node];
    Tree_Path path;
    if (block.segments == 0)
      Find_Path(&path, prc.cw, prc.ch, k % prc.cw, k / prc.cw);
    size_t known = 0;
    const bool included = block.segments == 0 ? Tree_Decode(inclusion, path, bits, static_cast<int32_t>(l) + 1, &known)
                                              : bits.Bit() != 0;
    if (!included)
      return true;
    uint64_t length_bits = block.length_bits;
    if (block.segments == 0) {
      Tree_Leaf_Value(zero_planes, path, bits);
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

  // Every packet of the tile, in the library's order, up to where the library would stop or the
  // tile's data end: past them every packet header reads as empty, and the library either fails
  // on a missing end marker (EPH) or gives no block anything more.
  void Read_Packets()
  {
    const uint32_t n = static_cast<uint32_t>(comps.size());
    Iteration it;
    it.tx0 = tile.x0;
    it.ty0 = tile.y0;
    it.tx1 = tile.x1;
    it.ty1 = tile.y1;
    uint32_t most_precincts = 0, most_resolutions = 0;
    for (const Component& comp : comps) {
      most_resolutions = std::max<uint32_t>(most_resolutions, static_cast<uint32_t>(comp.resolutions.size()));
      for (const Resolution& res : comp.resolutions) {
        most_precincts = std::max(most_precincts, res.pw * res.ph);
        it.packets += uint64_t{res.pw} * res.ph * tile.layers;
      }
    }
    it.components = n;
    it.step_c = most_precincts;
    it.step_r = n * it.step_c;
    // The library's include marks: a mark of every layer and one more of every slot.
    if (uint64_t{most_resolutions} * it.step_r * (tile.layers + 1u) > UINT_MAX)
      return;  // the library makes no iterator
    // An unknown order of the coding style stops the tile's decode before its first packet.
    if (tile.changes.empty() && tile.order > CPRL)
      return;
    it.read.assign(size_t{most_resolutions} * it.step_r, 0);
    it.all_read.assign(size_t{most_resolutions} * n, 0);
    included_bytes = (it.read.size() + it.all_read.size()) * sizeof(uint16_t);
    std::vector<Range> ranges;
    if (tile.changes.empty()) {
      ranges.push_back(Range{tile.order, 0, most_resolutions, 0, n, tile.layers});
    } else {
      for (const JPG2K_Order_Change& change : tile.changes)
        ranges.push_back(Range{change.order, change.resolution0, std::min(change.resolution1, most_resolutions),
                               change.component0, std::min(change.component1, n),
                               std::min(change.layer1, tile.layers)});
    }
    auto packet = [&](uint32_t l, uint32_t r, uint32_t c, uint32_t p) {
      if (at == end)
        return false;
      uint64_t data = 0;
      if (!Read_Header(l, r, c, p, &data))
        return false;
      if (data > static_cast<uint64_t>(end - at))
        return false;  // a segment beyond the tile's data fails the decode
      at += data;
      return true;
    };
    for (const Range& range : ranges) {
      if (range.Empty())
        continue;  // the library's iterator gives no packet of it
      const Visit v = Iterate(it, comps, range, packet);
      followed &= v != LOST;
      if (v != GO_ON)
        break;
      Note_All_Read(it, comps, range);
    }
    steps = it.steps;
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

namespace {
thread_local uint64_t Thread_Walk_Steps = 0;
}

uint64_t JPG2K_Walk_Steps()
{
  return Thread_Walk_Steps;
}

bool JPG2K_Segment_Count::Add_Tile(const JPG2K_Packet_Tile& tile)
{
  if (tile.coding.size() > JPG2K_MAX_COMPONENTS)
    return false;
  // A tile without data gives no code block anything.
  if (tile.size == 0)
    return true;
  Packet_Walk walk(tile);
  walk.comps.resize(tile.coding.size());
  size_t blocks = 0, nodes = 0;
  for (size_t c = 0; c < tile.coding.size(); ++c)
    if (!Make_Component(tile, c, &walk.comps[c], &blocks, &nodes))
      return false;
  walk.blocks.assign(blocks, Block{0, 0, 0, 0, 0, 0});
  walk.nodes.resize(nodes);
  walk.Read_Packets();
  Thread_Walk_Steps += walk.steps;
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
