#include "common/som_record.h"

namespace kov {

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

}  // namespace kov
