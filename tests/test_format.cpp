#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/format.h"

namespace {

using kov::cplx;
using kov::format_free;
using kov::format_layout;
using kov::FVal;

struct LayoutCase {
  const char* layout;
  std::vector<FVal> vals;
  std::string expect;
};

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Every expected line below is worked out by hand from the field rules.
const std::vector<LayoutCase> kLayoutCases = {
    // texts, blanks and line ends
    {"'abc'", {}, "abc\n"},
    {"\"it\"\"s\",1X,'don''t'", {}, "it\"s don't\n"},
    {"3X,'a',2X,'b'", {}, "   a  b\n"},
    {"'a',5X", {}, "a\n"},  // a trailing X writes nothing
    {"/,'x'", {}, "\nx\n"},
    {"/,/,'x'", {}, "\n\nx\n"},
    {"/,/,/,/,/", {}, "\n\n\n\n\n\n"},
    {"'a',2/,'b'", {}, "a\n\nb\n"},
    {"' ENTER NAME OF INPUT FILE >',$", {}, " ENTER NAME OF INPUT FILE >"},
    {"", {}, "\n"},
    // Iw
    {"1X,I3", {1000}, " ***\n"},
    {"I5", {42}, "   42\n"},
    {"I5", {-42}, "  -42\n"},
    {"I3", {-99}, "-99\n"},
    {"I2", {-10}, "**\n"},
    {"I1", {0}, "0\n"},
    {"I12", {-2147483647LL - 1}, " -2147483648\n"},
    {"2I5", {1, -2}, "    1   -2\n"},
    // Fw.d
    {"0P,F7.2", {-3.14159}, "  -3.14\n"},
    {"F7.2", {3.14159}, "   3.14\n"},
    {"F4.3", {0.5}, ".500\n"},
    {"F5.3", {0.5}, "0.500\n"},
    {"F3.3", {0.5}, "***\n"},
    {"F4.2", {-0.5}, "-.50\n"},
    {"F5.2", {-0.5}, "-0.50\n"},
    {"F5.2", {0.125}, " 0.13\n"},    // an exact tie rounds away from zero
    {"F5.2", {-0.125}, "-0.13\n"},
    {"F5.2", {2.675}, " 2.67\n"},    // 2.675 is just below in binary
    {"F6.2", {-0.001}, " -0.00\n"},  // a negative value keeps its sign
    {"F6.2", {-0.0}, "  0.00\n"},    // zero itself has none
    {"F6.2", {0.004}, "  0.00\n"},
    {"F6.2", {0.005}, "  0.01\n"},
    {"F5.0", {0.4}, "   0.\n"},
    {"F3.0", {0.6}, " 1.\n"},
    {"F5.1", {99.96}, "100.0\n"},  // the carry adds a digit
    {"F4.1", {99.96}, "****\n"},
    {"F9.4", {123.45678}, " 123.4568\n"},
    {"F8.2", {1.0e10}, "********\n"},
    {"F11.4", {0.0}, "     0.0000\n"},
    {"F8.3", {1.0e-300}, "   0.000\n"},
    {"F8.3", {3}, "   3.000\n"},  // an integer given to F prints its value
    // Ew.d without and with a scale factor
    {"1P,E12.5", {1234.5}, " 1.23450E+03\n"},
    {"E12.5", {1234.5}, " 0.12345E+04\n"},  // 0.123450 needs no rounding
    {"E11.5", {1234.5}, "0.12345E+04\n"},
    {"E10.5", {1234.5}, ".12345E+04\n"},   // the leading 0 is dropped
    {"E11.5", {-1234.5}, "-.12345E+04\n"},
    {"E12.5", {-1234.5}, "-0.12345E+04\n"},
    {"E9.5", {1234.5}, "*********\n"},
    {"E10.4", {1234.5}, "0.1235E+04\n"},  // tie away from zero
    {"E12.5", {0.0}, " 0.00000E+00\n"},
    {"1P,E12.5", {0.0}, " 0.00000E+00\n"},
    {"1P,E12.5", {-0.0}, " 0.00000E+00\n"},
    {"1P,E12.4", {9.99995}, "  1.0000E+01\n"},
    {"1P,E12.5", {0.999999}, " 9.99999E-01\n"},
    {"E12.5", {0.999999}, " 0.10000E+01\n"},
    {"E12.5", {1.2345e120}, " 0.12345+121\n"},
    {"1P,E12.5", {1.2345e120}, " 1.23450+120\n"},
    {"1P,E10.3", {-1.5e-300}, "-1.500-300\n"},
    {"1P,E9.3", {1.5e300}, "1.500+300\n"},
    {"1P,E12.5", {1.0e-5}, " 1.00000E-05\n"},
    {"1P,E16.8", {0.0}, "  0.00000000E+00\n"},
    {"1P,E12.5", {std::numeric_limits<double>::denorm_min()}, " 4.94066-324\n"},

    {"2P,E12.5", {1234.5}, " 12.3450E+02\n"},
    {"-1P,E12.5", {1234.5}, " 0.01235E+05\n"},
    // the scale factor stays until changed, and also scales F items
    {"1P,E11.4,F7.2", {1.0, 3.14159}, " 1.0000E+00  31.42\n"},
    {"1P,E12.5,0P,F7.2", {3.14159, 3.14159}, " 3.14159E+00   3.14\n"},
    {"1P,F5.1,-1P,F6.2,F6.2", {0.04, 12.5, 12.5}, "  0.4  1.25  1.25\n"},
    {"2(1P,E11.4,0P,F8.2)", {1.0, 2.0, 3.0, 4.0}, " 1.0000E+00    2.00 3.0000E+00    4.00\n"},
    // not-a-number and infinities
    {"F8.2", {kNaN}, "     NaN\n"},
    {"1P,E12.5", {kInf}, "         Inf\n"},
    {"1P,E12.5", {-kInf}, "        -Inf\n"},
    {"F3.1", {-kInf}, "***\n"},
    {"F3.1", {kNaN}, "NaN\n"},
    // Aw and A
    {"A3", {"abcdef"}, "abc\n"},
    {"A5", {"ab"}, "   ab\n"},
    {"A", {"ab c"}, "ab c\n"},
    {"A2,'|'", {""}, "  |\n"},
    // values running out: texts and blanks before the next field are written
    {"1X,'A',I3,'B',I3,'C'", {5}, " A  5B\n"},
    {"'X=',I3", {}, "X=\n"},
    {"I5,/", {1}, "    1\n\n"},
    {"3(1X,I2)", {1, 2}, "  1  2\n"},
    {"3(1X,I2,'|')", {1, 2}, "  1|  2|\n"},
    // values left at the end take the layout again from its last group
    {"1X,2I3", {1, 2, 3, 4, 5}, "   1  2\n   3  4\n   5\n"},
    {"1X,I3,2(1X,I2)", {1, 2, 3, 4, 5, 6, 7}, "   1  2  3\n  4  5\n  6  7\n"},
    // nested groups
    {"2(1X,2(I1,','))", {1, 2, 3, 4}, " 1,2, 3,4,\n"},
    // lower case and a scale factor written without a comma
    {"1x,i2,1pe10.3", {7, 2.5}, "  7 2.500E+00\n"},
};

TEST(FormatLayout, FieldsAsFortranWritesThem) {
  for (const LayoutCase& c : kLayoutCases)
    EXPECT_EQ(format_layout(c.layout, c.vals), c.expect) << "layout " << c.layout;
}

// Layouts of the report itself.
TEST(FormatLayout, ReportLines) {
  EXPECT_EQ(format_layout("1X,'***** DATA CARD NO.',I3,3X,A2,1X,I3,3(1X,I5),6(1X,1P,E12.5)",
                          {1, "EX", 0, 1, 1, 0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0}),
            " ***** DATA CARD NO.  1   EX   0     1     1     0"
            "  1.00000E+00  0.00000E+00  0.00000E+00  0.00000E+00  0.00000E+00  0.00000E+00\n");
  EXPECT_EQ(format_layout("/,/,/,33X,\"*********************************************\",/,/,36X,"
                          "\"KOVRAN (KOV-2D)\",/,/,33X,\"*********************************************\""),
            "\n\n\n" + std::string(33, ' ') + std::string(45, '*') + "\n\n" + std::string(36, ' ') +
                "KOVRAN (KOV-2D)\n\n" + std::string(33, ' ') + std::string(45, '*') + "\n");
  EXPECT_EQ(format_layout("/,' RUN TIME =',F11.4", {12.34567}), "\n RUN TIME =    12.3457\n");
  EXPECT_EQ(format_layout("1X,2I5,3F9.4,F9.5,1X,1P,3E12.4,0P,F9.3",
                          {3, 1, 0.0, 0.0, -0.125, 0.25, 1.5e-3, -2.5e-4, 1.52069e-3, -9.4623}),
            "     3    1   0.0000   0.0000  -0.1250  0.25000   1.5000E-03 -2.5000E-04  1.5207E-03   -9.462\n");
  EXPECT_EQ(format_layout("4X,4(I5,1X),1P,6(3X,E11.4),3X,A8",
                          {1, 2, 3, 4, 50.0, 0.0, 0.0, 0.0, 0.0, 0.0, "        "}),
            "        1     2     3     4     5.0000E+01    0.0000E+00    0.0000E+00    0.0000E+00"
            "    0.0000E+00    0.0000E+00           \n");
  EXPECT_EQ(format_layout("' ','PIVOT(',I3,')=',1P,E16.8", {0, 0.0}), " PIVOT(  0)=  0.00000000E+00\n");
  EXPECT_EQ(format_layout("40X,'RELATIVE DIELECTRIC CONST.=',F7.3,/,40X,'CONDUCTIVITY=',1P,E10.3,' MHOS/METER'",
                          {4.0, 0.001}),
            std::string(40, ' ') + "RELATIVE DIELECTRIC CONST.=  4.000\n" + std::string(40, ' ') +
                "CONDUCTIVITY= 1.000E-03 MHOS/METER\n");
}

TEST(FormatLayout, ProgrammingErrorsAreLoud) {
  EXPECT_THROW(format_layout("I5", {1.5}), std::logic_error);
  EXPECT_THROW(format_layout("I5", {"x"}), std::logic_error);
  EXPECT_THROW(format_layout("F5.2", {"x"}), std::logic_error);
  EXPECT_THROW(format_layout("A5", {3}), std::logic_error);
  EXPECT_THROW(format_layout("'only text'", {3}), std::logic_error);
  EXPECT_THROW(format_layout("I3,2('x')", {1, 2}), std::logic_error);  // would repeat without end
  for (const char* bad : {"2(I3", "I3)", "F7", "F7.", "E12", "'open", "Q5", "P", "-1X"})
    EXPECT_THROW(format_layout(bad, {1}), std::logic_error) << bad;
}

struct FreeCase {
  std::vector<kov::FreeItem> items;
  std::string expect;
};

std::string pad(const std::string& s, size_t w) { return std::string(w - s.size(), ' ') + s; }

TEST(FormatFree, NumbersTextsAndLineBreaks) {
  const std::vector<FreeCase> cases = {
      {{1.0, 2.0e20}, " " + pad("1.00000000000000", 23) + " " + pad("0.200000000000000D+021", 23) + "\n"},
      {{"Kovran, ", "double precision version (kov2d)"}, " Kovran, double precision version (kov2d)\n"},
      {{"ERROR opening input file"}, " ERROR opening input file\n"},
      {{"N=", 5}, " N=" + pad("5", 11) + "\n"},
      {{7, -12}, " " + pad("7", 11) + " " + pad("-12", 11) + "\n"},
      {{0.0}, " " + pad("0.000000000000000D+000", 23) + "\n"},
      {{-0.05}, " " + pad("-0.500000000000000D-001", 23) + "\n"},
      {{0.1}, " " + pad("0.100000000000000", 23) + "\n"},
      {{-123.456}, " " + pad("-123.456000000000", 23) + "\n"},
      {{123456789012345.0}, " " + pad("123456789012345.", 23) + "\n"},
      {{999999999999999.9}, " " + pad("0.100000000000000D+016", 23) + "\n"},  // rounds up to 1e15
      {{0.09999999999999999}, " " + pad("0.100000000000000", 23) + "\n"},    // rounds up to 0.1
      {{1.0e-300}, " " + pad("0.100000000000000D-299", 23) + "\n"},
      {{2.5f}, " " + pad("2.500000", 14) + "\n"},
      {{1.0e8f}, " " + pad("0.1000000E+09", 14) + "\n"},
      {{cplx(1.0, -2.0)}, " " + pad("(1.00000000000000,-2.00000000000000)", 47) + "\n"},
      {{std::numeric_limits<double>::quiet_NaN()}, " " + pad("NaN", 23) + "\n"},
      {{}, "\n"},
  };
  for (const FreeCase& c : cases) EXPECT_EQ(format_free(c.items), c.expect);
}

TEST(FormatFree, LinesHoldEightyColumns) {
  // Three reals fill a line; the fourth starts the next.
  std::string r = format_free({1.0, 2.0, 3.0, 4.0});
  std::string one = pad("1.00000000000000", 23), two = pad("2.00000000000000", 23);
  std::string three = pad("3.00000000000000", 23), four = pad("4.00000000000000", 23);
  EXPECT_EQ(r, " " + one + " " + two + " " + three + "\n " + four + "\n");
  // Six integers fit, the seventh wraps.
  std::string ints = format_free({1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(ints.find('\n'), 72u);
  EXPECT_EQ(ints.substr(73), " " + pad("7", 11) + "\n");
  // A second complex value breaks after its comma.
  std::string c = format_free({cplx(1.0, -2.0), cplx(-1.0e-20, 3.5)});
  EXPECT_EQ(c, " " + pad("(1.00000000000000,-2.00000000000000)", 47) + "      (-0.100000000000000D-019,\n" +
                   " 3.50000000000000)\n");
  // A text that does not fit moves to a new line; every line stays within 80.
  EXPECT_EQ(format_free({1.0, 2.0, 3.0, "LABEL"}), " " + one + " " + two + " " + three + "LABEL\n");
  std::string t = format_free({1.0, 2.0, 3.0, "LABEL TEXT"});
  EXPECT_EQ(t.substr(t.find('\n')), "\n LABEL TEXT\n");
  std::string longtext(200, 'x');
  std::string lt = format_free({longtext});
  size_t start = 0;
  size_t total = 0;
  while (start < lt.size()) {
    size_t end = lt.find('\n', start);
    EXPECT_LE(end - start, 80u);
    EXPECT_EQ(lt[start], ' ');
    total += end - start - 1;
    start = end + 1;
  }
  EXPECT_EQ(total, 200u);
}

}  // namespace

namespace {

// Parsed back, a printed value is the nearest number of its form: it lies
// within half a unit of its last digit from the exact value.
TEST(FormatLayout, PrintedValuesAreNearest) {
  unsigned long long s = 12345;
  auto next = [&] {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(s >> 11) / 9007199254740992.0;  // [0, 1)
  };
  for (int n = 0; n < 3000; ++n) {
    double x = (next() - 0.5) * std::pow(10.0, std::floor(next() * 12.0) - 4.0);
    std::string f = format_layout("F16.5", {x});
    long double back = std::strtold(f.c_str(), nullptr);
    EXPECT_LE(std::fabs(static_cast<long double>(x) - back), 0.5e-5L * (1 + 1e-9L)) << x << " -> " << f;
    std::string e = format_layout("1P,E16.8", {x});
    long double eb = std::strtold(e.c_str(), nullptr);
    long double unit = std::pow(10.0L, std::floor(std::log10(std::fabs(eb))) - 8);
    EXPECT_LE(std::fabs(static_cast<long double>(x) - eb), 0.5L * unit * (1 + 1e-9L)) << x << " -> " << e;
  }
}

}  // namespace
