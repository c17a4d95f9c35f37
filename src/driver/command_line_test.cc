#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "base/failure.h"
#include "driver/expected_usage.h"

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

/// What `parse_command_line` made of one argument list: the options, or the failure text.
struct Parsed {
  Options options;
  // Tells a success from the failure of an empty argument list, which carries no text either.
  bool failed = false;
  std::string failure;
  int status = 0;
  std::string console;
};

// Puts a program name in front of `args`, since argv[0] is not read as an argument. Only a
// RunFailure becomes a result; `options` then keeps its defaults.
Parsed parse(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"glamber"};
  // The pointers borrow from the strings in `args`, which outlive the call. No null pointer
  // follows the last one, so argc alone marks the end: {"m", "-b"} gives an argc of 3.
  for (const std::string& a : args) argv.push_back(a.c_str());
  char* text = nullptr;
  size_t size = 0;
  std::FILE* console = open_memstream(&text, &size);
  Parsed parsed;
  try {
    parsed.options = parse_command_line(static_cast<int>(argv.size()), argv.data(), console);
  } catch (const RunFailure& failure) {
    parsed.failed = true;
    parsed.failure = failure.text;
    parsed.status = failure.status;
  }
  // open_memstream brings `text` and `size` up to date only on a flush or a close, so the stream
  // is closed before they are read. The buffer belongs to the caller, who has to free it.
  std::fclose(console);
  // Copied by length, so that a stray NUL in the output fails a comparison instead of cutting the
  // text short.
  parsed.console.assign(text, size);
  std::free(text);
  return parsed;
}

// Brackets keep the argument borders visible in a failure message: {"m", "-s 45"} gives [m][-s
// 45].
std::string joined(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += "[" + a + "]";
  return s;
}

// A trailing dot already counts as an extension, so "sphere." stays as it is unless forced. A dot
// in a directory does not count: "dir.v2/ball" still gets ".txt". Where both separators occur, the
// later one begins the last component.
TEST(AddDefaultExtension, OnlyTheLastPathComponentCounts) {
  struct Case {
    const char* name;
    const char* extension;
    bool force;
    const char* expected;
  };
  const Case cases[] = {
      {"sphere", "txt", false, "sphere.txt"},
      {"sphere.txt", "txt", false, "sphere.txt"},
      {"sphere.", "dat", false, "sphere."},
      {"sphere.", "dat", true, "sphere.dat"},
      {"sphere.txt", "dat", true, "sphere.dat"},
      // Forced, only the extension after the last dot is replaced.
      {"sphere.old.txt", "dat", true, "sphere.old.dat"},
      {"model.v2.txt", "dat", true, "model.v2.dat"},
      {"a.b.c.", "dat", true, "a.b.c.dat"},
      {"sphere.old.txt", "dat", false, "sphere.old.txt"},
      {"sphere", "dat", true, "sphere.dat"},
      {"../models/ball", "txt", false, "../models/ball.txt"},
      {"../models/ball.txt", "dat", true, "../models/ball.dat"},
      {"./sphere.txt", "dat", true, "./sphere.dat"},
      {"dir.v2/ball", "txt", false, "dir.v2/ball.txt"},
      {"dir.v2/ball.txt", "dat", true, "dir.v2/ball.dat"},
      {"dir.v2/ball.x.txt", "dat", true, "dir.v2/ball.x.dat"},
      {"..\\models\\ball", "txt", false, "..\\models\\ball.txt"},
      {"..\\models\\ball.txt", "dat", true, "..\\models\\ball.dat"},
      {"a.b\\c/d", "txt", false, "a.b\\c/d.txt"},
      {"/abs/dir/m.txt", "dat", true, "/abs/dir/m.dat"},
      {"", "dat", true, ".dat"},
  };
  for (const Case& c : cases) {
    std::string name = c.name;
    add_default_extension(name, c.extension, c.force);
    EXPECT_EQ(name, c.expected) << c.name << " ." << c.extension << (c.force ? " forced" : "");
  }
}

