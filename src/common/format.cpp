// The report writer: fixed layouts and free-format lines.
//
// Numbers are rounded from their exact binary value.  The decimal digits
// come from the standard library's scientific conversion (to_chars), which
// is exact and several times faster than the C library's %e; a second,
// long conversion is made only when the first cannot tell whether a carry
// from the digits it dropped reached the digits that are kept.

#include "common/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace kov {

namespace {

// ---------------------------------------------------------------------------
// Exact decimal digits

// The first m significant digits of ax (finite, > 0), cut off (not rounded),
// and the exponent e with 10^(e-1) <= ax < 10^e, i.e. ax = 0.d1d2d3... x 10^e.
std::string cut_digits(double ax, int m, int& e) {
  auto convert = [&](int prec, std::string& buf) {
    buf.resize(static_cast<size_t>(prec) + 32);
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), ax, std::chars_format::scientific, prec);
    buf.resize(static_cast<size_t>(r.ptr - buf.data()));
  };
  auto split = [&](const std::string& buf, std::string& digits, int& ex) {
    digits.clear();
    size_t i = 0;
    for (; i < buf.size() && buf[i] != 'e'; ++i)
      if (buf[i] != '.') digits += buf[i];
    ex = std::stoi(buf.substr(i + 1)) + 1;
  };
  std::string buf, digits;
  convert(m + 19, buf);  // m + 20 significant digits, rounded
  split(buf, digits, e);
  bool all_zero = true;
  for (size_t i = static_cast<size_t>(m); i < digits.size(); ++i)
    if (digits[i] != '0') all_zero = false;
  if (all_zero) {
    // The 20 extra digits are all zero: either the value ends there, or a
    // carry ran through them into the kept digits.  Convert once more with
    // as many digits as the exact value has: with ax = odd M x 2^E, the
    // integer M x 5^-E (E < 0) or M x 2^E (E >= 0) has at most
    // 17 + 0.699 |E| or 17 + 0.302 E digits.
    int ex = 0;
    double fr = std::frexp(ax, &ex);
    auto mant = static_cast<unsigned long long>(std::ldexp(fr, 53));
    int bexp = ex - 53;
    while (mant != 0 && (mant & 1) == 0) {
      mant >>= 1;
      ++bexp;
    }
    int exact = 18 + (bexp < 0 ? (-bexp * 699 + 999) / 1000 : (bexp * 302 + 999) / 1000);
    if (exact > m + 19) {
      convert(exact, buf);
      split(buf, digits, e);
    }
  }
  digits.resize(static_cast<size_t>(m));
  return digits;
}

// ax (finite, > 0) rounded to p significant digits, ties away from zero.
// Returns the p digits; e as in cut_digits for the rounded value.
std::string round_sig(double ax, int p, int& e) {
  std::string d = cut_digits(ax, p + 1, e);
  bool up = d[static_cast<size_t>(p)] >= '5';
  d.resize(static_cast<size_t>(p));
  if (up) {
    int i = p - 1;
    while (i >= 0 && d[static_cast<size_t>(i)] == '9') d[static_cast<size_t>(i--)] = '0';
    if (i >= 0) {
      ++d[static_cast<size_t>(i)];
    } else {
      d.assign(d.size(), '0');
      d[0] = '1';
      ++e;
    }
  }
  return d;
}

// round(ax x 10^q) for ax finite and >= 0, ties away from zero, as a decimal
// integer without leading zeros ("0" for zero).
std::string round_scaled(double ax, int q) {
  if (ax == 0.0) return "0";
  int e = 0;
  std::string d = cut_digits(ax, 1, e);
  long long n = static_cast<long long>(e) + q;  // digits of the integer part of ax x 10^q
  if (n < 0) return "0";
  if (n == 0) return d[0] >= '5' ? "1" : "0";
  int e2 = 0;
  std::string r = round_sig(ax, static_cast<int>(n), e2);
  if (e2 > e) r += '0';  // the carry added a digit
  return r;
}

