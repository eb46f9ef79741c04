/*
 * Turns the Sommerfeld tables into a flat run of bytes and back, and judges whether tables so read
 * are usable. Writer and reader share no layout description, only the same sequence of items, so a
 * change to one must be made in the other. Reading stores values unchecked; the fault test is a
 * separate step for the caller.
 */
#include "common/som_record.h"

#include <cmath>

namespace kov {

// The items add up to kSomRecordBytes: 1069 complex values of 16 bytes, 12 doubles and 6 int32
// counts give 17104 + 96 + 24 = 17224.
void put_som_tables(RecordWriter& w, const SommerfeldTables& t) {
  for (int i = 1; i <= 440; ++i) w.c128(t.som_grid1(i));
  for (int i = 1; i <= 340; ++i) w.c128(t.som_grid2(i));
  for (int i = 1; i <= 288; ++i) w.c128(t.som_grid3(i));
  w.c128(t.som_eps);
  for (int i = 1; i <= 3; ++i) w.f64(t.som_r_step(i));
  for (int i = 1; i <= 3; ++i) w.f64(t.som_th_step(i));
  for (int i = 1; i <= 3; ++i) w.f64(t.som_r_start(i));
  for (int i = 1; i <= 3; ++i) w.f64(t.som_th_start(i));
  for (int i = 1; i <= 3; ++i) w.i32(t.som_r_count(i));
  for (int i = 1; i <= 3; ++i) w.i32(t.som_th_count(i));
}

// A record that runs short ends the run inside the reader, with t already partly overwritten.
void get_som_tables(RecordReader& r, SommerfeldTables& t) {
  for (int i = 1; i <= 440; ++i) t.som_grid1(i) = r.c128();
  for (int i = 1; i <= 340; ++i) t.som_grid2(i) = r.c128();
  for (int i = 1; i <= 288; ++i) t.som_grid3(i) = r.c128();
  t.som_eps = r.c128();
  for (int i = 1; i <= 3; ++i) t.som_r_step(i) = r.f64();
  for (int i = 1; i <= 3; ++i) t.som_th_step(i) = r.f64();
  for (int i = 1; i <= 3; ++i) t.som_r_start(i) = r.f64();
  for (int i = 1; i <= 3; ++i) t.som_th_start(i) = r.f64();
  for (int i = 1; i <= 3; ++i) t.som_r_count(i) = r.i32();
  for (int i = 1; i <= 3; ++i) t.som_th_count(i) = r.i32();
}

namespace {

bool finite(cplx v) { return std::isfinite(v.real()) && std::isfinite(v.imag()); }

}  // namespace

const char* som_tables_fault(const SommerfeldTables& t) {
  // Points per grid in distance and angle; with four quantities each, 11 x 10 x 4 = 440 fills
  // som_grid1.
  static const int kR[3] = {11, 17, 9}, kT[3] = {10, 5, 8};
  for (int i = 1; i <= 3; ++i)
    if (t.som_r_count(i) != kR[i - 1] || t.som_th_count(i) != kT[i - 1])
      return "ITS GRID COUNTS ARE NOT 11 X 10, 17 X 5 AND 9 X 8";
  // Negating the comparison also rejects a NaN step, which a plain <= 0.0 would let through.
  for (int i = 1; i <= 3; ++i)
    if (!(t.som_r_step(i) > 0.0) || !(t.som_th_step(i) > 0.0) || !std::isfinite(t.som_r_step(i)) ||
        !std::isfinite(t.som_th_step(i)) || !std::isfinite(t.som_r_start(i)) ||
        !std::isfinite(t.som_th_start(i)))
      return "ITS GRID STEPS ARE NOT POSITIVE OR ITS STARTS ARE NOT FINITE";
  if (!finite(t.som_eps)) return "ITS DIELECTRIC CONSTANT IS NOT A NUMBER";
  for (int i = 1; i <= 440; ++i)
    if (!finite(t.som_grid1(i))) return "A VALUE OF ITS GRIDS IS NOT FINITE";
  for (int i = 1; i <= 340; ++i)
    if (!finite(t.som_grid2(i))) return "A VALUE OF ITS GRIDS IS NOT FINITE";
  for (int i = 1; i <= 288; ++i)
    if (!finite(t.som_grid3(i))) return "A VALUE OF ITS GRIDS IS NOT FINITE";
  return nullptr;
}

}  // namespace kov
