// The card reader.  A card is one record of the deck: a two-character
// mnemonic in columns 1-2, then free-field numbers separated by blanks or
// commas, with "!" opening a trailing comment.  Only the first 80 columns
// count.  A bad number or a surplus field stops the run with a CARD ERROR.
#include "common/cards.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "common/runend.h"

namespace kov {

namespace {

constexpr int kCardWidth = 80;
// Each field is converted from a work buffer of this many characters; a
// field that does not fit (with the point the reader may add) is invalid.
constexpr size_t kWorkBuffer = 20;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void card_error(RunContext& ctx, const std::string& card, const char* layout,
                             const std::vector<FVal>& vals) {
  const std::string message = format_layout(layout, vals);
  ctx.lst.raw(message);
  ctx.lst.layout("' ***** TEXT -->  ',A80", {card});
  end_run(1, main_line(message));
}

}  // namespace

bool convert_int(std::string_view s, int32_t& value) {
  size_t p = 0;
  bool neg = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
    neg = s[p] == '-';
    ++p;
  }
  if (p == s.size()) return false;
  long long v = 0;
  for (; p < s.size(); ++p) {
    if (!is_digit(s[p])) return false;
    v = v * 10 + (s[p] - '0');
    if (v > static_cast<long long>(INT32_MAX) + 1) return false;
  }
  if (neg) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  value = static_cast<int32_t>(v);
  return true;
}

// A real needs at least one digit before or after the point; a value too
// large for a double is not a number either.
bool convert_real(std::string_view s, double& value) {
  std::string t;
  t.reserve(s.size());
  size_t p = 0;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) t += s[p++];
  int mant_digits = 0;
  while (p < s.size() && is_digit(s[p])) {
    t += s[p++];
    ++mant_digits;
  }
  if (p < s.size() && s[p] == '.') {
    t += s[p++];
    while (p < s.size() && is_digit(s[p])) {
      t += s[p++];
      ++mant_digits;
    }
  }
  if (mant_digits == 0) return false;
  if (p < s.size() && (s[p] == 'E' || s[p] == 'D')) {
    t += 'E';
    ++p;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) t += s[p++];
    int exp_digits = 0;
    while (p < s.size() && is_digit(s[p])) {
      t += s[p++];
      ++exp_digits;
    }
    if (exp_digits == 0) return false;
  }
  if (p != s.size()) return false;
  double v = std::strtod(t.c_str(), nullptr);
  if (std::isinf(v)) return false;
  value = v;
  return true;
}

void fold_upper(std::string& text) {
  for (char& ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 96) ch = static_cast<char>(c - 32);
  }
}

void parsit(RunContext& ctx, int n_int, int n_real, std::string& label, int32_t* ints,
            double* reals, int& status) {
  for (int i = 0; i < n_int; ++i) ints[i] = 0;
  for (int i = 0; i < n_real; ++i) reals[i] = 0.0;

  std::string card;
  if (!ctx.deck.read_line(card)) {
    status = -1;
    label = "  ";
    return;
  }
  status = 0;
  card.resize(kCardWidth, ' ');
  fold_upper(card);
  label = card.substr(0, 2);

  // Field table: first and last column (0-based) of each field found.
  const int max_fields = n_int + n_real;
  std::vector<int> first(static_cast<size_t>(max_fields)), last(static_cast<size_t>(max_fields));
  int count = 0;
  int col = 2;
  while (col < kCardWidth) {
    char c = card[col];
    if (c == '!') break;
    if (c == ' ' || c == ',') {
      ++col;
      continue;
    }
    if (count == max_fields) {
      card_error(ctx, card, "/,/,' ***** CARD ERROR - TOO MANY FIELDS IN RECORD'", {});
    }
    int start = col;
    while (col < kCardWidth && card[col] != ' ' && card[col] != ',' && card[col] != '!') ++col;
    first[count] = start;
    last[count] = col - 1;
    ++count;
  }
  if (count == 0) return;

  for (int k = 0; k < count && k < n_int; ++k) {
    std::string_view field(card.data() + first[k], static_cast<size_t>(last[k] - first[k] + 1));
    bool ok = field.size() <= kWorkBuffer;
    if (ok) {
      std::string buf(field);
      size_t dot = buf.find('.');
      if (dot != std::string::npos) {
        if (dot + 1 != buf.size()) {
          ok = false;
        } else {
          buf.pop_back();
        }
      }
      if (ok && !buf.empty()) ok = convert_int(buf, ints[k]);
    }
    if (!ok) {
      card_error(ctx, card,
                 "/,/,' ***** CARD ERROR - INVALID NUMBER AT INTEGER',' POSITION ',I1",
                 {k + 1});
    }
  }

  for (int k = n_int; k < count; ++k) {
    std::string buf(card.data() + first[k], static_cast<size_t>(last[k] - first[k] + 1));
    if (buf.find('.') == std::string::npos) {
      size_t e = buf.find('E');
      if (e != std::string::npos)
        buf.insert(e, 1, '.');
      else
        buf += '.';
    }
    bool ok = buf.size() <= kWorkBuffer && convert_real(buf, reals[k - n_int]);
    if (!ok) {
      card_error(ctx, card, "/,/,' ***** CARD ERROR - INVALID NUMBER AT REAL',' POSITION ',I1",
                 {k - n_int + 1});
    }
  }
}

void read_geom_card(RunContext& ctx, std::string& label, int32_t& i1, int32_t& i2, double& f1,
                    double& f2, double& f3, double& f4, double& f5, double& f6, double& f7) {
  int32_t iv[2];
  double fv[7];
  int status = 0;
  parsit(ctx, 2, 7, label, iv, fv, status);
  if (status < 0) label = "GE";  // the fields are already zero
  i1 = iv[0];
  i2 = iv[1];
  f1 = fv[0];
  f2 = fv[1];
  f3 = fv[2];
  f4 = fv[3];
  f5 = fv[4];
  f6 = fv[5];
  f7 = fv[6];
}

void read_ctrl_card(RunContext& ctx, std::string& label, int32_t& i1, int32_t& i2, int32_t& i3,
                    int32_t& i4, double& f1, double& f2, double& f3, double& f4, double& f5,
                    double& f6) {
  int32_t iv[4];
  double fv[6];
  int status = 0;
  parsit(ctx, 4, 6, label, iv, fv, status);
  if (status < 0) label = "EN";
  i1 = iv[0];
  i2 = iv[1];
  i3 = iv[2];
  i4 = iv[3];
  f1 = fv[0];
  f2 = fv[1];
  f3 = fv[2];
  f4 = fv[3];
  f5 = fv[4];
  f6 = fv[5];
}

}  // namespace kov
