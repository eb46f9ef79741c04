// Element arrays of the program are numbered from 1, as the deck and the
// listing number segments, patches and unknowns.  These two small wrappers
// keep that numbering in one place: every access goes through operator(),
// which takes the 1-based index.  A build with KOV_BOUNDS_CHECK (the
// sanitizer build) stops at once on any index outside the array.
#pragma once

#include <algorithm>
#include <array>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace kov {

[[noreturn]] inline void bounds_failure(long long i, long long n) {
  std::fprintf(stderr, "kov2d: array index %lld outside 1..%lld\n", i, n);
  std::abort();
}

template <class T>
struct is_complex : std::false_type {};
template <class T>
struct is_complex<std::complex<T>> : std::true_type {};

// Storage of the run-time sized arrays: zeroed memory from calloc, which
// the system hands out without writing it (fresh pages are zero), so that
// an array sized by a large SZ card costs only the part the structure
// writes.  Every element type is a number, whose zero is all bits zero.
template <class T>
struct ZeroedAllocator {
  static_assert(std::is_arithmetic_v<T> || is_complex<T>::value);
  using value_type = T;
  ZeroedAllocator() = default;
  template <class U>
  ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    void* p = std::calloc(n == 0 ? 1 : n, sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) noexcept { std::free(p); }
  // A new element is left as calloc gave it: zero.
  template <class U>
  void construct(U*) noexcept {}
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
  template <class U>
  bool operator==(const ZeroedAllocator<U>&) const noexcept { return true; }
};

// A run-time sized array, allocated from the SZ counts, every element zero.
template <class T>
class Arr {
 public:
  void alloc(long long n) {
    release();
    v_.resize(static_cast<size_t>(n < 0 ? 0 : n));
  }
  void release() { std::vector<T, ZeroedAllocator<T>>().swap(v_); }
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
  std::vector<T, ZeroedAllocator<T>> v_;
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
