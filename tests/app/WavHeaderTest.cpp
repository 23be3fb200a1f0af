// The WAV header renders write on files, pipes and devices: plain RIFF
// while the sizes fit, RF64 past 4 GiB on a file, "unknown" sizes on a
// stream; RF64 read back with libsndfile from a sparse file, so that no
// test writes 4 GiB.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/render/WavHeader.h"

namespace {

using render::WavHeader;

std::string AsText(const std::vector<std::uint8_t>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string Le(std::uint64_t v, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += static_cast<char>(v >> (8 * i));
  return text;
}

std::string Fmt(std::uint32_t rate, std::uint16_t tag, std::uint16_t bits) {
  const std::uint32_t frameBytes = bits / 4;
  return "fmt " + Le(16, 4) + Le(tag, 2) + Le(2, 2) + Le(rate, 4) + Le(rate * frameBytes, 4) + Le(frameBytes, 2) +
         Le(bits, 2);
}

TEST(WavHeader, IsPlainWhileTheSizesFitAndUnknownOnAStreamPastThem) {
  const std::string plain =
      "RIFF" + Le(36 + 44100 * 4, 4) + "WAVE" + Fmt(44100, 1, 16) + "data" + Le(44100 * 4, 4);
  EXPECT_EQ(AsText(WavHeader({44100, SampleFormat::S16}, 44100, true)), plain);
  EXPECT_EQ(AsText(WavHeader({44100, SampleFormat::S16}, 44100, false)), plain);
  EXPECT_EQ(AsText(WavHeader({48000, SampleFormat::S24}, 10, true)),
            "RIFF" + Le(36 + 60, 4) + "WAVE" + Fmt(48000, 1, 24) + "data" + Le(60, 4));
  EXPECT_EQ(AsText(WavHeader({96000, SampleFormat::S32}, 10, true)),
            "RIFF" + Le(36 + 80, 4) + "WAVE" + Fmt(96000, 1, 32) + "data" + Le(80, 4));
  EXPECT_EQ(AsText(WavHeader({192000, SampleFormat::F32}, 10, true)),
            "RIFF" + Le(36 + 80, 4) + "WAVE" + Fmt(192000, 3, 32) + "data" + Le(80, 4));

  const std::string unknown = "RIFF" + Le(0xFFFFFFFF, 4) + "WAVE" + Fmt(44100, 1, 16) + "data" + Le(0xFFFFFFFF, 4);
  EXPECT_EQ(AsText(WavHeader({44100, SampleFormat::S16}, std::nullopt, false)), unknown) << "endless";
  EXPECT_EQ(AsText(WavHeader({44100, SampleFormat::S16}, std::nullopt, true)), unknown) << "endless";
  // The most frames the sizes hold at four bytes a frame, and one more.
  const std::int64_t most = (0xFFFFFFFFll - 36) / 4;
  EXPECT_EQ(AsText(WavHeader({44100, SampleFormat::S16}, most, false)),
            "RIFF" + Le(36 + 4 * most, 4) + "WAVE" + Fmt(44100, 1, 16) + "data" + Le(4 * most, 4));
  EXPECT_EQ(AsText(WavHeader({44100, SampleFormat::S16}, most + 1, false)), unknown) << "a stream past 4 GiB";
}

TEST(WavHeader, IsRf64PastFourGiBOnAFile) {
  // An hour at 192000 Hz s32: 5.5 GB.
  const std::int64_t frames = 3600ll * 192000;
  const std::uint64_t data = static_cast<std::uint64_t>(frames) * 8;
  const std::vector<std::uint8_t> header = WavHeader({192000, SampleFormat::S32}, frames, true);
  EXPECT_EQ(AsText(header), "RF64" + Le(0xFFFFFFFF, 4) + "WAVE" + "ds64" + Le(28, 4) + Le(80 - 8 + data, 8) +
                                Le(data, 8) + Le(static_cast<std::uint64_t>(frames), 8) + Le(0, 4) +
                                Fmt(192000, 1, 32) + "data" + Le(0xFFFFFFFF, 4));

  // libsndfile takes it: a sparse file of the header and the data's length.
  char path[] = "/tmp/siggen-rf64-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, header.data(), header.size()), static_cast<ssize_t>(header.size()));
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(header.size() + data)), 0);
  close(fd);
  SF_INFO info = {};
  SNDFILE* file = sf_open(path, SFM_READ, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.format, SF_FORMAT_RF64 | SF_FORMAT_PCM_32);
  EXPECT_EQ(info.frames, frames);
  EXPECT_EQ(info.samplerate, 192000);
  EXPECT_EQ(info.channels, 2);
  sf_close(file);
  unlink(path);
}

}  // namespace
