// The card reader: field scan, number conversion and the CARD ERROR
// reports, through the two card shapes the program reads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/context.h"
#include "common/runend.h"
#include "common/cards.h"
#include "deck_runner.h"

namespace {

// A deck opened in a scratch directory, with a listing to receive the
// error reports.
class Reader {
 public:
  explicit Reader(const std::string& deck_text) : ctx(std::make_unique<kov::RunContext>()) {
    kovtest::write_file(dir_ / "deck", deck_text);
    ctx->deck.open((dir_ / "deck").string());
    ctx->lst.open_write((dir_ / "lst").string());
  }
  // The files close before their directory goes.
  ~Reader() { ctx.reset(); }
  std::string listing() {
    ctx->lst.flush();
    return kovtest::read_file(dir_ / "lst");
  }

  struct Card {
    std::string label;
    std::vector<int32_t> ints;
    std::vector<double> reals;
  };
  Card geom() {
    Card c{"", std::vector<int32_t>(2, -99), std::vector<double>(7, -99.0)};
    auto& f = c.reals;
    kov::read_geom_card(*ctx, c.label, c.ints[0], c.ints[1], f[0], f[1], f[2], f[3], f[4], f[5],
                        f[6]);
    return c;
  }
  Card ctrl() {
    Card c{"", std::vector<int32_t>(4, -99), std::vector<double>(6, -99.0)};
    auto& i = c.ints;
    auto& f = c.reals;
    kov::read_ctrl_card(*ctx, c.label, i[0], i[1], i[2], i[3], f[0], f[1], f[2], f[3], f[4], f[5]);
    return c;
  }

  std::unique_ptr<kov::RunContext> ctx;