TEST(ParseCommandLine, UsableArgumentsFillTheOptions) {
  struct Case {
    std::vector<std::string> args;
    const char* input;
    const char* output;
    int preview;
    float smooth;
    bool box;
  };
  const Case cases[] = {
      {{"sphere"}, "sphere.txt", "sphere.dat", 0, 0.0f, false},
      {{"sphere.txt", "out"}, "sphere.txt", "out.dat", 0, 0.0f, false},
      {{"sphere.txt", "out."}, "sphere.txt", "out.", 0, 0.0f, false},
      {{"../models/ball"}, "../models/ball.txt", "../models/ball.dat", 0, 0.0f, false},
      {{"./sphere.txt"}, "./sphere.txt", "./sphere.dat", 0, 0.0f, false},
      {{"sphere.old.txt"}, "sphere.old.txt", "sphere.old.dat", 0, 0.0f, false},
      {{"dir.v2/ball"}, "dir.v2/ball.txt", "dir.v2/ball.dat", 0, 0.0f, false},
      {{"a.txt", "a.txt"}, "a.txt", "a.txt", 0, 0.0f, false},
      // Only options: no input name, and the output derived from it.
      {{"-b"}, "", ".dat", 0, 0.0f, true},
      // Options and names mixed in any order.
      {{"-b", "in.txt", "-s30", "out.dat"}, "in.txt", "out.dat", 0, 30.0f, true},
      {{"m", "-b"}, "m.txt", "m.dat", 0, 0.0f, true},
      {{"m", "/b"}, "m.txt", "m.dat", 0, 0.0f, true},
      {{"m", "-bxyz"}, "m.txt", "m.dat", 0, 0.0f, true},
      {{"m", "-d"}, "m.txt", "m.dat", 1, 0.0f, false},
      {{"m", "-d1"}, "m.txt", "m.dat", 1, 0.0f, false},
      {{"m", "-d "}, "m.txt", "m.dat", 1, 0.0f, false},
      {{"m", "-d2"}, "m.txt", "m.dat", 2, 0.0f, false},
      {{"m", "-d3"}, "m.txt", "m.dat", 3, 0.0f, false},
      {{"m", "-d2xyz"}, "m.txt", "m.dat", 2, 0.0f, false},
      {{"m", "-d", "-d0"}, "m.txt", "m.dat", 0, 0.0f, false},
      {{"m", "-d3", "-d"}, "m.txt", "m.dat", 1, 0.0f, false},
      {{"m", "-s60"}, "m.txt", "m.dat", 0, 60.0f, false},
      {{"m", "-s60.0"}, "m.txt", "m.dat", 0, 60.0f, false},
      {{"m", "-s.5"}, "m.txt", "m.dat", 0, 0.5f, false},
      {{"m", "-s2.5e1"}, "m.txt", "m.dat", 0, 25.0f, false},
      {{"m", "-s-30"}, "m.txt", "m.dat", 0, -30.0f, false},
      {{"m", "-s 45"}, "m.txt", "m.dat", 0, 45.0f, false},
      {{"m", "-s60", "-s30"}, "m.txt", "m.dat", 0, 30.0f, false},
      // No number after the 's': the earlier value stays.
      {{"m", "-s60", "-s"}, "m.txt", "m.dat", 0, 60.0f, false},
      {{"m", "-s60", "-sabc"}, "m.txt", "m.dat", 0, 60.0f, false},
      {{"m", "-s60", "-s1e"}, "m.txt", "m.dat", 0, 60.0f, false},
      {{"m", "-s60", "-s2e+"}, "m.txt", "m.dat", 0, 60.0f, false},
      // Decimal only: "0x40" reads the 0 before the 'x'.
      {{"m", "-s60", "-s0x40"}, "m.txt", "m.dat", 0, 0.0f, false},
      {{"m", "-s60", "-sinf"}, "m.txt", "m.dat", 0, 60.0f, false},
      {{"m", "-s60", "-snan"}, "m.txt", "m.dat", 0, 60.0f, false},
      // Too large for a float: every neighbour is within the angle.
      {{"m", "-s1e99"}, "m.txt", "m.dat", 0, kInfinity, false},
      // "-s 60" as two arguments: no number, and 60 is the input name.
      {{"-s", "60"}, "60.txt", "60.dat", 0, 0.0f, false},
      // Absolute paths are names; a single leading '/' still makes an option.
      {{"/abs/dir/m.txt"}, "/abs/dir/m.txt", "/abs/dir/m.dat", 0, 0.0f, false},
      {{"/abs/dir/m", "/abs/out/n"}, "/abs/dir/m.txt", "/abs/out/n.dat", 0, 0.0f, false},
      {{"/abs/dir/m.txt", "/b", "/d2", "/s60"}, "/abs/dir/m.txt", "/abs/dir/m.dat", 2, 60.0f, true},
      {{"/./m.txt"}, "/./m.txt", "/./m.dat", 0, 0.0f, false},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.args);
    ASSERT_FALSE(p.failed) << joined(c.args) << " failed with " << p.failure;
    EXPECT_EQ(p.options.input_name, c.input) << joined(c.args);
    EXPECT_EQ(p.options.output_name, c.output) << joined(c.args);
    // The modes in the order of their digits: -d0 .. -d3.
    EXPECT_EQ(static_cast<int>(p.options.conversion.preview), c.preview) << joined(c.args);
    EXPECT_EQ(p.options.conversion.smooth_angle, c.smooth) << joined(c.args);
    EXPECT_EQ(p.options.conversion.box_bounds, c.box) << joined(c.args);
  }
}

