/*
 * Settles from a file's name which container a render writes, and whether that container can take
 * the samples. ContainerFor runs the checks in turn; the name lookup has to come first, since the
 * format check and its message need the type it finds. What a container holds is asked of
 * libsndfile, so no table of allowed pairs is kept here.
 */
#include "app/render/FileType.h"

#include <sndfile.h>
#include <strings.h>

#include <iterator>

#include "platform/PrintableText.h"

namespace render {
namespace {

// kAllowedExtensions spells out the same extensions by hand for messages, so a new row needs a
// change there too.
constexpr struct {
  const char* extension;
  FileType type;
} kTypes[] = {
    {".wav", {"WAV", SF_FORMAT_WAV}},   {".flac", {"FLAC", SF_FORMAT_FLAC}}, {".aiff", {"AIFF", SF_FORMAT_AIFF}},
    {".aif", {"AIFF", SF_FORMAT_AIFF}}, {".caf", {"CAF", SF_FORMAT_CAF}},    {".w64", {"W64", SF_FORMAT_W64}},
};

// FormatsHeld lists formats in this order, and one left out here is missing from its text.
constexpr SampleFormat kFormats[] = {SampleFormat::S16, SampleFormat::S24, SampleFormat::S32, SampleFormat::F32};

}  // namespace

bool FileType::ownWav() const { return sndfileType == SF_FORMAT_WAV; }

std::optional<FileType> FileTypeOfName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // The folders are cut off first, so that a dot in one is not taken for an extension:
  // "a.wav/take" has none, while "a.b/take.1.WAV" gives ".WAV".
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = base.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  for (const auto& known : kTypes)
    if (strcasecmp(base.c_str() + dot, known.extension) == 0) return known.type;
  return std::nullopt;
}

int SndfileSubformat(SampleFormat format) {
  switch (format) {
    case SampleFormat::S16: return SF_FORMAT_PCM_16;
    case SampleFormat::S24: return SF_FORMAT_PCM_24;
    case SampleFormat::S32: return SF_FORMAT_PCM_32;
    case SampleFormat::F32: return SF_FORMAT_FLOAT;
  }
  return SF_FORMAT_PCM_16;
}

bool Holds(const FileType& type, SampleFormat format) {
  SF_INFO info = {};
  // A fixed rate, so the answer turns on the container and the sample format, not on the rate of
  // the run.
  info.samplerate = 192000;
  info.channels = kChannels;
  info.format = type.sndfileType | SndfileSubformat(format);
  return sf_format_check(&info) != 0;
}

std::string FormatsHeld(const FileType& type) {
  std::string held;
  std::size_t count = 0, total = 0;
  for (const SampleFormat format : kFormats) total += Holds(type, format);
  for (const SampleFormat format : kFormats) {
    if (!Holds(type, format)) continue;
    // `total` is counted beforehand so that the last name gets the "and": of three, the first
    // takes no separator, the second ", " as 2 is not 3, the third " and ".
    if (count > 0) held += ++count == total ? " and " : ", ";
    else ++count;
    held += SampleFormatName(format);
  }
  return held;
}

std::optional<FileType> ContainerFor(const std::string& path, SampleFormat sample, bool hasLength,
                                     std::string& error) {
  const std::optional<FileType> type = FileTypeOfName(path);
  if (!type) {
    error = "--output: '" + platform::PrintableText(path) + "': unknown file type (allowed: " + kAllowedExtensions +
            "; a test signal is written losslessly or not at all)";
    return std::nullopt;
  }
  if (!Holds(*type, sample)) {
    error = std::string("--format: ") + type->name + " cannot hold " + SampleFormatName(sample) + " samples (" +
            type->name + " takes " + FormatsHeld(*type) + ")";
    return std::nullopt;
  }
  // Checked last, so an unknown extension or an unsuitable format is reported before a missing
  // length.
  if (!hasLength) {
    error = "--output: needs --duration: a render to a file has a length (a pipe or a device takes an endless "
            "stream)";
    return std::nullopt;
  }
  return type;
}

}  // namespace render