 private:
  kovtest::ScratchDir dir_;
};

enum Shape { Geom, Ctrl };

struct GoodCard {
  Shape shape;
  std::string text;
  std::string label;
  std::vector<int32_t> ints;  // the leading ones; the rest must be 0
  std::vector<double> reals;
};

// Shows a card in a test name, with a tab as \t.
std::string shown(const std::string& text) {
  std::string s;
  for (char c : text) s += c == '\t' ? std::string("\\t") : std::string(1, c);
  return '"' + s + '"';
}

void PrintTo(const GoodCard& g, std::ostream* os) { *os << shown(g.text); }

class GoodCards : public ::testing::TestWithParam<GoodCard> {};

TEST_P(GoodCards, SplitIntoLabelAndFields) {
  const GoodCard& g = GetParam();
  Reader r(g.text + "\n");
  Reader::Card c = g.shape == Geom ? r.geom() : r.ctrl();
  EXPECT_EQ(c.label, g.label);
  for (size_t k = 0; k < c.ints.size(); ++k)
    EXPECT_EQ(c.ints[k], k < g.ints.size() ? g.ints[k] : 0) << "integer " << k + 1;
  for (size_t k = 0; k < c.reals.size(); ++k)
    EXPECT_DOUBLE_EQ(c.reals[k], k < g.reals.size() ? g.reals[k] : 0.0) << "real " << k + 1;
}

const std::string kPast80 = "EX" + std::string(76, ' ') + "12" + "345";

std::string thirty_fields() {
  std::string s = "ex";
  for (int k = 0; k < 30; ++k) s += " 1";
  return s + " 1.5";
}

INSTANTIATE_TEST_SUITE_P(
    Parser, GoodCards,
    ::testing::Values(
        GoodCard{Geom, "GW 1 5 0 0 0 0 0 1 .001", "GW", {1, 5}, {0, 0, 0, 0, 0, 1.0, 0.001}},
        // folding, commas and runs of separators; missing fields are zero
        GoodCard{Geom, "gw,1,5,,0", "GW", {1, 5}, {0.0}},
        GoodCard{Geom, "GW1 5", "GW", {1, 5}, {}},  // no separator after the label
        GoodCard{Ctrl, "EX 0 1 1 0 1 ! feed point", "EX", {0, 1, 1, 0}, {1.0}},
        GoodCard{Ctrl, "EX 7!8 9", "EX", {7}, {}},  // the comment needs no separator
        GoodCard{Geom, "GE", "GE", {}, {}},
        GoodCard{Ctrl, "", "  ", {}, {}},  // a blank line
        GoodCard{Ctrl, "FR 0 3 0 0 14", "FR", {0, 3, 0, 0}, {14.0}},
        GoodCard{Ctrl, "FR 0 3 0 0 1.4E1", "FR", {0, 3, 0, 0}, {14.0}},
        GoodCard{Ctrl, "FR 0 3 0 0 14E0", "FR", {0, 3, 0, 0}, {14.0}},
        GoodCard{Ctrl, "fr 0 3 0 0 14e0", "FR", {0, 3, 0, 0}, {14.0}},
        GoodCard{Ctrl, "FR 0 1 0 0 1.D3 -2.5E-3 +.5 -7", "FR", {0, 1, 0, 0},
                 {1000.0, -0.0025, 0.5, -7.0}},
        GoodCard{Ctrl, "LD 5.", "LD", {5}, {}},  // a trailing point on an integer
        GoodCard{Ctrl, "LD . 3", "LD", {0, 3}, {}},  // a lone point reads as nothing
        GoodCard{Ctrl, "PT -2147483648 2147483647", "PT", {INT32_MIN, INT32_MAX}, {}},
        // 20 characters fill the work buffer exactly
        GoodCard{Ctrl, "PT 00000000000000000012", "PT", {12}, {}},
        GoodCard{Ctrl, "FR 0 1 0 0 1.000000000000000000", "FR", {0, 1, 0, 0}, {1.0}},
        GoodCard{Ctrl, "EX 1 2 3 4 5 6 7 8 9 10", "EX", {1, 2, 3, 4}, {5, 6, 7, 8, 9, 10}},
        // only the first 80 columns are read
        GoodCard{Ctrl, kPast80, "EX", {12}, {}}));

struct BadCard {
  Shape shape;
  std::string text;
  std::string message;  // the message line; the text line follows it
};

void PrintTo(const BadCard& b, std::ostream* os) { *os << shown(b.text); }

class BadCards : public ::testing::TestWithParam<BadCard> {};

TEST_P(BadCards, EndTheRunWithTheMessageAndTheFoldedCard) {
  const BadCard& b = GetParam();
  Reader r(b.text + "\nEN\n");
  try {
    if (b.shape == Geom)
      r.geom();
    else
      r.ctrl();
    FAIL() << "the card was accepted";
  } catch (const kov::RunEnd& e) {
    EXPECT_NE(e.status, 0);
  }
  std::string folded = b.text.substr(0, 80);
  kov::fold_upper(folded);
  while (!folded.empty() && folded.back() == ' ') folded.pop_back();
  const std::vector<std::string> want = {"", "", b.message, " ***** TEXT -->  " + folded};
  EXPECT_EQ(kovtest::lines_of(r.listing()), want);
}

const std::string kTooMany = " ***** CARD ERROR - TOO MANY FIELDS IN RECORD";
const std::string kInt = " ***** CARD ERROR - INVALID NUMBER AT INTEGER POSITION ";
const std::string kReal = " ***** CARD ERROR - INVALID NUMBER AT REAL POSITION ";

INSTANTIATE_TEST_SUITE_P(
    Parser, BadCards,
    ::testing::Values(
        BadCard{Geom, "GW 1 2 3 4 5 6 7 8 9 10", kTooMany},
        BadCard{Ctrl, "EX 1 2 3 4 5 6 7 8 9 10 11", kTooMany},
        BadCard{Ctrl, thirty_fields(), kTooMany},  // before any conversion
        BadCard{Ctrl, "LD 1.5 2.5", kInt + "1"},  // a point that is not last; the first error
        BadCard{Ctrl, "LD 1 2 3 4.5", kInt + "4"},
        BadCard{Ctrl, "EX 2147483648", kInt + "1"},  // no wrap-around past 32 bits
        BadCard{Ctrl, "EX 0 -2147483649", kInt + "2"},
        BadCard{Ctrl, "EX +", kInt + "1"},
        BadCard{Ctrl, "EX 1E3", kInt + "1"},
        BadCard{Ctrl, "EX 1\t2", kInt + "1"},  // a tab belongs to the field
        BadCard{Ctrl, "PT 000000000000000000012", kInt + "1"},  // 21 characters
        BadCard{Ctrl, "FR 0 1 0 0 1D3", kReal + "1"},  // the point goes before E only
        BadCard{Ctrl, "fr 0 1 0 0 1 2 3 4 5 x", kReal + "6"},
        BadCard{Geom, "GW 1 2 0 0 0 0 0 0 0..1", kReal + "7"},  // counted among the reals
        BadCard{Ctrl, "FR 0 1 0 0 1.E", kReal + "1"},
        BadCard{Ctrl, "FR 0 1 0 0 1.5-3", kReal + "1"},
        BadCard{Ctrl, "FR 0 1 0 0 .", kReal + "1"},
        BadCard{Ctrl, "FR 0 1 0 0 E5", kReal + "1"},
        BadCard{Ctrl, "FR 0 1 0 0 1E400", kReal + "1"},
        // 20 characters, but the point the reader appends makes 21
        BadCard{Ctrl, "FR 0 1 0 0 12345678901234567890", kReal + "1"}));

TEST(Parser, EndOfDeckIsAClosingCardWithZeroFields) {
  Reader r("GW 3 4 1 2 3 4 5 6 7\n");
  Reader::Card first = r.geom();
  EXPECT_EQ(first.label, "GW");
  Reader::Card ge = r.geom();
  EXPECT_EQ(ge.label, "GE");
  for (int32_t v : ge.ints) EXPECT_EQ(v, 0);
  for (double v : ge.reals) EXPECT_EQ(v, 0.0);
  Reader::Card en = r.ctrl();
  EXPECT_EQ(en.label, "EN");
  for (int32_t v : en.ints) EXPECT_EQ(v, 0);
  for (double v : en.reals) EXPECT_EQ(v, 0.0);
}

TEST(Parser, FieldsOfOneCardDoNotLeakIntoTheNext) {
  Reader r("EX 1 2 3 4 5 6 7 8 9 10\nXQ\n");
  r.ctrl();
  Reader::Card c = r.ctrl();
  EXPECT_EQ(c.label, "XQ");
  for (int32_t v : c.ints) EXPECT_EQ(v, 0);
  for (double v : c.reals) EXPECT_EQ(v, 0.0);
}

TEST(FoldUpper, LowersEveryByteFrom96By32) {
  std::string s = "az{|}~\x7f`AZ09 ,!_";
  s += static_cast<char>(0x80);
  s += static_cast<char>(0xE9);
  s += static_cast<char>(0xFF);
  kov::fold_upper(s);
  std::string want = "AZ[\\]^_@AZ09 ,!_";
  want += static_cast<char>(0x60);
  want += static_cast<char>(0xC9);
  want += static_cast<char>(0xDF);
  EXPECT_EQ(s, want);
}

}  // namespace
