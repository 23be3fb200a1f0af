/*
 * Fills the libdbus function table once, on first use.
 */
#define SIGGEN_FILLING_DBUS_TABLE
#include "platform/DBusLibrary.h"

namespace platform {

const DBusFunctions& DBus() {
  static const DBusFunctions functions = [] {
    const DynamicLibrary library("libdbus-1.so.3");
    DBusFunctions table;
    // Joined by &&, so the first missing function ends the search.
    table.loaded = library.Loaded() SIGGEN_DBUS_FUNCTIONS(SIGGEN_LIBRARY_FUNCTION_FIND);
    return table;
  }();
  return functions;
}

}  // namespace platform
