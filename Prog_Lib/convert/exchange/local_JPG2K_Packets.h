// The packet headers of a JPEG-2000 tile, read as OpenJPEG reads them before it decodes a code
// block, for what the library holds for each code block's segments of coding passes. A code
// block whose passes are terminated (a segment each) or partly left raw (a segment every one or
// two) has the library keep a record of every segment and of every piece of data a packet gives
// it: those come with the stream's data, which grants them, but how many there are only the
// packet headers tell.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// The largest decomposition levels a coding style may name: the library keeps 33 resolutions.
constexpr uint32_t JPG2K_MAX_LEVELS = 32;

// Code-block styles (SPcod, SPcoc) under which a block's passes fall into many segments.
constexpr uint8_t JPG2K_STYLE_RAW_PASSES = 0x01;         // arithmetic coding bypassed
constexpr uint8_t JPG2K_STYLE_TERMINATED_PASSES = 0x04;  // every pass terminated
constexpr uint8_t JPG2K_STYLE_HIGH_THROUGHPUT = 0x40;
constexpr uint8_t JPG2K_STYLE_MIXED_HIGH_THROUGHPUT = 0x80;  // which the library does not decode

// The coding style of a component (a COD or COC segment): decomposition levels, log2 code-block
// sides, the code-block style and, for every resolution, log2 precinct sides (PPx in the low four
// bits, PPy in the high; 15 where the segment names none).
struct JPG2K_Coding {
  uint32_t levels = 5;
  uint32_t block_width = 6, block_height = 6;
  uint8_t style = 0;
  uint8_t precincts[JPG2K_MAX_LEVELS + 1];
  JPG2K_Coding() { memset(precincts, 0xFF, sizeof precincts); }
};

// A progression order change (a POC entry), as the library keeps it.
struct JPG2K_Order_Change {
  uint32_t resolution0, component0, layer1, resolution1, component1, order;
};

// A tile as the library reads its packets: its area on the reference grid, each component's
// sampling and coding, its layers, progression order and order changes, whether its packets start
// with SOP markers and their headers end with EPH markers, and its data (the data of all its
// tile-parts in turn).
struct JPG2K_Packet_Tile {
  uint32_t x0, y0, x1, y1;
  std::vector<uint32_t> dx, dy;
  std::vector<JPG2K_Coding> coding;
  uint32_t layers = 1, order = 0;
  bool sop = false, eph = false;
  std::vector<JPG2K_Order_Change> changes;
  const unsigned char* data = nullptr;
  size_t size = 0;
};

// The positions and packets that the walks of the calling thread have looked at, each a step of
// the same small cost, for checks of what a walk costs against what it reads.
uint64_t JPG2K_Walk_Steps();

// The code blocks' segment and chunk arrays that the library holds once it read the packets of
// the tiles given to Add_Tile. It keeps a tile's records for the next tile where they stand in the
// same place (the same component, resolution, band, precinct and block), so that each place holds
// the largest arrays any tile gave it. A segment array grows by ten entries at a time from the ten
// of a block's record, a chunk array from none to twice its entries and one more; `Now` counts
// the arrays a place holds at the end, `All` every array it had on the way, as an allocator that
// keeps what is freed (the sanitizers') holds them.
struct JPG2K_Block_Arrays {
  uint64_t segments = 0;     // entries of the segment arrays beyond the ten of the records
  uint64_t chunks = 0;       // entries of the chunk arrays
  uint64_t allocations = 0;  // of those arrays
};

class JPG2K_Segment_Count {
 public:
  // Reads the packets of `tile`, up to where its data end; false when the walk cannot follow the
  // library there (a code block grid the library cannot make, more components than a decode
  // takes), whose segments are then not counted. The tile's coding is one the library takes
  // (levels, code blocks and precincts within its bounds); order changes over more resolutions,
  // components or layers than the tile has are held to them, as the library's iterators meet
  // them.
  bool Add_Tile(const JPG2K_Packet_Tile& tile);
  const JPG2K_Block_Arrays& Now() const { return now_; }
  const JPG2K_Block_Arrays& All() const { return all_; }
  // The bytes the walk's own records took, those of every tile together (each tile's are freed
  // before the next tile's).
  uint64_t Walk_Bytes() const { return walk_bytes_; }

 private:
  struct Place {
    uint32_t segments = 10, chunks = 0;
  };
  // The places of a component's resolution's band: those of its precinct p's blocks are
  // places[first[p] ..] (count[p] of them).
  struct Band_Places {
    std::vector<Place> places;
    std::vector<size_t> first, count;
  };
  // The places of the `grid` blocks of precinct p of band slot `slot`.
  Place* Precinct_Places(size_t slot, size_t p, size_t grid);
  void Grow(Place& place, uint32_t segments, uint32_t chunks);
  // Of each component, resolution and band.
  std::vector<Band_Places> bands_;
  JPG2K_Block_Arrays now_, all_;
  uint64_t walk_bytes_ = 0;
};
