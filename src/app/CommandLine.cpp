/*
 * Turns argv into a CommandLine or a line of error text, and holds the help and version texts.
 * ParseCommandLine walks the arguments with getopt_long and checks each value as it comes, then
 * checks the options against one another once they are known. A failure returns at once, so the
 * first problem found is the one reported, while --help and --version return from within the walk
 * and skip the later checks. The walk uses getopt's globals (optind, optopt, optarg), so two
 * parses must not run at the same time.
 */
#include "app/CommandLine.h"

#include <getopt.h>
#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/SweepPlan.h"
#include "platform/PrintableText.h"
#include "signal/AudibleFrequency.h"
#include "signal/SignalKind.h"

namespace {

// The kinds by name: English for scripts, and the window's own words.
struct KindName {
  const char* name;
  std::int32_t kind;
};
// ParseChannel compares these names whole and by case, so "Sine" is unknown. Its error message and
// UsageText spell the names out again and must change along with this table.
constexpr KindName kKindNames[] = {
    {"silence", Silence}, {"sine", Sine}, {"meander", Meander},
    {"тишина", Silence},  {"синус", Sine}, {"меандр", Meander},
};

// A whole decimal number within [min, max].
bool ParseInteger(const std::string& text, std::int32_t min, std::int32_t max, std::int32_t& value) {
  // Digits alone rule out a sign, spaces and a point. At most nine of them keep the number at
  // 999999999 or below, which fits a 32-bit long, so strtol cannot overflow. Ten characters are
  // refused even when the first are zeros.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
    return false;
  const long parsed = std::strtol(text.c_str(), nullptr, 10);
  if (parsed < min || parsed > max) return false;
  // Written only on success: a refused text leaves the caller's value as it was.
  value = static_cast<std::int32_t>(parsed);
  return true;
}

// Cuts at each separator and keeps empty fields: "sine,,5" gives "sine", "" and "5". A text
// without a separator comes back as one part, so the result is not empty and ParseChannel can read
// parts[0] without a test.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    // For the last field end is npos, and end - start is then more than what is left, which substr
    // cuts off at the end of the text.
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// What --help says differently on Windows: how a run is stopped, what a
// device is named by, and that --verify is not there yet.
#if defined(_WIN32)
#define SIGGEN_HELP_STOPS                                                     \
  "  -n, --no-window                  play without a window until Ctrl+C, closing the\n" \
  "                                   console or the end of --duration\n"
#define SIGGEN_HELP_DEVICE                                                    \
  "  -D, --device NAME                play on the named device instead of the default:\n" \
  "                                   a waveOut device's name as --list-devices shows it\n"
// Finishes the exit status sentence in UsageText, so its first words have to follow on from
// SIGGEN_HELP_VERIFY_STATUS.
#define SIGGEN_HELP_STOP_STATUS "128 + the signal (2 for Ctrl+C, 1 for closing the console) when one\n" \
  "cut a run of a duration or a render short.\n"
#else
#define SIGGEN_HELP_STOPS                                                     \
  "  -n, --no-window                  play without a window until SIGINT, SIGTERM,\n" \
  "                                   SIGHUP, SIGQUIT or the end of --duration\n"
#define SIGGEN_HELP_DEVICE                                                    \
  "  -D, --device NAME                play on the named device instead of the default:\n" \
  "                                   a PipeWire node, PulseAudio sink or ALSA PCM\n"
#define SIGGEN_HELP_STOP_STATUS "128 + the signal when one cut a run of a duration, a\n" \
  "render or --verify short.\n"
#endif
#if SIGGEN_HAVE_VERIFY
// Goes between the --format and --list-devices entries of UsageText. Each line carries its own
// newline, because adjacent literals are joined with nothing between them.
#define SIGGEN_HELP_VERIFY \
  "      --verify                     play for --duration (default 5 s), capture what comes\n" \
  "                                   back and say whether it is the signal: a table, or\n" \
  "                                   JSON with --json\n" \
  "      --capture NAME               capture from NAME (a PipeWire node, PulseAudio source\n" \
  "                                   or ALSA PCM) instead of the output's monitor\n" \
  "      --expect exact|none          whether the capture must be bit-exact (default: exact\n" \
  "                                   on a monitor, none with --capture)\n" \
  "      --max-thdn DB                fail when a channel's THD+N is above DB\n" \
  "      --level-within DB            fail when a level is off by more than DB\n" \
  "      --frequency-within HZ        fail when a frequency is off by more than HZ\n" \
  "      --sweep [FROM:TO:POINTS]     play a stepped sine instead: POINTS whole-Hz\n" \
  "                                   steps from FROM to TO Hz, log-spaced (default\n" \
  "                                   20:20000:31), each measured for gain, phase,\n" \
  "                                   THD and THD+N\n" \
  "      --response-within DB         fail when a sweep's gain leaves +/-DB around\n" \
  "                                   its value at 1 kHz\n" \
  "      --crosstalk                  play the sweep's right channel a step ahead of\n" \
  "                                   the left, and measure how much of each channel's\n" \
  "                                   tone reaches the other\n" \
  "      --plot FILE                  draw the result into FILE (.svg or .png): the\n" \
  "                                   spectra of a tone, or a sweep's response\n"
// UsageText's line stops after "stderr)," without a newline, so this piece opens with a space and
// closes with a comma and a space for the stop status to follow.
#define SIGGEN_HELP_VERIFY_STATUS " 4 when\n--verify's checks failed, "
#else
#define SIGGEN_HELP_VERIFY                                                                        \
  "      --verify                     not in this build yet: playing and capturing to check\n"   \
  "                                   the chain is on Linux for now\n"
// Only ends the line UsageText left open: without --verify there is no status 4 to describe.
#define SIGGEN_HELP_VERIFY_STATUS "\n"
#endif

// The longest --verify run: the played and the captured streams are kept
// whole, 92 MB each at 192000 Hz.
constexpr double kMaxVerifySeconds = 300.0;

// Long options without a letter of their own.
enum LongOnly : int {
  // Starting at 256 keeps these values clear of the single-byte option letters, so one switch in
  // ParseCommandLine can serve both.
  kVerify = 0x100,
  kCapture,
  kJson,
  kExpect,
  kMaxThdn,
  kLevelWithin,
  kFrequencyWithin,
  kSweep,
  kResponseWithin,
  kPlot,
  kCrosstalk,
};

// The extensions --plot draws in: ".svg" or ".png", any case.
bool PlotExtension(const std::string& file) {
  // Asks for at least one character before the four of the extension, so ".svg" alone is refused,
  // and the pointer below stays inside the string.
  if (file.size() < 5) return false;
  const char* extension = file.c_str() + file.size() - 4;
  return strcasecmp(extension, ".svg") == 0 || strcasecmp(extension, ".png") == 0;
}

// A decimal number, optionally signed, with an optional point: "-90",
// "0.5", "3". No exponents, no "nan" or "inf".
bool ParseDecimal(const std::string& text, bool allowNegative, double& value) {
  std::size_t digitsFrom = 0;
  // One minus is set aside at most. A second one, or a first one where negatives are not allowed,
  // stays in digits and fails the character test.
  if (allowNegative && !text.empty() && text[0] == '-') digitsFrom = 1;
  const std::string digits = text.substr(digitsFrom);
  // find and rfind agree when there is one point or none, so "1.2.3" is refused, and so is "." for
  // want of a digit, while "5." and ".5" pass.
  if (digits.empty() || digits.find_first_not_of("0123456789.") != std::string::npos ||
      digits.find_first_of("0123456789") == std::string::npos ||
      digits.find('.') != digits.rfind('.') || digits.size() > 12)
    return false;
  // Reads the whole text, sign included; digits served only the checks.
  value = std::strtod(text.c_str(), nullptr);
  return std::isfinite(value);
}

// The longest render or run: about 31 years, which every frame count,
// byte count and clock in nanoseconds holds with room to spare.
constexpr double kMaxDurationSeconds = 1e9;

// The option getopt stopped at, as the user wrote it: a long one from its
// argument (without any =value), a short one from its letter (which may
// sit inside a cluster such as -xp, where the argument before is no guide).
std::string Offending(const char* argument, int letter) {
  const std::string text = argument;
  // rfind from position 0 can match only at the start, which makes it a prefix test. "--foo=1"
  // becomes "--foo"; without an equals sign find gives npos and substr keeps the whole text.
  if (text.rfind("--", 0) == 0) return text.substr(0, text.find('='));
  return std::string("-") + char(letter);
}

// The long options whose names begin with `prefix`, as "--a, --b", for
// an abbreviation that fits more than one.
std::string LongOptionsStartingWith(const option* options, const std::string& prefix) {
  std::string names;
  // The entry with a null name ends the table and this walk.
  for (const option* known = options; known->name != nullptr; ++known) {
    if (std::string(known->name).rfind(prefix, 0) != 0) continue;
    // The prefix "le" gives "--left, --level-within", in table order. ParseCommandLine takes a
    // comma in the result to mean more than one match, so the separator has to contain one.
    names += (names.empty() ? "--" : ", --") + std::string(known->name);
  }
  return names;
}

// Options that each make sense but say nothing together: one line naming
// both ("--output: cannot go with --no-window ..."), or nullopt.
std::optional<std::string> Contradiction(const CommandLine& o) {
  struct Given {
    bool present;
    const char* name;
  };
  // Read only by the --duration test at the end, which looks for a mode that a length can apply
  // to.
  const Given modes[] = {{o.noWindow, "--no-window"}, {o.play, "--play"}, {o.verify, "--verify"},
                         {o.output.has_value(), "--output"}};
  if (o.listDevices) {
    // -L lists and exits: every option of a run is lost on it.
    const Given lost[] = {{o.left.has_value(), "--left"},       {o.right.has_value(), "--right"},
                          {o.play, "--play"},                   {o.noWindow, "--no-window"},
                          {o.duration.has_value(), "--duration"}, {o.output.has_value(), "--output"},
                          {o.device.has_value(), "--device"},   {o.rate.has_value(), "--rate"},
                          {o.format.has_value(), "--format"},   {o.verify, "--verify"},
                          {o.capture.has_value(), "--capture"}, {o.json, "--json"},
                          {o.expectExact.has_value(), "--expect"}, {o.maxThdnDb.has_value(), "--max-thdn"},
                          {o.levelWithinDb.has_value(), "--level-within"},
                          {o.frequencyWithinHz.has_value(), "--frequency-within"},
                          {o.sweep.has_value(), "--sweep"}, {o.responseWithinDb.has_value(), "--response-within"},
                          {o.crosstalk, "--crosstalk"},         {o.plot.has_value(), "--plot"}};
    // Reports the first given option in the order of the list, whatever their order on the command
    // line. An option missing from the list would be dropped silently beside --list-devices, so a
    // new one has to be added to it.
    for (const Given& option : lost)
      if (option.present)
        return std::string("--list-devices: cannot go with ") + option.name + " (it lists the devices and exits)";
  }
  // The pairs are tried in turn and the first that fits is reported: --output with both
  // --no-window and --play names only --no-window.
  if (o.output && o.noWindow) return std::string("--output: cannot go with --no-window (a render plays nothing)");
  if (o.output && o.play) return std::string("--output: cannot go with --play (a render opens no window)");
  if (o.output && o.device)
    return std::string("--device: cannot go with --output (a render goes to its file, not to a device)");
  if (o.play && o.noWindow) return std::string("--play: cannot go with --no-window (it presses \"Пуск\" in the window)");
  bool runsForADuration = false;
  // --play is passed over because a duration does not stop the window's playing. The name is made
  // a std::string since comparing two char pointers would compare addresses.
  for (const Given& mode : modes) runsForADuration |= mode.present && std::string(mode.name) != "--play";
  if (o.duration && !runsForADuration)
    return std::string("--duration: needs --no-window, --output or --verify (the window plays until \"Стоп\")");
  return std::nullopt;
}

// FROM:TO:POINTS, each field optional (its default kept): decimals of Hz
// and a whole count.
bool ParseSweepRange(const std::string& text, CommandLine::Sweep& sweep) {
  const std::vector<std::string> parts = Split(text, ':');
  // Both colons are required even when fields are empty: "::5" changes only the count, while
  // "20:20000" has two parts and is refused.
  if (parts.size() != 3) return false;
  // A later field may fail after an earlier one was stored, so sweep is of use only when the
  // result is true.
  if (!parts[0].empty() && !ParseDecimal(parts[0], false, sweep.fromHz)) return false;
  if (!parts[1].empty() && !ParseDecimal(parts[1], false, sweep.toHz)) return false;
  std::int32_t points = 0;
  if (!parts[2].empty()) {
    // Lets zero and very large counts through; whether the three numbers make a sweep is decided
    // by analysis::PlanSweep once the rate is known.
    if (!ParseInteger(parts[2], 0, 999999, points)) return false;
    sweep.points = points;
  }
  return true;
}

// The program takes no other words than options and their values, so a
// word after --sweep that is no option is its range.
bool LooksLikeSweepRange(const char* word) { return word[0] != '-'; }

}  // namespace

