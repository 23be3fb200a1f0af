#define SIGGEN_FILLING_PIPEWIRE_TABLE
#include "platform/audio/pipewire/PipeWireHeaders.h"

namespace platform::audio {

const PipeWireFunctions& PipeWire() {
  static const PipeWireFunctions functions = [] {
    const DynamicLibrary library("libpipewire-0.3.so.0");
    // Each context loads SPA's D-Bus support, and with it libdbus, and
    // unloads both with the context: libdbus is kept loaded instead, as
    // when it was linked, so that each connection does not map and
    // relocate it again (and ThreadSanitizer, which follows it, never sees
    // it go).
    static const DynamicLibrary keptForContexts("libdbus-1.so.3");
    PipeWireFunctions table;
    table.loaded = library.Loaded() SIGGEN_PIPEWIRE_FUNCTIONS(SIGGEN_LIBRARY_FUNCTION_FIND);
    return table;
  }();
  return functions;
}

}  // namespace platform::audio
