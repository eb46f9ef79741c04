// Reading result tables back from a listing, for the deck tests of the
// execution stages.  Every table is found by its heading and read by the
// columns of its row layout.
#pragma once

#include <cmath>
#include <complex>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "test_text.h"

namespace runtest {

using cplx = std::complex<double>;

using kovtest::num;

// A row of the connection-point or input-parameter table.
struct PortRow {
  int tag = 0, seg = 0;
  cplx v, i, z, y;
  double p = 0;
};

inline PortRow port_row(const std::string& l) {
  PortRow r;
  r.tag = std::atoi(l.substr(1, 5).c_str());
  r.seg = std::atoi(l.substr(7, 5).c_str());
  double f[9];
  for (int k = 0; k < 9; ++k) f[k] = num(l, 12 + 12 * k, 12);
  r.v = {f[0], f[1]}, r.i = {f[2], f[3]}, r.z = {f[4], f[5]}, r.y = {f[6], f[7]};
  r.p = f[8];
  return r;
}

// Rows of every table under `title` (each occurrence, in listing order),
// the rows starting three lines below the title.
inline std::vector<std::vector<PortRow>> port_tables(const std::string& lst,
                                                     const std::string& title) {
  std::vector<std::vector<PortRow>> out;
  const auto ls = kovtest::lines_as_written(lst);
  for (size_t k = 0; k < ls.size(); ++k) {
    if (ls[k].find(title) == std::string::npos) continue;
    std::vector<PortRow> rows;
    for (size_t r = k + 4; r < ls.size() && ls[r].size() > 100; ++r) rows.push_back(port_row(ls[r]));
    out.push_back(rows);
  }
  return out;
}

inline std::vector<std::vector<PortRow>> input_tables(const std::string& lst) {
  return port_tables(lst, "- - - ANTENNA INPUT PARAMETERS - - -");
}
inline std::vector<std::vector<PortRow>> connection_tables(const std::string& lst) {
  return port_tables(lst, "- - - STRUCTURE EXCITATION DATA AT NETWORK CONNECTION POINTS - - -");
}

// The input impedance of row `row` of input table `table` (NaN when the
// listing has no such row).
inline cplx input_z(const std::string& lst, size_t table = 0, size_t row = 0) {
  const auto t = input_tables(lst);
  if (t.size() <= table || t[table].size() <= row) return {NAN, NAN};
  return t[table][row].z;
}

// A row of the current table.
struct CurrentRow {
  int seg = 0, tag = 0;
  double x = 0, y = 0, z = 0, len = 0;
  cplx i;
  double mag = 0, phase = 0;
};

// The rows of every current table in the listing.
inline std::vector<std::vector<CurrentRow>> current_tables(const std::string& lst) {
  std::vector<std::vector<CurrentRow>> out;
  const auto ls = kovtest::lines_as_written(lst);
  for (size_t k = 0; k < ls.size(); ++k) {
    if (ls[k].find("- - - CURRENTS AND LOCATION - - -") == std::string::npos) continue;
    std::vector<CurrentRow> rows;
    for (size_t r = k + 7; r < ls.size() && ls[r].size() >= 90; ++r) {
      const std::string& l = ls[r];
      CurrentRow c;
      c.seg = std::atoi(l.substr(1, 5).c_str());
      c.tag = std::atoi(l.substr(6, 5).c_str());
      c.x = num(l, 11, 9), c.y = num(l, 20, 9), c.z = num(l, 29, 9), c.len = num(l, 38, 9);
      c.i = {num(l, 48, 12), num(l, 60, 12)};
      c.mag = num(l, 72, 12);
      c.phase = num(l, 84, 9);
      rows.push_back(c);
    }
    out.push_back(rows);
  }
  return out;
}

// Rows of the input-impedance table: frequency, R, X, |Z|, phase and the
// normalised values.
inline std::vector<std::vector<double>> impedance_rows(const std::string& lst) {
  std::vector<std::vector<double>> out;
  const auto ls = kovtest::lines_as_written(lst);
  size_t k = 0;
  while (k < ls.size() && ls[k].find("- - - INPUT IMPEDANCE DATA - - -") == std::string::npos) ++k;
  k += 8;
  // The line that says why nothing is normalised, and its blank line.
  if (k < ls.size() && ls[k].find("NORMALIZATION FACTOR IS ZERO") != std::string::npos) k += 2;
  for (; k < ls.size() && !ls[k].empty(); ++k) {
    std::stringstream s(ls[k]);
    std::vector<double> row;
    double v;
    while (s >> v) row.push_back(v);
    out.push_back(row);
  }
  return out;
}

}  // namespace runtest