// Returns nullopt with the reason in why, to which the caller adds the option's name. A part left
// out stays unset instead of taking a default here: "sine,440" gives a kind and a frequency, and
// Chosen in ChannelSettings.cpp keeps the default level.
std::optional<ChannelChoice> ParseChannel(const std::string& text, std::string& why) {
  const std::vector<std::string> parts = Split(text, ',');
  if (parts.size() > 3) {
    why = "expected KIND[,FREQ[,LEVEL]]";
    return std::nullopt;
  }
  // Starts at 1 because an empty kind is caught by the name lookup below. "sine,,5" stops at i ==
  // 1 as an empty frequency, "sine,440," at i == 2 as an empty level.
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].empty()) {
      why = std::string(i == 1 ? "frequency" : "level") +
            " is empty (expected KIND[,FREQ[,LEVEL]]; to keep a default, leave the field out with its comma)";
      return std::nullopt;
    }
  }
  // -1 marks a kind not found yet, which works as long as no kind in kKindNames is negative.
  ChannelChoice choice{-1, std::nullopt, std::nullopt};
  for (const KindName& k : kKindNames)
    if (parts[0] == k.name) choice.kind = k.kind;
  if (choice.kind < 0) {
    why = "unknown kind '" + parts[0] + "' (allowed: silence, sine, meander, тишина, синус, меандр)";
    return std::nullopt;
  }
  std::int32_t value = 0;
  if (parts.size() > 1) {
    // These bounds, like those of the level below, are written out again in the message and in
    // UsageText, so the three have to change together.
    if (!ParseInteger(parts[1], 100, 20000, value)) {
      why = "frequency '" + parts[1] + "' is not a whole number of Hz from 100 to 20000";
      return std::nullopt;
    }
    choice.frequency = value;
  }
  if (parts.size() > 2) {
    if (!ParseInteger(parts[2], 0, 32767, value)) {
      why = "level '" + parts[2] + "' is not a whole number from 0 to 32767";
      return std::nullopt;
    }
    choice.level = value;
  }
  return choice;
}

