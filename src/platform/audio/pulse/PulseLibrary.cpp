/*
 * Opens libpulse at run time and fills its function table once; the define keeps the pa_ names
 * here from being redirected.
 */
#define SIGGEN_FILLING_PULSE_TABLE
#include "platform/audio/pulse/PulseLibrary.h"

namespace platform::audio {

const PulseFunctions& Pulse() {
  static const PulseFunctions functions = [] {
    const DynamicLibrary library("libpulse.so.0");
    PulseFunctions table;
    table.loaded = library.Loaded() SIGGEN_PULSE_FUNCTIONS(SIGGEN_LIBRARY_FUNCTION_FIND);
    return table;
  }();
  return functions;
}

}  // namespace platform::audio
