#include "common/step_lines.h"

#include <string_view>

#include "common/format.h"

namespace kov {

namespace {

struct StepForm {
  std::string_view head;    // how the line starts
  std::string_view layout;  // the line, with z
};

constexpr StepForm kForms[] = {
    {" STEP SIZE LIMITED AT Z=", "' STEP SIZE LIMITED AT Z=',F10.5"},
    {" ROM2 -- STEP SIZE LIMITED AT Z =", "' ROM2 -- STEP SIZE LIMITED AT Z =',1P,E12.5"},
};

const StepForm& form_of(StepLine kind) { return kForms[kind == StepLine::kernel ? 0 : 1]; }

bool is_step_line(std::string_view line) {
  for (const StepForm& f : kForms)
    if (line.substr(0, f.head.size()) == f.head) return true;
  return false;
}

}  // namespace

void step_line(RunContext& ctx, FieldWork& fw, StepLine kind, double z) {
  const std::string_view layout = form_of(kind).layout;
  if (fw.defer_warnings) {
    // The lines a chunk keeps are at most those the run could still
    // print; which of them are printed is settled when the chunks are
    // written in order.
    if (ctx.step_lines_printed + fw.step_lines < kStepLineLimit) {
      fw.warnings += format_layout(layout, {z});
      ++fw.step_lines;
    } else {
      ++fw.step_lines_over;
    }
    return;
  }
  if (ctx.step_lines_printed < kStepLineLimit) {
    ctx.lst.layout(layout, {z});
    ++ctx.step_lines_printed;
  } else {
    ++ctx.step_lines_unprinted;
  }
}

void write_field_warnings(RunContext& ctx, const std::string& text, long long over) {
  const std::string_view all(text);
  size_t from = 0;  // start of the lines not yet written
  size_t p = 0;
  while (p < all.size()) {
    size_t e = all.find('\n', p);
    e = e == std::string_view::npos ? all.size() : e + 1;
    if (is_step_line(all.substr(p, e - p))) {
      if (ctx.step_lines_printed < kStepLineLimit) {
        ++ctx.step_lines_printed;
      } else {
        if (p > from) ctx.lst.raw(all.substr(from, p - from));
        from = e;
        ++ctx.step_lines_unprinted;
      }
    }
    p = e;
  }
  if (all.size() > from) ctx.lst.raw(all.substr(from));
  ctx.step_lines_unprinted += over;
}

void step_lines_summary(RunContext& ctx) {
  if (ctx.step_lines_unprinted == 0) return;
  ctx.lst.layout(
      "' STEP SIZE LIMITED AT',I12,' FURTHER POINTS, NOT LISTED: A RUN PRINTS ONLY ITS FIRST',I5,' SUCH LINES'",
      {ctx.step_lines_unprinted, kStepLineLimit});
  ctx.step_lines_unprinted = 0;
}

}  // namespace kov