// Returns the options, or a result whose error is set. After a failure the options still hold what
// was read before it, so error has to be looked at first.
ParsedCommandLine ParseCommandLine(int argc, char** argv) {
  ParsedCommandLine result;
  // An alias into the result, so what is set through o is already in place at each early return.
  CommandLine& o = result.options;
  // A null flag makes getopt_long return the last column, so a long option with a letter there
  // shares the case of its short form. The closing null entry ends the table both for getopt_long
  // and for LongOptionsStartingWith.
  static const option kLong[] = {
      {"left", required_argument, nullptr, 'l'},   {"right", required_argument, nullptr, 'r'},
      {"play", no_argument, nullptr, 'p'},         {"no-window", no_argument, nullptr, 'n'},
      {"duration", required_argument, nullptr, 'd'}, {"output", required_argument, nullptr, 'o'},
      {"device", required_argument, nullptr, 'D'}, {"list-devices", no_argument, nullptr, 'L'},
      {"rate", required_argument, nullptr, 'R'},   {"format", required_argument, nullptr, 'f'},
      {"verify", no_argument, nullptr, kVerify},   {"capture", required_argument, nullptr, kCapture},
      {"json", no_argument, nullptr, kJson},       {"expect", required_argument, nullptr, kExpect},
      {"max-thdn", required_argument, nullptr, kMaxThdn},
      {"level-within", required_argument, nullptr, kLevelWithin},
      {"frequency-within", required_argument, nullptr, kFrequencyWithin},
      {"sweep", optional_argument, nullptr, kSweep},
      {"response-within", required_argument, nullptr, kResponseWithin},
      {"crosstalk", no_argument, nullptr, kCrosstalk},
      {"plot", required_argument, nullptr, kPlot},
      {"help", no_argument, nullptr, 'h'},         {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  // What the user typed is quoted back with its control characters escaped.
  auto fail = [&](const std::string& option, const std::string& why) {
    // An empty why means that option is already the whole message, as with the line from
    // Contradiction.
    result.error = platform::PrintableText(why.empty() ? option : option + ": " + why);
    return result;
  };
  // getopt_long keeps its place in globals; start from the top each time,
  // and report errors ourselves.
  optind = 0;
  opterr = 0;
  for (;;) {
    int index = -1;
    // The leading colon makes getopt_long answer ':' for a missing value and '?' for an unknown
    // option, which keeps the two apart in the switch. A colon after a letter means that it takes
    // a value and has to agree with the letter's row in kLong.
    const int c = getopt_long(argc, argv, ":l:r:pnd:o:D:R:f:LhV", kLong, &index);
    if (c == -1) break;
    // index stays -1 for a short option. A long one is named from the table, so a bad value after
    // the abbreviation "--dur" is reported under "--duration".
    const std::string name = index >= 0 ? std::string("--") + kLong[index].name : std::string("-") + char(c);
    std::string why;
    switch (c) {
      case 'l':
      case 'r': {
        // A repeated option replaces the earlier one whole: after "-l sine,440 -l silence" the
        // left frequency is unset again.
        const std::optional<ChannelChoice> channel = ParseChannel(optarg, why);
        if (!channel) return fail(name, why);
        (c == 'l' ? o.left : o.right) = channel;
        break;
      }
      case 'p': o.play = true; break;
      case 'n': o.noWindow = true; break;
      case 'd': {
        const std::string text = optarg;
        char* end = nullptr;
        errno = 0;
        // strtod would also take exponents, "inf" and hexadecimal, hence the character tests that
        // follow. There text.empty() has to come first, because end is still null for an empty
        // text.
        const double seconds = text.empty() ? -1 : std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0' || text.find_first_not_of("0123456789.") != std::string::npos ||
            text.find_first_of("0123456789") == std::string::npos)
          return fail(name, "'" + text + "' is not a number of seconds (digits with an optional decimal point, "
                            "such as 5 or 0.25)");
        // At least one frame once rounded, and no more than every count
        // and clock downstream holds.
        if (errno != 0 || !std::isfinite(seconds) || std::llround(seconds * 44100.0) < 1 ||
            seconds > kMaxDurationSeconds)
          return fail(name, "'" + text + "' is out of range: from 0.0000114 s (one frame, rounded) to " +
                            "1000000000 s");
        // The lower limit counts frames at 44100 Hz whatever --rate says: 0.0000114 s is 0.503 of
        // a frame and rounds to one, while 0.000011 s is 0.485 and rounds to none.
        o.duration = seconds;
        break;
      }
      case 'o':
        // getopt_long accepts "--output=" as a value of no characters, so that has to be refused
        // here.
        if (*optarg == '\0') return fail(name, "needs a file name, or - for standard output");
        o.output = optarg;
        break;
      case 'D':
        if (*optarg == '\0') return fail(name, "needs a device name (see --list-devices)");
        o.device = optarg;
        break;
      case 'R': {
        std::int32_t rate = 0;
        // The wide bounds only make sure of a positive number that fits; IsSupportedRate, asked
        // only when the text parsed, picks the rates.
        if (!ParseInteger(optarg, 1, 999999999, rate) || !IsSupportedRate(rate))
          return fail(name, "'" + std::string(optarg) +
                                "' is not a rate this program plays (allowed: 44100, 48000, 88200, 96000, 176400, "
                                "192000)");
        o.rate = rate;
        break;
      }
      case 'f': {
        const std::optional<SampleFormat> format = SampleFormatNamed(optarg);
        if (!format) return fail(name, "unknown sample format '" + std::string(optarg) + "' (allowed: s16, s24, s32, f32)");
        o.format = format;
        break;
      }
      case kVerify: o.verify = true; break;
      case kCapture:
        if (*optarg == '\0') return fail(name, "needs a capture device name (see --list-devices)");
        o.capture = optarg;
        break;
      case kJson: o.json = true; break;
      case kExpect: {
        const std::string text = optarg;
        if (text != "exact" && text != "none")
          return fail(name, "'" + text + "' is not a check (allowed: exact, none)");
        // Kept as an optional so that "none" differs from not given: it stores false yet still
        // counts as present when the options that belong to --verify are checked.
        o.expectExact = text == "exact";
        break;
      }
      case kMaxThdn:
      case kLevelWithin:
      case kFrequencyWithin: {
        double value = 0.0;
        // Only the THD+N limit may be negative or zero, since it is a level in dB; the other two
        // are tolerances and have to be above zero. The value then goes into the optional that
        // matches c.
        const bool negativeAllowed = c == kMaxThdn;
        if (!ParseDecimal(optarg, negativeAllowed, value) || (!negativeAllowed && value <= 0.0))
          return fail(name, "'" + std::string(optarg) + "' is not " +
                                (c == kMaxThdn ? "a level in dB (such as -90)"
                                 : c == kLevelWithin ? "a positive number of dB (such as 0.5)"
                                                     : "a positive number of Hz (such as 0.1)"));
        (c == kMaxThdn ? o.maxThdnDb : c == kLevelWithin ? o.levelWithinDb : o.frequencyWithinHz) = value;
        break;
      }
      case kSweep: {
        // The range may follow as the next word too: --sweep 20:20000:31.
        const char* range = optarg;
        // For an optional argument getopt_long fills optarg only from the "--sweep=..." form, so a
        // separate word has to be fetched by hand. Moving optind past it keeps it from being
        // refused later as an unexpected argument. In "--sweep --json" the next word starts with a
        // dash and is left alone.
        if (range == nullptr && optind < argc && LooksLikeSweepRange(argv[optind])) range = argv[optind++];
        // Starts with the struct's defaults, which stand for a bare --sweep and for each field
        // left empty.
        CommandLine::Sweep sweep;
        if (range != nullptr && !ParseSweepRange(range, sweep))
          return fail(name, "'" + std::string(range) + "' is not FROM:TO:POINTS (Hz, Hz, a count, such as "
                                                         "20:20000:31; an empty field keeps its default)");
        o.sweep = sweep;
        break;
      }
      case kCrosstalk:
        o.crosstalk = true;
        break;
      case kResponseWithin: {
        double value = 0.0;
        if (!ParseDecimal(optarg, false, value) || value <= 0.0)
          return fail(name, "'" + std::string(optarg) + "' is not a positive number of dB (such as 0.5)");
        o.responseWithinDb = value;
        break;
      }
      case kPlot: {
        const std::string file = optarg;
        if (!PlotExtension(file))
          return fail(name, "'" + file + "' does not end in .svg or .png (the picture's format is its extension)");
        o.plot = file;
        break;
      }
      case 'L': o.listDevices = true; break;
      // As GNU tools do: the help and the version are answered where they
      // stand, whatever follows them.
      case 'h': o.help = true; return result;
      case 'V': o.version = true; return result;
      case ':': {
        // mingw-w64's getopt_long, as BSD's, answers a value given to a
        // long option that takes none (--play=1) as a missing one.
        const std::string argument = argv[optind - 1];
        // In "--play=1" equals is 6 and the typed name is the four characters from position 2. It
        // is matched as a prefix because getopt_long takes abbreviations, so "--pla=1" is reported
        // as --play too. With no match the error is a missing value.
        const std::size_t equals = argument.find('=');
        if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
          for (const option& known : kLong)
            if (known.name != nullptr && known.has_arg == no_argument &&
                std::string(known.name).rfind(argument.substr(2, equals - 2), 0) == 0)
              return fail(std::string("--") + known.name, "takes no value (see --help)");
        }
        return fail(Offending(argv[optind - 1], optopt), "needs a value (see --help)");
      }
      default: {
        // A long option given a value it does not take comes back with
        // its letter in optopt (and --name=value before optind); an unknown
        // long option with none; an unknown short one with its letter,
        // perhaps from the middle of a cluster.
        const std::string argument = argv[optind - 1];
        const bool isLong = argument.rfind("--", 0) == 0;
        if (isLong && optopt == 0) {
          // Two cases arrive here, an unknown name and an abbreviation of several. "--le" yields
          // "--left, --level-within", whose comma shows the second; without a comma the unknown
          // option message below applies.
          const std::string typed = Offending(argv[optind - 1], 0);
          const std::string candidates = LongOptionsStartingWith(kLong, typed.substr(2));
          if (candidates.find(',') != std::string::npos)
            return fail(typed, "ambiguous (it could be " + candidates + ")");
        }
        if (isLong && optopt != 0) {
          // val is the short letter or the LongOnly number, the same value that optopt holds. The
          // test of name steps over the table's closing entry, which this loop also visits.
          for (const option& known : kLong)
            if (known.name != nullptr && known.val == optopt)
              return fail(std::string("--") + known.name, "takes no value (see --help)");
        }
        return fail(isLong && optopt == 0 ? Offending(argv[optind - 1], 0) : std::string("-") + char(optopt),
                    "unknown option (see --help)");
      }
    }
  }
  // What is left at optind was taken neither as an option nor as a value.
  if (optind < argc) return fail(argv[optind], "unexpected argument (the program takes options only; see --help)");
  // Runs before the return for --list-devices, which would otherwise hide the options lost beside
  // it.
  if (const std::optional<std::string> why = Contradiction(o)) return fail(*why, "");
  if (o.listDevices) return result;
  // -o without -d: an endless stream into a pipe or a device; the render,
  // which looks at the file, refuses a regular file without a length.
  const bool verifyOnly = o.capture || o.json || o.expectExact || o.maxThdnDb || o.levelWithinDb ||
                          o.frequencyWithinHz || o.sweep || o.plot;
  // --response-within and --crosstalk are not counted here: they require --sweep further down, and
  // --sweep requires --verify here.
  if (verifyOnly && !o.verify) {
    // The chain ends in --plot without testing for it, so an option added to verifyOnly also needs
    // its own test before that end, or it would be reported as --plot.
    const char* option = o.capture ? "--capture" : o.json ? "--json" : o.expectExact ? "--expect"
                         : o.maxThdnDb ? "--max-thdn" : o.levelWithinDb ? "--level-within"
                         : o.frequencyWithinHz ? "--frequency-within" : o.sweep ? "--sweep" : "--plot";
    return fail(option, "belongs to --verify");
  }
  // SIGGEN_HAVE_VERIFY is used as a value here and has to be defined as 0 or 1, not merely
  // defined.
  if (o.verify && !SIGGEN_HAVE_VERIFY)
    return fail("--verify", "not in this build yet (Windows plays and renders; verify on Linux)");
  if (o.responseWithinDb && !o.sweep) return fail("--response-within", "belongs to --verify --sweep");
  if (o.crosstalk && !o.sweep) return fail("--crosstalk", "belongs to --verify --sweep");
#if SIGGEN_HAVE_VERIFY
  if (o.sweep) {
    // The sweep's own refusals come before PlanSweep, so a wrong companion option is named before
    // a range that cannot be planned.
    if (o.duration) return fail("--duration", "cannot go with --sweep (its steps make its length)");
    if (o.levelWithinDb) return fail("--level-within", "checks a single tone: a sweep checks --response-within");
    if (o.frequencyWithinHz) return fail("--frequency-within", "checks a single tone, not a sweep");
    // Each pair holds a pointer to the optional, so *channel tests whether it was given. An unset
    // channel passes, and so does silence.
    for (const auto& [option, channel] : {std::pair{"--left", &o.left}, std::pair{"--right", &o.right}})
      if (*channel && (*channel)->kind == Meander)
        return fail(option, "a sweep plays sines (give sine or silence, with the level wanted)");
    std::string why;
    // Planned here only to learn whether it can be done at the rate asked for, or at kSampleRate
    // without --rate; the reason for a refusal arrives in why.
    if (!analysis::PlanSweep({o.sweep->fromHz, o.sweep->toHz, o.sweep->points}, o.rate.value_or(kSampleRate), why))
      return fail("--sweep", why);
  }
#endif
  if (o.verify) {
    // --no-window is not refused beside --verify; only a render and the window's --play are.
    if (o.output) return fail("--verify", "plays the signal: it cannot go with --output");
    if (o.play) return fail("--verify", "runs without a window: it cannot go with --play");
    if (o.format && *o.format != SampleFormat::S16)
      return fail("--format", "--verify plays and captures s16");
    // Both streams are held whole for the analysis.
    if (o.duration && *o.duration > kMaxVerifySeconds)
      return fail("--duration", "--verify runs for at most 300 s");
    // An unset channel plays the window's sine at 20000.
    const auto silent = [](const std::optional<ChannelChoice>& channel) {
      // An unset channel gives false, and an unset level does not equal 0, so only silence or a
      // level given as 0 counts as silent.
      return channel && (channel->kind == Silence || channel->level == 0);
    };
    if (silent(o.left) && silent(o.right))
      return fail("--verify", "both channels are silent: nothing would show whether the chain carries the signal "
                              "(give --left or --right a sine or a meander)");
  }
  // A tone at or above half the rate cannot be represented at that rate.
  const std::int32_t rate = o.rate.value_or(kSampleRate);
  for (const auto& [option, channel] : {std::pair{"--left", &o.left}, std::pair{"--right", &o.right}}) {
    // Doubling in 64 bits avoids both overflow and the rounding that halving the rate could bring.
    // Only a frequency given on the command line is looked at, here and in the harmonic test.
    if (*channel && (*channel)->frequency && std::int64_t{*(*channel)->frequency} * 2 >= rate)
      return fail(option, "frequency " + std::to_string(*(*channel)->frequency) + " Hz is not below half of " +
                              std::to_string(rate) + " Hz (see --rate)");
    // A meander's harmonics fold at the rate; one that folds to 0 Hz is DC.
    if (*channel && (*channel)->frequency) {
      const int harmonic = HarmonicBelowAudioBand((*channel)->kind, *(*channel)->frequency, rate);
      // A result of 1 or less lets the tone pass; a larger one is the number of the harmonic that
      // the message quotes.
      if (harmonic > 1)
        return fail(option, "a meander at " + std::to_string(*(*channel)->frequency) + " Hz folds its harmonic " +
                                std::to_string(harmonic) + " below " + std::to_string(kLowestAudibleHz) + " Hz at " +
                                std::to_string(rate) + " Hz: DC or infrasound on the output (choose another "
                                "frequency, or a sine)");
    }
  }
  // The length test keeps the pointer to the last five characters inside the string and lets "-"
  // through. An unset format does not equal F32, so it passes as well. The extension is matched in
  // either case.
  if (o.output && o.format == SampleFormat::F32 && o.output->size() >= 5 &&
      strcasecmp(o.output->c_str() + o.output->size() - 5, ".flac") == 0)
    return fail("--format", "FLAC has no float samples: use s16, s24 or s32, or a WAV file for f32");
  return result;
}