TEST(ParseCommandLine, ThreadCountsAndColorBudgetsTheLastOneWins) {
  // Each case holds for -t and -c alike, with '#' standing for the option's letter.
  struct Case {
    std::vector<std::string> args;
    uint32_t number;
  };
  const Case cases[] = {
      {{"m"}, 0},
      {{"m", "-#1"}, 1},
      {{"m", "-#8"}, 8},
      {{"m", "-#119"}, 119},
      {{"m", "/#3"}, 3},
      {{"m", "/#5"}, 5},
      {{"-#16", "m"}, 16},
      {{"m", "-#007"}, 7},
      {{"m", "-#2", "-#5"}, 5},
      {{"m", "-#5", "-b", "-#1"}, 1},
      // The other option between them changes nothing.
      {{"m", "-#5", "-b", "-t3", "-c3", "-#1"}, 1},
  };
  // Each option's largest number and what the options hold of it (the color budget also
  // in the conversion's settings).
  struct Option {
    char letter;
    uint32_t largest;
    std::function<std::vector<uint32_t>(const Options&)> numbers;
  };
  const Option options[] = {
      {'t', 4294967295u, [](const Options& o) { return std::vector<uint32_t>{o.threads}; }},
      {'c', 16777216,
       [](const Options& o) {
         return std::vector<uint32_t>{o.conversion.color_budget,
                                      make_settings(o.conversion).color_budget};
       }},
  };
  for (const Option& option : options) {
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.push_back({{"m", "-#" + std::to_string(option.largest)}, option.largest});
    for (Case& c : all) {
      for (std::string& arg : c.args) std::replace(arg.begin(), arg.end(), '#', option.letter);
      Parsed p = parse(c.args);
      ASSERT_FALSE(p.failed) << joined(c.args) << " failed with " << p.failure;
      for (uint32_t number : option.numbers(p.options)) {
        EXPECT_EQ(number, c.number) << joined(c.args);
      }
      EXPECT_EQ(p.options.input_name, "m.txt") << joined(c.args);
    }
  }
}

/// Arguments that parse_command_line refuses, and the failure text it gives.
struct Refusal {
  std::vector<std::string> args;
  std::string failure;
};

/// Expects every case to fail with its text and the status 1.
void expect_refusals(std::span<const Refusal> cases) {
  for (const Refusal& c : cases) {
    Parsed p = parse(c.args);
    ASSERT_TRUE(p.failed) << joined(c.args);
    EXPECT_EQ(p.failure, c.failure) << joined(c.args);
    EXPECT_EQ(p.status, 1) << joined(c.args);
  }
}

