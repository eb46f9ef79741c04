// The whole run, phase by phase: for grids of half-wave dipoles of 1000 to
// 8000 segments and for a patch plate fed by a wire, the time of the
// geometry, the fill and the factorisation with the matrix in memory and
// on file (a WG card puts it on file), the solution, the near field and a
// 37 x 73 radiation pattern, beside a bare ZGETRF of the same order; then
// eight runs of the built program on a 600-segment deck started at once,
// against one alone.
//
//   bench_run [quick] [largest size] [path of kov2d]
//
// "quick" runs small structures only (a check that everything works); a
// number leaves out the wire grids above that many segments.
// The program's phases run in this process, card by card as the card loop
// runs them, so that every change inside a phase shows here; fill and
// factor times are those the program prints in its listing.  kov2d is
// looked for beside this executable unless its path is given.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <complex>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/cards.h"
#include "common/constants.h"
#include "common/context.h"
#include "common/runend.h"
#include "common/threads.h"
#include "deck/control.h"
#include "geometry/geometry.h"
#include "solver/lapack.h"

namespace {

namespace fs = std::filesystem;
using kov::cplx;
using kov::RunContext;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A working directory of its own for the files a run writes (listing,
// scratch blocks, N.G.F. file), removed afterwards.
class WorkDir {
 public:
  WorkDir() {
    char tmpl[] = "/tmp/kov_bench_run_XXXXXX";
    if (mkdtemp(tmpl) != nullptr) path_ = tmpl;
  }
  ~WorkDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Runs with the working directory changed, and changes it back.
class InDir {
 public:
  explicit InDir(const fs::path& p) : old_(fs::current_path()) { fs::current_path(p); }
  ~InDir() {
    std::error_code ec;
    fs::current_path(old_, ec);
  }
  InDir(const InDir&) = delete;
  InDir& operator=(const InDir&) = delete;

 private:
  fs::path old_;
};

// A structure: its geometry cards, its element counts for the SZ card, and
// the wire segment that carries the source.
struct Structure {
  std::string name;
  std::vector<std::string> geometry;
  int segs = 0, patches = 0;
  int src_tag = 1, src_seg = 1;
};

// A square grid of half-wave dipoles of ten segments, 0.3 wavelengths
// apart (one metre is one wavelength at the default frequency).
Structure dipole_grid(int segs) {
  Structure s;
  s.name = "dipoles";
  const int per = 10, wires = segs / per;
  int side = 1;
  while (side * side < wires) ++side;
  for (int w = 0; w < wires; ++w) {
    const double x = 0.3 * (w % side), y = 0.3 * (w / side);
    char buf[96];
    std::snprintf(buf, sizeof buf, "GW %d %d %.4f %.4f -0.25 %.4f %.4f 0.25 .001", w + 1, per, x, y, x,
                  y);
    s.geometry.emplace_back(buf);
  }
  s.geometry.emplace_back("GE 0");
  s.segs = wires * per;
  s.src_seg = 5;
  return s;
}

// A square plate of n by n patches (n odd) with a quarter-wave wire
// standing on the centre of its middle patch, which the connection
// analysis splits into four.
Structure patch_plate(int n) {
  Structure s;
  s.name = "patches";
  const double h = 0.05 * n;
  char buf[96];
  std::snprintf(buf, sizeof buf, "SM %d %d %.4f %.4f 0 %.4f %.4f 0", n, n, -h, -h, h, -h);
  s.geometry.emplace_back(buf);
  std::snprintf(buf, sizeof buf, "SC 0 0 %.4f %.4f 0", h, h);
  s.geometry.emplace_back(buf);
  s.geometry.emplace_back("GW 1 5 0 0 0 0 0 0.25 .001");
  s.geometry.emplace_back("GE 0");
  s.segs = 5;
  s.patches = n * n + 3;
  s.src_seg = 1;
  return s;
}

std::string source_card(const Structure& s) {
  return "EX 0 " + std::to_string(s.src_tag) + " " + std::to_string(s.src_seg) + " 0 1.0";
}
const char* const kNearCard = "NE 0 20 20 1 -1 -1 0.5 0.2 0.2 0";
const char* const kPatternCard = "RP 0 37 73 1000 0 0 5 5";

void write_deck(const fs::path& path, const Structure& s, const std::vector<std::string>& control,
                bool with_head) {
  std::ofstream f(path);
  if (with_head) {
    f << "CM BENCHMARK " << s.name << "\nCE\n";
    f << "SZ " << s.segs << " " << s.patches << "\n";
  }
  for (const auto& c : s.geometry) f << c << "\n";
  for (const auto& c : control) f << c << "\n";
}

std::string read_text(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The fill and factor times of the last MATRIX TIMING line of a listing.
bool matrix_timing(const std::string& listing, double& fill, double& factor) {
  const size_t at = listing.rfind("FILL=");
  if (at == std::string::npos) return false;
  return std::sscanf(listing.c_str() + at, "FILL=%lf SEC., FACTOR=%lf", &fill, &factor) == 2;
}

struct CardTime {
  std::string label;
  double seconds;
};

// One structure run in this process as the program runs it: the arrays of
// the SZ card, the geometry section, the counts of the system and the
// defaults of the run, then each control card in turn.  Returns false when
// the run ended early.
bool run_in_process(const Structure& s, const std::vector<std::string>& control, double& geometry,
                    double& total, std::vector<CardTime>& cards, std::string& listing) {
  WorkDir dir;
  if (dir.path().empty()) return false;
  InDir in(dir.path());
  write_deck("deck.kov", s, control, false);
  auto ctx = std::make_unique<RunContext>();
  RunContext& c = *ctx;
  bool ok = true;
  const double t0 = now();
  try {
    c.lst.open_write("out.lst");
    c.deck.open("deck.kov");
    kov::allocates_main(c, s.segs, s.patches);
    c.plan.IMAT = 0;
    const double tg = now();
    kov::datagn(c);
    geometry = now() - tg;
    const kov::GeometryTable& g = c.geo;
    c.plan.NEQ = g.seg_count + 2 * g.patch_count;
    c.plan.ICASX = 0;
    c.plan.NEQ2 = 0;
    c.plan.cell_neq = g.cell_seg_count + 2 * g.cell_patch_count;
    c.run.freq_mhz = kov::kLightSpeed;
    kov::RunState& st = c.st;
    for (;;) {
      kov::read_ctrl_card(c, st.card_label, st.card_i1, st.card_i2, st.card_i3, st.card_i4,
                          st.card_f1, st.card_f2, st.card_f3, st.card_f4, st.card_f5, st.card_f6);
      ++st.card_count;
      c.lst.layout("1X,'***** DATA CARD NO.',I3,3X,A2,1X,I3,3(1X,I5),6(1X,1P,E12.5)",
                   {st.card_count, st.card_label, st.card_i1, st.card_i2, st.card_i3, st.card_i4,
                    st.card_f1, st.card_f2, st.card_f3, st.card_f4, st.card_f5, st.card_f6});
      const std::string label = st.card_label;
      const double tc = now();
      const kov::CardResult r = kov::control_card(c);
      cards.push_back({label, now() - tc});
      if (r != kov::CardResult::Next) break;
    }
  } catch (const kov::RunEnd&) {
    ok = false;
  }
  total = now() - t0;
  c.lst.flush();
  c.lst.close();
  listing = read_text("out.lst");
  return ok;
}

double card_seconds(const std::vector<CardTime>& cards, const std::string& label) {
  double t = 0.0;
  for (const auto& c : cards)
    if (c.label == label) t += c.seconds;
  return t;
}

// Runs the built program on a deck in a directory of its own; returns its
// wall time, or a negative value when it did not end normally.
double run_program(const std::string& exe, const Structure& s, const std::vector<std::string>& control) {
  WorkDir dir;
  if (dir.path().empty()) return -1.0;
  write_deck(dir.path() / "deck.kov", s, control, true);
  {
    std::ofstream f(dir.path() / "console.in");
    f << "deck.kov\nout.lst\n\n";
  }
  const std::string cmd = "cd '" + dir.path().string() + "' && '" + exe +
                          "' <console.in >console.out 2>console.err";
  const double t0 = now();
  const int rc = std::system(cmd.c_str());
  const double t = now() - t0;
  return rc == 0 ? t : -1.0;
}

// ZGETRF alone on a matrix of order n (random entries, a heavy diagonal
// like that of a moment-method matrix).
double bare_zgetrf(int n) {
  std::vector<cplx> a(static_cast<size_t>(n) * n);
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (auto& v : a) v = cplx(u(rng), u(rng));
  for (int i = 0; i < n; ++i) a[static_cast<size_t>(i) * n + i] += cplx(n, 0.0);
  std::vector<int> piv(static_cast<size_t>(n));
  int info = 0;
  // The library on as many threads as the program's own factorisation of
  // this order takes (the run's last solution may have left it on fewer).
  kov::set_blas_threads(kov::factor_threads(n));
  const double t0 = now();
  kov::zgetrf(&n, &n, a.data(), &n, piv.data(), &info);
  return now() - t0;
}

// The connection analysis alone: the structure's elements made by the
// generators directly (the geometry cards here are GW, SM and SC only),
// then conect on its own.
double connect_seconds(const Structure& s) {
  auto ctx = std::make_unique<RunContext>();
  RunContext& c = *ctx;
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) return -1.0;
  c.lst.attach(sink);
  double t = -1.0;
  try {
    kov::allocates_main(c, s.segs, s.patches);
    double c1[3] = {0, 0, 0}, c2[3] = {0, 0, 0}, c3[3] = {0, 0, 0};
    int nx = 0, ny = 0;
    for (const std::string& card : s.geometry) {
      char lab[3] = {0, 0, 0};
      int i1 = 0, i2 = 0;
      double f[7] = {0, 0, 0, 0, 0, 0, 0};
      std::sscanf(card.c_str(), "%2s %d %d %lf %lf %lf %lf %lf %lf %lf", lab, &i1, &i2, &f[0], &f[1], &f[2],
                  &f[3], &f[4], &f[5], &f[6]);
      const std::string l = lab;
      if (l == "GW") {
        kov::wire_gen(c, f[0], f[1], f[2], f[3], f[4], f[5], f[6], 1.0, 1.0, i2, i1);
      } else if (l == "SM") {
        nx = i1;
        ny = i2;
        for (int k = 0; k < 3; ++k) {
          c1[k] = f[k];
          c2[k] = f[3 + k];
        }
      } else if (l == "SC") {
        for (int k = 0; k < 3; ++k) c3[k] = f[k];
        kov::patch(c, nx, ny, c1, c2, c3, c3);
      }
    }
    const double t0 = now();
    kov::conect(c, 0);
    t = now() - t0;
  } catch (const kov::RunEnd&) {
    t = -1.0;
  }
  c.lst.close();
  std::fclose(sink);
  return t;
}

struct Row {
  std::string name;
  int n = 0;
  double connect = -1;
  double geometry = -1, fill = -1, factor = -1, fill_file = -1, factor_file = -1, solve = -1,
         near = -1, pattern = -1, run = -1, exe = -1, bare = -1;
};

void print_head() {
  std::printf("%-8s %6s %8s %8s %8s %8s %8s %8s %8s %8s %8s %8s %8s %8s %7s %7s %7s %7s\n", "", "N", "connect", "geometry",
              "fill", "factor", "fill f.", "factor f", "solve", "near", "pattern", "run", "kov2d", "ZGETRF",
              "run/Z", "con/f", "near/f", "pat/f");
}

void print_row(const Row& r) {
  auto col = [](double v) {
    char b[16];
    if (v < 0)
      std::snprintf(b, sizeof b, "%8s", "-");
    else
      std::snprintf(b, sizeof b, "%8.4f", v);
    return std::string(b);
  };
  auto ratio = [](double a, double b) {
    char buf[16];
    if (a < 0 || !(b > 0))
      std::snprintf(buf, sizeof buf, "%7s", "-");
    else
      std::snprintf(buf, sizeof buf, "%7.3f", a / b);
    return std::string(buf);
  };
  std::printf("%-8s %6d %s %s %s %s %s %s %s %s %s %s %s %s %s %s %s %s\n", r.name.c_str(), r.n,
              col(r.connect).c_str(), col(r.geometry).c_str(), col(r.fill).c_str(), col(r.factor).c_str(), col(r.fill_file).c_str(),
              col(r.factor_file).c_str(), col(r.solve).c_str(), col(r.near).c_str(), col(r.pattern).c_str(),
              col(r.run).c_str(), col(r.exe).c_str(), col(r.bare).c_str(), ratio(r.run, r.bare).c_str(),
              ratio(r.connect, r.factor).c_str(), ratio(r.near, r.factor).c_str(),
              ratio(r.pattern, r.factor).c_str());
  std::fflush(stdout);
}

// Each figure is the best of `reps` runs: the machine may be shared.
Row measure(const Structure& s, const std::string& exe, int reps) {
  Row r;
  r.name = s.name;
  r.n = s.segs + 2 * s.patches;
  const std::vector<std::string> control = {source_card(s), "XQ", kNearCard, kPatternCard, "EN"};
  for (int k = 0; k < reps; ++k) {
    double geometry = 0, total = 0, fill = 0, factor = 0;
    std::vector<CardTime> cards;
    std::string listing;
    if (!run_in_process(s, control, geometry, total, cards, listing) || !matrix_timing(listing, fill, factor)) {
      std::fprintf(stderr, "%s %d: the run in memory ended early\n", s.name.c_str(), r.n);
      break;
    }
    if (r.run >= 0 && total >= r.run) continue;
    r.geometry = geometry;
    r.fill = fill;
    r.factor = factor;
    r.solve = card_seconds(cards, "XQ") - fill - factor;
    r.near = card_seconds(cards, "NE");
    r.pattern = card_seconds(cards, "RP");
    r.run = total;
  }
  {
    // WG reserves half the array space for the N.G.F. file, which puts
    // the matrix on file; the run ends after the factorisation.
    double geometry = 0, total = 0, fill = 0, factor = 0;
    std::vector<CardTime> cards;
    std::string listing;
    if (run_in_process(s, {source_card(s), "WG", "EN"}, geometry, total, cards, listing) &&
        matrix_timing(listing, fill, factor) && listing.find("FILE STORAGE") != std::string::npos) {
      r.fill_file = fill;
      r.factor_file = factor;
    } else {
      std::fprintf(stderr, "%s %d: the run on file ended early\n", s.name.c_str(), r.n);
    }
  }
  for (int k = 0; k < reps && !exe.empty(); ++k) {
    const double t = run_program(exe, s, control);
    if (t < 0) {
      r.exe = -1;
      break;
    }
    if (r.exe < 0 || t < r.exe) r.exe = t;
  }
  for (int k = 0; k < reps; ++k) {
    const double c = connect_seconds(s), b = bare_zgetrf(r.n);
    if (r.connect < 0 || c < r.connect) r.connect = c;
    if (r.bare < 0 || b < r.bare) r.bare = b;
  }
  return r;
}

// Eight runs of the program started at once against one alone.
void concurrent_runs(const std::string& exe) {
  const Structure s = dipole_grid(600);
  const std::vector<std::string> control = {source_card(s), "XQ", kPatternCard, "EN"};
  double alone = 1e30;
  for (int k = 0; k < 3; ++k) {
    const double t = run_program(exe, s, control);
    if (t < 0) {
      std::printf("concurrent runs: the program did not end normally\n");
      return;
    }
    alone = std::min(alone, t);
  }
  constexpr int kRuns = 8;
  std::vector<double> each(kRuns, 0.0);
  std::vector<std::thread> threads;
  const double t0 = now();
  for (int k = 0; k < kRuns; ++k)
    threads.emplace_back([&, k] { each[static_cast<size_t>(k)] = run_program(exe, s, control); });
  for (auto& t : threads) t.join();
  const double all = now() - t0;
  for (double t : each)
    if (t < 0) {
      std::printf("concurrent runs: a program did not end normally\n");
      return;
    }
  std::printf("\nconcurrent runs (%d segments, RP 37 x 73): one alone %.3f s (best of 3), %d at once %.3f s, ratio %.2f\n",
              s.segs, alone, kRuns, all, all / alone);
}

std::string find_program(const char* argv0, const char* given) {
  if (given != nullptr) return fs::absolute(given).string();
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) self = fs::absolute(argv0);
  const fs::path p = self.parent_path() / "kov2d";
  return fs::exists(p) ? p.string() : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  // The BLAS library as the program loads it, before any thread starts.
  if (const std::string& why = kov::load_blas(); !why.empty()) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  bool quick = false;
  int limit = 1 << 30;
  const char* given = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "quick") == 0)
      quick = true;
    else if (std::atoi(argv[i]) > 0)
      limit = std::atoi(argv[i]);
    else
      given = argv[i];
  }
  const std::string exe = find_program(argv[0], given);
  std::printf("whole run, times in seconds (%s mode); \"f.\": matrix on file (WG); kov2d: the built\n"
              "program on the same deck; ratios to the bare ZGETRF and to the factor time in memory;\n"
              "sizes to 2000 best of 3 runs, larger ones a single run\n",
              quick ? "quick" : "full");
  const char* blas = std::getenv("OPENBLAS_NUM_THREADS");
  std::printf("%u hardware threads, OPENBLAS_NUM_THREADS=%s\n", std::thread::hardware_concurrency(),
              blas != nullptr ? blas : "(not set)");
  print_head();
  const std::vector<int> sizes = quick ? std::vector<int>{200, 400} : std::vector<int>{1000, 2000, 4000, 8000};
  // The big sizes once: their runs take minutes.
  for (int n : sizes)
    if (n <= limit) print_row(measure(dipole_grid(n), exe, quick || n <= 2000 ? 3 : 1));
  print_row(measure(patch_plate(quick ? 5 : 31), exe, 3));
  if (exe.empty())
    std::printf("\nconcurrent runs: kov2d not found beside this program (give its path)\n");
  else
    concurrent_runs(exe);
  return 0;
}
