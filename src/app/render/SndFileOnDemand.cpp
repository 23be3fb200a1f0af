// libsndfile's functions that the renders call, loading the library at the
// first of them: playing does not need it, and with its codecs (FLAC,
// Vorbis, Opus, MPEG) it is nine libraries, about 4 ms of every start.
// Declared by <sndfile.h> as ever. (On Windows it is linked statically.)
#include <sndfile.h>

#include "platform/LibraryOnDemand.h"

namespace {

template <typename Function>
Function* Real(const char* name) {
  static const platform::LibraryOnDemand library("libsndfile.so.1");
  return library.Find<Function>(name);
}

}  // namespace

extern "C" {

int sf_format_check(const SF_INFO* info) {
  static auto* const real = Real<decltype(sf_format_check)>("sf_format_check");
  return real(info);
}

SNDFILE* sf_open_fd(int fd, int mode, SF_INFO* info, int closeDescriptor) {
  static auto* const real = Real<decltype(sf_open_fd)>("sf_open_fd");
  return real(fd, mode, info, closeDescriptor);
}

const char* sf_strerror(SNDFILE* file) {
  static auto* const real = Real<decltype(sf_strerror)>("sf_strerror");
  return real(file);
}

sf_count_t sf_writef_short(SNDFILE* file, const short* frames, sf_count_t count) {
  static auto* const real = Real<decltype(sf_writef_short)>("sf_writef_short");
  return real(file, frames, count);
}

sf_count_t sf_writef_int(SNDFILE* file, const int* frames, sf_count_t count) {
  static auto* const real = Real<decltype(sf_writef_int)>("sf_writef_int");
  return real(file, frames, count);
}

sf_count_t sf_writef_float(SNDFILE* file, const float* frames, sf_count_t count) {
  static auto* const real = Real<decltype(sf_writef_float)>("sf_writef_float");
  return real(file, frames, count);
}

int sf_close(SNDFILE* file) {
  static auto* const real = Real<decltype(sf_close)>("sf_close");
  return real(file);
}

}  // extern "C"
