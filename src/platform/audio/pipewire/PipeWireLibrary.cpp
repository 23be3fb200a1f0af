#define SIGGEN_FILLING_PIPEWIRE_TABLE
#include "platform/audio/pipewire/PipeWireHeaders.h"

namespace platform::audio {

const PipeWireFunctions& PipeWire() {
  static const PipeWireFunctions functions = [] {
    const DynamicLibrary library("libpipewire-0.3.so.0");
    PipeWireFunctions table;
    table.loaded = library.Loaded() SIGGEN_PIPEWIRE_FUNCTIONS(SIGGEN_LIBRARY_FUNCTION_FIND);
    return table;
  }();
  return functions;
}

}  // namespace platform::audio
