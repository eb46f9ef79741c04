// The run start, through the real program: the file dialogue, the banner
// and comment cards, the SZ card in its forms, and how a run ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "deck_runner.h"

namespace {

using kovtest::deck;
using kovtest::has_line;
using kovtest::last_line;
using kovtest::lines_of;
using kovtest::run_deck;
using kovtest::run_program;
using kovtest::tail;

// A small structure that fits any SZ of four segments or more.
const std::string kGeometry = "GW 1 4 0 0 -.25 0 0 .25 .001\nGE\n";

// A line shorter than the prefix compares unequal, so blank lines need no special treatment. The
// prefix must start at the first column, leading blanks included.
bool has_prefix(const std::string& text, const std::string& prefix) {
  for (const auto& l : lines_of(text))
    if (l.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

std::string card_echo_prefix(int n, const char* label) {
  char buf[64];
  // The number is right-aligned in three columns, as in the program's echo: card 8 gives "NO.  8"
  // and card 201 gives "NO.201".
  std::snprintf(buf, sizeof buf, " ***** DATA CARD NO.%3d   %s", n, label);
  return buf;
}

// n LD cards, each loading one segment.
std::string ld_cards(int n) {
  std::string s;
  // The same segment is loaded every time, so the number of cards can go far beyond the 4 segments
  // of the wire and the array size is what stops the run.
  for (int k = 1; k <= n; ++k) s += "LD 0 0 1 1 10\n";
  return s;
}

const std::string kLoadLimit = "          NUMBER OF LOADING CARDS EXCEEDS STORAGE ALLOTTED";

// The arrays hold `dim` elements exactly when `dim` LD cards fit and the
// next one is refused: the run must stop at LD card dim + 1 and not before.
void expect_array_dim(const kovtest::DeckRun& r, int dim) {
  // Each card is echoed before it is refused. Arrays that are too small stop the run before card
  // dim + 1 is echoed, and arrays that are too large let it through without the message, so both
  // errors are caught. The LD cards must be the first control cards of their structure, or the
  // card numbers shift.
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(last_line(r.listing), kLoadLimit);
  EXPECT_TRUE(has_prefix(r.listing, card_echo_prefix(dim + 1, "LD"))) << r.listing;
}

TEST(RunStart, BannerAndCommentsOpenTheReport) {
  // The first label is in lower case and must still count as CM. The text of the CE card is
  // printed like the others, and the blank after each label is kept as part of the text.
  kovtest::DeckRun r = run_deck(deck({"cm first comment", "CM 2", "CM 3", "CM 4", "CM 5", "CM 6",
                                      "CE seventh"}) +
                                "SZ 10 0\n" + kGeometry + "EN\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> l = lines_of(r.listing);
  const std::string stars(45, '*');
  const std::vector<std::string> head = {"1",
                                         "",
                                         "",
                                         "",
                                         std::string(33, ' ') + stars,
                                         "",
                                         std::string(36, ' ') + "KOVRAN (KOV-2D)",
                                         "",
                                         std::string(33, ' ') + stars,
                                         "",
                                         "",
                                         "",
                                         "",
                                         std::string(37, ' ') + "- - - - COMMENTS - - - -",
                                         "",
                                         "",
                                         std::string(25, ' ') + " first comment",
                                         std::string(25, ' ') + " 2",
                                         std::string(25, ' ') + " 3",
                                         std::string(25, ' ') + " 4",
                                         std::string(25, ' ') + " 5",
                                         std::string(25, ' ') + " 6",
                                         std::string(25, ' ') + " seventh"};
  // Guards the next line: with a shorter listing, l.begin() + head.size() would point past the
  // end.
  ASSERT_GE(l.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + head.size()), head);
}

TEST(RunStart, ConsoleBannerAndPrompts) {
  kovtest::DeckRun r = run_deck(deck({"CM", "CE", "SZ 10 0"}) + kGeometry + "EN\n");
  ASSERT_EQ(r.status, 0);
  // The 42 characters are the whole first line with its newline, so nothing may be printed before
  // it.
  EXPECT_EQ(r.out.compare(0, 42, " Kovran, double precision version (kov2d)\n"), 0) << r.out;
  EXPECT_NE(r.out.find(" ENTER NAME OF INPUT FILE >"), std::string::npos);
  EXPECT_NE(r.out.find(" ENTER NAME OF OUTPUT FILE >"), std::string::npos);
  EXPECT_TRUE(has_line(r.out, " Execution completed successfully."));
}

TEST(RunStart, CommentLabelOtherThanCmOrCeEndsTheRun) {
  // The first deck starts with a wrong label; the second has a good CM card first, and its SZ card
  // comes before CE, where it is still read as a comment card.
  for (const std::string& d : {deck({"XX NOT A COMMENT", "CE"}), deck({"CM", "SZ 10 0", "CE"})}) {
    kovtest::DeckRun r = run_deck(d + kGeometry + "EN\n");
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(last_line(r.listing), "          INCORRECT LABEL FOR A COMMENT CARD");
  }
}

TEST(RunStart, DeckEndingBeforeTheGeometryEndsTheListingWithTheMessage) {
  const std::string message = " ERROR - END OF FILE ON THE INPUT DECK BEFORE THE GEOMETRY SECTION";
  struct Case {
    const char* what;
    std::string deck;
    bool banner;  // the comment cards opened the report
  };
  // A comment card that was read opens the report even if no geometry follows; the empty deck has
  // none and so gets the message without a banner. A lone carriage return ends no record, so the
  // CE and SZ in that deck are never seen as cards.
  const Case cases[] = {
      {"comments only", deck({"CM ONLY", "CM COMMENTS"}), true},
      {"empty", "", false},
      {"no CE card", deck({"CM A", "CM B"}), true},
      {"nothing after CE", deck({"CM", "CE"}), true},
      // the whole deck reads as one comment card
      {"carriage returns only", "CM CR DECK\rCE\rSZ 10 0\rGW 1 4 0 0 -.25 0 0 .25 .001\rGE\rEN\r", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kovtest::DeckRun r = run_deck(c.deck);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(last_line(r.listing), message);
    // Compared with the flag in both directions: a banner on the empty deck fails just as a
    // missing one does on the others.
    EXPECT_EQ(has_line(r.listing, std::string(36, ' ') + "KOVRAN (KOV-2D)"), c.banner);
    EXPECT_EQ(r.err, "kov2d: END OF FILE ON THE INPUT DECK BEFORE THE GEOMETRY SECTION (see out.lst)\n");
  }
}

struct SzCase {
  const char* name;
  // One or more whole records with their newlines. Left empty, the GW card follows CE directly and
  // the program has to ask at the console.
  std::string sz_records;  // what follows the CE card before the geometry
  // Also tells whether the prompt is expected: an empty answer means that READY > must not appear
  // at all.
  std::string console;     // answer at READY > (when the deck has no SZ card)
  // Each patch needs two places, so SZ 5 2 gives 5 + 2 x 2 = 9.
  int dim;                 // segments + 2 x patches
};

void PrintTo(const SzCase& c, std::ostream* os) { *os << c.name; }

class SzCard : public ::testing::TestWithParam<SzCase> {};

TEST_P(SzCard, SizesTheArrays) {
  const SzCase& c = GetParam();
  // One card more than fits is enough to reach the limit. There is no EN card because the run
  // should stop at the last LD card.
  kovtest::DeckRun r = run_deck(deck({"CM", "CE"}) + c.sz_records + kGeometry + ld_cards(c.dim + 1),
                                c.console);
  expect_array_dim(r, c.dim);
  EXPECT_EQ(r.out.find("READY >") != std::string::npos, !c.console.empty()) << r.out;
}

// A value left out counts as 0 for a first structure: "SZ ,3" gives 0 + 6 = 6 and "SZ 10 /" gives
// 10. Without a slash the list is not complete until both counts are read, so "SZ 7" takes its 3
// from the next record and gives 7 + 6 = 13. A new case needs a dim of at least 4, or the wire
// itself does not fit.
INSTANTIATE_TEST_SUITE_P(
    RunStart, SzCard,
    ::testing::Values(SzCase{"CommasAndATrailingComma", "SZ 200,0,\n", "", 200},
                      SzCase{"SlashEndsTheList", "SZ 10 /\n", "", 10},
                      SzCase{"PatchesCountTwice", "SZ 5 2\n", "", 9},
                      SzCase{"EmptyFirstValueKeepsZero", "SZ ,3\n", "", 6},
                      SzCase{"TabSeparates", "SZ\t5\t1\n", "", 7},
                      SzCase{"ListGoesOnToTheNextRecord", "SZ 7\n3\n", "", 13},
                      SzCase{"AskedAtTheConsole", "", "SZ 50 0\n", 50},
                      SzCase{"ConsoleListOverTwoLines", "", "SZ 6\n2\n", 10}));

TEST(RunStart, SzValuesLeftOutKeepThoseOfThePreviousStructure) {
  // The second structure's "SZ 5 /" keeps the 3 patches of the first.
  kovtest::DeckRun r = run_deck(deck({"CM ONE", "CE", "SZ 2 3"}) + kGeometry + "NX\n" +
                                deck({"CM TWO", "CE", "SZ 5 /"}) + kGeometry + ld_cards(12));
  // 5 + 2 x 3 = 11, so the twelfth LD card is refused. Had the patches gone back to 0, the run
  // would already have stopped at the sixth.
  expect_array_dim(r, 11);
  // Each structure opens its own report section.
  int banners = 0;
  // The comparison is added as 0 or 1, so this counts the lines equal to the title.
  for (const auto& l : lines_of(r.listing)) banners += l == std::string(36, ' ') + "KOVRAN (KOV-2D)";
  EXPECT_EQ(banners, 2);
  EXPECT_TRUE(has_line(r.listing, std::string(25, ' ') + " TWO"));
}

TEST(RunStart, LowerCaseSzIsTheSzCardAsAnyOtherLabel) {
  // In the deck and at the console alike.
  for (const auto& [sz, console] : {std::pair<std::string, std::string>{"sz 7 0\n", ""}, {"Sz 7 0\n", ""}, {"", "sz 7 0\n"}}) {
    SCOPED_TRACE(sz + console);
    // All three forms give D = 7, and the eighth LD card is the one refused.
    kovtest::DeckRun r = run_deck(deck({"CM", "CE"}) + sz + kGeometry + ld_cards(8), console);
    expect_array_dim(r, 7);
    EXPECT_EQ(r.out.find("READY >") != std::string::npos, !console.empty()) << r.out;
  }
}

// Compared whole with the last lines of the listing, so the text has to match the program's output
// character for character, spelling and blanks included.
const std::vector<std::string> kError1Missing = {
    " ERROR: This version of KOV-2D requires an 'SZ' card following the 'CE' card",
    " THE FORMAT IS:  SZ   # SEGEMENTS,   # PATCHES,",
    " EXAMPLE:   SZ  200,0,   (200 SEGEMENTS AND 0 PATCHES)"};
// Differs from kError1Missing in its first line alone; that line tells an SZ card that cannot be
// read from one that is not there.
const std::vector<std::string> kError1Syntax = {" SYTAX ERROR READING THE 'SZ' CARD",
                                                " THE FORMAT IS:  SZ   # SEGEMENTS,   # PATCHES,",
                                                " EXAMPLE:   SZ  200,0,   (200 SEGEMENTS AND 0 PATCHES)"};

TEST(RunStart, BlankAnswerAtTheConsoleEndsTheRun) {
  // The lone newline is an answer, though an empty one, and is treated as a missing SZ card rather
  // than as the end of the console input.
  kovtest::DeckRun r = run_deck(deck({"CM", "CE"}) + kGeometry + "EN\n", "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(tail(r.listing, 3), kError1Missing);
  // Nothing after the prompt: the report says it all, and the error stream
  // points to it.
  EXPECT_EQ(r.out.substr(r.out.size() - 7), "READY >");
  EXPECT_EQ(r.err, "kov2d: This version of KOV-2D requires an 'SZ' card following the 'CE' card (see out.lst)\n");
}

TEST(RunStart, EndOfConsoleInputAtTheSzPromptEndsTheRunAsAtTheNamePrompts) {
  for (const std::string& rest : {std::string(), std::string("S")}) {  // nothing, or a line cut short
    // The console text is given in full here, so it can break off right after the two file names
    // or in the middle of the next line.
    kovtest::DeckRun r = run_program({{"deck.kov", deck({"CM", "CE"}) + kGeometry + "EN\n"}},
                                     "deck.kov\nout.lst\n" + rest);
    EXPECT_EQ(r.status, 1);
    if (rest.empty()) {
      // The 33 characters are the prompt, the message and its newline; the message follows the
      // prompt on the same line.
      EXPECT_EQ(r.out.substr(r.out.size() - 33), "READY > END OF THE CONSOLE INPUT\n") << r.out;
      std::vector<std::string> want = kError1Missing;
      want.push_back(" END OF THE CONSOLE INPUT");
      EXPECT_EQ(tail(r.listing, 4), want);
      // The listing explains the SZ card first and adds the end of input last, but the error
      // stream names the end of input.
      EXPECT_EQ(r.err, "kov2d: END OF THE CONSOLE INPUT (see out.lst)\n");
    } else {  // a line that is there is an answer, if not an SZ card
      EXPECT_EQ(tail(r.listing, 3), kError1Missing);
    }
    EXPECT_EQ(r.out.find("Execution completed successfully."), std::string::npos);
  }
}

TEST(RunStart, UnreadableSzCountsEndTheRun) {
  struct Case {
    std::string sz;
    std::string console;
  };
  // A fraction, a letter and a number too large for a 32-bit integer must all be refused instead
  // of being cut to something usable. The last answer, "SZ 5", has no second count, and the
  // console ends before one can come.
  for (const Case& c : {Case{"SZ 1.5 0\n", ""}, Case{"SZ 10 X\n", ""}, Case{"SZ 99999999999 0\n", ""},
                        Case{"", "SZ TEN\n"}, Case{"", "SZ 5"}}) {
    kovtest::DeckRun r = run_program({{"deck.kov", deck({"CM", "CE"}) + c.sz + kGeometry}},
                                     "deck.kov\nout.lst\n" + c.console);
    EXPECT_EQ(r.status, 1) << c.sz << c.console;
    EXPECT_EQ(tail(r.listing, 3), kError1Syntax) << c.sz << c.console;
  }
}

TEST(RunStart, DeckEndingInsideTheSzListEndsTheRun) {
  // The list still wants its second count and looks for it in the next record, where the deck
  // ends. This is reported as a fault of the SZ card, not as a deck that ends before its geometry.
  kovtest::DeckRun r = run_deck(deck({"CM", "CE", "SZ 10"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(tail(r.listing, 3), kError1Syntax);
}

TEST(RunEnd, EnEndsTheRunWithItsRunTime) {
  // The end of the deck reads as EN.
  for (const std::string& end : {std::string("EN\n"), std::string()}) {
    kovtest::DeckRun r = run_deck(deck({"CM", "CE", "SZ 10 0"}) + kGeometry + end);
    EXPECT_EQ(r.status, 0);
    // " RUN TIME =" and the seconds in F11.4
    const std::string last = last_line(r.listing);
    // 11 characters of text and 11 of number make 22. With four decimals the point stands fifth
    // from the end, at index 17. The assertion comes first because the checks below index into the
    // line.
    ASSERT_EQ(last.size(), 22u) << last;
    EXPECT_EQ(last.substr(0, 11), " RUN TIME =");
    EXPECT_EQ(last[17], '.');
    EXPECT_GE(std::stod(last.substr(11)), 0.0);
    EXPECT_TRUE(has_line(r.out, " Execution completed successfully."));
  }
}

TEST(RunEnd, EndOfConsoleInputAtTheFinalWaitIsANormalEnd) {
  // The console input stops after the listing's name, so the wait at the end finds no line to
  // read. The deck has no EN card either, and neither of the two may turn the run into a failure.
  kovtest::DeckRun r = run_program({{"deck.kov", deck({"CM", "CE", "SZ 10 0"}) + kGeometry}},
                                   "deck.kov\nout.lst\n");
  EXPECT_EQ(r.status, 0);
}

TEST(RunEnd, DeckWithCarriageReturnsReadsAsAnyOther) {
  const std::string d =
      "CM CRLF DECK\r\nCE\r\nSZ 10 0\r\nGW 1 4 0 0 -.25 0 0 .25 .001\r\nGE\r\nPT 0 0 1 2\r\nEN\r\n";
  kovtest::DeckRun r = run_deck(d);
  EXPECT_EQ(r.status, 0);
  // A carriage return kept from the comment card would show up in the echoed text, so the whole
  // listing is searched for one.
  EXPECT_EQ(r.listing.find('\r'), std::string::npos);
  EXPECT_TRUE(has_line(r.listing, std::string(25, ' ') + " CRLF DECK"));
  EXPECT_TRUE(has_line(r.listing,
                       " ***** DATA CARD NO.  1   PT   0     0     1     2  0.00000E+00  "
                       "0.00000E+00  0.00000E+00  0.00000E+00  0.00000E+00  0.00000E+00"));
}

// Also the reference for the deck file's content after a run, in the test that offers the deck
// itself as the listing.
const std::string kSmallDeck = deck({"CM", "CE", "SZ 10 0"}) + kGeometry + "EN\n";

TEST(FileDialogue, NameThatCannotBeOpenedIsAskedAgain) {
  // One name that does not exist and one that is a directory: each must bring the prompt back
  // instead of ending the run.
  kovtest::DeckRun r = run_program({{"deck.kov", kSmallDeck}}, "nosuch.kov\n.\ndeck.kov\nout.lst\n\n");
  EXPECT_EQ(r.status, 0);
  size_t first = r.out.find(" ERROR opening input file\n");
  // Must stop the test on failure: npos + 1 is 0, and the second search would start again from the
  // beginning.
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(r.out.find(" ERROR opening input file\n", first + 1), std::string::npos);
  EXPECT_FALSE(r.listing.empty());
}

TEST(FileDialogue, ListingThatIsTheDeckIsRefused) {
  // The second name is spelled differently but leads to the same file, so comparing the two names
  // as text would not notice it. Opening it for the listing would wipe the deck.
  kovtest::DeckRun r = run_program({{"deck.kov", kSmallDeck}}, "deck.kov\n./deck.kov\nout.lst\n\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(" ERROR opening output file\n"), std::string::npos);
  // The refusal has to come before anything is written: the deck must still hold every byte it
  // had.
  EXPECT_EQ(kovtest::read_file(r.dir / "deck.kov"), kSmallDeck);
  EXPECT_FALSE(r.listing.empty());
}

TEST(FileDialogue, NamesAreTheWholeLineWithoutTrailingBlanks) {
  const std::string name44 = std::string(40, 'd') + ".kov";
  // The first name ends in blanks and a carriage return, and both must go before the file is
  // opened, while all 44 characters of the name itself must be kept.
  kovtest::DeckRun r = run_program({{name44, kSmallDeck}}, name44 + "   \r\n" + "out.lst   \r\n\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(r.listing.empty());
}

TEST(FileDialogue, EndOfConsoleInputEndsTheRun) {
  // The input ends once at the first name prompt and once at the second, after a deck that could
  // be opened.
  for (const std::string& console : {std::string(), std::string("deck.kov\n")}) {
    kovtest::DeckRun r = run_program({{"deck.kov", kSmallDeck}}, console);
    EXPECT_EQ(r.status, 1) << "console: " << console;
  }
}

}  // namespace
