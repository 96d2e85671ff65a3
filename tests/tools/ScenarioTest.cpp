/*
 * Gives rule texts to Scenario::Parse and checks which Reply Choose picks for a picture's index
 * and attempt, and which lines end up in the error list. The parser and the choice are tested
 * together, so a wrong answer may come from either. Most tests parse a short text of their own,
 * while kRules serves both the table of choices and the test of fractional seconds. Two
 * parameterised suites hold the cases that differ only in data: one for precedence between rules,
 * one for the limits of numbers.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "tools/picture-mirror/lab/Scenario.h"

namespace mirror {
namespace {

// The order matters only for the two rules of index 9: swapped, 10 would win instead of 20. The
// remarks after # are part of the parsed text, so they also check that a remark doesn't disturb
// the rule before it, while the # in 7#3 still introduces an attempt.
const char* const kRules =
    "# every picture fails, except where told otherwise\n"
    "* status 500\n"
    "*#2 empty      # the second request of any index is empty\n"
    "7 picture\n"
    "7#3 cut 3000\n"
    "9 bytes 10\n"
    "9 bytes 20     # the later of two equal rules wins\n"
    "12 stall 1.5\n";

// number is 0 for an action that carries none. It is 0 for stall too, whose 1.5 arrives in
// Reply::seconds.
struct Choice {
  int index, attempt;
  Action action;
  long long number;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Choice.
// A failing case then reads 7#3 rather than a dump of bytes.
void PrintTo(const Choice& c, std::ostream* os) { *os << c.index << '#' << c.attempt; }

class ScenarioChoice : public ::testing::TestWithParam<Choice> {};

TEST_P(ScenarioChoice, MostSpecificRuleWins) {
  const Choice c = GetParam();
  const Reply reply = Scenario::Parse(kRules).Choose(c.index, c.attempt);
  EXPECT_EQ(reply.action, c.action);
  EXPECT_EQ(reply.number, c.number);
}

INSTANTIATE_TEST_SUITE_P(Rules, ScenarioChoice,
                         ::testing::Values(Choice{1, 1, Action::Status, 500},  // *
                                           Choice{1, 2, Action::Empty, 0},     // *#2 over *
                                           Choice{7, 1, Action::Picture, 0},   // index over *
                                           Choice{7, 2, Action::Picture, 0},   // index over *#2
                                           Choice{7, 3, Action::Cut, 3000},    // index#attempt over index
                                           Choice{9, 1, Action::Bytes, 20},    // later equal rule
                                           Choice{12, 1, Action::Stall, 0}),
                         [](const auto& info) {
                           // A test name may hold only letters, digits and underscores and must be
                           // unique in its suite, so 7#3 becomes index7_attempt3. A second row
                           // with the same index and attempt would clash.
                           return "index" + std::to_string(info.param.index) + "_attempt" +
                                  std::to_string(info.param.attempt);
                         });

TEST(Scenario, NoRulesMeansPicture) {
  EXPECT_EQ(Scenario::Parse("").Choose(3, 1).action, Action::Picture);
  EXPECT_EQ(Scenario::Load("/nonexistent/scenario.txt").Choose(3, 1).action, Action::Picture);
}

TEST(Scenario, StallTakesFractionalSeconds) {
  EXPECT_DOUBLE_EQ(Scenario::Parse(kRules).Choose(12, 1).seconds, 1.5);
}

TEST(Scenario, UnreadableLinesAreSkippedAndNamed) {
  std::vector<std::string> errors;
  // Eight lines fail, each in its own way: a missing number, an unknown action, index 0, an index
  // that is no number, attempt 0, a status too low, a negative count, and a number for an action
  // that takes none. Only 6 refuse becomes a rule.
  const Scenario s = Scenario::Parse(
      "5 status\n5 explode\n0 empty\nx#1 empty\n5#0 empty\n5 status 99\n5 bytes -1\n5 empty 3\n6 refuse\n",
      &errors);
  // Fatal, because the next line would read past the end of an empty list.
  ASSERT_EQ(s.Rules().size(), 1u);
  EXPECT_EQ(s.Rules()[0].index, 6);
  EXPECT_EQ(errors.size(), 8u);
  EXPECT_EQ(errors.front(), "line 1: 5 status");
}

TEST(Scenario, AnswersThatNeverEndTakeARateOnlyForTheDrip) {
  std::vector<std::string> errors;
  // Index 8 has only refused lines, so it falls back to Picture and accounts for all four errors.
  const Scenario s = Scenario::Parse(
      "5 endless\n6 trailers\n7 drip 2\n8 drip 0\n8 drip\n8 endless 3\n8 trailers 1\n", &errors);
  EXPECT_EQ(s.Choose(5, 1).action, Action::Endless);
  EXPECT_EQ(s.Choose(6, 1).action, Action::Trailers);
  EXPECT_EQ(s.Choose(7, 1).action, Action::Drip);
  EXPECT_EQ(s.Choose(7, 1).number, 2);
  EXPECT_EQ(s.Choose(8, 1).action, Action::Picture);
  EXPECT_EQ(errors.size(), 4u);
}

TEST(Scenario, ABurstTakesItsFirstBytesAndAFloodItsTrailerLines) {
  std::vector<std::string> errors;
  const Scenario s = Scenario::Parse(
      "5 burst 65536\n6 flood 1024\n7 burst\n7 flood\n7 burst 67108865\n7 flood -1\n", &errors);
  EXPECT_EQ(s.Choose(5, 1).action, Action::Burst);
  EXPECT_EQ(s.Choose(5, 1).number, 65536);
  EXPECT_EQ(s.Choose(6, 1).action, Action::Flood);
  EXPECT_EQ(s.Choose(6, 1).number, 1024);
  EXPECT_EQ(s.Choose(7, 1).action, Action::Picture);
  EXPECT_EQ(errors.size(), 4u);
}

TEST(Scenario, ExtensionsTakeACountAndACodingTakesAListWithoutSpaces) {
  std::vector<std::string> errors;
  // Zero is a valid count for extensions, though drip refuses it. The coding list is kept whole in
  // word, comma included, while a semicolon makes the line unreadable.
  const Scenario s = Scenario::Parse(
      "5 extensions 0\n6 coding gzip,chunked\n7 extensions\n7 coding\n7 coding gz;ip\n7 extensions -1\n",
      &errors);
  EXPECT_EQ(s.Choose(5, 1).action, Action::Extensions);
  EXPECT_EQ(s.Choose(5, 1).number, 0);
  EXPECT_EQ(s.Choose(6, 1).action, Action::Coding);
  EXPECT_EQ(s.Choose(6, 1).word, "gzip,chunked");
  EXPECT_EQ(s.Choose(7, 1).action, Action::Picture);
  EXPECT_EQ(errors.size(), 4u);
}

// Every number an action takes is kept to its range: beyond it the line is skipped, as an unreadable
// one is, and the action is not played.
struct Bound {
  // The rule without its index; the test puts "5 " in front.
  const char* line;
  bool taken;
};

void PrintTo(const Bound& b, std::ostream* os) { *os << b.line; }

class ScenarioBound : public ::testing::TestWithParam<Bound> {};

TEST_P(ScenarioBound, NumbersOutsideTheirRangeSkipTheLine) {
  std::vector<std::string> errors;
  const Scenario s = Scenario::Parse(std::string("5 ") + GetParam().line + "\n", &errors);
  EXPECT_EQ(s.Rules().size(), GetParam().taken ? 1u : 0u);
  EXPECT_EQ(errors.size(), GetParam().taken ? 0u : 1u);
  if (!GetParam().taken) {
    EXPECT_EQ(s.Choose(5, 1).action, Action::Picture);
  }
}

// Where two neighbours appear, they pin the limit from both sides: 86400 is taken, 86401 is not.
// Other cases fail before any range applies: 1e400 overflows a double and 99999999999999999999 a
// 64-bit integer. nan needs its own case because it compares false with both bounds, so a plain
// test for too small or too large would let it through.
INSTANTIATE_TEST_SUITE_P(
    Ranges, ScenarioBound,
    ::testing::Values(Bound{"extensions 16777216", true},  //
                      Bound{"extensions 16777217", false}, Bound{"extensions 99999999999", false},
                      Bound{"stall 86400", true},                               //
                      Bound{"stall 86401", false}, Bound{"stall 1e10", false},  //
                      Bound{"stall 1e400", false}, Bound{"stall inf", false},   //
                      Bound{"stall nan", false}, Bound{"stall -1", false},      //
                      Bound{"bytes 1099511627776", true}, Bound{"bytes 1099511627777", false},
                      Bound{"big 9223372036854775807", false}, Bound{"cut 99999999999999999999", false},
                      Bound{"drip 1000001", false},  //
                      Bound{"flood 1000001", false}, Bound{"status 600", false}),
    [](const auto& info) {
      // "stall -1" becomes stall__1. Lines that differ only in punctuation would get the same name
      // and clash. The cast is needed because isalnum is undefined for negative char values.
      std::string name;
      for (const char c : std::string(info.param.line))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

}  // namespace
}  // namespace mirror
