#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/io.h"
#include "common/runend.h"
#include "test_text.h"

namespace {

namespace fs = std::filesystem;
using kov::RecordFile;
using kov::RecordReader;
using kov::RecordWriter;
using kov::RunEnd;

using kovtest::read_file;
using kovtest::temp_path;
using kovtest::write_file;

// What a run that ends in `f` tells the console's error stream.
template <class F>
std::string end_text(F&& f) {
  try {
    f();
  } catch (const RunEnd& e) {
    return e.text;
  }
  return "<the run did not end>";
}

std::vector<unsigned char> rec_of(int32_t tag, size_t n) {
  RecordWriter w;
  w.i32(tag);
  for (size_t i = 0; i < n; ++i) w.f64(tag + 0.5 * static_cast<double>(i));
  return w.data();
}

int32_t tag_of(const std::vector<unsigned char>& rec) { return RecordReader(rec).i32(); }

// ---------------------------------------------------------------------------

TEST(TextOut, WritesLayoutsAndFreeLinesAndReplacesAnOldFile) {
  std::string path = temp_path("out.txt");
  write_file(path, "an older file that is longer than the new one\nsecond line\n");
  {
    kov::TextOut out;
    ASSERT_TRUE(out.open_write(path));
    out.layout("1X,'N=',I3", {7});
    out.free({"A", 2});
    out.raw("tail");
  }  // closed on destruction
  EXPECT_EQ(read_file(path), " N=  7\n A          2\ntail");
  kov::TextOut bad;
  EXPECT_FALSE(bad.open_write((fs::path(testing::TempDir()) / "no_such_dir" / "x").string()));
  bad.raw("ignored when not open");
}

TEST(DeckInput, LinesWithoutTheirEndsAndStepBack) {
  std::string path = temp_path("deck.txt");
  write_file(path, "CM first\r\nCE\r\n\nSZ 10 0\nGE");  // CR LF lines, a blank one, no final line end
  kov::DeckInput deck;
  ASSERT_TRUE(deck.open(path));
  std::string line;
  std::vector<std::string> got;
  ASSERT_TRUE(deck.read_line(line));
  EXPECT_EQ(line, "CM first");
  deck.back();
  while (deck.read_line(line)) got.push_back(line);
  EXPECT_EQ(got, (std::vector<std::string>{"CM first", "CE", "", "SZ 10 0", "GE"}));
  EXPECT_FALSE(deck.read_line(line));
  deck.back();  // the last record can be read again after the end was met
  ASSERT_TRUE(deck.read_line(line));
  EXPECT_EQ(line, "GE");

  kov::DeckInput none;
  EXPECT_FALSE(none.open(temp_path("missing.txt")));
  EXPECT_FALSE(none.open(testing::TempDir()));  // a directory is no deck
  EXPECT_FALSE(none.read_line(line));
  write_file(path, "");
  ASSERT_TRUE(none.open(path));
  EXPECT_FALSE(none.read_line(line));
}

TEST(RecordFile, FramingIsCountDataCount) {
  std::string path = temp_path("rec.bin");
  RecordFile f;
  ASSERT_TRUE(f.open_write(path));
  RecordWriter w;
  w.i32(-2).f32(1.5f).f64(0.25).c128({1.0, -2.0}).text("NGF").bytes("\x01\x02", 2);
  f.write(w.data());
  f.write({});
  f.close();
  std::string b = read_file(path);
  ASSERT_EQ(b.size(), 4u + 37u + 4u + 8u);
  EXPECT_EQ(b.substr(0, 4), std::string("\x25\0\0\0", 4));  // 37, little-endian
  EXPECT_EQ(b.substr(4, 4), std::string("\xfe\xff\xff\xff", 4));
  EXPECT_EQ(b.substr(41, 4), std::string("\x25\0\0\0", 4));
  EXPECT_EQ(b.substr(45, 8), std::string(8, '\0'));  // the empty record

  ASSERT_TRUE(f.open_read(path));
  std::vector<unsigned char> rec;
  ASSERT_TRUE(f.read(rec));
  RecordReader r(rec);
  EXPECT_EQ(r.i32(), -2);
  EXPECT_EQ(r.f32(), 1.5f);
  EXPECT_EQ(r.f64(), 0.25);
  EXPECT_EQ(r.c128(), kov::cplx(1.0, -2.0));
  EXPECT_EQ(r.text(3), "NGF");
  unsigned char two[2];
  r.bytes(two, 2);
  EXPECT_EQ(two[1], 2);
  EXPECT_EQ(r.left(), 0u);
  ASSERT_TRUE(f.read(rec));
  EXPECT_TRUE(rec.empty());
  EXPECT_FALSE(f.read(rec));  // end of the file
  f.rewind();
  ASSERT_TRUE(f.read(rec));
  EXPECT_EQ(rec.size(), 37u);
}

TEST(RecordFile, RewindAndBackspaceAsTheBlockFilesUseThem) {
  RecordFile f;
  ASSERT_TRUE(f.open_scratch());
  for (int32_t k = 1; k <= 3; ++k) f.write(rec_of(k, 50));
  std::vector<unsigned char> rec;
  // Reverse copy: step back once, then twice before each further read.
  std::vector<int32_t> order;
  f.backspace();
  ASSERT_TRUE(f.read(rec));
  order.push_back(tag_of(rec));
  for (int k = 0; k < 2; ++k) {
    f.backspace();
    f.backspace();
    ASSERT_TRUE(f.read(rec));
    order.push_back(tag_of(rec));
  }
  EXPECT_EQ(order, (std::vector<int32_t>{3, 2, 1}));
  // Left just after the first record: reading on gives the second.
  ASSERT_TRUE(f.read(rec));
  EXPECT_EQ(tag_of(rec), 2);
  // Backspace after a read gives the same record again.
  f.backspace();
  ASSERT_TRUE(f.read(rec));
  EXPECT_EQ(tag_of(rec), 2);
  RecordReader r(rec);
  r.i32();
  EXPECT_EQ(r.f64(), 2.0);
  EXPECT_EQ(r.f64(), 2.5);
  // At the start there is nothing to step over.
  f.rewind();
  f.backspace();
  ASSERT_TRUE(f.read(rec));
  EXPECT_EQ(tag_of(rec), 1);
}

TEST(RecordFile, AWrittenRecordIsTheLastOne) {
  RecordFile f;
  ASSERT_TRUE(f.open_scratch());
  for (int32_t k = 1; k <= 4; ++k) f.write(rec_of(k, 10));
  std::vector<unsigned char> rec;
  // A second pass that writes fewer records leaves no stale ones behind.
  f.rewind();
  f.write(rec_of(7, 10));
  f.write(rec_of(8, 10));
  f.rewind();
  std::vector<int32_t> tags;
  while (f.read(rec)) tags.push_back(tag_of(rec));
  EXPECT_EQ(tags, (std::vector<int32_t>{7, 8}));
  // Reading, then writing, then reading again in one file.
  f.rewind();
  ASSERT_TRUE(f.read(rec));
  f.write(rec_of(9, 3));
  EXPECT_FALSE(f.read(rec));
  f.backspace();
  ASSERT_TRUE(f.read(rec));
  EXPECT_EQ(tag_of(rec), 9);
  // Stepping back over records and writing: the new record ends the file.
  f.rewind();
  for (int32_t k = 1; k <= 3; ++k) f.write(rec_of(k, 10));
  f.backspace();
  f.backspace();
  f.write(rec_of(5, 2));
  f.write(rec_of(6, 2));
  f.rewind();
  tags.clear();
  while (f.read(rec)) tags.push_back(tag_of(rec));
  EXPECT_EQ(tags, (std::vector<int32_t>{1, 5, 6}));
  // A named file opened for writing starts empty, whatever it held; one
  // closed after a shorter second pass holds that pass alone.
  std::string path = temp_path("old.bin");
  write_file(path, std::string(100, 'x'));
  RecordFile g;
  ASSERT_TRUE(g.open_write(path));
  g.write(rec_of(4, 1));
  g.close();
  EXPECT_EQ(read_file(path).size(), 4u + 12u + 4u);
  ASSERT_TRUE(g.open_write(path));
  for (int32_t k = 1; k <= 3; ++k) g.write(rec_of(k, 10));
  g.rewind();
  g.write(rec_of(6, 1));
  g.close();
  const std::string left = read_file(path);
  ASSERT_EQ(left.size(), 4u + 12u + 4u);
  EXPECT_EQ(left[4], 6);
}

TEST(RecordFile, ReadIntoTheCallersBytes) {
  // Records around the sizes where the file's buffering changes hands
  // (4 KB) and where the rest of a longer record is dropped in pieces
  // (64 KB), read into room for cap bytes, each followed by a small
  // record that must still be found.
  struct Case {
    size_t bytes, cap;
  } cases[] = {
      {0, 0},       {0, 16},      {16, 16},     {4088, 4088}, {4092, 4092}, {4096, 4096},
      {4100, 4100}, {10, 4096},   {4096, 10},   {4097, 4096}, {65536 + 4096 + 3, 4096},
      {200000, 200000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes into " + std::to_string(c.cap));
    std::vector<unsigned char> data(c.bytes);
    for (size_t i = 0; i < c.bytes; ++i) data[i] = static_cast<unsigned char>(i * 7 + 3);
    RecordFile f;
    ASSERT_TRUE(f.open_scratch());
    f.write(data.data(), data.size());
    f.write(rec_of(9, 1));
    f.rewind();
    std::vector<unsigned char> room(c.cap + 8, 0xee);
    size_t count = 12345;
    ASSERT_TRUE(f.read_into(room.data(), c.cap, count));
    EXPECT_EQ(count, c.bytes);
    const size_t got = std::min(c.bytes, c.cap);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + static_cast<long>(got), room.begin()));
    EXPECT_TRUE(std::all_of(room.begin() + static_cast<long>(got), room.end(),
                            [](unsigned char b) { return b == 0xee; }));  // nothing beyond
    unsigned char next[12];
    ASSERT_TRUE(f.read_into(next, sizeof next, count));
    EXPECT_EQ(count, 12u);
    EXPECT_EQ(next[0], 9);
    EXPECT_FALSE(f.read_into(next, sizeof next, count));  // end of the file
    // The same bytes as a record read whole, and the same file as one
    // written from a vector.
    f.rewind();
    std::vector<unsigned char> rec;
    ASSERT_TRUE(f.read(rec));
    EXPECT_EQ(rec, data);
  }
}

