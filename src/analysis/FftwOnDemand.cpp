// FFTW's functions that the analysis calls, loading the library at the
// first of them: only --verify needs it, so playing and rendering do not
// load it at their start. Declared by <fftw3.h> as ever.
#include <fftw3.h>

#include "platform/LibraryOnDemand.h"

namespace {

template <typename Function>
Function* Real(const char* name) {
  static const platform::LibraryOnDemand library("libfftw3.so.3");
  return library.Find<Function>(name);
}

}  // namespace

extern "C" {

fftw_plan fftw_plan_dft_r2c_1d(int n, double* in, fftw_complex* out, unsigned flags) {
  static auto* const real = Real<decltype(fftw_plan_dft_r2c_1d)>("fftw_plan_dft_r2c_1d");
  return real(n, in, out, flags);
}

fftw_plan fftw_plan_dft_c2r_1d(int n, fftw_complex* in, double* out, unsigned flags) {
  static auto* const real = Real<decltype(fftw_plan_dft_c2r_1d)>("fftw_plan_dft_c2r_1d");
  return real(n, in, out, flags);
}

void fftw_destroy_plan(fftw_plan plan) {
  static auto* const real = Real<decltype(fftw_destroy_plan)>("fftw_destroy_plan");
  real(plan);
}

void fftw_execute_dft_r2c(const fftw_plan plan, double* in, fftw_complex* out) {
  static auto* const real = Real<decltype(fftw_execute_dft_r2c)>("fftw_execute_dft_r2c");
  real(plan, in, out);
}

void fftw_execute_dft_c2r(const fftw_plan plan, fftw_complex* in, double* out) {
  static auto* const real = Real<decltype(fftw_execute_dft_c2r)>("fftw_execute_dft_c2r");
  real(plan, in, out);
}

}  // extern "C"
