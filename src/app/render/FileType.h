#pragma once

#include <optional>
#include <string>

#include "signal/StreamFormat.h"

namespace render {

// A container a render writes, losslessly: WAV (the program writes it
// itself), the rest through libsndfile.
struct FileType {
  const char* name;  // "WAV", "FLAC", ...
  int sndfileType;   // SF_FORMAT_WAV, SF_FORMAT_FLAC, ...
  bool ownWav() const;
};

// The extensions a render takes, as messages list them.
inline constexpr const char* kAllowedExtensions = ".wav, .flac, .aiff, .aif, .caf, .w64";

// The container a file name's extension names (case-insensitive), or
// nullopt for any other extension and for a name without one.
std::optional<FileType> FileTypeOfName(const std::string& path);

// Whether the container takes samples in `format` (libsndfile's
// sf_format_check), and the sample formats it takes ("s16 and s24").
bool Holds(const FileType& type, SampleFormat format);
std::string FormatsHeld(const FileType& type);

// The container a render to a regular file named `path` writes, checked
// as both systems' renders check it before writing anything: an extension
// it knows, a sample format the container holds, a length (`hasLength`).
// Nullopt with `error` the line that says why (bad input, status 2).
std::optional<FileType> ContainerFor(const std::string& path, SampleFormat sample, bool hasLength,
                                     std::string& error);

// libsndfile's subformat for a sample format.
int SndfileSubformat(SampleFormat format);

}  // namespace render
