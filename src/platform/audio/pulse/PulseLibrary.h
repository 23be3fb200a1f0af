/*
 * Lets the program call libpulse through pointers found at run time. One list names the functions;
 * PulseFunctions makes a member of each name, and Pulse() looks each one up and hands out the
 * filled table. The defines at the end turn a pa_ call in an including file into a call through
 * that table, so callers read as ordinary libpulse code. A function has to stand both in the list
 * and among the defines: with no list entry its define names a missing member, and with no define
 * the call goes to the function itself, which then has to be linked.
 */
#pragma once

// libpulse, opened when PulseAudio is first tried (see platform/DynamicLibrary.h).
// Every file of ours that calls it includes this in place of
// <pulse/pulseaudio.h>.
#include <pulse/pulseaudio.h>

#include "platform/DynamicLibrary.h"

// The functions we call.
#define SIGGEN_PULSE_FUNCTIONS(X) \
  X(pa_channel_map_init_auto) \
  X(pa_context_connect) \
  X(pa_context_disconnect) \
  X(pa_context_errno) \
  X(pa_context_get_server_info) \
  X(pa_context_get_sink_info_by_index) \
  X(pa_context_get_sink_info_by_name) \
  X(pa_context_get_sink_info_list) \
  X(pa_context_get_sink_input_info_list) \
  X(pa_context_get_source_info_by_index) \
  X(pa_context_get_source_info_list) \
  X(pa_context_get_state) \
  X(pa_context_new_with_proplist) \
  X(pa_context_set_state_callback) \
  X(pa_context_set_subscribe_callback) \
  X(pa_context_subscribe) \
  X(pa_context_unref) \
  X(pa_operation_cancel) \
  X(pa_operation_unref) \
  X(pa_proplist_free) \
  X(pa_proplist_new) \
  X(pa_proplist_sets) \
  X(pa_sample_spec_valid) \
  X(pa_stream_begin_write) \
  X(pa_stream_cancel_write) \
  X(pa_stream_connect_playback) \
  X(pa_stream_connect_record) \
  X(pa_stream_disconnect) \
  X(pa_stream_drain) \
  X(pa_stream_drop) \
  X(pa_stream_flush) \
  X(pa_stream_get_buffer_attr) \
  X(pa_stream_get_context) \
  X(pa_stream_get_device_index) \
  X(pa_stream_get_index) \
  X(pa_stream_get_state) \
  X(pa_stream_get_timing_info) \
  X(pa_stream_get_underflow_index) \
  X(pa_stream_new_with_proplist) \
  X(pa_stream_peek) \
  X(pa_stream_set_moved_callback) \
  X(pa_stream_set_read_callback) \
  X(pa_stream_set_started_callback) \
  X(pa_stream_set_state_callback) \
  X(pa_stream_set_underflow_callback) \
  X(pa_stream_set_write_callback) \
  X(pa_stream_trigger) \
  X(pa_stream_unref) \
  X(pa_stream_writable_size) \
  X(pa_stream_write) \
  X(pa_strerror) \
  X(pa_threaded_mainloop_free) \
  X(pa_threaded_mainloop_get_api) \
  X(pa_threaded_mainloop_lock) \
  X(pa_threaded_mainloop_new) \
  X(pa_threaded_mainloop_once_unlocked) \
  X(pa_threaded_mainloop_start) \
  X(pa_threaded_mainloop_stop) \
  X(pa_threaded_mainloop_unlock) \
  X(pa_timeval_age)

namespace platform::audio {

// A member bears the name of the function it points to, and the defines below rely on that: they
// only put the table in front of an unchanged name.
struct PulseFunctions {
  // The same list is expanded here for the members and in Pulse() for the lookups, so the two
  // cannot drift apart when a function is added or dropped.
  SIGGEN_PULSE_FUNCTIONS(SIGGEN_LIBRARY_FUNCTION_MEMBER)
  // False where libpulse, or one of the functions, is not on this system;
  // then none of them may be called.
  bool loaded = false;
};

// The table, filled at the first call.
const PulseFunctions& Pulse();

}  // namespace platform::audio

