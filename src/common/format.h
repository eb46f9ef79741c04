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