// The compiler joins the literals into one static text, so the caller must not free it. The
// SIGGEN_HELP_ macros supply the parts that differ between builds. Defaults and ranges are written
// out by hand and have to follow changes made in the parser.
const char* UsageText() {
  return "Usage: signal-generator [OPTION]...\n"
         "Two-channel audio test-signal generator: silence, a sine or a meander per channel,\n"
         "44100 Hz 16-bit stereo unless -R and -f say otherwise. With no options it opens\n"
         "its window.\n"
         "\n"
         "  -l, --left KIND[,FREQ[,LEVEL]]   the left channel: KIND is silence, sine or meander\n"
         "                                   (or тишина, синус, меандр), FREQ 100..20000 Hz,\n"
         "                                   LEVEL 0..32767 (defaults: sine,1000,20000); the\n"
         "                                   meander is not band-limited: above a few kHz its\n"
         "                                   harmonics fold back as tones of their own\n"
         "  -r, --right KIND[,FREQ[,LEVEL]]  the right channel, the same way\n"
         "  -p, --play                       start playing once the window shows\n"
         SIGGEN_HELP_STOPS
         "  -d, --duration SECONDS           how long to play with -n, render or verify (the\n"
         "                                   window plays until \"Стоп\")\n"
         "  -o, --output FILE                render to FILE instead of playing, in the container\n"
         "                                   its extension names (.wav, .flac, .aiff, .aif, .caf,\n"
         "                                   .w64); - writes WAV to standard output; a pipe or a\n"
         "                                   device takes an endless stream without -d\n"
         SIGGEN_HELP_DEVICE
         "  -R, --rate HZ                    the sample rate: 44100 (default), 48000, 88200,\n"
         "                                   96000, 176400 or 192000; -R 48000 plays bit-perfect\n"
         "                                   on a PipeWire desktop clocked at 48000 Hz\n"
         "  -f, --format FMT                 the sample format: s16 (default), s24, s32 or f32;\n"
         "                                   the level keeps its 16-bit meaning (FLAC: no f32)\n"
         SIGGEN_HELP_VERIFY
         "  -L, --list-devices               list the output and capture devices and exit\n"
         "  -h, --help                       show this help and exit\n"
         "  -V, --version                    show the version and exit\n"
         "\n"
         "Exit status: 0 when done, 1 when the output device failed or standard output\n"
         "could not be written, 2 on bad options or no display for the window, 3 when\n"
         "playing without a window lost sound (each dropout is reported on stderr)," SIGGEN_HELP_VERIFY_STATUS
         SIGGEN_HELP_STOP_STATUS;
}

// SIGGEN_VERSION has to expand to a string literal, or it would not join with its neighbours.
const char* VersionText() { return "signal-generator " SIGGEN_VERSION "\n"; }
