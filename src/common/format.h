// The report writer.  Every line of the listing, the console and the plot
// file is made here, from one of two forms:
//
// Fixed layouts, written as a layout string in the notation of the report
// tables:  'text' or "text" (a doubled quote stands for itself), nX, Iw,
// Fw.d, Ew.d, kP (1P puts one digit before the point of E items, 0P
// restores the 0.ddd form), Aw and A, k(...) repeated groups, / (line end)
// and $ (no line end after the last line: console prompts).  Items are
// separated by commas; a count may stand before any item or group (3X,
// 2I5, 6(1X,1P,E12.5)).  The layout consumes the values in order; when the
// values run out, the layout ends at the next item that needs one.  A value
// too wide for its field fills the field with asterisks.
//
// The fields are those of Fortran formatted output:
//  - Iw: right-aligned, a minus sign for a negative value.
//  - Fw.d: rounded to d digits after the point; the 0 before the point is
//    dropped when the field is too narrow for it (F4.3 of 0.5 is ".500").
//  - Ew.d: 0.ddddE+ee, the leading 0 dropped when the field is too narrow;
//    under kP the mantissa has k digits before the point (1P: d.dddddE+ee,
//    d + 1 significant digits) and the exponent is k less.  An exponent
//    above 99 drops the E and prints its sign and three digits
//    (0.12345+100); beyond 999 the field is asterisks.
//  - kP stays in force until the next kP of the layout (a repeated group
//    does not reset it).  It applies to F items too: under kP an F item
//    prints its value times 10^k, so a layout puts 0P back before its F
//    items, as in 1P,E12.5,0P,F7.2.
//  - Aw: a longer text gives its first w characters, a shorter one is
//    right-aligned; A alone writes the text as it is.
//  - nX only moves the position: its blanks appear when something is
//    written after them, so a line never ends in blanks of a trailing X.
//  - A value left over at the end of the layout starts a new line and the
//    layout is taken again from its last outermost group (from its start
//    when it has none).
//  - Rounding is of the exact binary value, to nearest, ties away from
//    zero: 0.125 in F5.2 is " 0.13", 2.675 (just below in binary) "2.67".
//    A rounding carry moves into the exponent (9.99995 in 1P,E12.4 is
//    "  1.0000E+01").
//  - Sign of a zero: a negative value that rounds to zero keeps its minus
//    sign (-0.001 in F6.2 is " -0.00"); a zero itself prints without one,
//    negative zero included (-0.0 in F6.2 is "  0.00").
// An I item given a real or a text, an F or E item given a text, an A item
// given a number, or a layout that cannot be read are errors of the
// program (std::logic_error), never of a deck; an F or E item given an
// integer prints its value.
//
// Not-a-number and infinity (floating-point exceptions are masked, so they
// can reach a table) print as "NaN", "Inf" and "-Inf" right-aligned in the
// field of an F or E item, or as asterisks when the field is narrower.
//
// Free-format lines: items are texts, 32-bit integers, 64-bit reals, 32-bit
// reals and complex values.  A line starts with one blank and holds at most
// 80 columns; texts join without blanks; each number stands after one
// blank (none straight after a text), right-aligned in 11 columns
// (integer), 23 (real: 15 significant digits, fixed point when
// 0.1 <= |x| < 1e15, else exponent form with the letter D and three
// exponent digits), 14 (32-bit real, letter E) or 47 (complex, "(re,im)").
// A number that does not fit on the line starts a new one; a complex value
// may break after its comma.
// Details of the free form:
//  - The leading blank of a line serves as the blank before a first number.
//  - The choice between the two forms is made on the value rounded to 15
//    (32-bit: 7) significant digits: 1.0 is "1.00000000000000", 2.0E20
//    "0.200000000000000D+021", 0.05 "0.500000000000000D-001".  Zero is
//    written in exponent form, "0.000000000000000D+000".  A 32-bit real is
//    fixed point when 0.1 <= |x| < 1e7, else like "0.1234568E+08".
//  - The parts of a complex value are written as 64-bit reals without
//    their padding; "(re,im)" is right-aligned in 47 columns.
//  - A text too long for the rest of a line starts a new line; one longer
//    than a whole line is cut over several lines.
//  - NaN and infinities print as "NaN", "Inf", "-Inf".
//  - An empty item list gives an empty line.
#pragma once

#include <complex>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kov {

using cplx = std::complex<double>;

// One value consumed by a fixed layout.
struct FVal {
  enum Kind { Int, Real, Text } kind;
  long long i = 0;
  double r = 0.0;
  std::string s;
  FVal(int v) : kind(Int), i(v) {}
  FVal(long v) : kind(Int), i(v) {}
  FVal(long long v) : kind(Int), i(v) {}
  FVal(double v) : kind(Real), r(v) {}
  FVal(float v) : kind(Real), r(v) {}
  FVal(const char* v) : kind(Text), s(v) {}
  FVal(std::string v) : kind(Text), s(std::move(v)) {}
  FVal(std::string_view v) : kind(Text), s(v) {}
};

// Renders a layout with its values.  The result holds every line, each
// ended by '\n' (the last one too, unless the layout ends with $).
std::string format_layout(std::string_view layout, const std::vector<FVal>& vals = {});

// One item of a free-format line.
struct FreeItem {
  enum Kind { Text, Int, Real, Real32, Complex } kind;
  std::string s;
  long long i = 0;
  double r = 0.0;
  cplx c{};
  FreeItem(const char* v) : kind(Text), s(v) {}
  FreeItem(std::string v) : kind(Text), s(std::move(v)) {}
  FreeItem(std::string_view v) : kind(Text), s(v) {}
  FreeItem(int v) : kind(Int), i(v) {}
  FreeItem(double v) : kind(Real), r(v) {}
  FreeItem(float v) : kind(Real32), r(v) {}
  FreeItem(cplx v) : kind(Complex), c(v) {}
};

// Renders one free-format record (one or more lines, each ended by '\n').
std::string format_free(const std::vector<FreeItem>& items);

}  // namespace kov
