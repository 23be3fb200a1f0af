#pragma once

// libdbus, opened when a thread first asks RealtimeKit for real-time
// scheduling (see DynamicLibrary.h). The file that calls it includes this
// in place of <dbus/dbus.h>.
#include <dbus/dbus.h>

#include "platform/DynamicLibrary.h"

// The functions we call.
#define SIGGEN_DBUS_FUNCTIONS(X) \
  X(dbus_bus_set_unique_name) \
  X(dbus_connection_close) \
  X(dbus_connection_open_private) \
  X(dbus_connection_read_write_dispatch) \
  X(dbus_connection_send_with_reply) \
  X(dbus_connection_set_exit_on_disconnect) \
  X(dbus_connection_unref) \
  X(dbus_error_free) \
  X(dbus_error_init) \
  X(dbus_message_append_args) \
  X(dbus_message_get_args) \
  X(dbus_message_get_type) \
  X(dbus_message_new_method_call) \
  X(dbus_message_unref) \
  X(dbus_pending_call_cancel) \
  X(dbus_pending_call_get_completed) \
  X(dbus_pending_call_steal_reply) \
  X(dbus_pending_call_unref)

namespace platform {

struct DBusFunctions {
  SIGGEN_DBUS_FUNCTIONS(SIGGEN_LIBRARY_FUNCTION_MEMBER)
  // False where libdbus, or one of the functions, is not on this system;
  // then none of them may be called.
  bool loaded = false;
};

// The table, filled at the first call.
const DBusFunctions& DBus();

}  // namespace platform

// Each call of ours goes through the table (but in the file that fills it).
#ifndef SIGGEN_FILLING_DBUS_TABLE
#define dbus_bus_set_unique_name (::platform::DBus().dbus_bus_set_unique_name)
#define dbus_connection_close (::platform::DBus().dbus_connection_close)
#define dbus_connection_open_private (::platform::DBus().dbus_connection_open_private)
#define dbus_connection_read_write_dispatch (::platform::DBus().dbus_connection_read_write_dispatch)
#define dbus_connection_send_with_reply (::platform::DBus().dbus_connection_send_with_reply)
#define dbus_connection_set_exit_on_disconnect (::platform::DBus().dbus_connection_set_exit_on_disconnect)
#define dbus_connection_unref (::platform::DBus().dbus_connection_unref)
#define dbus_error_free (::platform::DBus().dbus_error_free)
#define dbus_error_init (::platform::DBus().dbus_error_init)
#define dbus_message_append_args (::platform::DBus().dbus_message_append_args)
#define dbus_message_get_args (::platform::DBus().dbus_message_get_args)
#define dbus_message_get_type (::platform::DBus().dbus_message_get_type)
#define dbus_message_new_method_call (::platform::DBus().dbus_message_new_method_call)
#define dbus_message_unref (::platform::DBus().dbus_message_unref)
#define dbus_pending_call_cancel (::platform::DBus().dbus_pending_call_cancel)
#define dbus_pending_call_get_completed (::platform::DBus().dbus_pending_call_get_completed)
#define dbus_pending_call_steal_reply (::platform::DBus().dbus_pending_call_steal_reply)
#define dbus_pending_call_unref (::platform::DBus().dbus_pending_call_unref)
#endif
