// Text outputs, the deck reader and the binary record files.

#include "common/io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "common/runend.h"

namespace kov {

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string file_error(const std::string& file, bool output, const std::string& reason) {
  return file + (output ? ": output error: " : ": input error: ") + reason;
}

namespace {

std::string error_text(int err) { return std::strerror(err != 0 ? err : EIO); }

}  // namespace

// ---------------------------------------------------------------------------
// TextOut

TextOut::~TextOut() { release(); }

bool TextOut::open_write(const std::string& path) {
  close();
  f_ = std::fopen(path.c_str(), "w");
  owned_ = f_ != nullptr;
  failed_ = false;
  path_ = path;
  return f_ != nullptr;
}

void TextOut::attach(std::FILE* f) {
  close();
  f_ = f;
  owned_ = false;
  failed_ = false;
}

void TextOut::report_to(TextOut* listing, std::string label) {
  report_ = listing;
  label_ = std::move(label);
}

void TextOut::fail(int err) {
  failed_ = true;
  const std::string why = error_text(err);
  const bool listed = report_ && report_ != this && report_->is_open() && !report_->failed();
  if (listed) report_->layout("' ERROR WRITING ',A,/,1X,A", {label_, upper(why)});
  end_run(1, file_error(path_, true, why), listed);
}

void TextOut::open_failed(int err) {
  const std::string why = error_text(err);
  const bool listed = report_ && report_ != this && report_->is_open() && !report_->failed();
  if (listed) report_->layout("' ERROR OPENING ',A,/,1X,A", {label_, upper(why)});
  end_run(1, file_error(path_, true, why), listed);
}

bool TextOut::release() {
  if (!f_) return true;
  bool ok = true;
  if (owned_)
    ok = std::fclose(f_) == 0;
  else
    std::fflush(f_);
  f_ = nullptr;
  owned_ = false;
  return ok;
}

void TextOut::flush() {
  if (!f_ || failed_) return;
  if (!owned_) {
    std::fflush(f_);
    return;
  }
  errno = 0;
  if (std::fflush(f_) != 0) fail(errno);
}

void TextOut::close() {
  if (!f_) return;
  const bool checked = owned_ && !failed_;
  errno = 0;
  if (!release() && checked) fail(errno);
}

void TextOut::raw(std::string_view text) {
  if (!f_ || failed_ || text.empty()) return;
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), f_) == text.size();
  if (owned_) {
    if (!written) fail(errno);
    // Remembered for the console line of a run that ends on an error.
    if (std::string line = main_line(text); !line.empty()) last_message_ = std::move(line);
    return;
  }
  // A console prompt (no line end) must show before the program waits for
  // its answer.
  if (text.back() != '\n') std::fflush(f_);
}

// ---------------------------------------------------------------------------
// DeckInput

bool DeckInput::open(const std::string& path) {
  close();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::string all;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
  const bool failed = std::ferror(f) != 0;  // a directory opens but cannot be read
  const int err = errno;
  std::fclose(f);
  if (failed) {
    errno = err != 0 ? err : EIO;  // the caller tells why
    return false;
  }
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines_.push_back(std::move(line));
    start = end + 1;
  }
  next_ = 0;
  open_ = true;
  return true;
}

void DeckInput::close() {
  lines_.clear();
  next_ = 0;
  open_ = false;
}

bool DeckInput::read_line(std::string& line) {
  if (!open_ || next_ >= lines_.size()) {
    line.clear();
    return false;
  }
  line = lines_[next_++];
  return true;
}

void DeckInput::back() {
  if (next_ > 0) --next_;
}

// ---------------------------------------------------------------------------
// RecordFile
//
// The files behave as Fortran sequential files: a record written where
// others follow becomes the last record of the file (the rest is cut
// off), so that stale records of an earlier pass are never read back.

namespace {

void put_count(unsigned char* p, uint32_t n) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(n >> (8 * i));
}

uint32_t get_count(const unsigned char* p) {
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(p[i]) << (8 * i);
  return n;
}

}  // namespace

RecordFile::~RecordFile() { close(); }

