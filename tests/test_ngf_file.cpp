// The N.G.F. file: its records as WG writes them, the structure GF brings
// back (in metres, with its ground, loads, symmetry, storage words and
// factors), the listing lines of both, the cards refused while a file is
// in use, a file with nothing added, and the failures of a missing,
// damaged or unfitting file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "solver/ngf.h"
#include "test_ngf_support.h"
#include "test_run_util.h"
#include "test_som_grid.h"

namespace {

using kovtest::has_line;
using kovtest::last_line;
using ngftest::section;

// The records of a file of count-framed records, and where each begins.
struct Records {
  std::vector<std::string> data;
  std::vector<size_t> start;
};

Records records_of(const std::string& f) {
  Records r;
  size_t p = 0;
  while (p + 4 <= f.size()) {
    uint32_t n = 0;
    std::memcpy(&n, f.data() + p, 4);
    if (p + 8 + n > f.size()) break;
    r.start.push_back(p);
    r.data.push_back(f.substr(p + 4, n));
    p += 8 + n;
  }
  return r;
}

std::vector<size_t> sizes(const Records& r) {
  std::vector<size_t> s;
  for (const auto& d : r.data) s.push_back(d.size());
  return s;
}

int32_t i32_at(const std::string& rec, size_t off) {
  int32_t v;
  std::memcpy(&v, rec.data() + off, 4);
  return v;
}
double f64_at(const std::string& rec, size_t off) {
  double v;
  std::memcpy(&v, rec.data() + off, 8);
  return v;
}

std::string deck(const std::string& sz, std::initializer_list<std::string> cards) {
  std::string d = "CM N.G.F. FILE\nCE\n" + sz + "\n";
  for (const auto& c : cards) d += c + "\n";
  return d;
}

// Runs a deck that writes the file; the file's contents.
std::string written(const std::string& deck_text) {
  const auto r = kovtest::run_deck(deck_text);
  EXPECT_EQ(r.status, 0) << last_line(r.listing);
  return kovtest::read_file(r.dir / "NGF2D.KOV");
}

kovtest::DeckRun reading(const std::string& deck_text, const std::string& file) {
  return kovtest::run_program({{"deck.kov", deck_text}, {"NGF2D.KOV", file}}, "deck.kov\nout.lst\n\n");
}

const char* const kDipole9 = "GW 1 9 0 0 -0.25 0 0 0.25 0.001";

struct Layout {
  const char* what;
  std::string deck;
  std::vector<size_t> sizes;
};

TEST(NgfFile, RecordsAsTheStructureNeedsThem) {
  const size_t r16 = 4 * 9 + 380;
  const std::vector<Layout> cases = {
      // R1, R2 to R6, R13, R16 and one record of the factored matrix.
      {"wires in memory over perfect ground",
       deck("SZ 15 0", {"GW 1 9 0 0 0.1 0 0 0.6 0.001", "GE 1", "GN 1", "WG", "EN"}),
       {88, 216, 216, 108, 72, 36, 32, r16, 81 * 16}},
      {"loaded wires: R7", deck("SZ 15 0", {kDipole9, "GE 0", "LD 4 1 5 5 50 0", "WG", "EN"}),
       {88, 216, 216, 108, 72, 36, 9 * 16, 32, r16, 81 * 16}},
      // Three blocks of 4 columns: forward, then reversed.
      {"wires on file", deck("SZ 9 0", {kDipole9, "GE 0", "WG", "EN"}),
       {88, 216, 216, 108, 72, 36, 32, r16, 576, 576, 576, 576, 576, 576}},
      {"two patches: R8 to R12, no segment records",
       deck("SZ 0 2", {"SP 0 0 0 0 0.1 90 0 0.01", "SP 0 0 0 0 -0.1 90 0 0.01", "GE 0", "WG", "EN"}),
       {88, 48, 48, 24, 32, 16, 32, 4 * 4 + 380, 128, 128, 128, 128}},
      {"two symmetric cells in memory: R15",
       deck("SZ 20 0", {"GW 1 5 0 0.05 -0.2 0 0.05 0.2 0.001", "GX 1 010", "GE 0", "WG", "EN"}),
       {88, 240, 240, 120, 80, 40, 32, 2 * 2 * 16, 4 * 10 + 380, 10 * 5 * 16}},
  };
  for (const Layout& c : cases) {
    SCOPED_TRACE(c.what);
    const Records r = records_of(written(c.deck));
    EXPECT_EQ(sizes(r), c.sizes);
  }
}

TEST(NgfFile, FirstRecordsHoldTheRunAndItsPatchesFromTheTop) {
  const Records r = records_of(written(deck(
      "SZ 3 2", {"GW 7 3 0 0 0.5 0 0 1.1 0.001", "SP 0 0 0.25 0 0 90 0 0.01", "SP 0 0 -0.35 0 0 90 0 0.01",
                 "GE 1", "FR 0 1 0 0 100 0", "GN 1", "LD 4 7 2 2 10 0", "WG", "EN"})));
  ASSERT_GE(r.data.size(), 13u);
  const std::string& r1 = r.data[0];
  EXPECT_EQ(i32_at(r1, 0), 3);   // segments
  EXPECT_EQ(i32_at(r1, 8), 2);   // patches
  const double lam = static_cast<double>(299.8f) / 100.0;
  EXPECT_DOUBLE_EQ(f64_at(r1, 16), lam);
  EXPECT_DOUBLE_EQ(f64_at(r1, 24), 100.0);
  EXPECT_EQ(i32_at(r1, 36), 2);  // image passes: ground
  EXPECT_EQ(i32_at(r1, 40), 1);  // perfect
  EXPECT_EQ(i32_at(r1, 80), 1);  // the load word
  // Segment centres in wavelengths; tags.
  EXPECT_NEAR(f64_at(r.data[1], 16 * 3 + 0), 0.6 / lam, 1e-12);  // z of segment 1
  EXPECT_EQ(i32_at(r.data[5], 0), 7);
  // R8: patch 2 (x = -0.35) before patch 1 (x = 0.25).
  EXPECT_NEAR(f64_at(r.data[7], 0), -0.35 / lam, 1e-12);
  EXPECT_NEAR(f64_at(r.data[7], 8), 0.25 / lam, 1e-12);
}

// A segment along x, 0.4 m long, centred at (0, 0, 0.3), written at
// 100 MHz over perfect ground: GF 1 prints the box and the ends in metres.
TEST(NgfFile, GfPrintsTheBoxAndTheEndsInMetres) {
  const std::string file = written("CM LINE ONE\nCE LINE TWO\nSZ 1 0\nGW 1 1 -0.2 0 0.3 0.2 0 0.3 0.001\n"
                                   "GE 1\nFR 0 1 0 0 100 0\nGN 1\nWG\nEN\n");
  const auto r = reading(deck("SZ 1 0", {"GF 1", "GE 1", "EN"}), file);
  ASSERT_EQ(r.status, 0) << last_line(r.listing);
  const std::string stars = "     " + std::string(84, '*');
  const std::string side = "     **" + std::string(80, ' ') + "**";
  const std::vector<std::string> box = {
      stars,
      stars,
      side,
      "     ** NUMERICAL GREEN'S FUNCTION                                                     **",
      "     ** NO. SEGMENTS =   1          NO. PATCHES =   0                                  **",
      "     ** N.G.F. MATRIX -  CORE STORAGE =      1 COMPLEX NUMBERS,  CASE 1                **",
      "     ** FREQUENCY = 1.00000E+02 MHZ.                                                   **",
      "     ** PERFECT GROUND                                                                 **",
      side,
      "     **  LINE ONE" + std::string(67, ' ') + " **",
      "     **  LINE TWO" + std::string(67, ' ') + " **",
      side,
      stars,
      stars,
  };
  const auto ls = kovtest::lines_of(r.listing);
  auto at = std::find(ls.begin(), ls.end(), stars);
  ASSERT_NE(at, ls.end());
  for (size_t k = 0; k < box.size(); ++k, ++at) {
    ASSERT_NE(at, ls.end());
    EXPECT_EQ(*at, box[k].substr(0, box[k].find_last_not_of(' ') + 1)) << k;
  }
  EXPECT_TRUE(has_line(r.listing, std::string(39, ' ') + "NUMERICAL GREEN'S FUNCTION DATA"));
  EXPECT_TRUE(has_line(r.listing,
                       "       1  -2.000000E-01   0.000000E+00   3.000000E-01   2.000000E-01   0.000000E+00   3.000000E-01"));
  // The N.G.F. part itself is all there is: no new unknowns, no fill.
  EXPECT_TRUE(has_line(r.listing, " N.G.F. - NUMBER OF NEW UNKNOWNS IS   0"));
  // The segment table at GE derives the same segment from the ends.
  EXPECT_TRUE(has_line(r.listing,
                       "     1   0.00000   0.00000   0.30000   0.40000    0.00000   0.00000   0.00100     0    1    0      1"));
}

TEST(NgfFile, CardsRefusedWhileAFileIsInUse) {
  const std::string file = written(deck("SZ 9 0", {kDipole9, "GE 0", "WG", "EN"}));
  struct Case {
    const char* card;
    const char* message;
  } cases[] = {
      {"FR 0 1 0 0 100", " ERROR - FR CARD IS NOT ALLOWED WITH N.G.F."},
      {"GN 1", " ERROR - GN CARD IS NOT ALLOWED WITH N.G.F."},
      {"WG", " ERROR - N.G.F. IN USE.  CANNOT WRITE NEW N.G.F."},
  };
  for (const Case& c : cases) {
    const auto r = reading(deck("SZ 13 0", {"GF", "GW 2 4 0 0 0.25 0.2 0 0.25 0.001", "GE 0", c.card, "EN"}), file);
    EXPECT_NE(r.status, 0) << c.card;
    EXPECT_EQ(last_line(r.listing), c.message);
  }
}

// With nothing added the file's own factors solve the structure: the same
// tables as the run that wrote them, slope source and near field included,
// and no fill.
TEST(NgfFile, NothingAddedSolvesTheStoredStructure) {
  const std::vector<std::string> control = {"EX 5 1 5 0 1 0", "XQ", "NE 0 1 1 2 0.01 0 0 0 0 0.1"};
  for (const char* sz : {"SZ 15 0", "SZ 9 0"}) {  // factors in memory, on file
    SCOPED_TRACE(sz);
    const auto wg = kovtest::run_deck(
        deck(sz, {kDipole9, "GE 0", "WG", control[0], control[1], control[2], "EN"}));
    ASSERT_EQ(wg.status, 0);
    const auto gf = reading(deck(sz, {"GF", "GE 0", control[0], control[1], control[2], "EN"}),
                            kovtest::read_file(wg.dir / "NGF2D.KOV"));
    ASSERT_EQ(gf.status, 0) << last_line(gf.listing);
    EXPECT_EQ(kovtest::count_of(gf.listing, "MATRIX TIMING"), 0u);
    for (const char* table : {"- - - ANTENNA INPUT PARAMETERS - - -", "- - - CURRENTS AND LOCATION - - -",
                              "- - - NEAR ELECTRIC FIELDS - - -"}) {
      const std::string t = section(gf.listing, table, "DATA CARD");
      EXPECT_NE(t, "") << table;
      EXPECT_EQ(t, section(wg.listing, table, "DATA CARD")) << table;
    }
  }
}

// A file cut short or unfit for the reading run ends it with a message on
// the error stream and in the listing; nothing is stored past the arrays.
TEST(NgfFile, UnusableFilesEndTheRun) {
  const std::string wires = written(deck("SZ 9 0", {kDipole9, "GE 0", "WG", "EN"}));
  const std::string patches = written(deck("SZ 0 4", {"SM 2 2 -0.1 -0.1 0 0.1 -0.1 0", "SC 0 0 0.1 0.1 0", "GE 0", "WG", "EN"}));
  const Records rw = records_of(wires);
  ASSERT_EQ(rw.data.size(), 14u);  // R1 to R6, R13, R16, six factor blocks
  struct Case {
    const char* what;
    std::string sz;
    bool with_file;
    std::string file;
    std::vector<std::string> tail;  // the last lines of the listing
  } cases[] = {
      {"no file", "SZ 9 0", false, "", {" ERROR - N.G.F. FILE NGF2D.KOV CANNOT BE OPENED"}},
      {"ends between its records", "SZ 9 0", true, wires.substr(0, rw.start[4]),
       {" ERROR - N.G.F. FILE NGF2D.KOV ENDS BEFORE ITS RECORD R5"}},
      {"cut inside a record", "SZ 9 0", true, wires.substr(0, rw.start[2] + 100),
       {" ERROR - N.G.F. FILE NGF2D.KOV CANNOT BE READ", " A RECORD OF 216 BYTES IS SHORTER THAN ITS COUNT"}},
      {"a factor block missing", "SZ 9 0", true, wires.substr(0, rw.start[9]),
       {"  EOF ON UNIT 20  NBLKS=   1  NEOF=   206", "",
        " ERROR - N.G.F. FILE NGF2D.KOV ENDS BEFORE ITS FACTOR RECORDS"}},
      {"more elements than the SZ card", "SZ 5 0", true, wires,
       {" ERROR - N.G.F. FILE NGF2D.KOV CANNOT BE USED - ITS 9 SEGMENTS AND 0 PATCHES EXCEED THE 5 ELEMENTS OF THE SZ CARD"}},
      // Four patches need 64 words in all; their 32-word block buffer
      // exceeds a storage of 4 x 4 words.
      {"a matrix larger than the storage", "SZ 0 2", true, patches,
       {" ERROR - N.G.F. FILE NGF2D.KOV CANNOT BE USED - ITS MATRIX STORAGE OF 32 COMPLEX NUMBERS EXCEEDS THE 16 OF THE SZ CARD"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<std::string, std::string>> files = {{"deck.kov", deck(c.sz, {"GF", "GE 0", "EN"})}};
    if (c.with_file) files.push_back({"NGF2D.KOV", c.file});
    const auto r = kovtest::run_program(files, "deck.kov\nout.lst\n\n");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.status, 124);
    EXPECT_NE(r.err.find("NGF2D.KOV"), std::string::npos) << r.err;
    auto ls = kovtest::lines_of(r.listing);
    while (!ls.empty() && ls.back().empty()) ls.pop_back();
    ASSERT_GE(ls.size(), c.tail.size());
    EXPECT_EQ(std::vector<std::string>(ls.end() - static_cast<long>(c.tail.size()), ls.end()), c.tail);
  }
}

TEST(NgfFile, FileThatCannotBeCreatedEndsTheRun) {
  ngftest::InDir dir;
  std::filesystem::create_directory("NGF2D.KOV");
  const ngftest::LibRun r = ngftest::run_lib("wg", std::string(kDipole9) + "\nGE 0\nWG\nEN\n", 9, 0);
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(kovtest::tail(r.listing, 2),
            (std::vector<std::string>{" ERROR - N.G.F. FILE NGF2D.KOV CANNOT BE CREATED", " IS A DIRECTORY"}));
  // The new file that could not take the name is gone.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().rfind("NGF2D.KOV.", 0), std::string::npos) << e.path();
}

// What GF restores is what WG kept: a symmetric structure of wires and
// patches with loads, its factors in blocks per cell on file, and (set by
// hand, since the fill has no Sommerfeld ground here) Sommerfeld grids.
TEST(NgfFile, ReadingRestoresWhatWasWritten) {
  ngftest::InDir dir;
  ngftest::LibRun wg = ngftest::run_lib(
      "wg",
      "SP 0 0 0.1 0.1 0 90 0 0.01\nSP 0 3 0.05 0.15 0 0.15 0.15 0\nSC 0 0 0.15 0.2 0 0.05 0.2 0\n"
      "GW 3 2 0.1 0.05 0.02 0.13 0.04 0.1 0.001\nGX 1 010\nGE 0\nFR 0 1 0 0 200\nLD 4 3 1 1 20 30\nWG\nEN\n",
      4, 2);
  ASSERT_FALSE(wg.ended) << last_line(wg.listing);
  kov::RunContext& a = *wg.ctx;
  ASSERT_EQ(a.plan.store_case, 5);
  a.gnd.ground_type = 2;
  for (int i = 1; i <= 440; ++i) a.som.som_grid1(i) = kov::cplx(i, -i);
  for (int i = 1; i <= 288; ++i) a.som.som_grid3(i) = kov::cplx(0.5 * i, 2.0);
  a.som.som_eps = kov::cplx(4.0, -0.06);
  const int r_count[3] = {11, 17, 9}, th_count[3] = {10, 5, 8};
  for (int i = 1; i <= 3; ++i) {
    a.som.som_r_step(i) = 0.1 * i;
    a.som.som_th_step(i) = 0.3 * i;
    a.som.som_th_start(i) = -0.2 * i;
    a.som.som_r_count(i) = r_count[i - 1];
    a.som.som_th_count(i) = th_count[i - 1];
  }
  a.run.comment_count = 2;
  a.run.comment_rows[1] = "SECOND ROW";
  kov::gfout(a);
  const Records rec = records_of(kovtest::read_file("NGF2D.KOV"));

  kov::RunContext b;
  kov::allocates_main(b, 5, 3);
  ASSERT_NO_THROW(kov::gfil(b, 0));
  const kov::GeometryTable& ga = a.geo;
  const kov::GeometryTable& gb = b.geo;
  ASSERT_EQ(gb.seg_count, ga.seg_count);
  ASSERT_EQ(gb.patch_count, ga.patch_count);
  EXPECT_EQ(gb.ngf_seg_count, ga.seg_count);
  EXPECT_EQ(gb.first_new_patch, ga.patch_count + 1);
  EXPECT_EQ(gb.cell_seg_count, ga.cell_seg_count);
  EXPECT_EQ(gb.cell_patch_count, ga.cell_patch_count);
  EXPECT_EQ(gb.sym_flag, ga.sym_flag);
  EXPECT_EQ(b.run.freq_mhz, 200.0);
  EXPECT_EQ(b.gnd.ground_type, 2);
  EXPECT_NE(b.lds.ngf_load_flag, 0);
  for (int i = 1; i <= ga.seg_count; ++i) {
    SCOPED_TRACE(i);
    // The ends in metres, as the geometry cards gave them (end 1 mirrors
    // end 2 in the centre), a slanted segment's too.
    EXPECT_NEAR(gb.seg_x(i), 2 * a.st.geo_save_x(i) - ga.seg_x2(i), 1e-13);
    EXPECT_NEAR(gb.seg_y(i), 2 * a.st.geo_save_y(i) - ga.seg_y2(i), 1e-13);
    EXPECT_NEAR(gb.seg_z(i), 2 * a.st.geo_save_z(i) - ga.seg_z2(i), 1e-13);
    EXPECT_NEAR(gb.seg_x2(i), ga.seg_x2(i), 1e-13);
    EXPECT_NEAR(gb.seg_y2(i), ga.seg_y2(i), 1e-13);
    EXPECT_NEAR(gb.seg_z2(i), ga.seg_z2(i), 1e-13);
    EXPECT_NEAR(gb.seg_rad(i), a.st.geo_save_rad(i), 1e-16);
    EXPECT_EQ(gb.conn_end1(i), ga.conn_end1(i));
    EXPECT_EQ(gb.conn_end2(i), ga.conn_end2(i));
    EXPECT_EQ(gb.ITAG(i), ga.ITAG(i));
    EXPECT_EQ(b.lds.seg_load_z(i), a.lds.seg_load_z(i));
  }
  for (int j = 1; j <= ga.patch_count; ++j) {
    SCOPED_TRACE(j);
    const int ka = ga.array_dim + 1 - j, kb = gb.array_dim + 1 - j;
    EXPECT_NEAR(gb.seg_x(kb), a.st.geo_save_x(ka), 1e-15);
    EXPECT_NEAR(gb.seg_y(kb), a.st.geo_save_y(ka), 1e-15);
    EXPECT_NEAR(gb.seg_z(kb), a.st.geo_save_z(ka), 1e-15);
    EXPECT_NEAR(gb.seg_rad(kb), a.st.geo_save_rad(ka), 1e-17);
    EXPECT_EQ(gb.seg_cosz(kb), ga.seg_cosz(ka));
    EXPECT_EQ(std::vector<double>({gb.patch_t1x(kb), gb.patch_t1y(kb), gb.patch_t1z(kb), gb.patch_t2x(kb),
                                   gb.patch_t2y(kb), gb.patch_t2z(kb)}),
              std::vector<double>({ga.patch_t1x(ka), ga.patch_t1y(ka), ga.patch_t1z(ka), ga.patch_t2x(ka),
                                   ga.patch_t2y(ka), ga.patch_t2z(ka)}));
  }
  const kov::StoragePlan& pa = a.plan;
  const kov::StoragePlan& pb = b.plan;
  EXPECT_EQ(std::vector<int64_t>({pb.store_case, pb.blk_count, pb.blk_cols, pb.blk_last_cols, pb.cell_blk_count,
                                  pb.cell_blk_cols, pb.cell_blk_last_cols, pb.IMAT}),
            std::vector<int64_t>({pa.store_case, pa.blk_count, pa.blk_cols, pa.blk_last_cols, pa.cell_blk_count,
                                  pa.cell_blk_cols, pa.cell_blk_last_cols, pa.IMAT}));
  for (int i = 1; i <= pa.NEQ; ++i) EXPECT_EQ(b.mat.pivots(i), a.mat.pivots(i)) << i;
  for (int i = 1; i <= 256; ++i) EXPECT_EQ(b.mat.sym_factor(i), a.mat.sym_factor(i)) << i;
  for (int i = 1; i <= 440; ++i) EXPECT_EQ(b.som.som_grid1(i), a.som.som_grid1(i));
  for (int i = 1; i <= 288; ++i) EXPECT_EQ(b.som.som_grid3(i), a.som.som_grid3(i));
  EXPECT_EQ(b.som.som_eps, a.som.som_eps);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(b.som.som_r_step(i), a.som.som_r_step(i));
    EXPECT_EQ(b.som.som_th_start(i), a.som.som_th_start(i));
    EXPECT_EQ(b.som.som_r_count(i), a.som.som_r_count(i));
  }
  EXPECT_EQ(b.run.comment_count, 2);
  EXPECT_EQ(b.run.comment_rows[1], "SECOND ROW" + std::string(66, ' '));
  // Scratch file 13 holds the factor records of the file, in its order:
  // per cell the forward blocks, then the reversed ones.
  const size_t factor_records = static_cast<size_t>(2 * pa.cell_blk_count * 2);
  ASSERT_GE(rec.data.size(), factor_records);
  kov::RecordFile& f13 = kov::scratch_unit(b, 13);
  f13.rewind();
  std::vector<unsigned char> got;
  for (size_t k = rec.data.size() - factor_records; k < rec.data.size(); ++k) {
    ASSERT_TRUE(f13.read(got));
    EXPECT_EQ(std::string(got.begin(), got.end()), rec.data[k]) << k;
  }
  EXPECT_FALSE(f13.read(got));
}

// Over Sommerfeld ground the grids travel in the file: the reading run
// needs no grid file of its own and solves the whole structure.
TEST(NgfFile, SommerfeldGridsComeWithTheFile) {
  const kov::cplx eps(10.0, -static_cast<double>(59.96f) * 0.01);  // GN 2 0 0 0 10 0.01, one metre
  const std::string grid = somtest::som_file(somtest::make_tables(
      [](int, int q, double r, double th) { return 0.01 * somtest::smooth(q, r, th); }, eps));
  const std::string old_part = "GW 1 11 -0.25 0 0.3 0.25 0 0.3 0.001\n";
  const std::string new_part = "GW 2 5 -0.2 0.1 0.35 0.2 0.1 0.35 0.001\n";
  const std::string env = "FR 0 1 0 0 299.8\nGN 2 0 0 0 10 0.01\n";
  const std::string control = "EX 0 1 6 0 1\nXQ\nEN\n";
  const auto wg = kovtest::run_program(
      {{"deck.kov", "CE\nSZ 11 0\n" + old_part + "GE 1\n" + env + "WG\nEN\n"}, {"SOM2D.KOV", grid}},
      "deck.kov\nout.lst\n\n");
  ASSERT_EQ(wg.status, 0) << last_line(wg.listing) << wg.err;
  const auto gf = reading("CE\nSZ 16 0\nGF\n" + new_part + "GE 1\n" + control,
                          kovtest::read_file(wg.dir / "NGF2D.KOV"));
  ASSERT_EQ(gf.status, 0) << last_line(gf.listing) << gf.err;
  EXPECT_TRUE(has_line(gf.listing, "     ** FINITE GROUND.  SOMMERFELD SOLUTION" + std::string(44, ' ') + "**"));
  EXPECT_TRUE(has_line(gf.listing, std::string(40, ' ') + "FINITE GROUND.  SOMMERFELD SOLUTION"));
  const auto whole = kovtest::run_program(
      {{"deck.kov", "CE\nSZ 16 0\n" + old_part + new_part + "GE 1\n" + env + control}, {"SOM2D.KOV", grid}},
      "deck.kov\nout.lst\n\n");
  ASSERT_EQ(whole.status, 0);
  for (const char* table : {"- - - ANTENNA INPUT PARAMETERS - - -", "- - - CURRENTS AND LOCATION - - -"}) {
    const std::string t = section(gf.listing, table, "- - - POWER BUDGET");
    EXPECT_NE(t, "") << table;
    EXPECT_EQ(t, section(whole.listing, table, "- - - POWER BUDGET")) << table;
  }
}

}  // namespace