// The Sommerfeld grid file: one record of 17 224 data bytes.
std::vector<unsigned char> som_record() {
  RecordWriter w;
  for (int i = 1; i <= 440 + 340 + 288; ++i) w.c128({0.001 * i, -0.002 * i});
  w.c128({10.0, -18.0});  // the permittivity
  for (int i = 0; i < 12; ++i) w.f64(0.05 * i);
  for (int32_t n : {11, 17, 9, 10, 5, 8}) w.i32(n);
  return w.data();
}

TEST(RecordFile, SommerfeldFileIsReadAndAShortOneEndsTheRun) {
  std::string path = temp_path("SOM2D.KOV");
  {
    RecordFile f;
    ASSERT_TRUE(f.open_write(path));
    f.write(som_record());
  }
  std::string bytes = read_file(path);
  ASSERT_EQ(bytes.size(), 17232u);
  RecordFile f;
  ASSERT_TRUE(f.open_read(path));
  std::vector<unsigned char> rec;
  ASSERT_TRUE(f.read(rec));
  RecordReader r(rec);
  EXPECT_EQ(r.c128(), kov::cplx(0.001, -0.002));
  for (int i = 2; i <= 1068; ++i) r.c128();
  EXPECT_EQ(r.c128(), kov::cplx(10.0, -18.0));
  for (int i = 0; i < 12; ++i) r.f64();
  EXPECT_EQ(r.i32(), 11);
  EXPECT_EQ(r.left(), 20u);
  f.close();

  write_file(path, bytes.substr(0, 17000));
  ASSERT_TRUE(f.open_read(path));
  const std::string err = end_text([&] { f.read(rec); });
  EXPECT_EQ(err, path + ": input error: a record of 17224 bytes is shorter than its count");
}