std::string stars(int w) { return std::string(static_cast<size_t>(w < 0 ? 0 : w), '*'); }

std::string right(const std::string& s, int w) {
  if (static_cast<int>(s.size()) > w) return stars(w);
  return std::string(static_cast<size_t>(w) - s.size(), ' ') + s;
}

// NaN and infinities in an F or E field.
bool special(double x, int w, std::string& out) {
  if (std::isnan(x))
    out = right("NaN", w);
  else if (std::isinf(x))
    out = right(x > 0 ? "Inf" : "-Inf", w);
  else
    return false;
  return true;
}

// ---------------------------------------------------------------------------
// Field conversions of the fixed layouts

std::string edit_i(long long v, int w) { return right(std::to_string(v), w); }

// Fw.d under scale factor k: the value times 10^k, d digits after the point.
std::string edit_f(double x, int w, int d, int k) {
  std::string out;
  if (special(x, w, out)) return out;
  bool neg = std::signbit(x) && x != 0.0;
  double ax = std::fabs(x);
  if (ax >= 1.0) {
    int e = 0;
    cut_digits(ax, 1, e);
    if (e + k > w) return stars(w);  // too many integer digits in any case
  }
  std::string n = round_scaled(ax, d + k);
  std::string ip, fp;
  if (static_cast<int>(n.size()) > d) {
    ip = n.substr(0, n.size() - static_cast<size_t>(d));
    fp = n.substr(n.size() - static_cast<size_t>(d));
  } else {
    fp = std::string(static_cast<size_t>(d) - n.size(), '0') + n;
  }
  if (ip == "0") ip.clear();
  std::string sign = neg ? "-" : "";
  std::string s = sign + (ip.empty() ? "0" : ip) + "." + fp;
  if (static_cast<int>(s.size()) > w && ip.empty() && d > 0) s = sign + "." + fp;
  return right(s, w);
}

// Ew.d under scale factor k: k <= 0 gives 0.(|k| zeros)ddd, 0 < k < d + 2
// gives k digits before the point; the exponent is reduced by k.
std::string edit_e(double x, int w, int d, int k) {
  std::string out;
  if (special(x, w, out)) return out;
  if (k <= -d || k >= d + 2) return stars(w);
  int p = k <= 0 ? d + k : d + 1;  // significant digits shown
  bool neg = std::signbit(x) && x != 0.0;
  double ax = std::fabs(x);
  std::string digs;
  int e = 0;
  if (ax == 0.0) {
    digs = std::string(static_cast<size_t>(p), '0');
    e = k;  // prints exponent zero
  } else {
    digs = round_sig(ax, p, e);
  }
  int ex = e - k;
  std::string mant;
  bool lead_zero = false;
  if (k <= 0) {
    mant = "0." + std::string(static_cast<size_t>(-k), '0') + digs;
    lead_zero = true;
  } else {
    mant = digs.substr(0, static_cast<size_t>(k)) + "." + digs.substr(static_cast<size_t>(k));
  }
  int aex = ex < 0 ? -ex : ex;
  if (aex > 999) return stars(w);
  std::string expo = std::to_string(aex);
  if (aex <= 99)
    expo = std::string("E") + (ex < 0 ? "-" : "+") + (aex < 10 ? "0" : "") + expo;
  else
    expo = std::string(ex < 0 ? "-" : "+") + expo;
  std::string sign = neg ? "-" : "";
  std::string s = sign + mant + expo;
  if (static_cast<int>(s.size()) > w && lead_zero) s = sign + mant.substr(1) + expo;
  return right(s, w);
}

std::string edit_a(const std::string& s, int w) {
  if (w < 0) return s;  // A alone: the value's own length
  if (static_cast<int>(s.size()) >= w) return s.substr(0, static_cast<size_t>(w));
  return std::string(static_cast<size_t>(w) - s.size(), ' ') + s;
}

// ---------------------------------------------------------------------------
// Layout parsing

