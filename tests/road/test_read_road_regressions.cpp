// Inputs of the fuzz target over the reading road that once failed, kept in
// tests/brin_convert/fuzz_read_regressions/: each must run through Halcyra's road with its
// settings (the file model's scan with the header dump, the LIST rows, the INFO lines, the pixels
// and the thumbnail, fuzz/read_road.h) under the sanitizers without a fault, a hang or a leak. The seed_ files start the
// corpus with the JPEG and JPEG-2000 files that cjpeg and opj_compress make of a noise image, and
// with the transfer syntaxes samples/ lacks, made from samples/ct_explicit_le.dcm by
// "dcmcjpeg +ee" (12-bit extended JPEG), "gdcmconv --j2k --lossy -q 30", "dcmconv +td"
// (deflated) and dcmcjpls (JPEG-LS); seed_raw_pgm16.raw and seed_materialise_pgm8.img carry
// the samples of ImageMagick PGMs (a 16 x 8 gradient at 16 bits, 9 x 4 noise at 8 bits) behind
// a raw and a Materialise header, seed_tar_gnu.tar is GNU tar's archive of one small member
// ("tar --format=gnu -b 1"), seed_interfile_one_file.i33 and seed_interfile_dynamic.h33 are
// medcon's Interfile header and data in one file and its header of two frame groups
// (tools/make_interfile_fixtures.py), seed_analyze_medcon_b16_little.hdr is medcon's header of
// analyze_fixtures/ (refused as a memory block, as its voxels lie beside it), seed_igb_*.igb are
// IGB headers with labelled lines, slice positions, rgba pixels and a "sup" count, and
// seed_lumisys_chest.lum a Lumisys block of 16 x 8 12-bit pixels with every mapped entry, laid
// out as test_igb.cpp and test_lumisys.cpp build theirs; seed_siemens_magnetom.dcm and
// seed_siemens_somatom_plus.dcm are dump2dcm's files carrying a NUMARIS 2 and a Somatom Plus
// header block in (7003,1010), and seed_siemens_somatom_plus_header.ima the first 4200 bytes of
// a native Somatom Plus file (tools/make_siemens_fixtures.py), and the seed_ecat_ files are
// ECAT 7 files of tools/make_ecat_fixtures.py (nibabel's tinypet.v, medcon's file of two frames,
// a file of four frames built by the layout), the seed_ge_signa_5_ files are GE Signa 5
// fixtures of tools/make_signa_fixtures.py (each layout, generation and pixel storage, and the
// *_exam files whose blocks hold a value in every field the block readers decode),
// seed_pegasus_opj8.j2k and seed_atl_cjpeg3.atl are the Pegasus code stream and the ATL file of
// three cjpeg streams of tools/make_vendor_jpeg_fixtures.py, and seed_lead_header.txt a LEAD
// header of the three tables, seed_optimed_dima.dat an Optimed run of one (DCT) frame,
// seed_varian_slice.fdf and seed_varian_volume.fdf the two-dimensional and rank-3 FDF files of
// tools/make_varian_fixtures.py, seed_bruker_d3proc a Bruker d3proc file written by hand (a
// memory block is refused, so it stops after detection), and the seed_tiff_, seed_deff_ and
// seed_dsr_ files are the TIFF family's of "tools/make_tiff_samples.py --seeds" (tiffcp's LZW
// with a predictor, separate PackBits planes and Deflate tiles of 16 bits in big-endian order,
// ImageMagick's palette, the variants test_tiff_peers.cpp reads that these lack (12-bit LZW tiles
// and big-endian strips, white-is-zero, 16-bit colour, alpha, two pages, one bit, floating-point
// samples of 16, 32 and 64 bits, grey with alpha in tiles and separate planes), a DEFF file of
// two interlaced frames and a DSR file of one field per frame); tools/fuzz_budget.sh adds samples/ and the fixture folders (peer_fixtures/
// holds the DICOM, JPEG and JPEG-2000 variants of tools/make_peer_fixtures.py). The seeds of the readers added
// since are told where their fixtures are made (the reader's test or its tools/make_*.py script).
// The seed_real_ files are the DICOM test data of the distribution's pydicom, nibabel and gdcm
// packages, from many scanners and writers, written by tools/make_real_seeds.py: those of up to
// 100 KB whole, and the header and first 8 KB of pixel data of a larger one (seed_..._head).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../fuzz/read_road.h"
#include "../../fuzz/regression_files.h"
#include "temp_dir.h"

namespace {

TEST(FuzzReadRegressions, EveryKeptInputRunsThrough)
{
  read_road::Setup();
  const std::vector<std::string> files = fuzz_regressions::Files_Of(
      std::string(BRIN_TEST_DIR) + "/brin_convert/fuzz_read_regressions");
  ASSERT_FALSE(files.empty());
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const std::string bytes = Read_Test_File(path);
    ASSERT_FALSE(bytes.empty());
    read_road::Run_Block(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
}

}  // namespace