// Each call of ours goes through the table (but in the file that fills it).
#ifndef SIGGEN_FILLING_PULSE_TABLE
#define pa_channel_map_init_auto (::platform::audio::Pulse().pa_channel_map_init_auto)
// The name on the right is not expanded again, since a macro is not replaced inside its own
// expansion; it is left to name the member. So pa_context_connect(c, ...) becomes
// (::platform::audio::Pulse().pa_context_connect)(c, ...). The defines come after the include of
// pulseaudio.h, or they would rewrite its declarations.
#define pa_context_connect (::platform::audio::Pulse().pa_context_connect)
#define pa_context_disconnect (::platform::audio::Pulse().pa_context_disconnect)
#define pa_context_errno (::platform::audio::Pulse().pa_context_errno)
#define pa_context_get_server_info (::platform::audio::Pulse().pa_context_get_server_info)
#define pa_context_get_sink_info_by_index (::platform::audio::Pulse().pa_context_get_sink_info_by_index)
#define pa_context_get_sink_info_by_name (::platform::audio::Pulse().pa_context_get_sink_info_by_name)
#define pa_context_get_sink_info_list (::platform::audio::Pulse().pa_context_get_sink_info_list)
#define pa_context_get_sink_input_info_list (::platform::audio::Pulse().pa_context_get_sink_input_info_list)
#define pa_context_get_source_info_by_index (::platform::audio::Pulse().pa_context_get_source_info_by_index)
#define pa_context_get_source_info_list (::platform::audio::Pulse().pa_context_get_source_info_list)
#define pa_context_get_state (::platform::audio::Pulse().pa_context_get_state)
#define pa_context_new_with_proplist (::platform::audio::Pulse().pa_context_new_with_proplist)
#define pa_context_set_state_callback (::platform::audio::Pulse().pa_context_set_state_callback)
#define pa_context_set_subscribe_callback (::platform::audio::Pulse().pa_context_set_subscribe_callback)
#define pa_context_subscribe (::platform::audio::Pulse().pa_context_subscribe)
#define pa_context_unref (::platform::audio::Pulse().pa_context_unref)
// Cancelling keeps the operation's callback from running but does not give up the caller's
// reference, so RunQuery and the playback device's Close follow it with pa_operation_unref.
#define pa_operation_cancel (::platform::audio::Pulse().pa_operation_cancel)
#define pa_operation_unref (::platform::audio::Pulse().pa_operation_unref)
#define pa_proplist_free (::platform::audio::Pulse().pa_proplist_free)
#define pa_proplist_new (::platform::audio::Pulse().pa_proplist_new)
#define pa_proplist_sets (::platform::audio::Pulse().pa_proplist_sets)
#define pa_sample_spec_valid (::platform::audio::Pulse().pa_sample_spec_valid)
#define pa_stream_begin_write (::platform::audio::Pulse().pa_stream_begin_write)
#define pa_stream_cancel_write (::platform::audio::Pulse().pa_stream_cancel_write)
#define pa_stream_connect_playback (::platform::audio::Pulse().pa_stream_connect_playback)
#define pa_stream_connect_record (::platform::audio::Pulse().pa_stream_connect_record)
#define pa_stream_disconnect (::platform::audio::Pulse().pa_stream_disconnect)
#define pa_stream_drain (::platform::audio::Pulse().pa_stream_drain)
#define pa_stream_drop (::platform::audio::Pulse().pa_stream_drop)
#define pa_stream_flush (::platform::audio::Pulse().pa_stream_flush)
#define pa_stream_get_buffer_attr (::platform::audio::Pulse().pa_stream_get_buffer_attr)
#define pa_stream_get_context (::platform::audio::Pulse().pa_stream_get_context)
#define pa_stream_get_device_index (::platform::audio::Pulse().pa_stream_get_device_index)
#define pa_stream_get_index (::platform::audio::Pulse().pa_stream_get_index)
#define pa_stream_get_state (::platform::audio::Pulse().pa_stream_get_state)
#define pa_stream_get_timing_info (::platform::audio::Pulse().pa_stream_get_timing_info)
#define pa_stream_get_underflow_index (::platform::audio::Pulse().pa_stream_get_underflow_index)
#define pa_stream_new_with_proplist (::platform::audio::Pulse().pa_stream_new_with_proplist)
#define pa_stream_peek (::platform::audio::Pulse().pa_stream_peek)
#define pa_stream_set_moved_callback (::platform::audio::Pulse().pa_stream_set_moved_callback)
#define pa_stream_set_read_callback (::platform::audio::Pulse().pa_stream_set_read_callback)
#define pa_stream_set_started_callback (::platform::audio::Pulse().pa_stream_set_started_callback)
#define pa_stream_set_state_callback (::platform::audio::Pulse().pa_stream_set_state_callback)
#define pa_stream_set_underflow_callback (::platform::audio::Pulse().pa_stream_set_underflow_callback)
#define pa_stream_set_write_callback (::platform::audio::Pulse().pa_stream_set_write_callback)
#define pa_stream_trigger (::platform::audio::Pulse().pa_stream_trigger)
#define pa_stream_unref (::platform::audio::Pulse().pa_stream_unref)
// Reports failure as the largest size_t, not as 0, so Fill and NotePlayed test for that value
// before they do arithmetic on the result.
#define pa_stream_writable_size (::platform::audio::Pulse().pa_stream_writable_size)
#define pa_stream_write (::platform::audio::Pulse().pa_stream_write)
#define pa_strerror (::platform::audio::Pulse().pa_strerror)
#define pa_threaded_mainloop_free (::platform::audio::Pulse().pa_threaded_mainloop_free)
#define pa_threaded_mainloop_get_api (::platform::audio::Pulse().pa_threaded_mainloop_get_api)
// The loop thread holds this lock while it runs stream and context callbacks, so they use the
// guarded fields without taking it. Such a callback must not wait in WaitUntil: it would hold up
// the thread whose callbacks end the wait.
#define pa_threaded_mainloop_lock (::platform::audio::Pulse().pa_threaded_mainloop_lock)
// PulseLoop's constructor calls this only where the table is loaded; otherwise its loop stays null
// and Connect returns before it reaches a libpulse call.
#define pa_threaded_mainloop_new (::platform::audio::Pulse().pa_threaded_mainloop_new)
#define pa_threaded_mainloop_once_unlocked (::platform::audio::Pulse().pa_threaded_mainloop_once_unlocked)
#define pa_threaded_mainloop_start (::platform::audio::Pulse().pa_threaded_mainloop_start)
// Waits for the loop thread to end, so it is called with the loop unlocked; a caller that held the
// lock could block that thread for ever.
#define pa_threaded_mainloop_stop (::platform::audio::Pulse().pa_threaded_mainloop_stop)
#define pa_threaded_mainloop_unlock (::platform::audio::Pulse().pa_threaded_mainloop_unlock)
// Gives the microseconds since a wall-clock time. NoteTiming takes them from the steady clock's
// now, which moves the server's timestamp onto the clock used for dating underflows: an age of
// 2000 is 2 ms before now.
#define pa_timeval_age (::platform::audio::Pulse().pa_timeval_age)
#endif
