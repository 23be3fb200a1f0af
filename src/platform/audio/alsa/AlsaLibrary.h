/*
 * Routes calls to libasound through a table of function pointers. One list of names gives the
 * table its members here and its lookups in AlsaLibrary.cpp, and the macros at the end turn an
 * ordinary-looking call into one through Alsa(). AlsaReady checks `loaded`, so it has to come
 * before other ALSA calls. A newly used function needs both a list entry and a macro: with the
 * entry alone, its calls still name libasound's own symbol and bypass the table.
 */
#pragma once

// libasound, opened when ALSA is first tried (see platform/DynamicLibrary.h). Every
// file of ours that calls it includes this in place of <alsa/asoundlib.h>.
#include <alsa/asoundlib.h>

#include "platform/DynamicLibrary.h"

// The functions we call (snd_pcm_*_params_alloca calls the _sizeof ones).
#define SIGGEN_ALSA_FUNCTIONS(X) \
  X(snd_device_name_free_hint) \
  X(snd_device_name_get_hint) \
  X(snd_device_name_hint) \
  X(snd_lib_error_set_handler) \
  X(snd_pcm_avail_update) \
  X(snd_pcm_close) \
  X(snd_pcm_drain) \
  X(snd_pcm_drop) \
  X(snd_pcm_format_name) \
  X(snd_pcm_format_physical_width) \
  X(snd_pcm_get_params) \
  X(snd_pcm_hw_params) \
  X(snd_pcm_hw_params_any) \
  X(snd_pcm_hw_params_copy) \
  X(snd_pcm_hw_params_get_period_size) \
  X(snd_pcm_hw_params_set_access) \
  X(snd_pcm_hw_params_set_buffer_size_near) \
  X(snd_pcm_hw_params_set_channels) \
  X(snd_pcm_hw_params_set_format) \
  X(snd_pcm_hw_params_set_period_size_near) \
  X(snd_pcm_hw_params_set_rate) \
  X(snd_pcm_hw_params_set_rate_near) \
  X(snd_pcm_hw_params_set_rate_resample) \
  X(snd_pcm_hw_params_sizeof) \
  X(snd_pcm_hw_params_test_format) \
  X(snd_pcm_nonblock) \
  X(snd_pcm_open) \
  X(snd_pcm_poll_descriptors) \
  X(snd_pcm_poll_descriptors_count) \
  X(snd_pcm_poll_descriptors_revents) \
  X(snd_pcm_prepare) \
  X(snd_pcm_readi) \
  X(snd_pcm_recover) \
  X(snd_pcm_start) \
  X(snd_pcm_state) \
  X(snd_pcm_sw_params) \
  X(snd_pcm_sw_params_current) \
  X(snd_pcm_sw_params_set_avail_min) \
  X(snd_pcm_sw_params_set_start_threshold) \
  X(snd_pcm_sw_params_sizeof) \
  X(snd_pcm_type) \
  X(snd_pcm_writei)

namespace platform::audio {

// Stands above the macros, and below asoundlib.h, so that neither the members nor ALSA's own
// declarations are rewritten.
struct AlsaFunctions {
  SIGGEN_ALSA_FUNCTIONS(SIGGEN_LIBRARY_FUNCTION_MEMBER)
  // False where libasound, or one of the functions, is not on this system;
  // then none of them may be called.
  bool loaded = false;
};

// The table, filled at the first call.
const AlsaFunctions& Alsa();

}  // namespace platform::audio

