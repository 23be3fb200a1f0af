/*
 * Keeps an FFTW plan, or a pair of them, behind RealFft: the constructor plans, Forward and
 * Inverse execute on the arrays they are given, and the destructor destroys the plans. Planning
 * and destroying take one process-wide lock, while executing takes none.
 */
#include "analysis/Fftw.h"

#include <fftw3.h>

#include <mutex>

namespace analysis {

namespace {

std::mutex& PlannerLock() {
  // Built on first use, so a transform made during static initialisation still finds the lock
  // ready.
  static std::mutex lock;
  return lock;
}

// Both types are laid out as two doubles, real part first, so the pointer can be recast without
// copying.
fftw_complex* AsFftw(std::complex<double>* values) { return reinterpret_cast<fftw_complex*>(values); }

}  // namespace

struct RealFft::Plans {
  // The inverse stays null for ForwardOnly, which the destructor tests for.
  fftw_plan forward = nullptr;
  fftw_plan inverse = nullptr;
};

RealFft::RealFft(std::size_t length, AlignedArray<double>& real, AlignedArray<std::complex<double>>& spectrum,
                 Directions directions)
    : length_(length), plans_(std::make_unique<Plans>()) {
  const int n = static_cast<int>(length);
  std::lock_guard guard(PlannerLock());
  plans_->forward = fftw_plan_dft_r2c_1d(n, real.data(), AsFftw(spectrum.data()), FFTW_ESTIMATE);
  if (directions == Directions::ForwardAndInverse)
    plans_->inverse = fftw_plan_dft_c2r_1d(n, AsFftw(spectrum.data()), real.data(), FFTW_ESTIMATE);
}

RealFft::~RealFft() {
  std::lock_guard guard(PlannerLock());
  fftw_destroy_plan(plans_->forward);
  if (plans_->inverse) fftw_destroy_plan(plans_->inverse);
}

void RealFft::Forward(const double* in, std::complex<double>* out) const {
  // FFTW's r2c leaves its input alone; its signature just is not const.
  fftw_execute_dft_r2c(plans_->forward, const_cast<double*>(in), AsFftw(out));
}

void RealFft::Inverse(std::complex<double>* in, double* out) const {
  fftw_execute_dft_c2r(plans_->inverse, AsFftw(in), out);
}

}  // namespace analysis