struct Item {
  enum Kind { Lit, X, I, F, E, A, P, Slash, Group } kind = Lit;
  int rep = 1;  // repeat count, or the count of X and /, or k of kP
  int w = -1, d = 0;
  std::string text;
  std::vector<Item> kids;
};

struct Layout {
  std::vector<Item> items;
  bool dollar = false;
  bool has_data = false;
  size_t again = 0;  // where values left at the end take the layout again
  bool again_has_data = false;
};

[[noreturn]] void bad_layout(std::string_view lay, size_t at, const char* what) {
  throw std::logic_error("format_layout: " + std::string(what) + " at column " +
                         std::to_string(at + 1) + " of layout \"" + std::string(lay) + "\"");
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int read_number(std::string_view s, size_t& i) {
  long long v = 0;
  while (i < s.size() && is_digit(s[i])) {
    v = v * 10 + (s[i++] - '0');
    if (v > 1000000) bad_layout(s, i, "number too large");
  }
  return static_cast<int>(v);
}

bool contains_data(const std::vector<Item>& items) {
  for (const Item& it : items) {
    if (it.kind == Item::I || it.kind == Item::F || it.kind == Item::E || it.kind == Item::A)
      return true;
    if (it.kind == Item::Group && contains_data(it.kids)) return true;
  }
  return false;
}

std::vector<Item> parse_items(std::string_view s, size_t& i, bool in_group, bool& dollar) {
  std::vector<Item> items;
  for (;;) {
    while (i < s.size() && (s[i] == ' ' || s[i] == ',')) ++i;
    if (i >= s.size()) {
      if (in_group) bad_layout(s, i, "unclosed group");
      return items;
    }
    if (s[i] == ')') {
      if (!in_group) bad_layout(s, i, "unmatched )");
      ++i;
      return items;
    }
    size_t start = i;
    bool neg = false, has_n = false;
    int n = 0;
    if ((s[i] == '-' || s[i] == '+') && i + 1 < s.size() && is_digit(s[i + 1])) {
      neg = s[i] == '-';
      ++i;
    }
    if (is_digit(s[i])) {
      n = read_number(s, i);
      has_n = true;
    }
    if (i >= s.size()) bad_layout(s, start, "count without an item");
    char c = s[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (neg && c != 'P') bad_layout(s, start, "sign before an item other than P");
    Item it;
    if (c == '\'' || c == '"') {
      if (has_n) bad_layout(s, start, "count before a text");
      char q = s[i++];
      for (;;) {
        if (i >= s.size()) bad_layout(s, start, "unclosed text");
        if (s[i] == q) {
          if (i + 1 < s.size() && s[i + 1] == q) {
            it.text += q;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        it.text += s[i++];
      }
      it.kind = Item::Lit;
    } else if (c == 'X') {
      ++i;
      it.kind = Item::X;
      it.rep = has_n ? n : 1;
    } else if (c == 'P') {
      ++i;
      if (!has_n) bad_layout(s, start, "P without its scale");
      it.kind = Item::P;
      it.rep = neg ? -n : n;
    } else if (c == '/') {
      ++i;
      it.kind = Item::Slash;
      it.rep = has_n ? n : 1;
    } else if (c == '$') {
      ++i;
      if (has_n) bad_layout(s, start, "count before $");
      dollar = true;
      continue;
    } else if (c == '(') {
      ++i;
      it.kind = Item::Group;
      it.rep = has_n ? n : 1;
      it.kids = parse_items(s, i, true, dollar);
    } else if (c == 'I' || c == 'F' || c == 'E' || c == 'A') {
      ++i;
      it.kind = c == 'I' ? Item::I : c == 'F' ? Item::F : c == 'E' ? Item::E : Item::A;
      it.rep = has_n ? n : 1;
      if (i < s.size() && is_digit(s[i])) {
        it.w = read_number(s, i);
      } else if (c != 'A') {
        bad_layout(s, start, "field without its width");
      }
      if (c == 'F' || c == 'E') {
        if (i >= s.size() || s[i] != '.') bad_layout(s, start, "field without its digits");
        ++i;
        if (i >= s.size() || !is_digit(s[i])) bad_layout(s, start, "field without its digits");
        it.d = read_number(s, i);
      }
    } else {
      bad_layout(s, start, "unknown item");
    }
    items.push_back(std::move(it));
  }
}

const Layout& parsed(std::string_view lay) {
  // Table layouts are written again and again; each thread keeps its own
  // parsed copies.
  thread_local std::unordered_map<std::string, std::unique_ptr<Layout>> cache;
  std::string key(lay);
  auto found = cache.find(key);
  if (found != cache.end()) return *found->second;
  auto l = std::make_unique<Layout>();
  size_t i = 0;
  l->items = parse_items(lay, i, false, l->dollar);
  l->has_data = contains_data(l->items);
  for (size_t k = 0; k < l->items.size(); ++k)
    if (l->items[k].kind == Item::Group) l->again = k;
  l->again_has_data = contains_data(std::vector<Item>(l->items.begin() + static_cast<long>(l->again), l->items.end()));
  return *cache.emplace(std::move(key), std::move(l)).first->second;
}

// ---------------------------------------------------------------------------
// Layout execution

struct Writer {
  Writer(const std::vector<FVal>& v, std::string_view l) : vals(v), lay(l) {}
  const std::vector<FVal>& vals;
  std::string_view lay;
  size_t next = 0;
  int scale = 0;
  std::string out, line;
  size_t pending = 0;  // blanks of X items not written yet

  // X only moves the position: its blanks appear once something follows
  // them on the line, so no line ends in blanks from a trailing X.
  void put(const std::string& s) {
    line.append(pending, ' ');
    pending = 0;
    line += s;
  }
  void end_line() {
    out += line;
    out += '\n';
    line.clear();
    pending = 0;
  }

  void field(const Item& it) {
    const FVal& v = vals[next++];
    switch (it.kind) {
      case Item::I:
        if (v.kind != FVal::Int) throw std::logic_error("format_layout: I item given a non-integer value in \"" + std::string(lay) + "\"");
        put(edit_i(v.i, it.w));
        break;
      case Item::F:
      case Item::E: {
        if (v.kind == FVal::Text)
          throw std::logic_error("format_layout: F or E item given a text in \"" + std::string(lay) + "\"");
        double x = v.kind == FVal::Int ? static_cast<double>(v.i) : v.r;
        put(it.kind == Item::F ? edit_f(x, it.w, it.d, scale) : edit_e(x, it.w, it.d, scale));
        break;
      }
      default:
        if (v.kind != FVal::Text)
          throw std::logic_error("format_layout: A item given a number in \"" + std::string(lay) + "\"");
        put(edit_a(v.s, it.w));
        break;
    }
  }

  // Runs items[from..]; false when the values ran out at a data item.
  bool run(const std::vector<Item>& items, size_t from = 0) {
    for (size_t k = from; k < items.size(); ++k) {
      const Item& it = items[k];
      switch (it.kind) {
        case Item::Lit:
          put(it.text);
          break;
        case Item::X:
          pending += static_cast<size_t>(it.rep);
          break;
        case Item::P:
          scale = it.rep;
          break;
        case Item::Slash:
          for (int r = 0; r < it.rep; ++r) end_line();
          break;
        case Item::Group:
          for (int r = 0; r < it.rep; ++r)
            if (!run(it.kids)) return false;
          break;
        default:
          for (int r = 0; r < it.rep; ++r) {
            if (next >= vals.size()) return false;
            field(it);
          }
          break;
      }
    }
    return true;
  }
};

}  // namespace

std::string format_layout(std::string_view layout, const std::vector<FVal>& vals) {
  const Layout& l = parsed(layout);
  Writer wr(vals, layout);
  // Values left at the end of the layout start a new line and take the
  // layout again from its last outermost group (from the start when it
  // has none), as a Fortran format reverts.
  size_t from = 0;
  while (wr.run(l.items, from) && wr.next < vals.size()) {
    if (!l.again_has_data)
      throw std::logic_error("format_layout: more values than fields in \"" + std::string(layout) + "\"");
    wr.end_line();
    from = l.again;
  }
  if (l.dollar)
    wr.out += wr.line;
  else
    wr.end_line();
  return wr.out;
}

// ---------------------------------------------------------------------------
// Free format

namespace {

// A real with sig significant digits: fixed point when the rounded value
// lies in [0.1, 10^sig), else 0.ddd with a signed exponent of expdig digits.
std::string free_real(double x, int sig, char letter, int expdig) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
  std::string sign = std::signbit(x) && x != 0.0 ? "-" : "";
  double ax = std::fabs(x);
  std::string d;
  int e = 0;
  if (ax == 0.0) {
    d = std::string(static_cast<size_t>(sig), '0');
  } else {
    d = round_sig(ax, sig, e);
    if (e >= 0 && e <= sig) {
      if (e == 0) return sign + "0." + d;
      return sign + d.substr(0, static_cast<size_t>(e)) + "." + d.substr(static_cast<size_t>(e));
    }
  }
  int ae = e < 0 ? -e : e;
  std::string ex = std::to_string(ae);
  if (static_cast<int>(ex.size()) < expdig) ex = std::string(static_cast<size_t>(expdig) - ex.size(), '0') + ex;
  return sign + "0." + d + letter + (e < 0 ? "-" : "+") + ex;
}

std::string pad_left(const std::string& s, size_t w) {
  return s.size() >= w ? s : std::string(w - s.size(), ' ') + s;
}

}  // namespace

std::string format_free(const std::vector<FreeItem>& items) {
  if (items.empty()) return "\n";
  const size_t width = 80;
  std::string out;
  std::string line = " ";
  bool at_start = true;     // nothing yet after the leading blank
  bool after_text = false;  // the last item on this line is a text
  auto new_line = [&] {
    out += line;
    out += '\n';
    line.assign(1, ' ');
    at_start = true;
    after_text = false;
  };
  for (const FreeItem& it : items) {
    if (it.kind == FreeItem::Text) {
      std::string_view t = it.s;
      if (!at_start && line.size() + t.size() > width) new_line();
      while (line.size() + t.size() > width) {  // longer than a whole line
        size_t room = width - line.size();
        line += t.substr(0, room);
        t.remove_prefix(room);
        new_line();
      }
      line += t;
      at_start = false;
      after_text = true;
      continue;
    }
    // The leading blank of a line, or a text just before, stands for the
    // blank before a number.
    std::string sep = at_start || after_text ? "" : " ";
    std::string first, rest;
    switch (it.kind) {
      case FreeItem::Int:
        first = pad_left(std::to_string(it.i), 11);
        break;
      case FreeItem::Real:
        first = pad_left(free_real(it.r, 15, 'D', 3), 23);
        break;
      case FreeItem::Real32:
        first = pad_left(free_real(it.r, 7, 'E', 2), 14);
        break;
      default: {
        std::string re = free_real(it.c.real(), 15, 'D', 3);
        std::string im = free_real(it.c.imag(), 15, 'D', 3);
        std::string whole = "(" + re + "," + im + ")";
        size_t pad = whole.size() < 47 ? 47 - whole.size() : 0;
        first = std::string(pad, ' ') + "(" + re + ",";
        rest = im + ")";
        break;
      }
    }
    if (line.size() + sep.size() + first.size() + rest.size() <= width) {
      line += sep + first + rest;
    } else if (!rest.empty() && !at_start && line.size() + sep.size() + first.size() <= width) {
      line += sep + first;  // a complex value breaks after its comma
      new_line();
      line += rest;
    } else {
      if (!at_start) new_line();
      line += first + rest;
    }
    at_start = false;
    after_text = false;
  }
  out += line;
  out += '\n';
  return out;
}

}  // namespace kov