void RecordFile::fail(const char* done, const std::string& what) {
  // A half-written new version is of no use to anybody.
  if (!target_.empty()) close();
  const bool listed = report_ && report_->is_open() && !report_->failed();
  if (listed) report_->layout("/,' ERROR - ',A,' CANNOT BE ',A,/,1X,A", {label_, done, upper(what)});
  const std::string file = name_.compare(0, 5, "file ") == 0 ? name_.substr(5) : name_;
  end_run(1, file_error(file, std::strcmp(done, "READ") != 0, what), listed);
}

void RecordFile::report_to(TextOut* listing, std::string label) {
  report_ = listing;
  label_ = std::move(label);
}

bool RecordFile::open_read(const std::string& path) {
  close();
  f_ = std::fopen(path.c_str(), "rb");
  name_ = "file " + path;
  at_end_ = false;
  return f_ != nullptr;
}

bool RecordFile::open_write(const std::string& path) {
  close();
  f_ = std::fopen(path.c_str(), "w+b");
  name_ = "file " + path;
  at_end_ = f_ != nullptr;  // created or truncated: empty
  return f_ != nullptr;
}

namespace {

// The directory part of a path ("." for a bare name) and its last name.
std::string dir_of(const std::string& p) {
  const size_t k = p.rfind('/');
  if (k == std::string::npos) return ".";
  return k == 0 ? "/" : p.substr(0, k);
}

std::string base_of(const std::string& p) {
  const size_t k = p.rfind('/');
  return k == std::string::npos ? p : p.substr(k + 1);
}

// The file a write to `path` means: the end of its chain of symbolic
// links, so that a new version replaces the file a link leads to and the
// link stays.  A link that leads nowhere names the file to create.  False
// (errno set) for a chain that does not end.
bool link_target(const std::string& path, std::string& target) {
  std::string p = path;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      target = p;
      return true;
    }
    if (hops == 40) {
      errno = ELOOP;
      return false;
    }
    std::string to(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 256, '\0');
    ssize_t n;
    while ((n = ::readlink(p.c_str(), to.data(), to.size())) >= static_cast<ssize_t>(to.size()))
      to.resize(to.size() * 2);
    if (n < 0) return false;
    to.resize(static_cast<size_t>(n));
    // A relative link is taken from the directory the link stands in.
    if (to.empty() || to[0] != '/') {
      const std::string dir = dir_of(p);
      if (dir != ".") to = dir + "/" + to;
    }
    p = to;
  }
}

// The name of a new version while it is written: the file's own name, the
// process number and a serial.
std::string temp_name(const std::string& target, unsigned serial) {
  return target + "." + std::to_string(::getpid()) + "." + std::to_string(serial);
}

// A run killed while it wrote a new version of `base` by name leaves
// base.<pid>.<n> behind.  Those of processes that are gone are removed;
// nothing else is touched.  A name of this process's own number is stale
// too (the number of a run before it, in a container that starts every
// run at the same number): the version this object writes is made after.
void remove_stale_temps(const std::string& dir, const std::string& base) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  const int dfd = ::dirfd(d);
  const pid_t self = ::getpid();
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name.size() <= base.size() + 1 || name.substr(0, base.size()) != base || name[base.size()] != '.')
      continue;
    const std::string_view rest = name.substr(base.size() + 1);
    const size_t dot = rest.find('.');
    if (dot == std::string_view::npos) continue;
    const std::string_view pid_part = rest.substr(0, dot), serial_part = rest.substr(dot + 1);
    auto number = [](std::string_view v, size_t max_len) {
      if (v.empty() || v.size() > max_len || v[0] == '0') return false;
      for (char c : v)
        if (c < '0' || c > '9') return false;
      return true;
    };
    if (!number(pid_part, 10) || !number(serial_part, 10)) continue;
    const long long pid = std::stoll(std::string(pid_part));
    if (pid > std::numeric_limits<pid_t>::max()) continue;
    if (pid != self && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)) continue;  // alive
    struct stat st;
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    // Unchecked: another run may have removed it first.
    (void)::unlinkat(dfd, e->d_name, 0);
  }
  ::closedir(d);
}

}  // namespace

