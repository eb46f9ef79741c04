// The program-control cards, in the program: what each card leaves in the
// run state, how the cards form lists, and which stages an execute card
// runs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/context.h"
#include "common/runend.h"
#include "deck/control.h"
#include "deck_runner.h"

namespace {

using kov::CardResult;
using kov::ExecCard;

// A run state after the geometry section of a structure with SZ 10 0,
// with a listing in a scratch directory.
class ControlCards : public ::testing::Test {
 protected:
  // Builds a fresh context for each test, so the card lists, run_stage and last_card that one test
  // leaves behind cannot reach the next.
  void SetUp() override {
    ctx_ = std::make_unique<kov::RunContext>();
    ctx_->lst.open_write((dir_ / "lst").string());
    kov::allocates_main(*ctx_, 10, 0);
    ctx_->geo.seg_count = 10;  // ten untagged segments for the cards to name
  }
  // Destroys the context while dir_ still exists, since the members go only after TearDown has
  // returned.
  void TearDown() override { ctx_.reset(); }

  // Hands one card to the card loop's action.
  void card(const std::string& label, std::vector<int32_t> ints = {},
            std::vector<double> reals = {}) {
    // Fields a test leaves out become zero, as they do for a short card: card("PT", {-1}) gives I1
    // = -1 and I2 to I4 = 0. Every field is written for every card, so nothing of the card before
    // shows through. Values beyond four integers or six reals are cut off without a message.
    ints.resize(4, 0);
    reals.resize(6, 0.0);
    kov::RunState& st = ctx_->st;
    st.card_label = label;
    st.card_i1 = ints[0];
    st.card_i2 = ints[1];
    st.card_i3 = ints[2];
    st.card_i4 = ints[3];
    st.card_f1 = reals[0];
    st.card_f2 = reals[1];
    st.card_f3 = reals[2];
    st.card_f4 = reals[3];
    st.card_f5 = reals[4];
    st.card_f6 = reals[5];
    // Next means that the card loop goes on to the next card with no stages to run. A card that
    // ends the run throws RunEnd instead, which passes through here to refused().
    EXPECT_EQ(kov::control_card(*ctx_), CardResult::Next) << label;
  }

  // The listing lines of a card that must end the run.
  std::vector<std::string> refused(const std::string& label, std::vector<int32_t> ints = {},
                                   std::vector<double> reals = {}) {
    // Takes only RunEnd as a refusal. Any other exception leaves the function and fails the test,
    // and so does a card that returns normally.
    try {
      card(label, ints, reals);
      ADD_FAILURE() << label << " card was accepted";
    } catch (const kov::RunEnd& e) {
      EXPECT_NE(e.status, 0);
    }
    // The listing is read back through its path while the context still holds it open, so buffered
    // lines must reach the file first.
    ctx_->lst.flush();
    return kovtest::lines_of(kovtest::read_file(dir_ / "lst"));
  }

  kov::RunContext& ctx() { return *ctx_; }

