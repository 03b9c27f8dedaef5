#!/usr/bin/env python3
"""JPEG-2000 code streams of the packet walk's worst cases, kept as fuzz_jpg2k inputs.

    tools/make_j2k_walk_streams.py [FOLDER]

The adapter reads the packet headers of a stream whose coding passes come in segments of their
own (local_JPG2K_Packets.cpp) in the library's order: these streams make that order costly, with
many progression order changes over every resolution (0 to 255), precincts of 1 and 2 samples, 33
resolutions, and 3 components in 2000 layers, every pass terminated. Their packets are empty (a
byte each), so that the library reads them whole. One more stream is refused by the library at
its header (a precinct side of 1 at the top resolution), which was walked for tens of seconds
before it. benchmarks/j2k_walk reads them beside opj_compress streams and prints the walk's time
against the decode's; tests/road/test_decoder_regressions.cpp replays them, and
test_jpeg2000.cpp counts the walk's steps on them. FOLDER is by default
tests/brin_convert/fuzz_decoder_regressions/fuzz_jpg2k.
"""
import math
import os
import struct
import sys

TERMINATED_PASSES = 0x04
ORDERS = {"LRCP": 0, "RLCP": 1, "RPCL": 2, "PCRL": 3, "CPRL": 4}


def segment(marker, value):
    return struct.pack(">HH", marker, len(value) + 2) + value


def precincts_of(side, levels, sizes):
    """The precincts of a side x side tile-component at each resolution (log2 sides in sizes)."""
    count = 0
    for r in range(levels + 1):
        extent = math.ceil(side / 2 ** (levels - r))
        log2 = sizes[r] & 0x0F if sizes else 15
        count += math.ceil(extent / 2 ** log2) ** 2
    return count


def stream(side, components, levels, order, layers, sizes=None, changes=(), data=None):
    """A code stream of one side x side tile of 8-bit components, reversible, in code blocks of
    16 x 16 whose passes are all terminated; `sizes` the precinct bytes from the lowest
    resolution up (none: the default); `changes` (resolution0, component0, layer1, resolution1,
    component1, order) entries of a POC segment; `data` bytes of packets (by default an empty
    packet, a byte, for every packet of the tile)."""
    b = b"\xff\x4f"
    siz = struct.pack(">HIIIIIIIIH", 0, side, side, 0, 0, side, side, 0, 0, components)
    siz += bytes([7, 1, 1]) * components
    b += segment(0xFF51, siz)
    cod = bytes([1 if sizes else 0, ORDERS[order]]) + struct.pack(">H", layers) + bytes([0])
    cod += bytes([levels, 2, 2, TERMINATED_PASSES, 1]) + bytes(sizes or [])
    b += segment(0xFF52, cod)
    b += segment(0xFF5C, bytes([0x40]) + bytes([8 << 3]) * (1 + 3 * levels))
    if changes:
        value = b""
        for r0, c0, l1, r1, c1, o in changes:
            value += struct.pack(">BBHBBB", r0, c0, l1, r1, c1, ORDERS[o])
        b += segment(0xFF5F, value)
    if data is None:
        data = bytes(precincts_of(side, levels, sizes) * components * layers)
    tile = struct.pack(">HHHIBB", 0xFF90, 10, 0, 12 + 2 + len(data), 0, 1) + b"\xff\x93" + data
    return b + tile + b"\xff\xd9"


def every_order(k):
    return ("RPCL", "PCRL", "CPRL", "LRCP", "RLCP")[k % 5]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        here, "..", "tests", "brin_convert", "fuzz_decoder_regressions", "fuzz_jpg2k")
    top = [0x33] * 33
    # 31 order changes each over resolutions 0 to 255 and every component, the first 30 of the
    # first layer only, so that none leaves the tile's packets all read before the last.
    over_every = [(0, 0, 1, 255, 3, every_order(k)) for k in range(30)] + [(0, 0, 2, 255, 3, "RPCL")]
    streams = {
        # 480 x 480, 3 components, 32 levels, RPCL and 31 order changes, whose top resolution's
        # precinct byte is 0: the library refuses the header.
        "walk_refused_precinct_byte_0_at_the_top": stream(
            480, 3, 32, "RPCL", 1, [0x77] * 32 + [0x00],
            [(0, 0, 1, 255, 3, "RPCL")] * 31, bytes(58000)),
        "walk_31_changes_over_every_resolution": stream(480, 3, 32, "RPCL", 2, top, over_every),
        "walk_precincts_of_1_and_2": stream(256, 1, 3, "RPCL", 1, [0x00, 0x11, 0x11, 0x11]),
        "walk_precincts_of_1_and_2_pcrl": stream(256, 1, 3, "PCRL", 1, [0x00, 0x11, 0x11, 0x11]),
        "walk_33_resolutions": stream(2048, 1, 32, "PCRL", 1, [0x55] * 33,
                                      [(0, 0, 1, 255, 1, every_order(k)) for k in range(31)]),
        "walk_3_components_in_2000_layers": stream(
            64, 3, 5, "LRCP", 2000, None,
            [(0, 0, 64 * (k + 1) if k < 30 else 2000, 255, 3, every_order(k)) for k in range(31)]),
    }
    for name, data in streams.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
