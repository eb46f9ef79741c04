// Element arrays of the program are numbered from 1, as the deck and the
// listing number segments, patches and unknowns.  These two small wrappers
// keep that numbering in one place: every access goes through operator(),
// which takes the 1-based index.  A build with KOV_BOUNDS_CHECK (the
// sanitizer build) stops at once on any index outside the array.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kov {

[[noreturn]] inline void bounds_failure(long long i, long long n) {
  std::fprintf(stderr, "kov2d: array index %lld outside 1..%lld\n", i, n);
  std::abort();
}

// A run-time sized array, allocated from the SZ counts.
template <class T>
class Arr {
 public:
  void alloc(long long n) { v_.assign(static_cast<size_t>(n < 0 ? 0 : n), T{}); }
  void release() { std::vector<T>().swap(v_); }
  long long size() const { return static_cast<long long>(v_.size()); }
  T& operator()(long long i) {
#ifdef KOV_BOUNDS_CHECK
    if (i < 1 || i > size()) bounds_failure(i, size());
#endif
    return v_[static_cast<size_t>(i - 1)];
  }
  const T& operator()(long long i) const {
#ifdef KOV_BOUNDS_CHECK
    if (i < 1 || i > size()) bounds_failure(i, size());
#endif
    return v_[static_cast<size_t>(i - 1)];
  }
  // Address of element i, for handing a run of elements to LAPACK or a file.
  T* ptr(long long i = 1) {
#ifdef KOV_BOUNDS_CHECK
    if (i < 1 || i > size() + 1) bounds_failure(i, size());
#endif
    return v_.data() + (i - 1);
  }
  void fill(const T& x) { std::fill(v_.begin(), v_.end(), x); }

 private:
  std::vector<T> v_;
};

// A fixed-size array of a record (source lists, network table, ...).
template <class T, int N>
class FArr {
 public:
  static constexpr int size() { return N; }
  T& operator()(long long i) {
#ifdef KOV_BOUNDS_CHECK
    if (i < 1 || i > N) bounds_failure(i, N);
#endif
    return a_[static_cast<size_t>(i - 1)];
  }
  const T& operator()(long long i) const {
#ifdef KOV_BOUNDS_CHECK
    if (i < 1 || i > N) bounds_failure(i, N);
#endif
    return a_[static_cast<size_t>(i - 1)];
  }
  T* ptr(long long i = 1) { return a_.data() + (i - 1); }
  void fill(const T& x) { a_.fill(x); }

 private:
  std::array<T, N> a_{};
};

}  // namespace kov
