// Text files of the run (listing, console, plot file) and the binary
// record files (Sommerfeld grid file, N.G.F. file, matrix scratch files).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/format.h"

namespace kov {

// A system error text in the upper case of the listing's messages.
std::string upper(std::string s);

// A failure of a file, as the console's error stream words it:
// "<file>: input error: <reason>" or "<file>: output error: <reason>".
std::string file_error(const std::string& file, bool output, const std::string& reason);

// A text output: the listing, standard output or the plot file.  Every
// write, flush and close of a file it opened is checked: a failure (a full
// disk, a file that is gone) writes a message on the error stream and, when
// report_to named a listing that can still be written, in that listing,
// then ends the run (end_run).  After a failure the file takes no more
// text.  A stream it only attaches (the console) is written unchecked.
class TextOut {
 public:
  TextOut() = default;
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;
  ~TextOut();

  bool open_write(const std::string& path);  // created or truncated; errno tells why not
  void attach(std::FILE* f);                 // a stream it does not own
  // Failures of this file are also reported in `listing`, where `label`
  // names the file (for example "PLOT FILE - PLTDAT.KOV").
  void report_to(TextOut* listing, std::string label);
  bool is_open() const { return f_ != nullptr; }
  bool failed() const { return failed_; }
  const std::string& path() const { return path_; }
  // The main line of the last text written that held more than blanks:
  // on a fatal path, the message the run ended with.
  const std::string& last_message() const { return last_message_; }
  // open_write failed with errno `err`: the reason goes to the listing of
  // report_to and the run ends.
  [[noreturn]] void open_failed(int err);
  void flush();
  void close();

  void raw(std::string_view text);
  void layout(std::string_view lay, const std::vector<FVal>& vals = {}) { raw(format_layout(lay, vals)); }
  void free(const std::vector<FreeItem>& items) { raw(format_free(items)); }

 private:
  [[noreturn]] void fail(int err);
  bool release();  // closes the stream; false when its data could not be written

  std::FILE* f_ = nullptr;
  bool owned_ = false;
  bool failed_ = false;
  std::string path_;
  TextOut* report_ = nullptr;
  std::string label_;
  std::string last_message_;
};

// The input deck, read record by record.  A record is one line without its
// line end; a trailing carriage return (a deck written on another system)
// is dropped.  back() steps back to the start of the record just read, so
// that it is read again.
class DeckInput {
 public:
  bool open(const std::string& path);
  bool is_open() const { return open_; }
  void close();
  bool read_line(std::string& line);  // false at the end of the deck
  void back();

 private:
  std::vector<std::string> lines_;
  size_t next_ = 0;
  bool open_ = false;
};

// A sequential file of binary records: each record is a little-endian
// int32 byte count, the data and the count again.  As in a Fortran
// sequential file, a record written where others follow becomes the last
// record of the file.  A failure of the file (a damaged or cut-off frame,
// a record too long for its count, a full disk) writes a message on the
// error stream and, when report_to named a listing, in that listing too,
// and ends the run (end_run).
class RecordFile {
 public:
  RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile();

  bool open_read(const std::string& path);
  bool open_write(const std::string& path);  // created or truncated
  // Writes a new version of `path`: the records go to a file beside it,
  // which commit() renames to `path` once it is complete, so that a reader
  // meets the whole old file or the whole new one.  A file closed (or
  // destroyed) before commit() is removed and `path` is left as it was.
  // When `path` is a symbolic link the file it leads to is replaced, in
  // that file's own directory, and the link stays.  The new file has no
  // name until commit() where the file system allows (O_TMPFILE), so that
  // a killed run leaves nothing; elsewhere it has the name of the file it
  // replaces with .<pid>.<n> added, and such names of runs that are gone
  // are removed here.  False (errno set) when the new file cannot be made.
  bool open_replace(const std::string& path);
  void commit();
  // A private temporary file from a mkstemp template (its XXXXXX become
  // the name made), unlinked at once so that it is gone when closed.
  bool open_scratch(std::string& path_template);
  bool open_scratch();  // the same in TMPDIR, else /tmp
  // Failures of this file are also reported in `listing`, where `label`
  // names the file (for example "N.G.F. FILE NGF2D.KOV").
  void report_to(TextOut* listing, std::string label);
  bool is_open() const { return f_ != nullptr; }
  void close();
  void rewind();
  void backspace();  // step back over the record just read or written (none at the start)

  // Writes one record from the bytes of the items appended to rec; a
  // record longer than an int32 count can frame is refused.
  void write(const std::vector<unsigned char>& rec) { write(rec.data(), rec.size()); }
  // The same from n bytes at data, written straight from there.
  void write(const void* data, size_t n);
  // Reads the next record; false at the end of the file.  A damaged frame
  // ends the run with a message on the error stream.
  bool read(std::vector<unsigned char>& rec);
  // Reads the next record straight into data, which holds room for cap
  // bytes: the first min(count, cap) bytes of the record land there and
  // the rest of a longer record is read and dropped.  count is the
  // record's own byte count, so that the caller can refuse a short one.
  // False at the end of the file; a damaged frame ends the run as read()
  // does.
  bool read_into(void* data, size_t cap, size_t& count);

 private:
  [[noreturn]] void fail(const char* done, const std::string& what);
  bool adopt(int fd);                      // f_ on a new descriptor (closed on failure)
  bool read_count(uint32_t& n);            // the opening count; false at the end
  void read_data(unsigned char* p, size_t n, uint32_t count);
  void read_closing(uint32_t count);
  void cut_tail();  // ends the file at the position when writes left older bytes after it

  std::FILE* f_ = nullptr;
  std::string name_ = "a record file";  // for messages
  bool last_write_ = false;            // the last transfer was a write
  bool at_end_ = false;                 // nothing of the file follows the position
  bool cut_pending_ = false;            // records were written where older bytes still follow
  std::string temp_;                    // open_replace: the file being written ("" while it has no name)
  std::string target_;                  // open_replace: the name it will take
  unsigned temp_serial_ = 0;            // open_replace: the serial of the last temporary name
  TextOut* report_ = nullptr;
  std::string label_;
};

// Builds the data of one record item by item.
class RecordWriter {
 public:
  RecordWriter& i32(int32_t v);
  RecordWriter& f32(float v);
  RecordWriter& f64(double v);
  RecordWriter& c128(cplx v);
  RecordWriter& text(std::string_view s);
  RecordWriter& bytes(const void* p, size_t n);
  const std::vector<unsigned char>& data() const { return d_; }
  void clear() { d_.clear(); }

 private:
  std::vector<unsigned char> d_;
};

// Takes items from the start of a record read; asking for more than the
// record holds ends the run with an input error on the error stream.
class RecordReader {
 public:
  explicit RecordReader(const std::vector<unsigned char>& rec) : d_(rec) {}
  int32_t i32();
  float f32();
  double f64();
  cplx c128();
  std::string text(size_t n);
  void bytes(void* p, size_t n);
  size_t left() const { return d_.size() - pos_; }

 private:
  const std::vector<unsigned char>& d_;
  size_t pos_ = 0;
};

}  // namespace kov