 private:
  kovtest::ScratchDir dir_;  // declared first, so it goes after the files in it close
  std::unique_ptr<kov::RunContext> ctx_;
};

// A card joins the list when the last card that counts was of the same kind. PT leaves last_card
// alone, so the third EX becomes source 3. LD changes it, so the EX after it starts again at
// source 1. The vsrc accessors count from 1.
TEST_F(ControlCards, ExCardsFormOneListUntilAnotherKindOfCard) {
  card("EX", {0, 0, 1, 0}, {1.0});
  card("EX", {0, 0, 2, 0}, {2.0});
  EXPECT_EQ(ctx().exc.vsrc_count, 2);
  card("PT", {-1});  // PT does not break the list
  card("EX", {0, 0, 3, 0}, {3.0});
  EXPECT_EQ(ctx().exc.vsrc_count, 3);
  EXPECT_EQ(ctx().exc.vsrc_seg(3), 3);
  card("LD", {0, 0, 1, 1}, {50.0});
  card("EX", {0, 0, 4, 0}, {4.0});  // a new list with one source
  EXPECT_EQ(ctx().exc.vsrc_count, 1);
  EXPECT_EQ(ctx().exc.vsrc_seg(1), 4);
  EXPECT_EQ(ctx().exc.vsrc_volt(1), kov::cplx(4.0, 0.0));
}

// I1 chooses the list: type 0 goes to the vsrc arrays and type 5 to the qdsrc arrays. Each has its
// own count, and a card of one type does not clear the other. exc_type holds the type of the
// latest card, here 5.
TEST_F(ControlCards, VoltageAndSlopeSourcesShareTheList) {
  card("EX", {0, 0, 1, 0}, {1.0, 2.0});
  card("EX", {5, 0, 2, 0}, {0.0, 0.0});  // a source of no voltage drives 1 V
  EXPECT_EQ(ctx().exc.vsrc_count, 1);
  EXPECT_EQ(ctx().exc.vsrc_volt(1), kov::cplx(1.0, 2.0));
  EXPECT_EQ(ctx().exc.qdsrc_count, 1);
  EXPECT_EQ(ctx().exc.qdsrc_seg(1), 2);
  EXPECT_EQ(ctx().exc.qdsrc_volt(1), kov::cplx(1.0, 0.0));
  EXPECT_EQ(ctx().exc.exc_type, 5);
  // A plane wave replaces both lists.
  card("EX", {1, 3, 2, 0}, {10.0, 20.0, 30.0, 40.0, 50.0, 0.5});
  // Both counts fall to 0 although the card before was also an EX, so here the new type clears the
  // lists and not a change of card kind.
  EXPECT_EQ(ctx().exc.vsrc_count, 0);
  EXPECT_EQ(ctx().exc.qdsrc_count, 0);
  EXPECT_EQ(ctx().exc.exc_type, 1);
  // The fields change their meaning with I1. For type 0, I3 was a segment number; here I2 = 3 and
  // I3 = 2 become the counts inc_ntheta and inc_nphi, and F1 and F2 the starting angles.
  EXPECT_EQ(ctx().st.inc_theta0, 10.0);
  EXPECT_EQ(ctx().st.inc_phi0, 20.0);
  EXPECT_EQ(ctx().st.inc_ntheta, 3);
  EXPECT_EQ(ctx().st.inc_nphi, 2);
  EXPECT_EQ(ctx().exc.exc_f6, 0.5);
}

// I4 is read by digits: the units ask for the impedance table and the tens set asym_print. A
// non-zero F3 raises a requested table from mode 1 to mode 2. So I4 = 11 gives mode 1 and asym 1,
// while I4 = 10 with F3 = 75 gives mode 0 and asym 1, with 75 still stored in imp_norm.
TEST_F(ControlCards, ExImpedanceTableRequestAndAsymmetryDigit) {
  struct Case {
    int32_t i4;
    double f3;
    int32_t mode;
    int32_t asym;
  };
  // The cases run one after another in the same context, so each card must also undo the one
  // before: mode 2 and imp_norm 50 of the third case have to be back at 1 and 0 after the fourth.
  for (const Case& c : {Case{0, 0.0, 0, 0}, Case{1, 0.0, 1, 0}, Case{1, 50.0, 2, 0},
                        Case{11, 0.0, 1, 1}, Case{10, 75.0, 0, 1}}) {
    card("EX", {0, 0, 1, c.i4}, {1.0, 0.0, c.f3});
    EXPECT_EQ(ctx().st.imp_norm_mode, c.mode) << c.i4;
    EXPECT_EQ(ctx().st.imp_norm, c.f3) << c.i4;
    EXPECT_EQ(ctx().net.asym_print, c.asym) << c.i4;
  }
}

TEST_F(ControlCards, LdMinusOneClearsOnlyWhenItOpensAList) {
  card("LD", {0, 1, 1, 0}, {10.0});
  card("LD", {-1});  // second in its list: stored like any other
  EXPECT_EQ(ctx().lds.load_count, 2);
  EXPECT_EQ(ctx().lds.ld_type(2), -1);
  EXPECT_EQ(ctx().lds.ld_last(1), 1);  // I4 = 0 loads segment I3 alone
  card("EX", {0, 0, 1, 0}, {1.0});
  card("LD", {-1});  // opens a new list: the structure is unloaded
  EXPECT_EQ(ctx().lds.load_count, 0);
  // This card lands in slot 1, which shows that the clearing card took no place. I4 = 5 is not
  // zero, so the range 2 to 5 is stored as given, unlike the first card, where I4 = 0 was replaced
  // by I3.
  card("LD", {4, 0, 2, 5}, {1.0, 2.0, 3.0});
  EXPECT_EQ(ctx().lds.load_count, 1);
  EXPECT_EQ(ctx().lds.ld_type(1), 4);
  EXPECT_EQ(ctx().lds.ld_first(1), 2);
  EXPECT_EQ(ctx().lds.ld_last(1), 5);
  EXPECT_EQ(ctx().lds.ld_f3(1), 3.0);
}

// NT and TL cards go into one list, and net_type tells the entries apart: 1 for NT, 2 for a
// straight line, 3 for a crossed one. A TL after an NT therefore appends and does not start a new
// list.
TEST_F(ControlCards, NetworkListAndCrossedLines) {
  card("NT", {0, -1});  // opens the list, stores nothing
  EXPECT_EQ(ctx().net.net_count, 0);
  card("NT", {0, 1, 0, 2}, {1.0, 2.0, 3.0, 4.0, 5.0, 6.0});
  card("TL", {0, 3, 0, 4}, {-50.0, 2.0});
  EXPECT_EQ(ctx().net.net_count, 2);
  EXPECT_EQ(ctx().net.net_type(1), 1);
  EXPECT_EQ(ctx().net.net_seg2(1), 2);
  EXPECT_EQ(ctx().net.net_p6(1), 6.0);
  EXPECT_EQ(ctx().net.net_type(2), 3);  // F1 < 0: crossed, impedance kept positive
  EXPECT_EQ(ctx().net.net_p1(2), 50.0);
  // A positive F1 gives type 2, so the crossing of entry 2 does not carry over to entry 3.
  card("TL", {0, 1, 0, 2}, {50.0});
  EXPECT_EQ(ctx().net.net_type(3), 2);
}

// A card holds up to two ports, as the pairs I1, I2 and I3, I4 of tag and segment. The second card
// {1, 2, 2, 2} therefore fills port 3 with tag 1, segment 2 and port 4 with tag 2, segment 2.
TEST_F(ControlCards, CouplingPortsAccumulateInTheirList) {
  card("CP", {1, 1, 2, 1});
  EXPECT_EQ(ctx().cp.cp_count, 2);
  card("CP", {1, 2, 2, 2});
  EXPECT_EQ(ctx().cp.cp_count, 4);
  EXPECT_EQ(ctx().cp.cp_tag(3), 1);
  EXPECT_EQ(ctx().cp.cp_seg(4), 2);
  card("CP", {7, 0, 8, 9});  // I2 = 0 stores nothing, not even the second port
  EXPECT_EQ(ctx().cp.cp_count, 4);
  // FR is a card of another kind and closes the list. The next CP counts from the start again, and
  // its second pair is zero, so the count is 1 and not 5.
  card("FR", {0, 1, 0, 0}, {10.0});
  card("CP", {3, 1});
  EXPECT_EQ(ctx().cp.cp_count, 1);
}

TEST_F(ControlCards, CardsLowerTheRunStage) {
  struct Step {
    std::string label;
    std::vector<int32_t> ints;
    std::vector<double> reals;
    int32_t stage;      // run_stage after the card, from 5
    int32_t last_card;  // the kind it leaves
  };
  const std::vector<Step> steps = {
      {"FR", {0, 1}, {10.0}, 1, 1},
      {"LD", {0, 0, 1}, {}, 2, 3},
      {"LD", {0, 0, 2}, {}, 2, 3},  // appended after an XQ 1: the matrix is stale too
      {"GN", {1}, {}, 2, 4},
      {"GN", {-1}, {}, 2, 4},
      {"EX", {0, 0, 1}, {1.0}, 3, 5},
      {"EX", {0, 0, 2}, {1.0}, 3, 5},
      {"NT", {0, 1, 0, 2}, {}, 3, 6},
      {"TL", {0, 1, 0, 2}, {50.0}, 3, 6},
      {"KH", {}, {0.5}, 2, 1},
      {"EK", {}, {}, 2, 1},
      {"GD", {}, {}, 5, 9},
      {"CP", {1, 1}, {}, 5, 2},
      {"PT", {}, {}, 5, 2},
      {"PQ", {}, {}, 5, 2},
  };
  for (const Step& s : steps) {
    // Every step starts from 5 again, so that the card's own effect shows and not a lower stage
    // left by the step before. last_card is not reset: PT and PQ read 2 because they leave the
    // value of the CP card standing.
    ctx().st.run_stage = 5;
    card(s.label, s.ints, s.reals);
    EXPECT_EQ(ctx().st.run_stage, s.stage) << s.label;
    EXPECT_EQ(ctx().st.last_card, s.last_card) << s.label;
  }
}

TEST_F(ControlCards, FrequencyAndEnvironmentCards) {
  // Non-zero values go in first, so that the 0.0 read back after FR proves a reset and not just
  // the starting state.
  ctx().st.imp_norm_mode = 1;
  ctx().st.imp_norm = 42.0;
  card("FR", {1, 0}, {7.5, 2.0});
  EXPECT_EQ(ctx().run.freq_mhz, 7.5);
  EXPECT_EQ(ctx().st.freq_count, 1);  // 0 frequencies reads as 1
  EXPECT_EQ(ctx().st.freq_mode, 1);
  EXPECT_EQ(ctx().st.imp_norm, 0.0);  // the running maximum starts again
  // I2 decides what F3 to F6 mean. With I2 = 4 radials, F3 and F4 are the length and radius of the
  // screen wires; in the next GN card I2 is 0, and F3 and F6 arrive in cliff_eps and cliff_height.
  card("GN", {0, 4}, {4.0, 0.01, 8.0, 0.002});
  EXPECT_EQ(ctx().gnd.image_passes, 2);
  EXPECT_EQ(ctx().gnd.radial_count, 4);
  EXPECT_EQ(ctx().gnd.radial_len, 8.0);
  EXPECT_EQ(ctx().gnd.radial_rad, 0.002);
  card("GN", {2, 0}, {10.0, 0.005, 1.0, 2.0, 3.0, 4.0});
  EXPECT_EQ(ctx().gnd.ground_type, 2);
  EXPECT_EQ(ctx().gnd.cliff_eps, 1.0);
  EXPECT_EQ(ctx().gnd.cliff_height, 4.0);
  // I1 = -1 takes the ground away again: image_passes falls from 2 to 1 and ground_type from 2 to
  // 0.
  card("GN", {-1});
  EXPECT_EQ(ctx().gnd.image_passes, 1);
  EXPECT_EQ(ctx().gnd.ground_type, 0);
  // An EK card with blank fields switches the flag on, since 0 does not mean off here; -1 switches
  // it off.
  card("EK", {});
  EXPECT_EQ(ctx().run.ek_flag, 1);
  card("EK", {-1});
  EXPECT_EQ(ctx().run.ek_flag, 0);
  card("KH", {}, {0.25});
  EXPECT_EQ(ctx().run.approx_range, 0.25);
}

TEST_F(ControlCards, SegmentSelectionsOfPtAndPq) {
  struct Case {
    std::vector<int32_t> ints;
    int32_t flag, tag, first, last;
  };
  // A blank I4 takes the value of I3, so {0, 2, 3, 0} selects 3 to 3. When I2 and I3 are both
  // zero, flags 0 and 2 turn into -2, even with I4 = 5 given, but -1 stays -1.
  for (const Case& c : {Case{{0, 0, 0, 0}, -2, 0, 0, 0}, Case{{-1, 0, 0, 0}, -1, 0, 0, 0},
                        Case{{0, 2, 3, 0}, 0, 2, 3, 3}, Case{{1, 2, 3, 7}, 1, 2, 3, 7},
                        Case{{2, 0, 0, 5}, -2, 0, 0, 5}}) {
    card("PT", c.ints);
    // PT and PQ get the same fields and must reach the same result, each in its own set of
    // variables.
    card("PQ", c.ints);
    const kov::RunState& st = ctx().st;
    EXPECT_EQ(std::vector<int32_t>({st.pt_flag, st.pt_tag, st.pt_first, st.pt_last}),
              std::vector<int32_t>({c.flag, c.tag, c.first, c.last}));
    EXPECT_EQ(std::vector<int32_t>({st.pq_flag, st.pq_tag, st.pq_first, st.pq_last}),
              std::vector<int32_t>({c.flag, c.tag, c.first, c.last}));
  }
}

TEST_F(ControlCards, NearFieldRequest) {
  card("FR", {0, 3}, {10.0, 5.0});  // with a sweep the request waits
  // card() accepts only Next, so the FR sweep above is needed: with one frequency a near field
  // card asks for stages to run at once, as the case NeFromStage1 below shows.
  card("NH", {1, 2, 3, 4}, {1.0, 2.0, 3.0, 4.0, 5.0, 6.0});
  const kov::NearGrid& nf = ctx().nf;
  EXPECT_EQ(nf.nf_kind, 1);
  EXPECT_EQ(nf.nf_coord, 1);
  EXPECT_EQ(nf.nf_nz, 4);
  EXPECT_EQ(nf.nf_x0, 1.0);
  EXPECT_EQ(nf.nf_dz, 6.0);
  EXPECT_EQ(ctx().st.last_card, 8);
}

TEST_F(ControlCards, NgfInUseRefusesFrGnAndWg) {
  ctx().plan.ICASX = 1;
  // Each refusal adds to the same listing and refused() returns all of its lines, so back() picks
  // out the newest message.
  EXPECT_EQ(refused("FR", {0, 1}, {10.0}).back(), " ERROR - FR CARD IS NOT ALLOWED WITH N.G.F.");
  EXPECT_EQ(refused("GN", {1}).back(), " ERROR - GN CARD IS NOT ALLOWED WITH N.G.F.");
  EXPECT_EQ(refused("WG").back(), " ERROR - N.G.F. IN USE.  CANNOT WRITE NEW N.G.F.");
}

// I4 is read as four digits: axis, norm, gain kind, average. The first and third act as switches,
// while the norm digit keeps its value: 5231 gives 1, 2, 1, 1. The average also needs more than
// one angle in both directions, so I4 = 1 gives 0 for a 1 by 1 pattern and 1 for 10 by 10.
TEST(PatternRequest, OptionDigitsOfRp) {
  struct Case {
    int32_t mode, ntheta, nphi, i4;
    int32_t axis, norm, gain_kind, avg;
  };
  for (const Case& c : {Case{0, 37, 1, 1100, 1, 1, 0, 0}, Case{0, 1, 1, 1, 0, 0, 0, 0},
                        Case{0, 10, 10, 1, 0, 0, 0, 1}, Case{0, 10, 0, 1, 0, 0, 0, 0},
                        Case{4, 10, 10, 5231, 1, 2, 1, 1}, Case{0, 10, 10, 9090, 1, 0, 1, 0},
                        Case{0, 10, 10, 20, 0, 0, 1, 0}}) {
    kov::RunState st;
    st.card_i1 = c.mode;
    st.card_i2 = c.ntheta;
    st.card_i3 = c.nphi;
    st.card_i4 = c.i4;
    st.card_f1 = 10.0;
    st.card_f6 = -3.0;
    kov::PatternRequest rp;
    kov::pattern_request(rp, st);
    EXPECT_EQ(std::vector<int32_t>({rp.rp_axis, rp.rp_norm, rp.rp_gain_kind, rp.rp_avg}),
              std::vector<int32_t>({c.axis, c.norm, c.gain_kind, c.avg}))
        << "I4 = " << c.i4;
    // A count of 0 reads as 1. The case with I3 = 0 therefore has a single phi, and it gets no
    // average although its units digit asks for one.
    EXPECT_EQ(rp.rp_ntheta, c.ntheta == 0 ? 1 : c.ntheta);
    EXPECT_EQ(rp.rp_nphi, c.nphi == 0 ? 1 : c.nphi);
    EXPECT_EQ(rp.rp_theta0, 10.0);
    EXPECT_EQ(rp.rp_gain_norm, -3.0);
  }
}

// The argument is I1 of the XQ card: 1 gives the cut at phi 0, 2 the cut at phi 90, and 3 both, as
// two angles 90 degrees apart. The theta count of 91 at steps of 1 degree spans 90 degrees.
TEST(PatternRequest, DefaultPatternOfXq) {
  kov::PatternRequest rp;
  // Non-zero values go in first, to tell the fields that default_pattern clears from rp_gain_norm,
  // which it leaves alone.
  rp.rp_gain_norm = 6.0;
  rp.rp_range = 1000.0;
  rp.rp_avg = 1;
  kov::default_pattern(rp, 1);
  EXPECT_EQ(rp.far_mode, 0);
  EXPECT_EQ(rp.rp_ntheta, 91);
  EXPECT_EQ(rp.rp_dtheta, 1.0);
  EXPECT_EQ(rp.rp_nphi, 1);
  EXPECT_EQ(rp.rp_phi0, 0.0);
  EXPECT_EQ(rp.rp_range, 0.0);
  EXPECT_EQ(rp.rp_avg, 0);
  EXPECT_EQ(rp.rp_gain_norm, 6.0);  // kept
  kov::default_pattern(rp, 2);
  EXPECT_EQ(rp.rp_phi0, 90.0);
  EXPECT_EQ(rp.rp_nphi, 1);
  kov::default_pattern(rp, 3);
  EXPECT_EQ(rp.rp_phi0, 0.0);
  EXPECT_EQ(rp.rp_nphi, 2);
  EXPECT_EQ(rp.rp_dphi, 90.0);
}

// The rows below fill these fields by position. Many neighbours share a type, so the compiler
// would not notice two swapped values or a field moved here without its column.
struct ExecCase {
  const char* what;
  ExecCard card;
  int32_t i1, last_card, freq_count, run_stage;
  bool run;
  int32_t first, last;  // stages, when it runs
  bool plain, write_ngf, ngf_only;
  int32_t new_last_card;
};

// GoogleTest finds this by the argument's type and prints the case name in place of the raw bytes
// of the struct.
void PrintTo(const ExecCase& c, std::ostream* os) { *os << c.what; }

class Execution : public ::testing::TestWithParam<ExecCase> {};

TEST_P(Execution, DecidesTheStagesToRun) {
  const ExecCase& c = GetParam();
  kov::ExecDecision d = kov::decide_execution(c.card, c.i1, c.last_card, c.freq_count, c.run_stage);
  EXPECT_EQ(d.run, c.run);
  EXPECT_EQ(d.last_card, c.new_last_card);
  // Without a run the request has no meaning and is not compared; the zeros and false values in
  // such rows only fill the columns. last_card is checked above either way.
  if (!c.run) return;
  EXPECT_EQ(d.req.first_stage, c.first);
  EXPECT_EQ(d.req.last_stage, c.last);
  EXPECT_EQ(d.req.plain_xq, c.plain);
  EXPECT_EQ(d.req.write_ngf, c.write_ngf);
  EXPECT_EQ(d.req.ngf_only, c.ngf_only);
}

// The first stage is the current run_stage, but not past the last stage asked for: NE after a
// pattern goes from 5 back to 4. RP and XQ end at stage 5, NE at 4, and WG at 2, or at 4 with
// ngf_only when the stage is already 4. With one frequency, a bare XQ after a card that has
// already run does nothing and keeps last_card. In a sweep it runs after GD or NE, but not after
// RP.
INSTANTIATE_TEST_SUITE_P(
    ControlCards, Execution,
    ::testing::Values(
        // FR, EX, XQ: a plain execution from the frequency set-up
        ExecCase{"XqAfterEx", ExecCard::XQ, 0, 5, 1, 1, true, 1, 5, true, false, false, 7},
        // a second XQ right after: from stage 4, still plain (nothing is recomputed)
        ExecCase{"XqAfterXq", ExecCard::XQ, 0, 7, 1, 4, true, 4, 5, true, false, false, 7},
        ExecCase{"XqAfterRp", ExecCard::XQ, 0, 10, 1, 5, false, 0, 0, false, false, false, 10},
        ExecCase{"XqAfterRpSweep", ExecCard::XQ, 0, 10, 3, 1, false, 0, 0, false, false, false,
                 10},
        ExecCase{"XqAfterGd", ExecCard::XQ, 0, 9, 1, 3, false, 0, 0, false, false, false, 9},
        ExecCase{"XqAfterWg", ExecCard::XQ, 0, 12, 1, 3, false, 0, 0, false, false, false, 12},
        ExecCase{"XqAfterNe", ExecCard::XQ, 0, 8, 1, 5, false, 0, 0, false, false, false, 8},
        // with a sweep a late XQ runs, with near fields and patterns
        ExecCase{"XqAfterGdSweep", ExecCard::XQ, 0, 9, 3, 1, true, 1, 5, false, false, false, 11},
        ExecCase{"XqAfterNeSweep", ExecCard::XQ, 0, 8, 2, 1, true, 1, 5, false, false, false, 11},
        // XQ 1: the default pattern always runs, and never as a plain XQ
        ExecCase{"Xq1AfterGd", ExecCard::XQ, 1, 9, 1, 3, true, 3, 5, false, false, false, 9},
        ExecCase{"Xq1AfterWg", ExecCard::XQ, 1, 12, 1, 3, true, 3, 5, false, false, false, 12},
        ExecCase{"Xq2AfterXq", ExecCard::XQ, 2, 7, 1, 5, true, 5, 5, false, false, false, 7},
        ExecCase{"RpFromStage3", ExecCard::RP, 0, 12, 1, 3, true, 3, 5, false, false, false, 10},
        ExecCase{"RpSweep", ExecCard::RP, 0, 1, 4, 1, true, 1, 5, false, false, false, 10},
        ExecCase{"NeFromStage1", ExecCard::NE, 0, 5, 1, 1, true, 1, 4, false, false, false, 8},
        ExecCase{"NeAfterPattern", ExecCard::NE, 0, 10, 1, 5, true, 4, 4, false, false, false, 8},
        ExecCase{"NeSweepWaits", ExecCard::NE, 0, 5, 3, 1, false, 0, 0, false, false, false, 8},
        ExecCase{"WgBeforeFill", ExecCard::WG, 0, 1, 1, 1, true, 1, 2, false, true, false, 12},
        ExecCase{"WgAfterLoads", ExecCard::WG, 0, 3, 1, 2, true, 2, 2, false, true, false, 12},
        ExecCase{"WgFactored", ExecCard::WG, 0, 7, 1, 4, true, 4, 4, false, true, true, 12}));

}  // namespace
