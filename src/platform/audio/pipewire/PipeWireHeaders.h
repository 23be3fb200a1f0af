#pragma once

// libpipewire's and SPA's headers, which build their objects with C
// compound literals: included here once, with those warnings off; and
// libpipewire itself, opened when PipeWire is first tried (see
// DynamicLibrary.h). Every file of ours that calls it includes this.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/param/buffers.h>
#include <spa/utils/json.h>
#pragma GCC diagnostic pop

#include "platform/DynamicLibrary.h"

// The functions we call (the rest of the API we use is inline or macros).
#define SIGGEN_PIPEWIRE_FUNCTIONS(X) \
  X(pw_context_connect) \
  X(pw_context_destroy) \
  X(pw_context_get_data_loop) \
  X(pw_context_new) \
  X(pw_core_disconnect) \
  X(pw_data_loop_get_loop) \
  X(pw_init) \
  X(pw_properties_new) \
  X(pw_properties_set) \
  X(pw_proxy_destroy) \
  X(pw_stream_add_listener) \
  X(pw_stream_connect) \
  X(pw_stream_dequeue_buffer) \
  X(pw_stream_destroy) \
  X(pw_stream_disconnect) \
  X(pw_stream_flush) \
  X(pw_stream_get_node_id) \
  X(pw_stream_get_state) \
  X(pw_stream_get_time_n) \
  X(pw_stream_new) \
  X(pw_stream_queue_buffer) \
  X(pw_thread_loop_destroy) \
  X(pw_thread_loop_get_loop) \
  X(pw_thread_loop_get_time) \
  X(pw_thread_loop_lock) \
  X(pw_thread_loop_new) \
  X(pw_thread_loop_signal) \
  X(pw_thread_loop_start) \
  X(pw_thread_loop_stop) \
  X(pw_thread_loop_timed_wait_full) \
  X(pw_thread_loop_unlock)

namespace platform::audio {

struct PipeWireFunctions {
  SIGGEN_PIPEWIRE_FUNCTIONS(SIGGEN_LIBRARY_FUNCTION_MEMBER)
  // False where libpipewire, or one of the functions, is not on this
  // system; then none of them may be called.
  bool loaded = false;
};

// The table, filled at the first call.
const PipeWireFunctions& PipeWire();

}  // namespace platform::audio

// Each call of ours goes through the table (but in the file that fills it).
#ifndef SIGGEN_FILLING_PIPEWIRE_TABLE
#define pw_context_connect (::platform::audio::PipeWire().pw_context_connect)
#define pw_context_destroy (::platform::audio::PipeWire().pw_context_destroy)
#define pw_context_get_data_loop (::platform::audio::PipeWire().pw_context_get_data_loop)
#define pw_context_new (::platform::audio::PipeWire().pw_context_new)
#define pw_core_disconnect (::platform::audio::PipeWire().pw_core_disconnect)
#define pw_data_loop_get_loop (::platform::audio::PipeWire().pw_data_loop_get_loop)
#define pw_init (::platform::audio::PipeWire().pw_init)
#define pw_properties_new (::platform::audio::PipeWire().pw_properties_new)
#define pw_properties_set (::platform::audio::PipeWire().pw_properties_set)
#define pw_proxy_destroy (::platform::audio::PipeWire().pw_proxy_destroy)
#define pw_stream_add_listener (::platform::audio::PipeWire().pw_stream_add_listener)
#define pw_stream_connect (::platform::audio::PipeWire().pw_stream_connect)
#define pw_stream_dequeue_buffer (::platform::audio::PipeWire().pw_stream_dequeue_buffer)
#define pw_stream_destroy (::platform::audio::PipeWire().pw_stream_destroy)
#define pw_stream_disconnect (::platform::audio::PipeWire().pw_stream_disconnect)
#define pw_stream_flush (::platform::audio::PipeWire().pw_stream_flush)
#define pw_stream_get_node_id (::platform::audio::PipeWire().pw_stream_get_node_id)
#define pw_stream_get_state (::platform::audio::PipeWire().pw_stream_get_state)
#define pw_stream_get_time_n (::platform::audio::PipeWire().pw_stream_get_time_n)
#define pw_stream_new (::platform::audio::PipeWire().pw_stream_new)
#define pw_stream_queue_buffer (::platform::audio::PipeWire().pw_stream_queue_buffer)
#define pw_thread_loop_destroy (::platform::audio::PipeWire().pw_thread_loop_destroy)
#define pw_thread_loop_get_loop (::platform::audio::PipeWire().pw_thread_loop_get_loop)
#define pw_thread_loop_get_time (::platform::audio::PipeWire().pw_thread_loop_get_time)
#define pw_thread_loop_lock (::platform::audio::PipeWire().pw_thread_loop_lock)
#define pw_thread_loop_new (::platform::audio::PipeWire().pw_thread_loop_new)
#define pw_thread_loop_signal (::platform::audio::PipeWire().pw_thread_loop_signal)
#define pw_thread_loop_start (::platform::audio::PipeWire().pw_thread_loop_start)
#define pw_thread_loop_stop (::platform::audio::PipeWire().pw_thread_loop_stop)
#define pw_thread_loop_timed_wait_full (::platform::audio::PipeWire().pw_thread_loop_timed_wait_full)
#define pw_thread_loop_unlock (::platform::audio::PipeWire().pw_thread_loop_unlock)
#endif