TEST(ParseCommandLine, TheFirstWrongArgumentEndsTheRun) {
  const Refusal cases[] = {
      {{}, ""},  // the usage text, printed before the failure
      {{"m", "-B"}, "\nInvalid option -B\n"},
      {{"m", "-x"}, "\nInvalid option -x\n"},
      {{"m", "/B"}, "\nInvalid option -B\n"},
      {{"m", "-d4"}, "\nInvalid option -d4\n"},
      {{"m", "-dx"}, "\nInvalid option -dx\n"},
      {{"m", "-D"}, "\nInvalid option -D\n"},
      {{"m", "-S60"}, "\nInvalid option -S\n"},
      // A lone '-' names no option letter, and none is printed (nor a NUL in its place).
      {{"m", "-"}, "\nInvalid option -\n"},
      // A name directly under the root reads as an option.
      {{"/m.txt"}, "\nInvalid option -m\n"},
      {{"a", "b", "c"}, "Too many file names.\n"},
      {{"-b", "a", "-d2", "b", "-s3", "c"}, "Too many file names.\n"},
      // Nothing after the first error is read.
      {{"a", "b", "c", "-B"}, "Too many file names.\n"},
      {{"-x", "-d4"}, "\nInvalid option -x\n"},
      {{"-d4", "a", "b", "c"}, "\nInvalid option -d4\n"},
      // A thread count is at most 4294967295, a color budget at most 16777216 (2^24); the
      // other rules for their digits are in NumberOptionsAreDecimalDigitsAndNothingElse.
      {{"m", "-t4294967296"}, "\nInvalid option -t4294967296\n"},
      {{"m", "-c16777217"}, "\nInvalid option -c16777217\n"},
      {{"m", "-T4"}, "\nInvalid option -T\n"},
      {{"m", "-C4"}, "\nInvalid option -C\n"},
      {{"m", "-i5"}, "\nInvalid option -i5\n"},
      // The window cannot show the filled picture: -d4 stays wrong while -i4 is the picture's.
      {{"m", "-i4", "-d4"}, "\nInvalid option -d4\n"},
      {{"m", "/ix"}, "\nInvalid option -ix\n"},
      {{"m", "-I"}, "\nInvalid option -I\n"},
      // Of the words that start with "--", only the two requests are options.
      {{"m", "--"}, "\nInvalid option --\n"},
      {{"m", "--helpme"}, "\nInvalid option --\n"},
      {{"m", "--Help"}, "\nInvalid option --\n"},
      {{"m", "--version=1"}, "\nInvalid option --\n"},
      {{"m", "--d2"}, "\nInvalid option --\n"},
      {{"-x", "--help"}, "\nInvalid option -x\n"},
      {{"a", "b", "c", "--version"}, "Too many file names.\n"},
  };
  expect_refusals(cases);
}

TEST(ParseCommandLine, NumberOptionsAreDecimalDigitsAndNothingElse) {
  // A thread count (-t) and a color budget (-c) alike are at least 1, written in decimal digits
  // and nothing else; '#' stands for the option's letter.
  const Refusal cases[] = {
      {{"m", "-#"}, "\nInvalid option -#\n"},
      {{"m", "-#0"}, "\nInvalid option -#0\n"},
      {{"m", "-#00"}, "\nInvalid option -#00\n"},
      {{"m", "-#x"}, "\nInvalid option -#x\n"},
      {{"m", "-#4x"}, "\nInvalid option -#4x\n"},
      {{"m", "-#12a"}, "\nInvalid option -#12a\n"},
      {{"m", "-# 4"}, "\nInvalid option -# 4\n"},
      {{"m", "-#+4"}, "\nInvalid option -#+4\n"},
      {{"m", "-#-1"}, "\nInvalid option -#-1\n"},
      {{"m", "-#2.5"}, "\nInvalid option -#2.5\n"},
      {{"m", "-#1.5"}, "\nInvalid option -#1.5\n"},
      {{"m", "-#99999999999999999999999"}, "\nInvalid option -#99999999999999999999999\n"},
      {{"m", "/#0"}, "\nInvalid option -#0\n"},
      {{"m", "-#4", "-#q", "a", "b"}, "\nInvalid option -#q\n"},
  };
  for (const char letter : {'t', 'c'}) {
    std::vector<Refusal> lettered(std::begin(cases), std::end(cases));
    for (Refusal& c : lettered) {
      for (std::string& arg : c.args) std::replace(arg.begin(), arg.end(), '#', letter);
      std::replace(c.failure.begin(), c.failure.end(), '#', letter);
    }
    expect_refusals(lettered);
  }
}