bool RecordFile::open_replace(const std::string& path) {
  close();
  name_ = "file " + path;
  std::string target;
  if (!link_target(path, target)) return false;
  // Only a plain file is replaced: a directory would refuse the rename
  // only at the end, and a device or pipe would be destroyed by it.
  struct stat st;
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : ENOTSUP;
    return false;
  }
  const std::string dir = dir_of(target);
  remove_stale_temps(dir, base_of(target));
  if (target != path) remove_stale_temps(dir_of(path), base_of(path));

  // The new version is written to a file without a name in the target's
  // own directory, which takes a name only once it is whole (commit): a
  // run killed meanwhile leaves nothing.  It needs O_TMPFILE from the file
  // system and /proc to name the file later.
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  if (fd >= 0 && ::access(("/proc/self/fd/" + std::to_string(fd)).c_str(), F_OK) != 0) {
    ::close(fd);
    fd = -1;
  }
  if (fd >= 0) {
    if (!adopt(fd)) return false;
    target_ = target;
    at_end_ = true;
    return true;
  }

  // Otherwise a file of a unique name beside the target: the process
  // number and a serial make the name unique among the runs in one
  // directory; O_EXCL makes sure of it.
  for (int tries = 0; tries < 1000; ++tries) {
    const std::string temp = temp_name(target, ++temp_serial_);
    fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (!adopt(fd)) {
      const int err = errno;
      ::unlink(temp.c_str());
      errno = err;
      return false;
    }
    temp_ = temp;
    target_ = target;
    at_end_ = true;
    return true;
  }
  errno = EEXIST;
  return false;
}

void RecordFile::commit() {
  if (!f_ || target_.empty()) fail("WRITTEN", "the file is not open for writing");
  if (std::fflush(f_) != 0) fail("WRITTEN", error_text(errno));
  cut_tail();
  // On disk before it takes the name (a file system that cannot sync a
  // file says so, and has nothing more to write).
  if (::fsync(fileno(f_)) != 0 && errno != EINVAL && errno != ENOTSUP) fail("WRITTEN", error_text(errno));
  if (temp_.empty()) {
    // The file without a name gets one beside the target, which the
    // rename then moves over the target in one step.
    const std::string proc = "/proc/self/fd/" + std::to_string(fileno(f_));
    for (int tries = 0; temp_.empty(); ++tries) {
      const std::string temp = temp_name(target_, ++temp_serial_);
      if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
        temp_ = temp;
      else if (errno != EEXIST || tries >= 1000)
        fail("CREATED", error_text(errno));
    }
  }
  std::FILE* f = f_;
  f_ = nullptr;
  if (std::fclose(f) != 0) fail("WRITTEN", error_text(errno));
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) fail("CREATED", error_text(errno));
  temp_.clear();
  target_.clear();
  last_write_ = false;
  at_end_ = false;
}

// A stream on a descriptor just opened for reading and writing; on
// failure the descriptor is closed and errno keeps the reason.
bool RecordFile::adopt(int fd) {
  f_ = ::fdopen(fd, "w+b");
  if (f_) return true;
  const int err = errno;
  ::close(fd);
  errno = err;
  return false;
}

bool RecordFile::open_scratch(std::string& path) {
  close();
  // The descriptor mkstemp made is the one used: the name is never opened
  // a second time, and it is unlinked at once, so the file vanishes when
  // the run ends, however it ends.
  const int fd = ::mkstemp(path.data());
  if (fd < 0) return false;
  ::unlink(path.c_str());
  if (!adopt(fd)) return false;
  name_ = "file " + path;
  at_end_ = true;
  return true;
}

bool RecordFile::open_scratch() {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/kov2d-XXXXXX";
  return open_scratch(path);
}

void RecordFile::close() {
  // As unchecked as the close itself: the files closed here are unlinked
  // scratch files, files only read, or a new version that is dropped.
  if (f_ && cut_pending_) {
    const off_t pos = ftello(f_);
    if (pos >= 0) (void)!ftruncate(fileno(f_), pos);
  }
  cut_pending_ = false;
  if (f_) std::fclose(f_);
  f_ = nullptr;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  target_.clear();
  last_write_ = false;
  at_end_ = false;
}

