// The run context: one instance holds every shared record of the run, and
// the routines receive it by reference.
#pragma once

#include <cstdio>
#include <string>

#include "common/io.h"
#include "common/kernel_records.h"
#include "common/records.h"

namespace kov {

struct RunContext {
  GeometryTable geo;
  RunParams run;
  GroundModel gnd;
  SommerfeldTables som;
  StoragePlan plan;
  MatrixStore mat;
  Solution sol;
  PowerBudget pwr;
  LoadSet lds;
  Excitation exc;
  NetworkTable net;
  CouplingPorts cp;
  NearGrid nf;
  PatternRequest rp;
  PlotSelect plt;
  RunState st;

  // The working records of the main thread's field calls.
  FieldWork fw;

  // Files.  The deck is read line by line; the listing (file 3), the
  // console (standard output) and the plot file "PLTDAT.KOV".
  DeckInput deck;
  TextOut lst;
  TextOut con;
  TextOut plot;
  RecordFile som_file;  // "SOM2D.KOV", read once
  RecordFile scratch[6];  // scratch files 11 .. 16 of the out-of-core matrix
  RecordFile ngf_file;    // "NGF2D.KOV"

  RecordFile& unit(int n) { return scratch[n - 11]; }  // n = 11 .. 16
  std::string scratch_path[6];  // where each scratch file was made, for messages

  // Step-size lines of the integrations printed in the run, and those of
  // the current stage left out once the run has printed its share
  // (common/step_lines.h).
  long long step_lines_printed = 0;
  long long step_lines_unprinted = 0;

  // Structures read in the run (one for each GE card), and the last one
  // whose segments were checked against the ground plane (0: none yet):
  // the check is made once for each structure, not at every frequency.
  long long structures_read = 0;
  long long ground_plane_checked = 0;

  // Where the memory check of the SZ card finds the process's control
  // group: its membership file and the root of the cgroup file system.
  std::string cgroup_membership = "/proc/self/cgroup";
  std::string cgroup_root = "/sys/fs/cgroup";
};

// A warning of a field routine other than a step-size line (those go
// through step_line, common/step_lines.h).  While a stage runs on several
// threads each thread keeps its warnings in its FieldWork, and the stage
// writes them to the listing in the order of its work.
inline void field_warning(RunContext& ctx, FieldWork& fw, const std::string& lines) {
  if (fw.defer_warnings)
    fw.warnings += lines;
  else
    ctx.lst.raw(lines);
}

// Unknowns that an N.G.F. run can add beyond 2D: one for each of up to 50
// touched N.G.F. segments and two for each of up to 10 touched patches.  The
// pivot vectors hold them too.
constexpr long long kNgfExtraUnknowns = 50 + 2 * 10;

// Allocates every array sized by the SZ counts (D = segments + 2 x
// patches, sizes formed in 64 bits): the shared arrays and the main
// routine's own (allocate_main_own).  It also sets geo.array_dim := D and
// plan.IRESRV := D^2 and zeroes seg_load_z, so the caller need not.  The
// arrays of an earlier structure are released first.  Negative counts, or
// counts whose arrays cannot be had (D^2 complex words beyond what the
// system can give now, or beyond the process's limits), write their
// message in the listing and on the error stream and end the run
// (end_run(1)).  Every array starts zero; the system zeroes its pages as
// they are first written, so only what the structure uses costs memory.
void allocates_main(RunContext& ctx, int32_t segs, int32_t patches);
// (Re)allocates the main routine's own arrays (ld_* lists, elim_pivots,
// geo_save_*) for geo.array_dim and zeroes seg_load_z; allocates_main
// calls it.
void allocate_main_own(RunContext& ctx);
// The memory that the process's control groups still let it have, in
// bytes: for the cgroup v2 tree, memory.max less memory.current, and for
// the v1 memory controller, memory.limit_in_bytes less
// memory.usage_in_bytes, of the process's own group and of every group
// above it, the least of them.  `membership` lists the process's groups
// (as /proc/self/cgroup does) and `root` is where the cgroup file system
// stands.  A limit of "max" or beyond any memory is none; a file missing
// or holding anything but a byte count is passed over.  false (room
// untouched) when no group sets a limit.
bool cgroup_room(const std::string& membership, const std::string& root, unsigned long long& room);
// Releases every D-sized array (shared and the main routine's own).
void release_arrays(RunContext& ctx);

}  // namespace kov
