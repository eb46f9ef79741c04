// The program-control cards through the real program: the card echo, the
// messages of refused cards, and the listing each fatal path leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deck_runner.h"

namespace {

using kovtest::deck;
using kovtest::has_line;
using kovtest::lines_of;
using kovtest::run_deck;
using kovtest::tail;

// Comments, SZ and a small dipole; the control cards follow.
std::string with_controls(const std::string& controls, const std::string& sz = "SZ 10 0") {
  // The one wire has tag 1 and 4 segments, so segments 1 to 4 exist and segment 5 is the first
  // past the end; the refusal cases below count on this. The controls are appended as they stand,
  // so they must bring their own newlines.
  return deck({"CM CONTROL CARDS", "CE", sz, "GW 1 4 0 0 -.25 0 0 .25 .001", "GE"}) + controls;
}

// Each copy ends its own line, so the result can be joined to further cards without a separator; n
// = 0 gives an empty string.
std::string repeat(const std::string& card, int n) {
  std::string s;
  for (int k = 0; k < n; ++k) s += card + "\n";
  return s;
}

TEST(CardEcho, EveryControlCardIsEchoedInItsLayout) {
  // The echo has four integers and then six reals: 0 1 1 0 fill the integers, the last 1 becomes
  // the first real, and fields left out print as zero.
  kovtest::DeckRun r = run_deck(with_controls("EX 0 1 1 0 1\n"));
  EXPECT_TRUE(has_line(r.listing,
                       " ***** DATA CARD NO.  1   EX   0     1     1     0  1.00000E+00  "
                       "0.00000E+00  0.00000E+00  0.00000E+00  0.00000E+00  0.00000E+00"))
      << r.listing;
}

// The PT card is given in lower case and with one field, and comes out as PT with zeros for the
// rest. The first control card is number 1, so the geometry cards are not counted.
TEST(CardEcho, FaultyCardsAreEchoedTooAndNumbersAreCountedPerStructure) {
  kovtest::DeckRun r = run_deck(with_controls("pt -1\nFR 0 1 0 0 -1.5E+2 0.25\n"));
  EXPECT_NE(r.status, 0);
  // The FR card is echoed before its frequency of -150 is refused, so the echo must stand directly
  // above the message.
  EXPECT_EQ(tail(r.listing, 3),
            std::vector<std::string>(
                {" ***** DATA CARD NO.  1   PT  -1     0     0     0  0.00000E+00  0.00000E+00  "
                 "0.00000E+00  0.00000E+00  0.00000E+00  0.00000E+00",
                 " ***** DATA CARD NO.  2   FR   0     1     0     0 -1.50000E+02  2.50000E-01  "
                 "0.00000E+00  0.00000E+00  0.00000E+00  0.00000E+00",
                 " ERROR - FREQUENCY MUST BE GREATER THAN ZERO"}));
}

struct Refusal {
  const char* name;
  // The test appends "EN\n" to this text, so it has to end with a newline or the two cards would
  // run together.
  std::string controls;
  // The number of lines given here decides how much of the listing is compared. Empty strings
  // demand blank lines above the message, which also proves that no other text was printed there.
  std::vector<std::string> last_lines;  // the end of the listing
};

// Googletest numbers the cases of a suite and finds this overload by argument lookup, so it has to
// stay in the namespace of Refusal; it makes a failure show the name instead of raw bytes.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class Refusals : public ::testing::TestWithParam<Refusal> {};

// The EN card gives the run a normal way to finish: if a card that should be refused were
// accepted, the run could end with status 0 and the test would notice.
TEST_P(Refusals, EndTheRunWithTheirMessage) {
  const Refusal& c = GetParam();
  kovtest::DeckRun r = run_deck(with_controls(c.controls + "EN\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(tail(r.listing, c.last_lines.size()), c.last_lines);
  // The listing alone would not show a run that reports its error and then still announces success
  // on the console.
  EXPECT_EQ(r.out.find("Execution completed successfully."), std::string::npos);
}

const std::string kExcitationLimit = "          NUMBER OF EXCITATION CARDS EXCEEDS STORAGE ALLOTTED";
const std::string kFaulty = "          FAULTY DATA CARD LABEL AFTER GEOMETRY SECTION";

// Limits are tried with the first value that is too many: with SZ 10 0 the eleventh LD card finds
// no place, as do the 31st network, the 31st source and the sixth coupling port. Sweeps are judged
// by all their frequencies and not by the first: a factor of -1 gives 10 and then -10 MHz.
// TooManyFields has eleven numbers where a card holds ten, four integers and six reals. When
// adding a limit, put the largest accepted value in the AcceptedDecks table where it can run.
INSTANTIATE_TEST_SUITE_P(
    Cards, Refusals,
    ::testing::Values(
        Refusal{"LoadSegmentsOutOfOrder",
                "LD 0 1 1 1 10\nLD 0 1 5 2 10\n",
                {"          DATA FAULT ON LOADING CARD NO.=    2     ITAG STEP1=    5  IS GREATER "
                 "THAN ITAG STEP2=    2"}},
        Refusal{"LoadCardsBeyondTheArrays", repeat("LD 0 0 1 1 10", 11),
                {"          NUMBER OF LOADING CARDS EXCEEDS STORAGE ALLOTTED"}},
        Refusal{"RadialScreenWithSommerfeldGround",
                "GN 2 4 0 0 4 .01 10 .001\n",
                {" RADIAL WIRE G. S. APPROXIMATION MAY NOT BE USED WITH SOMMERFELD GROUND OPTION"}},
        Refusal{"ThirtyOneNetworks", repeat("NT 0 1 0 2 1 0 0 0 1 0", 31),
                {"          NUMBER OF NETWORK CARDS EXCEEDS STORAGE ALLOTTED"}},
        Refusal{"SixCouplingPorts", "CP 1 1 1 2\nCP 1 3 1 4\nCP 1 5 1 6\n",
                {" NUMBER OF SEGMENTS IN COUPLING CALCULATION (CP) EXCEEDS LIMIT"}},
        Refusal{"ThirtyOneSources", repeat("EX 0 0 1 0 1", 31), {kExcitationLimit}},
        // PT does not end the list of sources
        Refusal{"SourcesAcrossPt", repeat("EX 0 0 1 0 1", 30) + "PT -1\nEX 0 0 2 0 1\n",
                {kExcitationLimit}},
        Refusal{"CommentCardAmongControlCards", "CM\n", {kFaulty}},
        // control cards are read in free field: the words of a late comment are
        // bad numbers before the label is looked at
        Refusal{"CommentTextAmongControlCards", "CM LATE COMMENT\n",
                {" ***** CARD ERROR - INVALID NUMBER AT INTEGER POSITION 1",
                 " ***** TEXT -->  CM LATE COMMENT"}},
        Refusal{"UnknownLabel", "XY 1 2\n", {kFaulty}},
        // a segment past the end of its tag: the tag's count and the position asked for
        Refusal{"SourcePastTheEndOfItsTag", "EX 0 1 25 0 1\n",
                {"          NO SEGMENT HAS AN ITAG OF     1",
                 "          TAG     1 HAS     4 SEGMENTS - SEGMENT    25 OF IT WAS ASKED FOR"}},
        Refusal{"LinePortPastTheEndOfItsTag", "TL 1 2 1 5 50 1\n",
                {"          NO SEGMENT HAS AN ITAG OF     1",
                 "          TAG     1 HAS     4 SEGMENTS - SEGMENT     5 OF IT WAS ASKED FOR"}},
        Refusal{"NetworkPortOfATagThatDoesNotExist", "NT 1 1 7 1 0 0 0 0 1 0\n",
                {"", "", "", "          NO SEGMENT HAS AN ITAG OF     7"}},
        Refusal{"CouplingPortPastTheEndOfItsTag", "CP 1 1 1 6\nEX 0 1 1 0 1\nXQ\n",
                {" ERROR - COUPLING PORT WITH TAG     1 AND SEGMENT     6 NAMES NO SEGMENT OF THE STRUCTURE",
                 " TAG     1 HAS     4 SEGMENTS - SEGMENT     6 OF IT WAS ASKED FOR"}},
        Refusal{"FrequencyZero", "FR 0 1 0 0 0\n",
                {" ERROR - FREQUENCY MUST BE GREATER THAN ZERO"}},
        // 10, 5, 0 MHz: the sweep reaches zero
        Refusal{"AdditiveSweepToZero", "FR 0 3 0 0 10 -5\n",
                {" ERROR - FREQUENCY MUST BE GREATER THAN ZERO"}},
        Refusal{"MultiplicativeSweepByZero", "FR 1 3 0 0 10 0\n",
                {" ERROR - FREQUENCY MUST BE GREATER THAN ZERO"}},
        Refusal{"MultiplicativeSweepByMinusOne", "FR 1 2 0 0 10 -1\n",
                {" ERROR - FREQUENCY MUST BE GREATER THAN ZERO"}},
        Refusal{"NegativeFrequencyCount", "FR 0 -2 0 0 10 1\n",
                {" ERROR - NUMBER OF FREQUENCIES MUST NOT BE NEGATIVE"}},
        Refusal{"LineOfZeroImpedance", "TL 0 1 0 2 0 1\n",
                {" ERROR - TL CARD CHARACTERISTIC IMPEDANCE MUST NOT BE ZERO"}},
        Refusal{"KhRangeZero", "KH 0 0 0 0 0\n",
                {" ERROR - KH CARD RANGE MUST BE GREATER THAN ZERO"}},
        Refusal{"KhRangeNegative", "KH 0 0 0 0 -1\n",
                {" ERROR - KH CARD RANGE MUST BE GREATER THAN ZERO"}},
        Refusal{"ExType6", "EX 6 0 1 0 1\n", {" ERROR - EX CARD TYPE MUST BE 0 TO 5"}},
        Refusal{"ExTypeMinus1", "EX -1 0 1 0 1\n", {" ERROR - EX CARD TYPE MUST BE 0 TO 5"}},
        Refusal{"GnType3", "GN 3 0 0 0 4 .01\n", {" ERROR - GN CARD TYPE MUST BE -1 TO 2"}},
        Refusal{"GnTypeMinus2", "GN -2\n", {" ERROR - GN CARD TYPE MUST BE -1 TO 2"}},
        // a radial screen needs wires of some radius, and a count of wires
        Refusal{"GnScreenOfZeroRadius", "GN 0 12 0 0 4 .01 0.2 0\n",
                {" ERROR - GN CARD RADIAL WIRE RADIUS MUST BE GREATER THAN ZERO"}},
        Refusal{"GnNegativeRadialCount", "GN 0 -4 0 0 4 .01 0.2 .001\n",
                {" ERROR - GN CARD NUMBER OF RADIAL WIRES MUST NOT BE NEGATIVE"}},
        Refusal{"RpMode7", "RP 7 10 1 0 0 0 10\n", {" ERROR - RP CARD MODE MUST BE 0 TO 6"}},
        Refusal{"RpModeMinus1", "RP -1 10 1\n", {" ERROR - RP CARD MODE MUST BE 0 TO 6"}},
        Refusal{"PlMode4", "PL 4\n", {" ERROR - PL CARD MODE MUST BE 0 TO 3"}},
        Refusal{"PlModeMinus1", "PL -1\n", {" ERROR - PL CARD MODE MUST BE 0 TO 3"}},
        // a bad field: the message, then the card as the reader saw it
        Refusal{"BadNumber", "ex 0 1 1 0 1.0.0\n",
                {"", "", " ***** CARD ERROR - INVALID NUMBER AT REAL POSITION 1",
                 " ***** TEXT -->  EX 0 1 1 0 1.0.0"}},
        Refusal{"TooManyFields", "LD 1 2 3 4 5 6 7 8 9 10 11\n",
                {"", "", " ***** CARD ERROR - TOO MANY FIELDS IN RECORD",
                 " ***** TEXT -->  LD 1 2 3 4 5 6 7 8 9 10 11"}}));

// The error stream of a run that ends on an error: one line, the main
// line of the listing's message and the listing's name; nothing after a
// run that ends well.
TEST(ErrorStream, OneLineTellsTheErrorAndWhereItsMessageIs) {
  struct Case {
    const char* what;
    std::string controls;
    // The whole error stream, newline included. Compared with the listing, the leading blanks, the
    // stars and a leading "ERROR - " are gone, and runs of blanks shrink to one: "ITAG OF     1"
    // becomes "ITAG OF 1".
    std::string line;
  };
  // The cases cover the different layouts a message has in the listing: with "ERROR - " in front,
  // with stars, with blanks alone, and with a number inside. The last one needs a source and an XQ
  // card besides its TL card.
  const Case cases[] = {
      {"frequency", "FR 0 1 0 0 0\n", "kov2d: FREQUENCY MUST BE GREATER THAN ZERO (see out.lst)\n"},
      {"card", "LD 1 2 3 4 5 6 7 8 9 10 11\n", "kov2d: CARD ERROR - TOO MANY FIELDS IN RECORD (see out.lst)\n"},
      {"label", "XY 1 2\n", "kov2d: FAULTY DATA CARD LABEL AFTER GEOMETRY SECTION (see out.lst)\n"},
      // several lines in the listing: the first is the message
      {"segment of a tag", "EX 0 1 25 0 1\n", "kov2d: NO SEGMENT HAS AN ITAG OF 1 (see out.lst)\n"},
      {"line of no admittance", "TL 1 1 1 4 50 0.5\nEX 0 1 2 0 1\nXQ\n",
       "kov2d: TRANSMISSION LINE 1 FROM SEGMENT 1 TO SEGMENT 4 HAS NO ADMITTANCE MATRIX (see out.lst)\n"},
  };
  for (const Case& c : cases) {
    // All cases share one test, so the trace is what tells which of them failed.
    SCOPED_TRACE(c.what);
    kovtest::DeckRun r = run_deck(with_controls(c.controls + "EN\n"));
    EXPECT_EQ(r.status, 1);
    // Full equality, not a search: a second line on the error stream fails the test as well.
    EXPECT_EQ(r.err, c.line);
  }
  // The counterpart: a good run must leave the error stream completely empty, so even a harmless
  // notice there would fail.
  kovtest::DeckRun ok = run_deck(with_controls("EX 0 1 2 0 1\nXQ\nEN\n"));
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.err, "");
}

TEST(CardErrors, AreReportedOnTheErrorStreamToo) {
  // An exponent written with D, as Fortran allows, is not taken as a number here. 1D3 follows four
  // integers, so it is reported as real position 1.
  kovtest::DeckRun r = run_deck(with_controls("FR 0 1 0 0 1D3\nEN\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kov2d: CARD ERROR - INVALID NUMBER AT REAL POSITION 1 (see out.lst)\n");
}

struct Accepted {
  const char* name;
  std::string controls;
  // The SZ card without its newline. It sets the array size D = segments + 2 x patches, which the
  // LD cases depend on.
  std::string sz;
};

void PrintTo(const Accepted& c, std::ostream* os) { *os << c.name; }

class AcceptedDecks : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedDecks, RunToTheEnd) {
  const Accepted& c = GetParam();
  // EN is added here too, so the control cards of a case must end with a newline.
  kovtest::DeckRun r = run_deck(with_controls(c.controls + "EN\n", c.sz));
  EXPECT_EQ(r.status, 0) << r.listing;
  // The seconds differ from run to run, so just the 11 fixed characters in front of them are
  // compared.
  EXPECT_EQ(tail(r.listing, 1)[0].compare(0, 11, " RUN TIME ="), 0) << r.listing;
  EXPECT_TRUE(has_line(r.out, " Execution completed successfully."));
}

// These are the neighbours of the refusals. The sweep gives 10, 5.1 and 0.2 MHz and so stays above
// zero, while a single frequency never uses its factor of 0. The third CP card names one port,
// which makes five. In the last case the EX card closes a full-looking list of three loads; LD -1
// then opens an empty one, and the four cards after it fill exactly D = 4.
INSTANTIATE_TEST_SUITE_P(
    Cards, AcceptedDecks,
    ::testing::Values(
        // an LD card of another kind in between starts a new list of sources
        Accepted{"SourcesAcrossLd", repeat("EX 0 0 1 0 1", 30) + "LD 0 0 1 1 10\nEX 0 0 2 0 1\n",
                 "SZ 10 0"},
        // voltage and slope sources are counted apart
        Accepted{"ThirtyOfEachSourceType", repeat("EX 0 0 1 0 1", 30) + repeat("EX 5 0 2 0 1", 30),
                 "SZ 10 0"},
        Accepted{"FiveCouplingPorts", "CP 1 1 1 2\nCP 1 3 1 4\nCP 1 5\n", "SZ 10 0"},
        Accepted{"SweepStayingAboveZero", "FR 0 3 0 0 10 -4.9\n", "SZ 10 0"},
        Accepted{"OneFrequencyIgnoresItsFactor", "FR 1 1 0 0 10 0\n", "SZ 10 0"},
        Accepted{"CrossedLine", "TL 0 1 0 2 -50 1\n", "SZ 10 0"},
        // LD -1 opening a list stores nothing: two more cards fit in D = 4 ...
        Accepted{"LdMinusOneOpeningAList",
                 "LD 0 0 1 1 1\nLD 0 0 2 2 1\nLD 0 0 3 3 1\nEX 0 0 1 0 1\nLD -1\n"
                 "LD 0 0 1 1 1\nLD 0 0 2 2 1\nLD 0 0 3 3 1\nLD 0 0 4 4 1\n",
                 "SZ 4 0"}));

// The stored first card takes place 1, LD -1 takes place 2, the loads on segments 2 and 3 take
// places 3 and 4, and the load on segment 4 is the one refused.
TEST(Cards, LdMinusOneSecondInAListIsStored) {
  // ... but second in a list it takes a place of its own: the fifth card
  // exceeds D = 4.
  kovtest::DeckRun r = run_deck(
      with_controls("LD 0 0 1 1 1\nLD -1\nLD 0 0 2 2 1\nLD 0 0 3 3 1\nLD 0 0 4 4 1\nEN\n", "SZ 4 0"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(tail(r.listing, 1)[0], "          NUMBER OF LOADING CARDS EXCEEDS STORAGE ALLOTTED");
}

TEST(Cards, SecondNearFieldCardOfASweepIsWarnedAbout) {
  // FR asks for 10, 15 and 20 MHz. It is card 1, so the NE cards are numbers 2 and 3. The second
  // NE is a matter for a warning, not an error, and the run must still end with status 0.
  kovtest::DeckRun r = run_deck(with_controls("FR 0 3 0 0 10 5\nNE 0 1 1 1\nNE 0 2 2 2\nEN\n"));
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> l = lines_of(r.listing);
  const std::string warning =
      "          WHEN MULTIPLE FREQUENCIES ARE REQUESTED, ONLY ONE NEAR FIELD CARD CAN BE USED -";
  int count = 0;
  // Written as k + 1 < size so that l[k + 1] exists and an empty listing does not wrap the
  // unsigned size below zero.
  for (size_t k = 0; k + 1 < l.size(); ++k) {
    if (l[k] != warning) continue;
    ++count;
    EXPECT_EQ(l[k + 1], "          LAST CARD READ IS USED");
    // The card echo stands four lines above the warning. The two blanks after the 3 belong to the
    // 25 characters compared.
    EXPECT_EQ(l[k - 4].compare(0, 25, " ***** DATA CARD NO.  3  "), 0);  // after the second NE
  }
  // Exactly one warning: none after the first NE card, and no repetition for each frequency of the
  // sweep.
  EXPECT_EQ(count, 1);
}

TEST(Cards, PlCardReplacesAnOlderPlotFile) {
  // The old plot file has to exist before the program starts, so the test supplies the files
  // itself. The console text names the deck and the listing, and its blank line answers the wait
  // at the end.
  kovtest::DeckRun r = kovtest::run_program(
      {{"deck.kov", with_controls("PL 1 0 0 0\nPL 3 0 0 0\nEN\n")}, {"PLTDAT.KOV", "OLD LINES\n"}},
      "deck.kov\nout.lst\n\n");
  EXPECT_EQ(r.status, 0);
  // Without the file there is nothing to read in the next check, so the test stops here.
  ASSERT_TRUE(kovtest::fs::exists(r.dir / "PLTDAT.KOV"));
  EXPECT_EQ(kovtest::read_file(r.dir / "PLTDAT.KOV").find("OLD LINES"), std::string::npos);
}

}  // namespace