void RecordFile::rewind() {
  if (!f_) return;
  cut_tail();
  if (fseeko(f_, 0, SEEK_SET) != 0) fail("READ", error_text(errno));
  last_write_ = false;
  at_end_ = false;
}

void RecordFile::backspace() {
  if (!f_) return;
  cut_tail();
  off_t pos = ftello(f_);
  if (pos < 0) fail("READ", error_text(errno));
  if (pos == 0) return;  // at the start: nothing to step over
  unsigned char c[4];
  if (pos < 8 || fseeko(f_, pos - 4, SEEK_SET) != 0 || std::fread(c, 1, 4, f_) != 4)
    fail("READ", "damaged record frame before position " + std::to_string(pos));
  off_t n = static_cast<off_t>(get_count(c));
  if (n > std::numeric_limits<int32_t>::max() || pos - 8 - n < 0 ||
      fseeko(f_, pos - 8 - n, SEEK_SET) != 0)
    fail("READ", "damaged record frame before position " + std::to_string(pos));
  last_write_ = false;
  at_end_ = false;
}

void RecordFile::write(const void* data, size_t n) {
  if (!f_) fail("WRITTEN", "the file is not open for writing");
  if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    fail("WRITTEN", "a record of " + std::to_string(n) + " bytes is longer than a record count can hold");
  // stdio needs a seek between a read and a write
  if (!last_write_ && fseeko(f_, 0, SEEK_CUR) != 0) fail("WRITTEN", error_text(errno));
  unsigned char c[4];
  put_count(c, static_cast<uint32_t>(n));
  errno = 0;
  // A large record goes from the caller's bytes to the file without a copy
  // (stdio passes a long write straight through).
  if (std::fwrite(c, 1, 4, f_) != 4 || (n > 0 && std::fwrite(data, 1, n, f_) != n) ||
      std::fwrite(c, 1, 4, f_) != 4)
    fail("WRITTEN", error_text(errno));
  last_write_ = true;
  // The frame is on the file now, so that a full disk shows at this record.
  if (std::fflush(f_) != 0) fail("WRITTEN", error_text(errno));
  // The record just written is the last one of the file.  What followed it
  // is cut off only when the writing stops (cut_tail), so that a pass
  // that writes over an older one reuses the file's pages in place.
  if (!at_end_) cut_pending_ = true;
  at_end_ = true;
}

void RecordFile::cut_tail() {
  if (!cut_pending_) return;
  cut_pending_ = false;
  const off_t pos = ftello(f_);
  if (pos < 0) fail("WRITTEN", error_text(errno));
  struct stat st;
  if (fstat(fileno(f_), &st) != 0) fail("WRITTEN", error_text(errno));
  if (st.st_size > pos && ftruncate(fileno(f_), pos) != 0) fail("WRITTEN", error_text(errno));
}

