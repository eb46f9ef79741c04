// The N.G.F. file "NGF2D.KOV": a structure with its factored interaction
// matrix, written at a WG card and read back at a GF card, so that a later
// run adds new elements to it without computing the old part again.
//
// Records in order (geometry in wavelengths of the stored frequency):
//   R1 counts, frequency, ground and load word; R2 to R7 the segments
//   (centres; lengths, radii, x cosines; y cosines, z cosines as 32-bit
//   reals; connections; tags; loads when the load word is set); R8 to R12
//   the patches from the top of the element arrays down; R13 the storage
//   words; R14 the Sommerfeld grids with Sommerfeld ground; R15 the
//   symmetry factors with more than one cell; R16 the pivots and comments;
//   then the factors as the storage case keeps them.
// A patch has no length and no direction cosines, so its records carry
// its unit tangent t1 in those slots: the patch kernels need t1 of every
// old patch, and t1 cannot be had from t2 and the normal's sign alone.
// The file is written under a name of its own beside the old one and
// renamed once complete; a reading run checks every field against what it
// can hold before anything of the file is used.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/constants.h"
#include "common/runend.h"
#include "common/som_record.h"
#include "solver/ngf.h"
#include "solver/solver.h"

namespace kov {

namespace {

const char* const kFileName = "NGF2D.KOV";
const char* const kFileLabel = "N.G.F. FILE NGF2D.KOV";
constexpr int kUnit = 20;
constexpr int kSymDim = 16;
constexpr size_t kCommentWidth = 76;

// A failure of the file itself: in the listing, and told on the error
// stream as an input error (or an output error, `writing`) of the file.
[[noreturn]] void file_failure(RunContext& ctx, const std::string& what, const char* sys = nullptr,
                               bool writing = false) {
  ctx.lst.layout("/,' ERROR - N.G.F. FILE NGF2D.KOV ',A", {what});
  end_run(1, file_error(kFileName, writing, what + (sys ? std::string(": ") + sys : std::string())));
}

// The record layer reports a damaged frame or a failed write on the error
// stream and in the listing (report_to) and ends the run.
void put(RunContext& ctx, const RecordWriter& w) { ctx.ngf_file.write(w.data()); }

// The next record, which must hold exactly `need` bytes.  A missing factor
// block (neof != 0) is also reported as the block reader reports it.
std::vector<unsigned char> get(RunContext& ctx, const char* name, size_t need, int32_t neof = 0) {
  std::vector<unsigned char> rec;
  if (!ctx.ngf_file.read(rec)) {
    if (neof != 0) ctx.lst.layout("'  EOF ON UNIT',I3,'  NBLKS= ',I3,'  NEOF= ',I5", {kUnit, 1, neof});
    file_failure(ctx, std::string("ENDS BEFORE ITS ") + name);
  }
  if (rec.size() != need)
    file_failure(ctx, std::string("- ITS ") + name + " HOLDS " + std::to_string(rec.size()) +
                          " BYTES, " + std::to_string(need) + " EXPECTED");
  return rec;
}

[[noreturn]] void unusable(RunContext& ctx, const std::string& why) {
  file_failure(ctx, "CANNOT BE USED - " + why);
}

std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.6G", v);
  return b;
}

// A field that holds what it cannot hold: the run ends with the record,
// the field and its value.
[[noreturn]] void bad_field(RunContext& ctx, const char* record, const std::string& field,
                            const std::string& value, const std::string& rule) {
  unusable(ctx, std::string("RECORD ") + record + " " + field + " = " + value + " " + rule);
}

std::string indexed(const char* field, long long i) { return std::string(field) + "(" + std::to_string(i) + ")"; }

void check_int(RunContext& ctx, const char* record, const std::string& field, long long v, long long lo,
               long long hi) {
  if (v < lo || v > hi)
    bad_field(ctx, record, field, std::to_string(v),
              "IS NOT WITHIN " + std::to_string(lo) + " TO " + std::to_string(hi));
}

void check_finite(RunContext& ctx, const char* record, const std::string& field, double v) {
  if (!std::isfinite(v)) bad_field(ctx, record, field, num(v), "IS NOT FINITE");
}

void check_finite(RunContext& ctx, const char* record, const std::string& field, cplx v) {
  if (!std::isfinite(v.real()) || !std::isfinite(v.imag()))
    bad_field(ctx, record, field, "(" + num(v.real()) + "," + num(v.imag()) + ")", "IS NOT FINITE");
}

void check_positive(RunContext& ctx, const char* record, const std::string& field, double v) {
  if (!(v > 0.0) || !std::isfinite(v)) bad_field(ctx, record, field, num(v), "IS NOT POSITIVE AND FINITE");
}

// A unit vector of the stored geometry (direction cosines, patch
// tangents); the z cosine of a segment is kept in single precision.
void check_unit(RunContext& ctx, const char* record, const char* field, long long i, double x, double y,
                double z) {
  for (double c : {x, y, z}) check_finite(ctx, record, indexed(field, i), c);
  const double len2 = x * x + y * y + z * z;
  if (!(std::fabs(len2 - 1.0) < 1e-5))
    bad_field(ctx, record, indexed(field, i), "(" + num(x) + "," + num(y) + "," + num(z) + ")",
              "IS NOT A UNIT VECTOR");
}

std::string comment_row(const RunParams& rp, int k) {
  std::string s = rp.comment_rows[k].substr(0, kCommentWidth);
  s.resize(kCommentWidth, ' ');
  return s;
}

void write_values(RunContext& ctx, Span<cplx> buf, long long count) {
  if (count > 0) (void)buf(count);
  RecordWriter w;
  for (long long i = 1; i <= count; ++i) w.c128(buf(i));
  put(ctx, w);
}

// Copies `records` block records of `values` each from a scratch file to
// the N.G.F. file through the block buffer.
void copy_to_file(RunContext& ctx, Span<cplx> buf, int unit, int32_t records, long long values,
                  int32_t neof) {
  for (int32_t r = 1; r <= records; ++r) {
    blck_read(ctx, buf, unit, 1, 2 * values, 1, neof);
    write_values(ctx, buf, values);
  }
}

// Reads one factor record of `values` complex numbers into buf.
void read_values(RunContext& ctx, Span<cplx> buf, long long values, const char* name,
                 int32_t neof = 0) {
  if (values > 0) (void)buf(values);
  const std::vector<unsigned char> rec = get(ctx, name, static_cast<size_t>(values) * 16, neof);
  RecordReader rd(rec);
  for (long long i = 1; i <= values; ++i) buf(i) = rd.c128();
}

const char* const kStars = "5X,'************************************************************************************'";
const char* const kSides = "5X,'**',80X,'**'";

void print_box(RunContext& ctx, int32_t cells, int64_t matrix_size) {
  const GeometryTable& g = ctx.geo;
  const StoragePlan& pl = ctx.plan;
  const GroundModel& gm = ctx.gnd;
  ctx.lst.layout("/,/,/,/");
  ctx.lst.layout(kStars);
  ctx.lst.layout(kStars);
  ctx.lst.layout(kSides);
  ctx.lst.layout(
      R"~(5X,"** NUMERICAL GREEN'S FUNCTION",53X,"**",/,5X,"** NO. SEGMENTS =",I4,10X,"NO. PATCHES =",I4,34X,"**")~",
      {g.seg_count, g.patch_count});
  if (cells > 1) ctx.lst.layout(R"~(5X,"** NO. SYMMETRIC SECTIONS =",I4,51X,"**")~", {cells});
  ctx.lst.layout(R"~(5X,"** N.G.F. MATRIX -  CORE STORAGE =",I7," COMPLEX NUMBERS,  CASE",I2,16X,"**")~",
                 {static_cast<long long>(pl.IMAT), pl.store_case});
  if (pl.store_case > 2)
    ctx.lst.layout(R"~(5X,"**",19X,"MATRIX SIZE =",I7," COMPLEX NUMBERS",25X,"**")~",
                   {static_cast<long long>(matrix_size)});
  ctx.lst.layout(R"~(5X,"** FREQUENCY =",1P,E12.5," MHZ.",51X,"**")~", {ctx.run.freq_mhz});
  if (gm.image_passes == 2) {
    if (gm.ground_type == 1) ctx.lst.layout(R"~(5X,"** PERFECT GROUND",65X,"**")~");
    if (gm.ground_type == 0)
      ctx.lst.layout(R"~(5X,"** FINITE GROUND.  REFLECTION COEFFICIENT APPROXIMATION",27X,"**")~");
    if (gm.ground_type == 2) ctx.lst.layout(R"~(5X,"** FINITE GROUND.  SOMMERFELD SOLUTION",44X,"**")~");
    if (gm.ground_type != 1)
      ctx.lst.layout(
          R"~(5X,"** GROUND PARAMETERS - DIELECTRIC CONSTANT =",1P,E12.5,26X,"**",/,5X,"**",21X,"CONDUCTIVITY =",E12.5," MHOS/M.",25X,"**")~",
          {gm.ground_eps, gm.ground_sigma});
  }
  ctx.lst.layout(kSides);
  for (int k = 0; k < ctx.run.comment_count && k < 5; ++k)
    ctx.lst.layout(R"~(5X,"** ",A," **")~", {comment_row(ctx.run, k)});
  ctx.lst.layout(kSides);
  ctx.lst.layout(kStars);
  ctx.lst.layout(kStars);
  ctx.lst.layout("/,/,/,/");
}

void print_segment_ends(RunContext& ctx) {
  const GeometryTable& g = ctx.geo;
  ctx.lst.layout(
      R"~(39X,"NUMERICAL GREEN'S FUNCTION DATA",/,41X,"COORDINATES OF SEGMENT ENDS",/,51X,"(METERS)",/,5X,"SEG.",11X,"- - - END ONE - - -",26X,"- - - END TWO - - -",/,6X,"NO.",6X,"X",14X,"Y",14X,"Z",14X,"X",14X,"Y",14X,"Z")~");
  for (int32_t i = 1; i <= g.seg_count; ++i)
    ctx.lst.layout("1X,I7,1P,6E15.6",
                   {i, g.seg_x(i), g.seg_y(i), g.seg_z(i), g.seg_x2(i), g.seg_y2(i), g.seg_z2(i)});
}

// The z direction cosine of a stored segment.  The file keeps it in single
// precision, which would move the ends of a slanted segment by some 1e-8
// of its length, away from the geometry its stored matrix was made for.
// Its magnitude follows in double precision from the x and y cosines
// (the sign from the stored value), except near zero, where the stored
// value is the more precise.
double restored_cosz(double dx, double dy, float stored) {
  const double z = static_cast<double>(stored);
  if (std::fabs(z) < 1e-4) return z;
  const double zz = std::sqrt(std::max(0.0, 1.0 - dx * dx - dy * dy));
  return z < 0.0 ? -zz : zz;
}

// Complex words of core_matrix that the stored factors need in memory:
// the factored array (cases 1, 2), one cell's array (case 4) or one factor
// block (cases 3, 5).
int64_t factor_words(const StoragePlan& pl, int64_t neq, int64_t n) {
  switch (pl.store_case) {
    case 1:
    case 2:
      return neq * n;
    case 4:
      return n * n;
    default:
      return static_cast<int64_t>(pl.cell_blk_cols) * n;
  }
}

}  // namespace

void gfout(RunContext& ctx) {
  const GeometryTable& g = ctx.geo;
  const StoragePlan& pl = ctx.plan;
  const GroundModel& gm = ctx.gnd;
  const RunParams& rp = ctx.run;
  MatrixStore& ms = ctx.mat;
  const int32_t N = g.seg_count, M = g.patch_count, D = g.array_dim;
  const int64_t neq = static_cast<int64_t>(N) + 2LL * M;
  const int64_t n = g.cell_seg_count + 2LL * g.cell_patch_count;
  const int64_t cells = n > 0 ? neq / n : 0;

  if (pl.IMAT > std::numeric_limits<int32_t>::max())
    file_failure(ctx, "CANNOT HOLD A MATRIX STORAGE OF " + std::to_string(pl.IMAT) + " COMPLEX NUMBERS", nullptr, true);
  // The records go to a new file beside the old one, which takes its name
  // only once it is whole: a run reading the file meanwhile, or after this
  // run failed, meets a whole file, never pages of two.
  ctx.ngf_file.report_to(&ctx.lst, kFileLabel);
  if (!ctx.ngf_file.open_replace(kFileName)) file_failure(ctx, "CANNOT BE CREATED", std::strerror(errno), true);

  RecordWriter w;
  w.i32(N).i32(g.cell_seg_count).i32(M).i32(g.cell_patch_count);
  w.f64(rp.wavelength).f64(rp.freq_mhz);
  w.i32(g.sym_flag).i32(gm.image_passes).i32(gm.ground_type).i32(gm.radial_count);
  w.f64(gm.ground_eps).f64(gm.ground_sigma).f64(gm.radial_len).f64(gm.radial_rad);
  w.i32(ctx.lds.load_count).i32(rp.comment_count);
  put(ctx, w);

  auto each = [&](auto&& item, int32_t first, int32_t last) {
    for (int32_t i = first; i <= last; ++i) item(i);
  };
  if (N > 0) {
    w.clear();
    each([&](int32_t i) { w.f64(g.seg_x(i)); }, 1, N);
    each([&](int32_t i) { w.f64(g.seg_y(i)); }, 1, N);
    each([&](int32_t i) { w.f64(g.seg_z(i)); }, 1, N);
    put(ctx, w);
    w.clear();
    each([&](int32_t i) { w.f64(g.seg_len(i)); }, 1, N);
    each([&](int32_t i) { w.f64(g.seg_rad(i)); }, 1, N);
    each([&](int32_t i) { w.f64(g.seg_cosx(i)); }, 1, N);
    put(ctx, w);
    w.clear();
    each([&](int32_t i) { w.f64(g.seg_cosy(i)); }, 1, N);
    each([&](int32_t i) { w.f32(g.seg_cosz(i)); }, 1, N);
    put(ctx, w);
    w.clear();
    each([&](int32_t i) { w.i32(g.conn_end1(i)); }, 1, N);
    each([&](int32_t i) { w.i32(g.conn_end2(i)); }, 1, N);
    put(ctx, w);
    w.clear();
    each([&](int32_t i) { w.i32(g.ITAG(i)); }, 1, N);
    put(ctx, w);
    if (ctx.lds.load_count > 0) {
      w.clear();
      each([&](int32_t i) { w.c128(ctx.lds.seg_load_z(i)); }, 1, N);
      put(ctx, w);
    }
  }
  if (M > 0) {
    const int32_t k1 = D - M + 1;  // patches M, M - 1, ..., 1
    w.clear();
    each([&](int32_t k) { w.f64(g.seg_x(k)); }, k1, D);
    each([&](int32_t k) { w.f64(g.seg_y(k)); }, k1, D);
    each([&](int32_t k) { w.f64(g.seg_z(k)); }, k1, D);
    put(ctx, w);
    w.clear();
    each([&](int32_t k) { w.f64(g.patch_t1x(k)); }, k1, D);
    each([&](int32_t k) { w.f64(g.seg_rad(k)); }, k1, D);
    each([&](int32_t k) { w.f64(g.patch_t1y(k)); }, k1, D);
    put(ctx, w);
    w.clear();
    each([&](int32_t k) { w.f64(g.patch_t1z(k)); }, k1, D);
    each([&](int32_t k) { w.f32(g.seg_cosz(k)); }, k1, D);
    put(ctx, w);
    w.clear();
    each([&](int32_t k) { w.f64(g.patch_t2x(k)); }, k1, D);
    each([&](int32_t k) { w.f64(g.patch_t2y(k)); }, k1, D);
    put(ctx, w);
    w.clear();
    each([&](int32_t k) { w.f64(g.patch_t2z(k)); }, k1, D);
    put(ctx, w);
  }

  w.clear();
  w.i32(pl.store_case).i32(pl.blk_count).i32(pl.blk_cols).i32(pl.blk_last_cols);
  w.i32(pl.cell_blk_count).i32(pl.cell_blk_cols).i32(pl.cell_blk_last_cols);
  w.i32(static_cast<int32_t>(pl.IMAT));
  put(ctx, w);

  if (gm.ground_type == 2) {
    w.clear();
    put_som_tables(w, ctx.som);
    put(ctx, w);
  }
  if (cells > 1) {
    w.clear();
    for (int64_t j = 1; j <= cells; ++j)
      for (int64_t i = 1; i <= cells; ++i) w.c128(ms.sym_factor(i + (j - 1) * kSymDim));
    put(ctx, w);
  }
  w.clear();
  for (int64_t i = 1; i <= neq; ++i) w.i32(ms.pivots(i));
  for (int k = 0; k < 5; ++k) w.text(comment_row(rp, k));
  put(ctx, w);

  Span<cplx> core = span(ms.core_matrix);
  switch (pl.store_case) {
    case 1:
    case 2:
      write_values(ctx, core, neq * n);
      break;
    case 4:
      scratch_unit(ctx, 13).rewind();
      copy_to_file(ctx, core, 13, static_cast<int32_t>(cells), n * n, -1);
      scratch_unit(ctx, 13).rewind();
      break;
    case 3:
      scratch_unit(ctx, 13).rewind();
      scratch_unit(ctx, 14).rewind();
      copy_to_file(ctx, core, 13, pl.blk_count, static_cast<long long>(pl.blk_cols) * neq, 201);
      copy_to_file(ctx, core, 14, pl.blk_count, static_cast<long long>(pl.blk_cols) * neq, 203);
      break;
    case 5:
      scratch_unit(ctx, 13).rewind();
      scratch_unit(ctx, 14).rewind();
      for (int64_t c = 1; c <= cells; ++c) {
        copy_to_file(ctx, core, 13, pl.cell_blk_count, static_cast<long long>(pl.cell_blk_cols) * n, 205);
        copy_to_file(ctx, core, 14, pl.cell_blk_count, static_cast<long long>(pl.cell_blk_cols) * n, 207);
      }
      break;
    default:
      break;
  }
  if (pl.store_case == 3 || pl.store_case == 5) {
    scratch_unit(ctx, 13).rewind();
    scratch_unit(ctx, 14).rewind();
  }
  ctx.ngf_file.commit();
  ctx.lst.layout(
      R"~(/,/,/," ****NUMERICAL GREEN'S FUNCTION FILE ON TAPE",I3,"****,",/,5X,"MATRIX STORAGE -",I7," COMPLEX NUMBERS",/,/,/)~",
      {kUnit, static_cast<long long>(pl.IMAT)});
}

void ngf_file_check(RunContext& ctx) {
  ctx.ngf_file.report_to(&ctx.lst, kFileLabel);
  if (!ctx.ngf_file.open_replace(kFileName)) {
    // The system's reason goes on a line of its own, as the record layer
    // gives it for a new version that cannot take the name.
    const std::string why = std::strerror(errno);
    ctx.lst.layout("/,' ERROR - N.G.F. FILE NGF2D.KOV CANNOT BE CREATED',/,1X,A", {upper(why)});
    end_run(1, file_error(kFileName, true, why));
  }
  ctx.ngf_file.close();
}

void gfil(RunContext& ctx, int32_t print_flag) {
  GeometryTable& g = ctx.geo;
  StoragePlan& pl = ctx.plan;
  GroundModel& gm = ctx.gnd;
  RunParams& rp = ctx.run;
  MatrixStore& ms = ctx.mat;
  const int32_t D = g.array_dim;
  ctx.ngf_file.report_to(&ctx.lst, kFileLabel);
  if (!ctx.ngf_file.open_read(kFileName)) file_failure(ctx, "CANNOT BE OPENED", std::strerror(errno));
  ctx.ngf_file.rewind();

  // Every field is checked against what it can hold as it is read, before
  // anything of the file is used: nothing is stored past the arrays of
  // this run, and no damaged value reaches the solution.
  std::vector<unsigned char> rec = get(ctx, "RECORD R1", 88);
  int32_t N, M, csc, cpc;
  {
    RecordReader rd(rec);
    N = rd.i32();
    csc = rd.i32();
    M = rd.i32();
    cpc = rd.i32();
    rp.wavelength = rd.f64();
    rp.freq_mhz = rd.f64();
    g.sym_flag = rd.i32();
    gm.image_passes = rd.i32();
    gm.ground_type = rd.i32();
    gm.radial_count = rd.i32();
    gm.ground_eps = rd.f64();
    gm.ground_sigma = rd.f64();
    gm.radial_len = rd.f64();
    gm.radial_rad = rd.f64();
    ctx.lds.ngf_load_flag = rd.i32();
    rp.comment_count = rd.i32();
  }
  const int32_t kMax = std::numeric_limits<int32_t>::max();
  check_int(ctx, "R1", "SEGMENTS", N, 0, kMax);
  check_int(ctx, "R1", "PATCHES", M, 0, kMax);
  if (static_cast<int64_t>(N) + M > D)
    unusable(ctx, "ITS " + std::to_string(N) + " SEGMENTS AND " + std::to_string(M) +
                      " PATCHES EXCEED THE " + std::to_string(D) + " ELEMENTS OF THE SZ CARD");
  check_int(ctx, "R1", "SEGMENTS OF A SYMMETRIC CELL", csc, 0, N);
  check_int(ctx, "R1", "PATCHES OF A SYMMETRIC CELL", cpc, 0, M);
  const int64_t neq = static_cast<int64_t>(N) + 2LL * M;
  const int64_t n = csc + 2LL * cpc;
  if (neq > 0 && (n == 0 || neq % n != 0)) unusable(ctx, "ITS SYMMETRIC CELLS DO NOT DIVIDE THE STRUCTURE");
  const int64_t cells = n > 0 ? neq / n : 0;
  if (cells > kSymDim) unusable(ctx, "IT HAS MORE THAN 16 SYMMETRIC CELLS");
  check_positive(ctx, "R1", "FREQUENCY", rp.freq_mhz);
  check_positive(ctx, "R1", "WAVELENGTH", rp.wavelength);
  // The structure is brought back to metres with the stored wavelength
  // and rescaled with the stored frequency: the two must agree.
  if (!(std::fabs(rp.wavelength * rp.freq_mhz / kLightSpeed - 1.0) < 1e-9))
    bad_field(ctx, "R1", "WAVELENGTH", num(rp.wavelength), "DOES NOT BELONG TO THE FREQUENCY " + num(rp.freq_mhz));
  check_int(ctx, "R1", "SYMMETRY FLAG", g.sym_flag, -3, 6);
  check_int(ctx, "R1", "IMAGE PASSES", gm.image_passes, 1, 2);
  check_int(ctx, "R1", "GROUND TYPE", gm.ground_type, 0, 2);
  check_int(ctx, "R1", "RADIAL WIRES", gm.radial_count, 0, kMax);
  if (gm.image_passes == 2 && gm.ground_type != 1) {
    check_finite(ctx, "R1", "DIELECTRIC CONSTANT", gm.ground_eps);
    check_finite(ctx, "R1", "CONDUCTIVITY", gm.ground_sigma);
  }
  if (gm.radial_count > 0) {
    check_finite(ctx, "R1", "RADIAL WIRE LENGTH", gm.radial_len);
    check_positive(ctx, "R1", "RADIAL WIRE RADIUS", gm.radial_rad);
  }
  check_int(ctx, "R1", "LOAD WORD", ctx.lds.ngf_load_flag, 0, kMax);
  check_int(ctx, "R1", "COMMENT COUNT", rp.comment_count, 0, 5);

  g.ngf_seg_count = g.seg_count = N;
  g.first_new_seg = N + 1;
  g.ngf_patch_count = g.patch_count = M;
  g.first_new_patch = M + 1;
  g.cell_seg_count = csc;
  g.cell_patch_count = cpc;
  const double lam = rp.wavelength;
  const size_t un = static_cast<size_t>(N), um = static_cast<size_t>(M);
  // A connection: a free end, a segment (in either sense, or the segment
  // itself on the ground plane) or a patch of the stored structure.
  auto check_conn = [&](const char* field, int32_t i, int32_t v) {
    const bool ok = v == 0 || (v >= -N && v <= N) || (v > 10000 && v - 10000 <= M);
    if (!ok) bad_field(ctx, "R5", indexed(field, i), std::to_string(v), "NAMES NO SEGMENT OR PATCH OF THE FILE");
  };

  if (N > 0) {
    rec = get(ctx, "RECORD R2", 24 * un);
    RecordReader r2(rec);
    for (int32_t i = 1; i <= N; ++i) g.seg_x(i) = r2.f64();
    for (int32_t i = 1; i <= N; ++i) g.seg_y(i) = r2.f64();
    for (int32_t i = 1; i <= N; ++i) g.seg_z(i) = r2.f64();
    for (int32_t i = 1; i <= N; ++i) {
      check_finite(ctx, "R2", indexed("X", i), g.seg_x(i));
      check_finite(ctx, "R2", indexed("Y", i), g.seg_y(i));
      check_finite(ctx, "R2", indexed("Z", i), g.seg_z(i));
    }
    rec = get(ctx, "RECORD R3", 24 * un);
    RecordReader r3(rec);
    for (int32_t i = 1; i <= N; ++i) g.seg_len(i) = r3.f64();
    for (int32_t i = 1; i <= N; ++i) g.seg_rad(i) = r3.f64();
    for (int32_t i = 1; i <= N; ++i) g.ngf_cosx(i) = r3.f64();
    for (int32_t i = 1; i <= N; ++i) {
      check_positive(ctx, "R3", indexed("SEGMENT LENGTH", i), g.seg_len(i));
      check_positive(ctx, "R3", indexed("SEGMENT RADIUS", i), g.seg_rad(i));
    }
    rec = get(ctx, "RECORD R4", 12 * un);
    RecordReader r4(rec);
    for (int32_t i = 1; i <= N; ++i) g.ngf_cosy(i) = r4.f64();
    for (int32_t i = 1; i <= N; ++i) g.seg_cosz(i) = r4.f32();
    for (int32_t i = 1; i <= N; ++i)
      check_unit(ctx, "R3 AND R4", "DIRECTION", i, g.ngf_cosx(i), g.ngf_cosy(i), g.seg_cosz(i));
    rec = get(ctx, "RECORD R5", 8 * un);
    RecordReader r5(rec);
    for (int32_t i = 1; i <= N; ++i) g.conn_end1(i) = r5.i32();
    for (int32_t i = 1; i <= N; ++i) g.conn_end2(i) = r5.i32();
    for (int32_t i = 1; i <= N; ++i) {
      check_conn("CONNECTION OF END 1", i, g.conn_end1(i));
      check_conn("CONNECTION OF END 2", i, g.conn_end2(i));
    }
    rec = get(ctx, "RECORD R6", 4 * un);
    RecordReader r6(rec);
    for (int32_t i = 1; i <= N; ++i) g.ITAG(i) = r6.i32();
    if (ctx.lds.ngf_load_flag != 0) {
      rec = get(ctx, "RECORD R7", 16 * un);
      RecordReader r7(rec);
      for (int32_t i = 1; i <= N; ++i) ctx.lds.seg_load_z(i) = r7.c128();
      for (int32_t i = 1; i <= N; ++i) check_finite(ctx, "R7", indexed("LOAD IMPEDANCE", i), ctx.lds.seg_load_z(i));
    }
    // Back to metres, as two end points: the structure tables at GE
    // derive centres, lengths and directions from the ends again.
    for (int32_t i = 1; i <= N; ++i) {
      const double h = lam * 0.5 * g.seg_len(i);
      const double cx = lam * g.seg_x(i), cy = lam * g.seg_y(i), cz = lam * g.seg_z(i);
      const double dx = g.ngf_cosx(i), dy = g.ngf_cosy(i);
      const double dz = restored_cosz(dx, dy, g.seg_cosz(i));
      g.seg_x(i) = cx - h * dx;
      g.seg_y(i) = cy - h * dy;
      g.seg_z(i) = cz - h * dz;
      g.seg_x2(i) = cx + h * dx;
      g.seg_y2(i) = cy + h * dy;
      g.seg_z2(i) = cz + h * dz;
      g.seg_rad(i) = lam * g.seg_rad(i);
    }
  }
  if (M > 0) {
    const int32_t k1 = D - M + 1;
    auto patch_no = [&](int32_t k) { return static_cast<long long>(D + 1 - k); };
    rec = get(ctx, "RECORD R8", 24 * um);
    RecordReader r8(rec);
    for (int32_t k = k1; k <= D; ++k) g.seg_x(k) = lam * r8.f64();
    for (int32_t k = k1; k <= D; ++k) g.seg_y(k) = lam * r8.f64();
    for (int32_t k = k1; k <= D; ++k) g.seg_z(k) = lam * r8.f64();
    for (int32_t k = k1; k <= D; ++k) {
      check_finite(ctx, "R8", indexed("PATCH X", patch_no(k)), g.seg_x(k));
      check_finite(ctx, "R8", indexed("PATCH Y", patch_no(k)), g.seg_y(k));
      check_finite(ctx, "R8", indexed("PATCH Z", patch_no(k)), g.seg_z(k));
    }
    rec = get(ctx, "RECORD R9", 24 * um);
    RecordReader r9(rec);
    for (int32_t k = k1; k <= D; ++k) g.patch_t1x(k) = r9.f64();
    for (int32_t k = k1; k <= D; ++k) g.seg_rad(k) = lam * lam * r9.f64();
    for (int32_t k = k1; k <= D; ++k) g.patch_t1y(k) = r9.f64();
    for (int32_t k = k1; k <= D; ++k) check_positive(ctx, "R9", indexed("PATCH AREA", patch_no(k)), g.seg_rad(k));
    rec = get(ctx, "RECORD R10", 12 * um);
    RecordReader r10(rec);
    for (int32_t k = k1; k <= D; ++k) g.patch_t1z(k) = r10.f64();
    for (int32_t k = k1; k <= D; ++k) g.seg_cosz(k) = r10.f32();
    for (int32_t k = k1; k <= D; ++k) {
      check_unit(ctx, "R9 AND R10", "PATCH TANGENT 1", patch_no(k), g.patch_t1x(k), g.patch_t1y(k), g.patch_t1z(k));
      if (g.seg_cosz(k) != 1.0f && g.seg_cosz(k) != -1.0f)
        bad_field(ctx, "R10", indexed("PATCH NORMAL SIGN", patch_no(k)), num(g.seg_cosz(k)), "IS NOT 1 OR -1");
    }
    rec = get(ctx, "RECORD R11", 16 * um);
    RecordReader r11(rec);
    for (int32_t k = k1; k <= D; ++k) g.patch_t2x(k) = r11.f64();
    for (int32_t k = k1; k <= D; ++k) g.patch_t2y(k) = r11.f64();
    rec = get(ctx, "RECORD R12", 8 * um);
    RecordReader r12(rec);
    for (int32_t k = k1; k <= D; ++k) g.patch_t2z(k) = r12.f64();
    for (int32_t k = k1; k <= D; ++k)
      check_unit(ctx, "R11 AND R12", "PATCH TANGENT 2", patch_no(k), g.patch_t2x(k), g.patch_t2y(k), g.patch_t2z(k));
  }

  rec = get(ctx, "RECORD R13", 32);
  {
    RecordReader rd(rec);
    pl.store_case = rd.i32();
    pl.blk_count = rd.i32();
    pl.blk_cols = rd.i32();
    pl.blk_last_cols = rd.i32();
    pl.cell_blk_count = rd.i32();
    pl.cell_blk_cols = rd.i32();
    pl.cell_blk_last_cols = rd.i32();
    pl.IMAT = rd.i32();
  }
  // Cases 1 and 3 keep one cell, 2, 4 and 5 several.
  {
    const int32_t sc = pl.store_case;
    if (cells > 1 && sc != 2 && sc != 4 && sc != 5)
      bad_field(ctx, "R13", "STORAGE CASE", std::to_string(sc), "IS NOT 2, 4 OR 5 WITH SYMMETRIC CELLS");
    if (cells <= 1 && sc != 1 && sc != 3)
      bad_field(ctx, "R13", "STORAGE CASE", std::to_string(sc), "IS NOT 1 OR 3 WITHOUT SYMMETRIC CELLS");
  }
  // Column blocks of n rows: count, columns per block and in the last one.
  auto check_blocks = [&](const char* what, int32_t count, int32_t cols, int32_t last) {
    const std::string f(what);
    check_int(ctx, "R13", f + " COLUMNS PER BLOCK", cols, 1, std::max<int64_t>(n, 1));
    check_int(ctx, "R13", f + " COLUMNS IN LAST BLOCK", last, 1, cols);
    const int64_t whole = (n - last) / cols + 1;
    if ((n - last) % cols != 0 || count != whole)
      bad_field(ctx, "R13", f + " NO. BLOCKS", std::to_string(count),
                "DOES NOT MAKE UP THE " + std::to_string(n) + " COLUMNS OF A CELL");
  };
  if (neq > 0) {
    check_blocks("FILL", pl.blk_count, pl.blk_cols, pl.blk_last_cols);
    if (pl.store_case >= 3) check_blocks("FACTOR", pl.cell_blk_count, pl.cell_blk_cols, pl.cell_blk_last_cols);
    if (pl.store_case == 3 && (pl.cell_blk_count != pl.blk_count || pl.cell_blk_cols != pl.blk_cols))
      unusable(ctx, "ITS FACTOR BLOCKS DO NOT MAKE UP THE MATRIX");
    if (pl.store_case == 4 && pl.cell_blk_count != 1)
      bad_field(ctx, "R13", "FACTOR NO. BLOCKS", std::to_string(pl.cell_blk_count), "IS NOT 1");
  }
  check_int(ctx, "R13", "IMAT", pl.IMAT, 0, kMax);
  if (pl.IMAT < factor_words(pl, neq, n)) unusable(ctx, "ITS MATRIX STORAGE IS TOO SMALL FOR ITS FACTORS");
  if (pl.IMAT > pl.IRESRV)
    unusable(ctx, "ITS MATRIX STORAGE OF " + std::to_string(pl.IMAT) +
                      " COMPLEX NUMBERS EXCEEDS THE " + std::to_string(pl.IRESRV) + " OF THE SZ CARD");

  if (gm.ground_type == 2) {
    rec = get(ctx, "RECORD R14", kSomRecordBytes);
    RecordReader rd(rec);
    get_som_tables(rd, ctx.som);
    if (const char* why = som_tables_fault(ctx.som)) unusable(ctx, std::string("RECORD R14: ") + why);
  }
  if (cells > 1) {
    rec = get(ctx, "RECORD R15", static_cast<size_t>(16 * cells * cells));
    RecordReader rd(rec);
    for (int64_t j = 1; j <= cells; ++j)
      for (int64_t i = 1; i <= cells; ++i) {
        cplx& f = ms.sym_factor(i + (j - 1) * kSymDim);
        f = rd.c128();
        check_finite(ctx, "R15", "SYMMETRY FACTOR(" + std::to_string(i) + "," + std::to_string(j) + ")", f);
      }
  }
  rec = get(ctx, "RECORD R16", static_cast<size_t>(4 * neq) + 5 * kCommentWidth);
  {
    RecordReader rd(rec);
    for (int64_t i = 1; i <= neq; ++i) ms.pivots(i) = rd.i32();
    for (int k = 0; k < 5; ++k) rp.comment_rows[k] = rd.text(kCommentWidth);
  }
  // The pivots of each cell's factors count from the cell's first unknown.
  // In memory (LAPACK) row i was exchanged with a row i .. n; on file they
  // are the permutation of the cell's n rows.
  const bool permutation = pl.store_case == 3 || pl.store_case == 5;
  std::vector<char> seen;
  for (int64_t c = 0; c < cells; ++c) {
    if (permutation) seen.assign(static_cast<size_t>(n) + 1, 0);
    for (int64_t i = 1; i <= n; ++i) {
      const int64_t at = c * n + i;
      const int32_t p = ms.pivots(at);
      check_int(ctx, "R16", indexed("PIVOT", at), p, permutation ? 1 : i, n);
      if (permutation && seen[static_cast<size_t>(p)]++)
        bad_field(ctx, "R16", indexed("PIVOT", at), std::to_string(p), "STANDS TWICE IN ITS CELL");
    }
  }

  Span<cplx> core = span(ms.core_matrix);
  auto check_values = [&](long long values) {
    for (long long i = 1; i <= values; ++i)
      if (!std::isfinite(core(i).real()) || !std::isfinite(core(i).imag()))
        unusable(ctx, "A VALUE OF ITS FACTORED MATRIX IS NOT FINITE");
  };
  if (pl.store_case <= 2) {
    read_values(ctx, core, neq * n, "FACTORED MATRIX");
    check_values(neq * n);
  } else {
    // File 13 receives the factors as the solution after a GF card reads
    // them: per cell its record (case 4), or its forward blocks followed by
    // the same blocks in reverse order (cases 3, 5).
    scratch_unit(ctx, 13).rewind();
    const bool per_cell = pl.store_case == 4;
    const int32_t records = per_cell ? 1 : 2 * pl.cell_blk_count;
    const long long values = per_cell ? n * n : static_cast<long long>(pl.cell_blk_cols) * n;
    const int32_t nb = pl.cell_blk_count;
    for (int64_t c = 1; c <= cells; ++c)
      for (int32_t r = 1; r <= records; ++r) {
        read_values(ctx, core, values, "FACTOR RECORDS", per_cell ? 0 : 206);
        // A block record holds full blocks; the last block of a cell
        // (the first of the reversed ones) uses only its first columns.
        const bool last = !per_cell && (r == nb || r == nb + 1);
        check_values(last ? static_cast<long long>(pl.cell_blk_last_cols) * n : values);
        blckot(ctx, core, 13, 1, 2 * values, 1, 0);
      }
    scratch_unit(ctx, 13).rewind();
  }
  if (ctx.ngf_file.read(rec)) unusable(ctx, "IT HOLDS MORE RECORDS THAN ITS FACTORS");
  ctx.ngf_file.rewind();

  print_box(ctx, static_cast<int32_t>(cells), neq * n);
  if (print_flag != 0) print_segment_ends(ctx);
}

}  // namespace kov
