// The geometry section of the deck: every card up to GE, its descriptive
// line, the generators and transforms it calls, and at GE the connection
// analysis and the two structure tables.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <string>

#include "common/helpers.h"
#include "common/cards.h"
#include "geometry/geom_internal.h"
#include "geometry/geometry.h"
#include "solver/ngf.h"

namespace kov {

namespace {


// Reads the geometry cards one at a time and applies them to the structure tables in ctx.geo until
// GE ends the section. For a card that adds, moves or scales elements, datagn prints its line,
// passes the fields to a generator or transform and then calls check_elements. At GE, conect works
// while the segments still hold their two ends; segment_table then overwrites the ends with
// centres, so that order cannot be reversed. The corners of the last patch outlive their card,
// because an SC card may continue from them. Errors are written to the listing and end the run.
struct GeomCard {
  std::string label;
  int32_t i1 = 0, i2 = 0;
  double f[7] = {0, 0, 0, 0, 0, 0, 0};
};

GeomCard next_card(RunContext& ctx) {
  GeomCard c;
  read_geom_card(ctx, c.label, c.i1, c.i2, c.f[0], c.f[1], c.f[2], c.f[3], c.f[4], c.f[5], c.f[6]);
  return c;
}

// The GM start tag: F7 + 0.5 truncated toward zero.  A value outside the
// range of tags is kept outside it, so that it matches no segment.
int32_t start_tag(double f7) {
  // A tag that arrives as 2.9999999 becomes 3. The tests below come before the cast because
  // converting NaN or a value beyond int32_t is undefined behaviour.
  const double t = std::trunc(f7 + 0.5);
  if (std::isnan(t)) return INT32_MIN;
  if (t >= 2147483647.0) return INT32_MAX;
  if (t <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(t);
}

[[noreturn]] void card_error(RunContext& ctx) { geom_fail(ctx, "' GEOMETRY DATA CARD ERROR'"); }

// The labels of the program-control cards, which follow the GE card.
bool is_control_label(const std::string& lb) {
  // Consulted only after a card has been rejected, to choose the extra hint about a missing GE; no
  // control card is carried out here.
  static const char* const kControl[] = {"FR", "LD", "GN", "GD", "EX", "NT", "TL", "PT", "PQ", "XQ",
                                         "RP", "NE", "NH", "KH", "EK", "CP", "PL", "WG", "NX", "EN"};
  for (const char* c : kControl)
    if (lb == c) return true;
  return false;
}
[[noreturn]] void patch_error(RunContext& ctx) { geom_fail(ctx, "' PATCH DATA ERROR'"); }

void print_header(RunContext& ctx) {
  ctx.lst.layout(
      "/,/,/,/,33X,'- - - STRUCTURE SPECIFICATION - - -',/,/,37X,'COORDINATES MUST BE INPUT IN',"
      "/,37X,'METERS OR BE SCALED TO METERS',/,37X,'BEFORE STRUCTURE INPUT IS ENDED',/,/");
  ctx.lst.layout(
      "2X,'WIRE',79X,'NO. OF',4X,'FIRST',2X,'LAST',5X,'TAG',/,2X,'NO.',8X,'X1',9X,'Y1',9X,"
      "'Z1',10X,'X2',9X,'Y2',9X,'Z2',6X,'RADIUS',3X,'SEG.',5X,'SEG.',3X,'SEG.',5X,'NO.'");
}

// A1 and F10.5 together take 11 columns, the width of one F11.5, so corners 1 and 2 line up with
// corners 3 and 4, which second_corner_line starts after 6 blanks.
const char* const corner_line = "1X,I5,A1,F10.5,2F11.5,1X,3F11.5";
const char* const second_corner_line = "6X,3F11.5,1X,3F11.5";

void print_corners34(RunContext& ctx, const double c3[3], const double c4[3]) {
  ctx.lst.layout(second_corner_line, {c3[0], c3[1], c3[2], c4[0], c4[1], c4[2]});
}

void set3(double c[3], const double* v) {
  c[0] = v[0];
  c[1] = v[1];
  c[2] = v[2];
}

// Corner 4 of a parallelogram: c1 + c3 - c2.
void fourth_corner(double c4[3], const double c1[3], const double c2[3], const double c3[3]) {
  // Corners (0,0,0), (1,0,0) and (1,1,0) give (0,1,0). The corners must be in order round the
  // patch, with c2 between c1 and c3.
  for (int k = 0; k < 3; ++k) c4[k] = c1[k] + c3[k] - c2[k];
}

// Elements numbered below first_new_seg and first_new_patch keep their size. Both ends of a
// segment are scaled, so this must run before segment_table turns end 1 into a centre.
void scale_structure(RunContext& ctx, double f) {
  GeometryTable& g = ctx.geo;
  for (int32_t i = g.first_new_seg; i <= g.seg_count; ++i) {
    g.seg_x(i) *= f;
    g.seg_y(i) *= f;
    g.seg_z(i) *= f;
    g.seg_x2(i) *= f;
    g.seg_y2(i) *= f;
    g.seg_z2(i) *= f;
    g.seg_rad(i) *= f;
  }
  // For a patch seg_rad holds an area, which grows with the square: a factor of 0.5 turns an area
  // of 4 into 1. The unit tangents need no scaling.
  const double f2 = f * f;
  for (int32_t j = g.first_new_patch; j <= g.patch_count; ++j) {
    const int32_t k = patch_index(g, j);
    g.seg_x(k) *= f;
    g.seg_y(k) *= f;
    g.seg_z(k) *= f;
    g.seg_rad(k) *= f2;
  }
}

// After a card that adds, moves or scales elements: every segment must
// keep finite ends, centre and squared length, every patch a finite
// centre and area, or the card is refused, named with the fields whose
// values put the structure out of the range of the arithmetic (`fields`
// holds them and their verb).
void check_elements(RunContext& ctx, const std::string& card, const char* fields) {
  const GeometryTable& g = ctx.geo;
  const auto fails = [&] {
    for (int32_t i = g.first_new_seg; i <= g.seg_count; ++i) {
      const double e1[3] = {g.seg_x(i), g.seg_y(i), g.seg_z(i)};
      const double e2[3] = {g.seg_x2(i), g.seg_y2(i), g.seg_z2(i)};
      double s = 0.0;
      for (int k = 0; k < 3; ++k) {
        const double d = e2[k] - e1[k];
        s += d * d;
        // Two ends at 1e308 are finite, yet their sum is not, and segment_table forms that sum to
        // get the centre.
        if (!std::isfinite(e1[k] + e2[k])) return true;
      }
      // The squared length can overflow even where the sums pass: ends at -1e200 and 1e200 add up
      // to 0, but their difference squared is infinite. NaN is caught here as well.
      if (!std::isfinite(s) || !std::isfinite(g.seg_rad(i))) return true;
    }
    for (int32_t j = g.first_new_patch; j <= g.patch_count; ++j) {
      const int32_t k = patch_index(g, j);
      if (!std::isfinite(g.seg_x(k)) || !std::isfinite(g.seg_y(k)) || !std::isfinite(g.seg_z(k)) ||
          !std::isfinite(g.seg_rad(k)))
        return true;
    }
    return false;
  };
  if (fails())
    geom_fail(ctx, "' GEOMETRY DATA ERROR--',A2,' CARD ',A,' A COORDINATE OR A LENGTH OUT OF RANGE'",
              {card, fields});
}

void open_plot(RunContext& ctx) {
  // Called for every plotted row, but it opens the file only at the first. errno is passed on at
  // once, before another library call can change it.
  if (!ctx.plot.is_open() && !ctx.plot.open_write("PLTDAT.KOV")) ctx.plot.open_failed(errno);
}

// Segment ends to centres, lengths and direction cosines, with the
// segmentation table and the segment check.
void segment_table(RunContext& ctx) {
  GeometryTable& g = ctx.geo;
  ctx.lst.layout(
      "/,/,/,/,33X,'- - - - SEGMENTATION DATA - - - -',/,/,40X,'COORDINATES IN METERS',/,/,25X,"
      "'I+ AND I- INDICATE THE SEGMENTS BEFORE AND AFTER I',/,/");
  ctx.lst.layout(
      "2X,'SEG.',3X,'COORDINATES OF SEG. CENTER',5X,'SEG.',5X,'ORIENTATION ANGLES',4X,'WIRE',"
      "4X,'CONNECTION DATA',3X,'TAG',/,2X,'NO.',7X,'X',9X,'Y',9X,'Z',7X,'LENGTH',5X,'ALPHA',5X,"
      "'BETA',6X,'RADIUS',4X,'I-',3X,'I',4X,'I+',4X,'NO.'");
  for (int32_t i = 1; i <= g.seg_count; ++i) {
    // The differences must be taken before end 1 is overwritten by the centre. For the same reason
    // the loop may run only once per structure: a second pass would take centres for ends.
    const double dx = g.seg_x2(i) - g.seg_x(i);
    const double dy = g.seg_y2(i) - g.seg_y(i);
    const double dz = g.seg_z2(i) - g.seg_z(i);
    g.seg_x(i) = (g.seg_x(i) + g.seg_x2(i)) * 0.5;
    g.seg_y(i) = (g.seg_y(i) + g.seg_y2(i)) * 0.5;
    g.seg_z(i) = (g.seg_z(i) + g.seg_z2(i)) * 0.5;
    const double s = dx * dx + dy * dy + dz * dz;
    // The mean of the root and s divided by the root is one Newton step, which trims the rounding
    // error of the root.
    const double len = (std::sqrt(s) + s / std::sqrt(s)) * 0.5;
    // Zero over zero for a segment without length: its row shows the
    // length it has, and the check below refuses it.
    const double shown_len = s == 0.0 ? 0.0 : len;
    g.seg_len(i) = len;
    g.seg_cosx(i) = dx / len;
    g.seg_cosy(i) = dy / len;
    double cz = dz / len;
    // Written as a negation so that NaN, from a segment without length, also becomes 1. The clamp
    // keeps the product under the square root below from going negative through rounding.
    if (!(cz <= 1.0))
      cz = 1.0;
    else if (cz < -1.0)
      cz = -1.0;
    g.seg_cosz(i) = static_cast<float>(cz);
    // Alpha is the elevation above the x-y plane: cz = 0.5 gives atan2(0.5, 0.866), or 30 degrees.
    // It uses the double cz, not the single precision value just stored.
    const double alpha = std::atan2(cz, std::sqrt((1.0 + cz) * (1.0 - cz))) * kRadToDeg;
    const double beta = atan2_safe(dy, dx) * kRadToDeg;
    ctx.lst.layout("1X,I5,4F10.5,1X,3F10.5,1X,3I5,2X,I5",
                   {i, g.seg_x(i), g.seg_y(i), g.seg_z(i), shown_len, alpha, beta, g.seg_rad(i),
                    g.conn_end1(i), i, g.conn_end2(i), g.ITAG(i)});
    if (ctx.plt.plot_mode == 1) {
      open_plot(ctx);
      ctx.plot.free({g.seg_x(i), g.seg_y(i), g.seg_z(i), shown_len, alpha, beta, g.seg_rad(i),
                     g.conn_end1(i), i, g.conn_end2(i)});
    }
    // A radius so small that its square underflows is a zero radius to the
    // kernels (the field at the segment's own centre divides by it).
    const double rad = g.seg_rad(i);
    // The negation makes a NaN length fail too. A radius of 1e-200 is positive, but its square is
    // 0 in double precision, so it is refused. The test follows the printing, so the listing ends
    // with the offending row.
    if (!(len > 1.0e-20 && rad > 0.0 && rad * rad > 0.0)) geom_fail(ctx, "' SEGMENT DATA ERROR'");
  }
}

void patch_table(RunContext& ctx) {
  GeometryTable& g = ctx.geo;
  ctx.lst.layout(
      "/,/,/,/,44X,'- - - SURFACE PATCH DATA - - -',/,/,49X,'COORDINATES IN METERS',/,/,1X,"
      "'PATCH',5X,'COORD. OF PATCH CENTER',7X,'UNIT NORMAL VECTOR',6X,'PATCH',12X,"
      "'COMPONENTS OF UNIT TANGENT VECTORS',/,2X,'NO.',6X,'X',9X,'Y',9X,'Z',9X,'X',7X,'Y',7X,"
      "'Z',7X,'AREA',7X,'X1',6X,'Y1',6X,'Z1',7X,'X2',6X,'Y2',6X,'Z2'");
  for (int32_t j = 1; j <= g.patch_count; ++j) {
    const int32_t k = patch_index(g, j);
    const double ax = g.patch_t1x(k), ay = g.patch_t1y(k), az = g.patch_t1z(k);
    const double bx = g.patch_t2x(k), by = g.patch_t2y(k), bz = g.patch_t2z(k);
    // For a patch this field is a factor on the normal, not a direction cosine. store_patch sets
    // it to 1, so tangents along x and y give a normal along +z.
    const double s = g.seg_cosz(k);
    const double nx = s * (ay * bz - az * by);
    const double ny = s * (az * bx - ax * bz);
    const double nz = s * (ax * by - ay * bx);
    // Corners in a line or on one point leave no area and tangents that
    // are not numbers; such a patch cannot carry a current, and its row,
    // which would show those non-numbers, is not printed.
    const bool finite = std::isfinite(ax + ay + az + bx + by + bz + g.seg_rad(k));
    if (!finite) geom_fail(ctx, "' PATCH DATA ERROR'");
    ctx.lst.layout("1X,I4,3F10.5,1X,3F8.4,F10.5,1X,3F8.4,1X,3F8.4",
                   {j, g.seg_x(k), g.seg_y(k), g.seg_z(k), nx, ny, nz, g.seg_rad(k), ax, ay, az,
                    bx, by, bz});
    // An area computed from corners cannot be negative, but SP shape 0 takes its area straight
    // from F6, so zero and negative values can arrive here.
    if (!(g.seg_rad(k) > 0.0)) geom_fail(ctx, "' PATCH DATA ERROR'");
  }
}

}  // namespace

void datagn(RunContext& ctx) {
  GeometryTable& g = ctx.geo;
  g.sym_flag = 0;
  g.seg_count = 0;
  g.cell_seg_count = 0;
  g.patch_count = 0;
  g.cell_patch_count = 0;
  g.ngf_seg_count = 0;
  g.ngf_patch_count = 0;
  g.first_new_seg = 1;
  g.first_new_patch = 1;
  g.segs_by_tag.clear();

  int32_t wire_count = 0;
  bool sc_continue = false;
  bool header_done = false;
  // Declared outside the loop because an SC card that continues a patch needs the corners left by
  // the card before it.
  double c1[3] = {0, 0, 0}, c2[3] = {0, 0, 0}, c3[3] = {0, 0, 0}, c4[3] = {0, 0, 0};
  // The symmetry an N.G.F. file brings with it, restored after the
  // connection analysis has seen the whole structure as one cell.
  int32_t kept_cell_segs = 0, kept_cell_patches = 0, kept_sym = 0;

  for (;;) {
    const GeomCard cd = next_card(ctx);
    // The counts before this card acts; the element numbers printed for it start from n + 1 or m +
    // 1.
    const int32_t n = g.seg_count, m = g.patch_count;
    check_element_limit(ctx, n, m);
    const std::string& lb = cd.label;
    const double* f = cd.f;

    if (lb == "GF") {
      if (n + m != 0) geom_fail(ctx, "' ERROR - GF MUST BE FIRST GEOMETRY DATA CARD'");
      gfil(ctx, cd.i1);
      // Saved now because later cards change these fields: patch, for one, clears the symmetry and
      // makes the whole structure one cell.
      kept_cell_segs = g.cell_seg_count;
      kept_cell_patches = g.cell_patch_count;
      kept_sym = g.sym_flag;
      continue;
    }
    if (!header_done) {
      print_header(ctx);
      header_done = true;
    }
    // A continuation must follow its patch directly, so any other card in between cancels it. SC
    // cards themselves keep the flag, which lets them form a chain.
    if (lb != "SC") sc_continue = false;

    if (lb == "SC") {
      // A further patch sharing an edge with the last one.
      if (!sc_continue || cd.i1 != 0 || (cd.i2 != 1 && cd.i2 != 3)) patch_error(ctx);
      double o3[3], o4[3];
      // The old edge from corner 3 to corner 4 becomes the new edge from 2 to 1. After the square
      // (0,0,0), (1,0,0), (1,1,0), (0,1,0), the new patch starts (0,1,0), (1,1,0); a third corner
      // (1,2,0) then gives the fourth as (0,2,0). Reversing the edge keeps the normal on the same
      // side, here +z.
      set3(o3, c3);
      set3(o4, c4);
      set3(c1, o4);
      set3(c2, o3);
      set3(c3, f);
      if (cd.i2 == 3)
        set3(c4, f + 3);
      else
        fourth_corner(c4, c1, c2, c3);
      ctx.lst.layout(corner_line, {m + 1, cd.i2 == 1 ? "R" : "Q", c1[0], c1[1], c1[2], c2[0],
                                   c2[1], c2[2]});
      print_corners34(ctx, c3, c4);
      patch(ctx, 0, cd.i2 + 1, c1, c2, c3, c4);
      check_elements(ctx, lb, "F1 - F6 MAKE");
    } else if (lb == "GW") {
      ++wire_count;
      const int32_t ns = cd.i2;
      // The last segment number is added in long long, because ns comes unchecked from the card
      // and this line is printed before wire_gen is called.
      ctx.lst.layout("1X,I5,3F11.5,1X,4F11.5,2X,I5,4X,I5,1X,I5,3X,I5",
                     {wire_count, f[0], f[1], f[2], f[3], f[4], f[5], f[6], ns,
                      static_cast<long long>(n) + 1, static_cast<long long>(n) + ns, cd.i1});
      double rad = f[6], rlen = 1.0, rrad = 1.0;
      // A zero radius on GW announces a tapered wire, whose GC card is read here and so never
      // reaches the main loop.
      if (f[6] == 0.0) {
        const GeomCard gc = next_card(ctx);
        if (gc.label != "GC") card_error(ctx);
        ctx.lst.layout(
            "9X,'ABOVE WIRE IS TAPERED.  SEG. LENGTH RATIO =',F9.5,/,33X,'RADIUS FROM',F9.5,"
            "' TO',F9.5",
            {gc.f[0], gc.f[1], gc.f[2]});
        if (gc.f[1] == 0.0 || gc.f[2] == 0.0) card_error(ctx);
        rad = gc.f[1];
        // ns segments have ns - 1 steps between them. From 0.001 to 0.008 over 4 segments the
        // ratio is 8 to the power 1/3, or 2, giving 0.001, 0.002, 0.004 and 0.008.
        rrad = std::pow(gc.f[2] / gc.f[1], 1.0 / (ns + (-1.0)));
        rlen = gc.f[0];
      }
      wire_gen(ctx, f[0], f[1], f[2], f[3], f[4], f[5], rad, rlen, rrad, ns, cd.i1);
      check_elements(ctx, lb, "F1 - F6 MAKE");
    } else if (lb == "GX") {
      // The decimal digits of I2 choose the axes: 101 reflects along X and Z, 010 along Y alone.
      const int32_t ix = cd.i2 / 100 != 0, iy = (cd.i2 / 10) % 10 != 0, iz = cd.i2 % 10 != 0;
      ctx.lst.layout("6X,'STRUCTURE REFLECTED ALONG THE AXES',3(1X,A1),'.  TAGS INCREMENTED BY',I5",
                     {ix ? "X" : " ", iy ? "Y" : " ", iz ? "Z" : " ", cd.i1});
      reflc(ctx, ix, iy, iz, cd.i1, cd.i2);
      check_elements(ctx, lb, "I2 MAKES");
    } else if (lb == "GR") {
      ctx.lst.layout("6X,'STRUCTURE ROTATED ABOUT Z-AXIS',I3,' TIMES.  LABELS INCREMENTED BY',I5",
                     {cd.i2, cd.i1});
      reflc(ctx, -1, 0, 0, cd.i1, cd.i2);
      check_elements(ctx, lb, "I2 MAKES");
    } else if (lb == "GS") {
      scale_structure(ctx, f[0]);
      ctx.lst.layout("6X,'STRUCTURE SCALED BY FACTOR',F10.5", {f[0]});
      check_elements(ctx, lb, "F1 MAKES");
    } else if (lb == "SP") {
      if (cd.i1 != 0) patch_error(ctx);
      // Only the four shapes 0 to 3 exist.
      if (cd.i2 < 0 || cd.i2 > 3) patch_error(ctx);
      // The range test above keeps I2 a valid index here. Shapes 0 to 3 on the card are shapes 1
      // to 4 for patch, hence the + 1 in the call.
      static const char* const letters[4] = {"P", "R", "T", "Q"};
      ctx.lst.layout(corner_line, {m + 1, letters[cd.i2], f[0], f[1], f[2], f[3], f[4], f[5]});
      set3(c1, f);
      // Shape 0 has no corners: F4 and F5 are elevation and azimuth in degrees, F6 is the area. c3
      // and c4 stay stale, which is harmless because patch does not read them for this shape.
      if (cd.i2 == 0) {
        c2[0] = f[3] * kDegToRad;
        c2[1] = f[4] * kDegToRad;
        c2[2] = f[5];
      } else {
        set3(c2, f + 3);
        const GeomCard sc = next_card(ctx);
        if (sc.label != "SC") patch_error(ctx);
        set3(c3, sc.f);
        if (cd.i2 == 1)
          fourth_corner(c4, c1, c2, c3);
        else
          set3(c4, sc.f + 3);
        print_corners34(ctx, c3, c4);
      }
      patch(ctx, 0, cd.i2 + 1, c1, c2, c3, c4);
      check_elements(ctx, lb, "F1 - F6 MAKE");
      // Only shapes with four corners have an edge from corner 3 to corner 4 that an SC card can
      // continue.
      if (cd.i2 == 1 || cd.i2 == 3) sc_continue = true;
    } else if (lb == "SM") {
      ctx.lst.layout("1X,I5,A1,F10.5,2F11.5,1X,3F11.5,5X,'SURFACE -',I4,' BY',I3,' PATCHES'",
                     {m + 1, "R", f[0], f[1], f[2], f[3], f[4], f[5], cd.i1, cd.i2});
      // A zero I1 must not get through, because patch would take it as a request for a single
      // patch rather than a mesh.
      if (cd.i1 <= 0 || cd.i2 <= 0) patch_error(ctx);
      set3(c1, f);
      set3(c2, f + 3);
      const GeomCard sc = next_card(ctx);
      if (sc.label != "SC") patch_error(ctx);
      set3(c3, sc.f);
      fourth_corner(c4, c1, c2, c3);
      print_corners34(ctx, c3, c4);
      patch(ctx, cd.i1, cd.i2, c1, c2, c3, c4);
      check_elements(ctx, lb, "F1 - F6 MAKE");
    } else if (lb == "GE") {
      // Set before the tables are printed, since segment_table reads plot_mode for each row.
      if (cd.i2 != 0) {
        ctx.plt.plot_mode = 1;
        ctx.plt.plot_i2 = 1;
      }
      const bool ngf = g.ngf_seg_count + g.ngf_patch_count != 0;
      if (ngf) {
        g.sym_flag = 0;
        g.cell_seg_count = g.seg_count;
        g.cell_patch_count = g.patch_count;
      }
      conect(ctx, cd.i1);
      if (ngf) {
        g.cell_seg_count = kept_cell_segs;
        g.cell_patch_count = kept_cell_patches;
        g.sym_flag = kept_sym;
      }
      check_element_limit(ctx, g.seg_count, g.patch_count);
      ++ctx.structures_read;
      if (g.seg_count > 0) {
        // Needs the connection numbers from conect for its rows, and must precede
        // coincident_segments, which compares centres and lengths.
        segment_table(ctx);
        coincident_segments(ctx);
      }
      if (g.patch_count > 0) patch_table(ctx);
      return;
    } else if (lb == "GM") {
      ctx.lst.layout("6X,'THE STRUCTURE HAS BEEN MOVED, MOVE DATA CARD IS -',/,6X,I3,I5,7F10.5",
                     {cd.i1, cd.i2, f[0], f[1], f[2], f[3], f[4], f[5], f[6]});
      // The angles are converted here because geom_transform expects radians, while arc takes its
      // angles in degrees as read.
      geom_transform(ctx, f[0] * kDegToRad, f[1] * kDegToRad, f[2] * kDegToRad, f[3], f[4],
                     f[5], start_tag(f[6]), cd.i2, cd.i1);
      check_elements(ctx, lb, "I2 AND F4 - F6 MAKE");
    } else if (lb == "GA") {
      ++wire_count;
      ctx.lst.layout(
          "1X,I5,2X,'ARC RADIUS =',F9.5,2X,'FROM',F8.3,' TO',F8.3,' DEGREES',11X,F11.5,2X,I5,4X,"
          "I5,1X,I5,3X,I5",
          {wire_count, f[0], f[1], f[2], f[3], cd.i2, static_cast<long long>(n) + 1,
           static_cast<long long>(n) + cd.i2, cd.i1});
      arc(ctx, cd.i1, cd.i2, f[0], f[1], f[2], f[3]);
      check_elements(ctx, lb, "F1 MAKES");
    } else if (lb == "GH") {
      ++wire_count;
      ctx.lst.layout(
          "5X,'HELIX STRUCTURE-   AXIAL SPACING BETWEEN TURNS =',F8.3,' TOTAL AXIAL LENGTH =',"
          "F8.3,/,1X,I5,2X,'RADIUS OF HELIX =',4(2X,F8.3),7X,F11.5,I8,4X,I5,1X,I5,3X,I5",
          {f[0], f[1], wire_count, f[2], f[3], f[4], f[5], f[6], cd.i2,
           static_cast<long long>(n) + 1, static_cast<long long>(n) + cd.i2, cd.i1});
      // The segment count comes before the tag here, but after it in the call to arc. Both are
      // int32_t, so the compiler would not notice a swap.
      helix(ctx, f[0], f[1], f[2], f[3], f[4], f[5], f[6], cd.i2, cd.i1);
      check_elements(ctx, lb, "F1 - F6 MAKE");
    } else {
      ctx.lst.layout("' GEOMETRY DATA CARD ERROR'");
      ctx.lst.layout("1X,A2,I3,I5,7F10.5", {lb, cd.i1, cd.i2, f[0], f[1], f[2], f[3], f[4], f[5], f[6]});
      // A program-control card here means the GE card was left out.
      if (is_control_label(lb))
        ctx.lst.layout("' THE GEOMETRY SECTION MUST END WITH A GE CARD BEFORE THE ',A2,' CARD'", {lb});
      end_run(1, "GEOMETRY DATA CARD ERROR");
    }
  }
}

}  // namespace kov