bool RecordFile::read_count(uint32_t& n) {
  if (!f_) fail("READ", "the file is not open for reading");
  cut_tail();
  if (last_write_) {
    if (fseeko(f_, 0, SEEK_CUR) != 0) fail("READ", error_text(errno));
    last_write_ = false;
  }
  at_end_ = false;
  unsigned char c[4];
  size_t got = std::fread(c, 1, 4, f_);
  if (got == 0 && std::feof(f_)) {
    std::clearerr(f_);
    return false;  // end of the file
  }
  if (got != 4) fail("READ", std::ferror(f_) ? error_text(errno) : "a record frame is cut off");
  n = get_count(c);
  if (n > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
    fail("READ", "a record count is damaged");
  return true;
}

void RecordFile::read_data(unsigned char* p, size_t n, uint32_t count) {
  if (n > 0 && std::fread(p, 1, n, f_) != n)
    fail("READ", "a record of " + std::to_string(count) + " bytes is shorter than its count");
}

void RecordFile::read_closing(uint32_t count) {
  unsigned char t[4];
  if (std::fread(t, 1, 4, f_) != 4 || get_count(t) != count)
    fail("READ", "the closing count of a record of " + std::to_string(count) + " bytes is damaged");
}

bool RecordFile::read(std::vector<unsigned char>& rec) {
  rec.clear();
  uint32_t n = 0;
  if (!read_count(n)) return false;
  // A count that the rest of the file can hold is taken at its word: the
  // record is read in one piece.  Otherwise it is read in pieces, so that
  // a damaged count cannot make one huge allocation before the end of the
  // file is seen.
  size_t left = n;
  const off_t pos = ftello(f_);
  struct stat st;
  if (pos >= 0 && fstat(fileno(f_), &st) == 0 && st.st_size - pos >= static_cast<off_t>(n)) {
    rec.resize(n);
    read_data(rec.data(), n, n);
    left = 0;
  }
  while (left > 0) {
    size_t piece = left < (1u << 24) ? left : (1u << 24);
    size_t old = rec.size();
    rec.resize(old + piece);
    read_data(rec.data() + old, piece, n);
    left -= piece;
  }
  read_closing(n);
  return true;
}

bool RecordFile::read_into(void* data, size_t cap, size_t& count) {
  uint32_t n = 0;
  if (!read_count(n)) return false;
  count = n;
  const size_t direct = n < cap ? n : cap;
  read_data(static_cast<unsigned char*>(data), direct, n);
  // The part of a longer record that the caller has no room for.
  unsigned char drop[1 << 16];
  for (size_t left = n - direct; left > 0;) {
    const size_t piece = left < sizeof drop ? left : sizeof drop;
    read_data(drop, piece, n);
    left -= piece;
  }
  read_closing(n);
  return true;
}

// ---------------------------------------------------------------------------
// RecordWriter / RecordReader: little-endian items, back to back.

namespace {

template <class T>
void append_le(std::vector<unsigned char>& d, T v) {
  unsigned char b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  if constexpr (std::endian::native == std::endian::big)
    for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(b[i], b[sizeof(T) - 1 - i]);
  d.insert(d.end(), b, b + sizeof(T));
}

}  // namespace

RecordWriter& RecordWriter::i32(int32_t v) {
  append_le(d_, v);
  return *this;
}
RecordWriter& RecordWriter::f32(float v) {
  append_le(d_, v);
  return *this;
}
RecordWriter& RecordWriter::f64(double v) {
  append_le(d_, v);
  return *this;
}
RecordWriter& RecordWriter::c128(cplx v) {
  append_le(d_, v.real());
  append_le(d_, v.imag());
  return *this;
}
RecordWriter& RecordWriter::text(std::string_view s) {
  d_.insert(d_.end(), s.begin(), s.end());
  return *this;
}
RecordWriter& RecordWriter::bytes(const void* p, size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  d_.insert(d_.end(), b, b + n);
  return *this;
}

void RecordReader::bytes(void* p, size_t n) {
  if (n > left())
    end_run(1,
            "a record file: input error: a record of " + std::to_string(d_.size()) +
                " bytes holds fewer than the " + std::to_string(pos_ + n) + " bytes asked for",
            false);
  if (n > 0) std::memcpy(p, d_.data() + pos_, n);
  pos_ += n;
}

namespace {

template <class T>
T take_le(RecordReader& r) {
  unsigned char b[sizeof(T)];
  r.bytes(b, sizeof(T));
  if constexpr (std::endian::native == std::endian::big)
    for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(b[i], b[sizeof(T) - 1 - i]);
  T v;
  std::memcpy(&v, b, sizeof(T));
  return v;
}

}  // namespace

int32_t RecordReader::i32() { return take_le<int32_t>(*this); }
float RecordReader::f32() { return take_le<float>(*this); }
double RecordReader::f64() { return take_le<double>(*this); }
cplx RecordReader::c128() {
  double re = take_le<double>(*this);
  double im = take_le<double>(*this);
  return {re, im};
}
std::string RecordReader::text(size_t n) {
  std::string s(n, ' ');
  bytes(s.data(), n);
  return s;
}

}  // namespace kov