TEST(RecordFile, DamagedFramesEndTheRun) {
  std::string whole;
  {
    std::string p = temp_path("good.bin");
    RecordFile g;
    ASSERT_TRUE(g.open_write(p));
    g.write(rec_of(5, 4));
    g.close();
    whole = read_file(p);
  }
  std::string bad_close = whole;
  bad_close[bad_close.size() - 4] ^= 1;
  std::string huge = whole;
  huge[3] = '\x7f';  // a count far beyond the file
  std::string negative = whole;
  negative[3] = '\x80';
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"count cut off", whole.substr(0, 2)},
      {"data cut off", whole.substr(0, 20)},
      {"closing count cut off", whole.substr(0, whole.size() - 1)},
      {"closing count differs", bad_close},
      {"count beyond the file", huge},
      {"negative count", negative},
  };
  for (const auto& [what, bytes] : cases) {
    std::string p = temp_path("bad.bin");
    write_file(p, bytes);
    RecordFile f;
    ASSERT_TRUE(f.open_read(p));
    std::vector<unsigned char> rec;
    const std::string err_text = end_text([&] { f.read(rec); });
    EXPECT_EQ(err_text.rfind(p + ": input error: ", 0), 0u) << what << ": " << err_text;
    // Read straight into the caller's bytes, with room for all of it and
    // with room for less than the record holds.
    for (size_t cap : {size_t{36}, size_t{8}}) {
      f.rewind();
      unsigned char room[36];
      size_t count = 0;
      EXPECT_EQ(end_text([&] { f.read_into(room, cap, count); }), err_text) << what << ", room for " << cap;
    }
  }
  // A backspace over a damaged closing count.
  std::string p = temp_path("back.bin");
  RecordFile f;
  ASSERT_TRUE(f.open_write(p));
  f.write(rec_of(5, 4));
  {
    std::fstream poke(p, std::ios::binary | std::ios::in | std::ios::out);
    poke.seekp(static_cast<std::streamoff>(whole.size() - 1));
    poke.put('\x7f');
  }
  EXPECT_EQ(end_text([&] { f.backspace(); }).rfind(p + ": input error: ", 0), 0u);
}

TEST(RecordReader, AskingBeyondTheRecordEndsTheRun) {
  std::vector<unsigned char> rec = rec_of(3, 1);  // 12 bytes
  RecordReader r(rec);
  EXPECT_EQ(r.i32(), 3);
  EXPECT_NE(end_text([&] { r.c128(); }).find("input error: a record of 12 bytes holds fewer than the 20"),
            std::string::npos);
  RecordReader r2(rec);
  EXPECT_THROW(r2.text(13), RunEnd);
}

}  // namespace