TEST(ParseCommandLine, PictureLevelsApartFromThePreview) {
  const struct {
    std::vector<std::string> args;
    int picture;
    int preview;
  } cases[] = {
      {{"m"}, 0, 0},
      {{"m", "-i"}, 1, 0},
      {{"m", "-i1"}, 1, 0},
      {{"m", "-i "}, 1, 0},
      {{"m", "-i2"}, 2, 0},
      {{"m", "/i3"}, 3, 0},
      {{"m", "-i3xyz"}, 3, 0},
      {{"m", "-i2", "-i0"}, 0, 0},
      {{"m", "-i0", "-i"}, 1, 0},
      {{"m", "-d3", "-i1"}, 1, 3},
      {{"m", "-i2", "-d"}, 2, 1},
      {{"-i3", "m", "-d2", "-d0"}, 3, 0},
      {{"m", "-i4"}, 4, 0},
      {{"m", "/i4x", "-d2"}, 4, 2},
      {{"m", "-i4", "-i1"}, 1, 0},
  };
  for (const auto& c : cases) {
    Parsed p = parse(c.args);
    ASSERT_FALSE(p.failed) << joined(c.args) << " failed with " << p.failure;
    EXPECT_EQ(static_cast<int>(p.options.conversion.picture), c.picture) << joined(c.args);
    EXPECT_EQ(static_cast<int>(p.options.conversion.preview), c.preview) << joined(c.args);
    EXPECT_EQ(p.options.output_name, "m.dat") << joined(c.args);
  }
}

TEST(ParseCommandLine, HelpAndVersionEndTheReadingWhereTheyStand) {
  const std::string banner =
      "\n                  Glamber File Converter v1.2\n                  by the glamber "
      "developers\n\n";
  const std::string help = banner + kExpectedUsageHead + kExpectedHelpOptions + kExpectedUsageTail;
  const std::string version = "glamber 1.2\n";
  const struct {
    std::vector<std::string> args;
    Request request;
    const std::string& console;
  } cases[] = {
      {{"--help"}, Request::kHelp, help},
      {{"-?"}, Request::kHelp, help},
      {{"/?"}, Request::kHelp, help},
      {{"-?x"}, Request::kHelp, help},
      {{"m", "-d2", "--help"}, Request::kHelp, help},
      // What follows is not read, not even a wrong option or a third name.
      {{"--help", "-x"}, Request::kHelp, help},
      {{"a", "b", "--help", "c"}, Request::kHelp, help},
      {{"--version"}, Request::kVersion, version},
      {{"m", "--version", "-B"}, Request::kVersion, version},
      {{"--version", "--help"}, Request::kVersion, version},
      {{"--help", "--version"}, Request::kHelp, help},
  };
  for (const auto& c : cases) {
    Parsed p = parse(c.args);
    ASSERT_FALSE(p.failed) << joined(c.args) << " failed with " << p.failure;
    EXPECT_EQ(p.options.request, c.request) << joined(c.args);
    EXPECT_EQ(p.console, c.console) << joined(c.args);
    // Nothing else is taken from the arguments.
    EXPECT_EQ(p.options.input_name, "") << joined(c.args);
    EXPECT_EQ(p.options.output_name, "") << joined(c.args);
    EXPECT_EQ(p.options.conversion.preview, PreviewMode::kNone) << joined(c.args);
  }
  EXPECT_EQ(parse({"m"}).options.request, Request::kConvert);
}

// No list here asks for the help or the version, since "--version2" is a wrong option and not a
// request. The banner has to be there even when the first argument ends the run.
TEST(ParseCommandLine, PrintsTheBannerBeforeLookingAtAnyArgument) {
  const std::string title = "\n                  Glamber File Converter v1.2\n";
  const std::string& usage = kExpectedUsage;
  const std::vector<std::string> arg_lists[] = {{},      {"m"},         {"-B"}, {"a", "b", "c"},
                                                {"-d9"}, {"--version2"}};
  for (const std::vector<std::string>& args : arg_lists) {
    Parsed p = parse(args);
    ASSERT_EQ(p.console.compare(0, title.size(), title), 0) << joined(args) << p.console;
    // Then an author line of its own and an empty line.
    size_t author_end = p.console.find('\n', title.size());
    ASSERT_NE(author_end, std::string::npos) << joined(args);
    // The search began right behind the title, so a newline at that very place would mean an
    // author line without text.
    EXPECT_GT(author_end, title.size()) << "empty author line";
    std::string rest = p.console.substr(author_end + 1);
    // Failure messages travel in the thrown failure and not through the console, so {"-B"} leaves
    // just the empty line. Only the empty list has the usage printed after it.
    EXPECT_EQ(rest, args.empty() ? "\n" + usage : "\n") << joined(args);
  }
}

}  // namespace
