/*
 * Loads libasound and fills the function table; the define keeps the header's redirecting macros
 * out meanwhile.
 */
#define SIGGEN_FILLING_ALSA_TABLE
#include "platform/audio/alsa/AlsaLibrary.h"

namespace platform::audio {

const AlsaFunctions& Alsa() {
  // A static local is initialised once, even if threads race here.
  static const AlsaFunctions functions = [] {
    const DynamicLibrary library("libasound.so.2");
    AlsaFunctions table;
    table.loaded = library.Loaded() SIGGEN_ALSA_FUNCTIONS(SIGGEN_LIBRARY_FUNCTION_FIND);
    return table;
  }();
  return functions;
}

}  // namespace platform::audio
