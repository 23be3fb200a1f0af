#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "signal/StreamFormat.h"

// What the command line asks for. With no arguments: the window, as ever.
struct ChannelChoice {
  std::int32_t kind;                     // SignalKind
  std::optional<std::int32_t> frequency;  // Hz, 100..20000
  std::optional<std::int32_t> level;      // 0..32767
};

struct CommandLine {
  std::optional<ChannelChoice> left, right;
  bool play = false;      // -p: press "Пуск" once the window shows
  bool noWindow = false;  // -n: play without a window
  std::optional<double> duration;  // -d, seconds
  std::optional<std::string> output;  // -o, a path or "-" for stdout
  std::optional<std::string> device;  // -D, the sound stack's own name for it
  std::optional<std::int32_t> rate;    // -R, Hz: one of kSupportedRates
  std::optional<SampleFormat> format;  // -f
  // --verify: play, capture what comes back and say whether it is the
  // signal; the capture source (--capture, else the output's monitor), the
  // report's form and the checks asked for.
  bool verify = false;
  std::optional<std::string> capture;
  bool json = false;
  std::optional<bool> expectExact;           // --expect exact|none
  std::optional<double> maxThdnDb;           // --max-thdn DB
  std::optional<double> levelWithinDb;       // --level-within DB
  std::optional<double> frequencyWithinHz;   // --frequency-within HZ
  // --sweep [FROM:TO:POINTS]: a stepped sine from FROM to TO Hz at POINTS
  // frequencies instead of the channels' tones (their kinds and levels
  // kept); --response-within DB its check.
  struct Sweep {
    double fromHz = 20.0, toHz = 20000.0;
    int points = 31;
  };
  // --crosstalk: the sweep's right channel a step ahead of the left, each
  // channel's share of the other's tone measured.
  bool crosstalk = false;
  std::optional<Sweep> sweep;
  std::optional<double> responseWithinDb;
  std::optional<std::string> plot;  // --plot FILE: .svg or .png
  bool listDevices = false;           // -L
  bool help = false, version = false;
};

// The outcome of reading argv: the options, or one line saying which
// option is wrong and what it allows (then the exit status is 2).
struct ParsedCommandLine {
  CommandLine options;
  std::string error;
  bool ok() const { return error.empty(); }
};

ParsedCommandLine ParseCommandLine(int argc, char** argv);

// `KIND[,FREQ[,LEVEL]]`, as -l and -r take it; nullopt with `why` set when
// it is not one.
std::optional<ChannelChoice> ParseChannel(const std::string& text, std::string& why);

const char* UsageText();
const char* VersionText();