// Each call of ours goes through the table (but in the file that fills it).
#ifndef SIGGEN_FILLING_ALSA_TABLE
#define snd_device_name_free_hint (::platform::audio::Alsa().snd_device_name_free_hint)
// The string returned is the caller's to free(); null means the hint lacks that field, which for
// IOID means both directions.
#define snd_device_name_get_hint (::platform::audio::Alsa().snd_device_name_get_hint)
#define snd_device_name_hint (::platform::audio::Alsa().snd_device_name_hint)
#define snd_lib_error_set_handler (::platform::audio::Alsa().snd_lib_error_set_handler)
// Gives the room, not the fill: with a ring of 16384 frames and 4096 free, Play's `held` makes it
// 12288. An error counts as nothing held.
#define snd_pcm_avail_update (::platform::audio::Alsa().snd_pcm_avail_update)
#define snd_pcm_close (::platform::audio::Alsa().snd_pcm_close)
// Waits for the ring to play out only in blocking mode, so Play turns non-blocking off around it.
#define snd_pcm_drain (::platform::audio::Alsa().snd_pcm_drain)
// Leaves the PCM stopped; Play has to prepare it again before the next write.
#define snd_pcm_drop (::platform::audio::Alsa().snd_pcm_drop)
#define snd_pcm_format_name (::platform::audio::Alsa().snd_pcm_format_name)
#define snd_pcm_format_physical_width (::platform::audio::Alsa().snd_pcm_format_physical_width)
#define snd_pcm_get_params (::platform::audio::Alsa().snd_pcm_get_params)
// Macros replace whole tokens, so the type snd_pcm_hw_params_t and the longer function names are
// untouched by this one.
#define snd_pcm_hw_params (::platform::audio::Alsa().snd_pcm_hw_params)
#define snd_pcm_hw_params_any (::platform::audio::Alsa().snd_pcm_hw_params_any)
// Lets NativeRate try a rate without narrowing the parameters its caller goes on to use.
#define snd_pcm_hw_params_copy (::platform::audio::Alsa().snd_pcm_hw_params_copy)
#define snd_pcm_hw_params_get_period_size (::platform::audio::Alsa().snd_pcm_hw_params_get_period_size)
#define snd_pcm_hw_params_set_access (::platform::audio::Alsa().snd_pcm_hw_params_set_access)
#define snd_pcm_hw_params_set_buffer_size_near (::platform::audio::Alsa().snd_pcm_hw_params_set_buffer_size_near)
#define snd_pcm_hw_params_set_channels (::platform::audio::Alsa().snd_pcm_hw_params_set_channels)
#define snd_pcm_hw_params_set_format (::platform::audio::Alsa().snd_pcm_hw_params_set_format)
#define snd_pcm_hw_params_set_period_size_near (::platform::audio::Alsa().snd_pcm_hw_params_set_period_size_near)
#define snd_pcm_hw_params_set_rate (::platform::audio::Alsa().snd_pcm_hw_params_set_rate)
#define snd_pcm_hw_params_set_rate_near (::platform::audio::Alsa().snd_pcm_hw_params_set_rate_near)
#define snd_pcm_hw_params_set_rate_resample (::platform::audio::Alsa().snd_pcm_hw_params_set_rate_resample)
// The alloca macro expands to a call of this, so it too reads the table.
#define snd_pcm_hw_params_sizeof (::platform::audio::Alsa().snd_pcm_hw_params_sizeof)
// Returns 0 where the format fits and narrows nothing, so PlugNarrowing can try one format after
// another on the same parameters.
#define snd_pcm_hw_params_test_format (::platform::audio::Alsa().snd_pcm_hw_params_test_format)
#define snd_pcm_nonblock (::platform::audio::Alsa().snd_pcm_nonblock)
#define snd_pcm_open (::platform::audio::Alsa().snd_pcm_open)
#define snd_pcm_poll_descriptors (::platform::audio::Alsa().snd_pcm_poll_descriptors)
#define snd_pcm_poll_descriptors_count (::platform::audio::Alsa().snd_pcm_poll_descriptors_count)
// A plugin's raw poll flags may not mean what they say; this translates them into the PCM's own
// events.
#define snd_pcm_poll_descriptors_revents (::platform::audio::Alsa().snd_pcm_poll_descriptors_revents)
#define snd_pcm_prepare (::platform::audio::Alsa().snd_pcm_prepare)
#define snd_pcm_readi (::platform::audio::Alsa().snd_pcm_readi)
// Handles an underrun or a suspend and returns other errors unchanged, so a negative result ends
// playback.
#define snd_pcm_recover (::platform::audio::Alsa().snd_pcm_recover)
#define snd_pcm_start (::platform::audio::Alsa().snd_pcm_start)
#define snd_pcm_state (::platform::audio::Alsa().snd_pcm_state)
#define snd_pcm_sw_params (::platform::audio::Alsa().snd_pcm_sw_params)
#define snd_pcm_sw_params_current (::platform::audio::Alsa().snd_pcm_sw_params_current)
#define snd_pcm_sw_params_set_avail_min (::platform::audio::Alsa().snd_pcm_sw_params_set_avail_min)
#define snd_pcm_sw_params_set_start_threshold (::platform::audio::Alsa().snd_pcm_sw_params_set_start_threshold)
#define snd_pcm_sw_params_sizeof (::platform::audio::Alsa().snd_pcm_sw_params_sizeof)
#define snd_pcm_type (::platform::audio::Alsa().snd_pcm_type)
// Counts frames, not bytes, and may take fewer than given: Play moves its offset on by the result
// and offers the rest again.
#define snd_pcm_writei (::platform::audio::Alsa().snd_pcm_writei)
#endif
