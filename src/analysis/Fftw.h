#pragma once

// FFTW's real transforms of one length, on buffers of our own. FFTW's
// planner is not thread-safe (only fftw_execute is), so plans are made and
// destroyed under a lock of this library's own; FFTW_ESTIMATE keeps
// planning quick and its choice the same on every run (no wisdom files).
// fftw_make_planner_thread_safe would do the same for every FFTW user in
// the process, but lives in libfftw3_threads, which nothing else here needs.
#include <complex>
#include <cstddef>
#include <memory>

namespace analysis {

// Zero-filled storage aligned for FFTW's SIMD code; every buffer has the same
// alignment, as executing a plan on arrays other than its own requires.
template <typename T>
class AlignedArray {
 public:
  explicit AlignedArray(std::size_t size)
      : size_(size), data_(static_cast<T*>(::operator new[](size * sizeof(T), kAlignment))) {
    for (std::size_t i = 0; i < size; ++i) data_.get()[i] = T{};
  }
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  T& operator[](std::size_t i) { return data_.get()[i]; }
  const T& operator[](std::size_t i) const { return data_.get()[i]; }
  std::size_t size() const { return size_; }

 private:
  static constexpr std::align_val_t kAlignment{64};
  struct Free {
    void operator()(T* p) const { ::operator delete[](p, kAlignment); }
  };
  std::size_t size_;
  std::unique_ptr<T, Free> data_;
};

// A forward real transform of `length` points, and its inverse when
// asked for, planned on the caller's buffers (which FFTW_ESTIMATE leaves
// untouched) so that planning needs no room of its own; any buffers of
// the same alignment may be transformed after.
class RealFft {
 public:
  enum class Directions { ForwardOnly, ForwardAndInverse };
  RealFft(std::size_t length, AlignedArray<double>& real, AlignedArray<std::complex<double>>& spectrum,
          Directions directions);
  ~RealFft();
  RealFft(const RealFft&) = delete;
  RealFft& operator=(const RealFft&) = delete;

  std::size_t length() const { return length_; }
  std::size_t bins() const { return length_ / 2 + 1; }
  // length reals to bins() complex values, unnormalised.
  void Forward(const double* in, std::complex<double>* out) const;
  // bins() complex values to length reals, unnormalised (a factor of length
  // against the forward transform's input); overwrites `in`. Only with
  // ForwardAndInverse.
  void Inverse(std::complex<double>* in, double* out) const;

 private:
  std::size_t length_;
  struct Plans;
  std::unique_ptr<Plans> plans_;
};

}  // namespace analysis
