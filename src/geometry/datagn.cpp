// Stand-in for the geometry section until the structure model lands: it
// reads the geometry cards up to GE and builds nothing.
#include <string>

#include "common/runend.h"
#include "deck/cards.h"
#include "geometry/geometry.h"

namespace kov {

void datagn(RunContext& ctx) {
  GeometryTable& g = ctx.geo;
  g.sym_flag = g.seg_count = g.cell_seg_count = g.patch_count = g.cell_patch_count = 0;
  g.ngf_seg_count = g.ngf_patch_count = 0;
  g.first_new_seg = g.first_new_patch = 1;
  std::string label;
  int32_t i1, i2;
  double f[7];
  do {
    read_geom_card(ctx, label, i1, i2, f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
  } while (label != "GE");
}

int32_t isegno(RunContext&, int32_t tag, int32_t m) {
  if (tag == 0) return m;
  end_run(1);
}

}  // namespace kov
