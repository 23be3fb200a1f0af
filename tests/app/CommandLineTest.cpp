// Reading the command line: each bad input names its option; good ones give
// the settings they say.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "signal/SignalKind.h"

namespace {

// Takes the arguments by value because argv needs writable character pointers, and these point
// straight into the strings of this copy.
ParsedCommandLine Parse(std::vector<std::string> args) {
  // The program name goes in before any pointer is taken, since an insertion can move the strings
  // and leave earlier pointers dangling.
  args.insert(args.begin(), "signal-generator");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // A real argv ends with a null pointer that argc does not count, so the size passed below comes
  // from args and not from argv.
  argv.push_back(nullptr);
  return ParseCommandLine(static_cast<int>(args.size()), argv.data());
}

struct BadCase {
  std::vector<std::string> args;
  // This may differ from what was typed. An abbreviation that fits one option is reported in full,
  // so --no-win=yes gives --no-window, while an ambiguous one is repeated as typed. An error in a
  // single value keeps the spelling used, such as -l, but a rule that weighs options together uses
  // the long name, such as --output for -o.
  std::string named;    // the option the message must begin with
  std::string mention;  // and something it must say
};

// Each case must fail with a single line that starts with the expected option and contains the
// expected text. The mention is only a fragment, so the rest of the wording can change without
// touching the table.
TEST(CommandLineTest, BadInputNamesTheOptionAndWhatIsAllowed) {
  // Many rows sit just outside a limit, and a changed limit must move them too. At 44100 Hz,
  // 0.00001 s is 0.441 of a frame and rounds to none, while 0.0000114 s is 0.503 and rounds to
  // one. The 400 nines overflow a double, yet must be reported as out of range like any other
  // large number. The meander rows put a harmonic exactly on the rate: 3 times 14700 and 5 times
  // 8820 are both 44100, and 3 times 16000 is 48000, so each folds to 0 Hz.
  const BadCase cases[] = {
      {{"-x"}, "-x", "unknown option"},
      {{"--bogus"}, "--bogus", "unknown option"},
      {{"-l"}, "-l", "needs a value"},
      {{"--left"}, "--left", "needs a value"},
      {{"-l", "square"}, "-l", "silence, sine, meander"},
      {{"--right", "sine,99"}, "--right", "100 to 20000"},
      {{"-r", "sine,20001"}, "-r", "100 to 20000"},
      {{"-l", "sine,1e3"}, "-l", "100 to 20000"},
      {{"-l", "sine,1000,32768"}, "-l", "0 to 32767"},
      {{"-l", "sine,1000,-1"}, "-l", "0 to 32767"},
      {{"-l", "sine,1000,20000,7"}, "-l", "KIND[,FREQ[,LEVEL]]"},
      {{"-l", "sine,"}, "-l", "frequency is empty"},
      {{"-l", "sine,,100"}, "-l", "frequency is empty"},
      {{"-r", "sine,,"}, "-r", "frequency is empty"},
      {{"-l", "sine,1000,"}, "-l", "level is empty"},
      {{"--play", "-xp"}, "-x", "unknown option"},
      {{"--play=1"}, "--play", "takes no value"},
      {{"--no-win=yes"}, "--no-window", "takes no value"},
      {{"--duration", "ten"}, "--duration", "digits with an optional decimal point"},
      {{"-d", "nan"}, "-d", "digits with an optional decimal point"},
      {{"-d", "1e3"}, "-d", "digits with an optional decimal point"},
      {{"-d", "-5"}, "-d", "digits with an optional decimal point"},
      {{"-d", "."}, "-d", "digits with an optional decimal point"},
      // From one frame, once rounded, to about 31 years.
      {{"-d", "0"}, "-d", "out of range: from 0.0000114 s (one frame, rounded) to 1000000000 s"},
      {{"-d", "0.00001"}, "-d", "out of range"},
      {{"-d", "1000000000.5"}, "-d", "out of range"},
      {{"-d", "1000000000000000000000"}, "-d", "out of range"},
      {{"-d", std::string(400, '9')}, "-d", "out of range"},
      {{"-o", "", "-d", "1"}, "-o", "file name"},
      {{"stray"}, "stray", "unexpected argument"},
      {{"-R", "44000"}, "-R", "allowed: 44100, 48000, 88200, 96000, 176400, 192000"},
      {{"--rate", "48k"}, "--rate", "not a rate"},
      {{"--rate=0"}, "--rate", "not a rate"},
      {{"-R", "-48000"}, "-R", "not a rate"},
      {{"-R", ""}, "-R", "not a rate"},
      {{"-f", "s8"}, "-f", "allowed: s16, s24, s32, f32"},
      {{"--format", "S16"}, "--format", "unknown sample format"},
      {{"-f", "f32", "-o", "out.FLAC", "-d", "1"}, "--format", "FLAC has no float"},
      // Options that say nothing together: one line naming both.
      {{"-n", "-o", "x.wav", "-d", "1"}, "--output", "cannot go with --no-window"},
      {{"-p", "-o", "x.wav", "-d", "1"}, "--output", "cannot go with --play"},
      {{"-D", "pipe", "-o", "x.wav", "-d", "1"}, "--device", "cannot go with --output"},
      {{"-p", "-n"}, "--play", "cannot go with --no-window"},
      {{"-L", "-o", "x.wav"}, "--list-devices", "cannot go with --output"},
      {{"-L", "-n"}, "--list-devices", "cannot go with --no-window"},
      {{"-L", "-D", "pipe"}, "--list-devices", "cannot go with --device"},
      {{"--verify", "-L"}, "--list-devices", "cannot go with --verify"},
      {{"-L", "--json"}, "--list-devices", "cannot go with --json"},
      {{"--verify", "-l", "silence", "-r", "silence"}, "--verify", "both channels are silent"},
      // A meander whose harmonic folds to 0 Hz at the rate is DC.
      {{"-n", "-l", "meander,14700"}, "--left", "folds its harmonic 3 below 20 Hz at 44100 Hz"},
      {{"-n", "-r", "meander,8820"}, "--right", "folds its harmonic 5 below"},
      {{"-n", "-R", "48000", "-l", "meander,16000"}, "--left", "harmonic 3 below 20 Hz at 48000 Hz"},
      {{"--verify", "-l", "sine,1000,0", "-r", "meander,440,0"}, "--verify", "both channels are silent"},
      // The window plays until "Стоп": a duration is for the other modes.
      {{"-d", "2", "-p"}, "--duration", "needs --no-window, --output or --verify"},
      {{"-d", "2"}, "--duration", "needs --no-window, --output or --verify"},
      {{"-l", "sine", "--duration=1"}, "--duration", "needs --no-window, --output or --verify"},
      // An abbreviation of more than one option names them.
      {{"--ver"}, "--ver", "ambiguous (it could be --verify, --version)"},
      {{"--le=1"}, "--le", "ambiguous (it could be --left, --level-within)"},
      {{"--f", "1"}, "--f", "--format, --frequency-within"},
      // A sweep: its range and count, what goes with it.
      {{"--verify", "--sweep", "5:20000:31"}, "--sweep", "starts at 10 Hz or above"},
      {{"--verify", "--sweep=20:22050:31"}, "--sweep", "not below half of 44100 Hz"},
      {{"--verify", "-R", "48000", "--sweep", ":24000:"}, "--sweep", "not below half of 48000 Hz"},
      {{"--verify", "--sweep", "1000:100:5"}, "--sweep", "is not below TO"},
      {{"--verify", "--sweep", "20:20000:1"}, "--sweep", "from 2 to 200"},
      {{"--verify", "--sweep", "::500"}, "--sweep", "from 2 to 200"},
      {{"--verify", "--sweep", "10:20:31"}, "--sweep", "repeat"},
      {{"--verify", "--sweep", "20-20000"}, "--sweep", "is not FROM:TO:POINTS"},
      {{"--verify", "--sweep", "20:20000:31:1"}, "--sweep", "is not FROM:TO:POINTS"},
      {{"--verify", "--sweep", "20:2e4:31"}, "--sweep", "is not FROM:TO:POINTS"},
      {{"--verify", "--sweep", "20:20000:3.5"}, "--sweep", "is not FROM:TO:POINTS"},
      {{"--sweep"}, "--sweep", "belongs to --verify"},
      {{"--verify", "--response-within", "1"}, "--response-within", "belongs to --verify --sweep"},
      {{"--verify", "--crosstalk"}, "--crosstalk", "belongs to --verify --sweep"},
      {{"-L", "--crosstalk"}, "--list-devices", "cannot go with --crosstalk"},
      {{"--verify", "--sweep", "--response-within", "0"}, "--response-within", "positive number of dB"},
      {{"--verify", "--sweep", "-d", "3"}, "--duration", "cannot go with --sweep"},
      {{"--verify", "--sweep", "--level-within", "1"}, "--level-within", "a sweep checks --response-within"},
      {{"--verify", "--sweep", "-l", "meander,1000"}, "--left", "a sweep plays sines"},
      {{"--verify", "--plot", "x.jpg"}, "--plot", "does not end in .svg or .png"},
      {{"--verify", "--plot", ".svg"}, "--plot", "does not end in .svg or .png"},
      {{"--plot", "x.svg"}, "--plot", "belongs to --verify"},
      {{"-L", "--sweep"}, "--list-devices", "cannot go with --sweep"},
      {{"-L", "--plot", "x.png"}, "--list-devices", "cannot go with --plot"},
      {{"--json", "-L"}, "--list-devices", "cannot go with --json"},
      // What the user typed comes back without its control characters.
      {{"-l", "\x1b[2Jsaw"}, "-l", "unknown kind '\\x1b[2Jsaw'"},
  };
  // Copied rather than referenced, because the expectation may be rewritten below and the table is
  // const.
  for (BadCase c : cases) {
    const ParsedCommandLine parsed = Parse(c.args);
    // A build without --verify (Windows, for now) refuses it before the
    // rules of its own options; what the parser finds before (a bad value,
    // a contradiction) it still says.
    const bool verifies = std::find(c.args.begin(), c.args.end(), "--verify") != c.args.end();
    // The expectation changes only if the parser really gave the refusal. A case with --verify
    // that fails earlier for another reason is still held to its own row. The macro is tested as
    // an ordinary value, so this branch is compiled in both kinds of build.
    if (!SIGGEN_HAVE_VERIFY && verifies && parsed.error.rfind("--verify: not in this build", 0) == 0) {
      c.named = "--verify";
      c.mention = "not in this build";
    }
    // The arguments joined by spaces, printed on failure to show which row of the table broke.
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    EXPECT_FALSE(parsed.ok()) << line;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The colon stops --level from passing for --level-within.
    EXPECT_EQ(parsed.error.rfind(c.named + ":", 0), 0u) << line << "-> " << parsed.error;
    EXPECT_NE(parsed.error.find(c.mention), std::string::npos) << line << "-> " << parsed.error;
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << "one line: " << parsed.error;
  }
}

// Covers the optional value of --sweep: absent, complete, or with some fields empty. An empty
// field between the colons takes its default, which is 20 Hz, 20000 Hz or 31 points.
TEST(CommandLineTest, ASweepTakesItsRangeWithDefaultsForWhatIsLeftOut) {
  if (!SIGGEN_HAVE_VERIFY) GTEST_SKIP() << "--verify, and so --sweep, is not in this build";
  struct Case {
    std::vector<std::string> args;
    double from, to;
    int points;
  };
  // In the first and last rows --sweep has no value. The last one also has --verify after it,
  // which must be read as an option of its own and not as the range, and shows that the order of
  // the two does not matter. The fourth row gives a fractional start and leaves the other two
  // fields empty.
  const Case cases[] = {
      {{"--verify", "--sweep"}, 20, 20000, 31},
      {{"--verify", "--sweep", "10:1000:5"}, 10, 1000, 5},
      {{"--verify", "--sweep=::61"}, 20, 20000, 61},
      {{"--verify", "--sweep", "100.5::", "--json"}, 100.5, 20000, 31},
      {{"--sweep", "--verify"}, 20, 20000, 31},
  };
  for (const Case& c : cases) {
    const ParsedCommandLine p = Parse(c.args);
    ASSERT_TRUE(p.ok()) << p.error;
    // A fatal check, because the lines below dereference the optional and must not run when it is
    // empty.
    ASSERT_TRUE(p.options.sweep);
    EXPECT_DOUBLE_EQ(p.options.sweep->fromHz, c.from);
    EXPECT_DOUBLE_EQ(p.options.sweep->toHz, c.to);
    EXPECT_EQ(p.options.sweep->points, c.points);
  }
  // The bare --sweep must not swallow --response-within as its range, and the options that depend
  // on a sweep must be accepted together.
  const ParsedCommandLine p =
      Parse({"--verify", "--sweep", "--response-within", "0.25", "--plot", "r.svg", "--crosstalk"});
  ASSERT_TRUE(p.ok()) << p.error;
  EXPECT_DOUBLE_EQ(*p.options.responseWithinDb, 0.25);
  EXPECT_EQ(*p.options.plot, "r.svg");
  EXPECT_TRUE(p.options.crosstalk);
}

// Each block parses its own command line, so no setting carries over from one block to the next.
// Fields that were not given must stay empty instead of being filled with a default, which lets
// the caller tell "not given" from a value.
TEST(CommandLineTest, GoodInputGivesTheSettingsItSays) {
  {
    // The Russian kind name must give the same kind as the English one. The line also mixes a
    // separate value, a value after an equals sign and a plain flag.
    const ParsedCommandLine p = Parse({"-l", "меандр,440,15000", "--right=silence", "-p"});
    ASSERT_TRUE(p.ok()) << p.error;
    // Both optionals must be set before the arrows below follow them.
    ASSERT_TRUE(p.options.left && p.options.right);
    EXPECT_EQ(p.options.left->kind, Meander);
    EXPECT_EQ(p.options.left->frequency, 440);
    EXPECT_EQ(p.options.left->level, 15000);
    EXPECT_EQ(p.options.right->kind, Silence);
    // Giving only the kind leaves the frequency empty, not zero.
    EXPECT_FALSE(p.options.right->frequency);
    EXPECT_TRUE(p.options.play);
    EXPECT_FALSE(p.options.noWindow);
  }
  {
    // One argument holds the flag -n, then -d with its value attached. The closing -- ends the
    // options, and with nothing after it there is no stray argument to refuse.
    const ParsedCommandLine p = Parse({"-nd2.5", "-r", "sine", "--", });
    ASSERT_TRUE(p.ok()) << p.error;
    EXPECT_TRUE(p.options.noWindow);
    EXPECT_DOUBLE_EQ(*p.options.duration, 2.5);
    EXPECT_EQ(p.options.right->kind, Sine);
    EXPECT_FALSE(p.options.right->frequency) << "a field left out keeps the window's value";
    EXPECT_FALSE(p.options.right->level);
  }
  {
    // The shortest and the longest durations.
    EXPECT_TRUE(Parse({"-n", "-d", "0.0000114"}).ok());
    // The upper limit is inclusive. The table of bad input refuses half a second more.
    EXPECT_TRUE(Parse({"-n", "-d", "1000000000"}).ok());
    // Comparing with the build flag tests both kinds of build: where --verify exists the line must
    // parse, and where it does not the same line must be refused.
    EXPECT_EQ(Parse({"--verify", "-d", "2"}).ok(), bool(SIGGEN_HAVE_VERIFY));
    EXPECT_EQ(Parse({"--verify", "-l", "silence"}).ok(), bool(SIGGEN_HAVE_VERIFY)) << "the right plays its sine";
    // The ending of the plot file is matched without regard to case.
    EXPECT_EQ(Parse({"--verify", "--plot", "OUT.PNG"}).ok(), bool(SIGGEN_HAVE_VERIFY));
    // Three limits at once: 10 Hz is the lowest start, two is the smallest number of points, and
    // 23999 Hz is just under half of 48000, where 24000 is already refused.
    EXPECT_EQ(Parse({"--verify", "-R", "48000", "--sweep", "10:23999:2"}).ok(), bool(SIGGEN_HAVE_VERIFY));
    EXPECT_TRUE(Parse({"-n", "-l", "sine,14700"}).ok()) << "a sine has no harmonics to fold";
    // Three times 14710 is 44130, which is 30 Hz above the rate and so clears the 20 Hz limit. At
    // 14700 the same harmonic would land on 0 Hz.
    EXPECT_TRUE(Parse({"-n", "-l", "meander,14710"}).ok()) << "its third harmonic folds to 30 Hz";
    // The limit depends on the rate. The third harmonic, 44100 Hz, folds to 3900 Hz at a rate of
    // 48000, so a frequency refused at 44100 is accepted here.
    EXPECT_TRUE(Parse({"-n", "-R", "48000", "-l", "meander,14700"}).ok());
  }
  {
    // The highest frequency and the lowest level are both allowed values. A lone - must be taken
    // as the value of --output and not as an option or a stray argument.
    const ParsedCommandLine p = Parse({"--output", "-", "--duration", "0.5", "-l", "синус,20000,0"});
    ASSERT_TRUE(p.ok()) << p.error;
    EXPECT_EQ(*p.options.output, "-");
    EXPECT_EQ(p.options.left->frequency, 20000);
    EXPECT_EQ(p.options.left->level, 0);
    // Without a length: an endless stream into a pipe or a device, which
    // the render tells from a regular file (that needs one).
    EXPECT_TRUE(Parse({"-o", "-"}).ok());
    // Only the empty duration is checked here. It is what tells later code that no length was
    // asked for.
    EXPECT_FALSE(Parse({"-o", "tap"}).options.duration);
  }
  {
    // The sample format is given in its attached long form and must arrive as the enum value, not
    // as text.
    const ParsedCommandLine p = Parse({"-R", "96000", "--format=s24", "-n"});
    ASSERT_TRUE(p.ok()) << p.error;
    EXPECT_EQ(p.options.rate, 96000);
    EXPECT_EQ(p.options.format, SampleFormat::S24);
    EXPECT_FALSE(Parse({}).options.rate) << "no rate given: the window's own";
    // The counterpart of the refused FLAC case: float samples are fine in a WAV file, so the rule
    // must look at the output's ending and not at the format alone.
    EXPECT_TRUE(Parse({"-f", "f32", "-o", "out.wav", "-d", "1"}).ok());
  }
  {
    // Parsing twice in one process starts afresh.
    const ParsedCommandLine p = Parse({"--help"});
    ASSERT_TRUE(p.ok());
    EXPECT_TRUE(p.options.help);
    // Runs after the --help parse above, so anything the parser kept from that call would show up
    // here.
    EXPECT_TRUE(Parse({"--version"}).options.version);
  }
}

// Help and version end the reading at the point where they stand. What follows is not examined,
// and the rules about options that contradict each other are not applied, but an error met earlier
// still wins.
TEST(CommandLineTest, HelpAndVersionAreAnsweredWhereTheyStandAsGnuToolsDo) {
  struct Case {
    std::vector<std::string> args;
    bool help, version;
  };
  // Several rows would be refused without the help or version option: -n contradicts -o, -L
  // contradicts -D, and -p contradicts -n. In the --version row the bad duration comes later and
  // must not be reported.
  const Case cases[] = {
      {{"-n", "-o", "x.wav", "-h"}, true, false},     // whatever stands before
      {{"-h", "--bogus", "-p", "-n"}, true, false},   // or after
      {{"--he"}, true, false},                         // an abbreviation that fits one
      {{"-L", "-D", "pipe", "--help"}, true, false},
      {{"--version", "-d", "x"}, false, true},
      {{"-p", "-n", "-V"}, false, true},
  };
  for (const Case& c : cases) {
    const ParsedCommandLine p = Parse(c.args);
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    // A fatal check that prints the arguments and the parser's message, since the flags below mean
    // nothing if parsing failed.
    ASSERT_TRUE(p.ok()) << line << "-> " << p.error;
    // Both flags are compared in every row, so a request for help must not set version as well,
    // nor the other way round.
    EXPECT_EQ(p.options.help, c.help) << line;
    EXPECT_EQ(p.options.version, c.version) << line;
  }
  // A bad option before the help is still the error it is, as for ls.
  EXPECT_FALSE(Parse({"--bogus", "--help"}).ok());
}

}  // namespace
