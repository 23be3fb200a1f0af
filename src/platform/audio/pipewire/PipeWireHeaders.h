#pragma once

// libpipewire's and SPA's headers, which build their objects with C
// compound literals: included here once, with those warnings off.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/param/buffers.h>
#include <spa/utils/json.h>
#pragma GCC diagnostic pop
