// The rule that picks each request's answer, on its own and with made-up times: pause, delay,
// next and previous, the history's length and the memory it keeps; and the control lines and event
// fields as the launcher writes and reads them.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "tools/picture-mirror/ShowControl.h"

namespace {

using mirror::Clock;
using mirror::ShowControl;
using Answer = ShowControl::Answer;
using namespace std::chrono_literals;

mirror::Shown Picture(int k, std::shared_ptr<const std::string> jpeg = nullptr) {
  if (!jpeg) jpeg = std::make_shared<const std::string>("picture " + std::to_string(k));
  return {"/p/" + std::to_string(k) + ".jpg",
          {0, std::to_string(k) + ".jpg", mirror::PictureKind::Jpeg, 0, 0},
          jpeg};
}

void Command(ShowControl& show, const std::string& line) {
  const auto command = mirror::ParseCommand(line);
  ASSERT_TRUE(command) << line;
  show.Apply(*command);
}

// What a request at `now` gets, served as the mirror serves it; next: the picture of the pass.
std::string Request(ShowControl& show, Clock::time_point now, int& next) {
  const Answer answer = show.Decide(now);
  if (answer == Answer::Onward) {
    show.Show(Picture(next), now);
    ++next;
  } else if (answer != Answer::Current) {
    show.Step(answer, now);
  }
  return show.Current()->path;
}

TEST(ShowControl, PauseDelayNextAndPreviousDecideEachAnswer) {
  ShowControl show(3.0);
  const Clock::time_point t0{};
  int next = 1;
  EXPECT_EQ(Request(show, t0, next), "/p/1.jpg");
  EXPECT_EQ(Request(show, t0 + 2900ms, next), "/p/1.jpg");  // not yet due
  EXPECT_EQ(Request(show, t0 + 3s, next), "/p/2.jpg");
  Command(show, "next");  // cuts the delay short
  EXPECT_EQ(Request(show, t0 + 3100ms, next), "/p/3.jpg");
  Command(show, "previous");
  EXPECT_EQ(Request(show, t0 + 3200ms, next), "/p/2.jpg");
  EXPECT_EQ(Request(show, t0 + 4s, next), "/p/2.jpg");      // the delay holds a picture brought back too
  EXPECT_EQ(Request(show, t0 + 6200ms, next), "/p/3.jpg");  // forward through the history first
  Command(show, "pause");
  EXPECT_EQ(Request(show, t0 + 60s, next), "/p/3.jpg");
  Command(show, "next");  // acts while paused; the show stays paused
  EXPECT_EQ(Request(show, t0 + 61s, next), "/p/4.jpg");
  EXPECT_EQ(Request(show, t0 + 120s, next), "/p/4.jpg");
  Command(show, "play");
  Command(show, "delay 0.5");
  EXPECT_EQ(Request(show, t0 + 121s, next), "/p/5.jpg");
  EXPECT_EQ(Request(show, t0 + 121400ms, next), "/p/5.jpg");
  EXPECT_EQ(Request(show, t0 + 121500ms, next), "/p/6.jpg");
}

TEST(ShowControl, TheHistoryGoesBackAHundredPicturesAndKeepsTheNewestAnswersInMemory) {
  ShowControl show(0);
  const Clock::time_point t0{};
  // Answers of nearly half the history's bytes: the current one stays, and the one before it
  // within the budget with it.
  const auto big = std::make_shared<const std::string>(ShowControl::kHistoryBytes / 2 - 1024, 'x');
  for (int k = 1; k <= 150; ++k) show.Show(Picture(k, big), t0);
  int back = 0, kept = 0;
  for (;;) {
    Command(show, "previous");
    if (show.Decide(t0) != Answer::Back) break;
    mirror::Shown* target = show.Target(Answer::Back);
    ASSERT_NE(target, nullptr);
    kept += target->jpeg != nullptr;
    show.Step(Answer::Back, t0);
    ++back;
  }
  EXPECT_EQ(back, 99);
  EXPECT_EQ(show.Current()->path, "/p/51.jpg");
  EXPECT_EQ(kept, 1);  // the one before the newest; older answers are prepared again when asked for
  // A picture that cannot be prepared again leaves the history.
  Command(show, "next");
  mirror::Shown* ahead = show.Target(Answer::Forward);
  ASSERT_NE(ahead, nullptr);
  EXPECT_EQ(ahead->path, "/p/52.jpg");
  show.Forget(ahead);
  EXPECT_EQ(show.Target(Answer::Forward)->path, "/p/53.jpg");
  EXPECT_EQ(show.Current()->path, "/p/51.jpg");
}

TEST(ShowControl, BesideALargeAnswerOnTheScreenNoOtherIsKept) {
  ShowControl show(0);
  const Clock::time_point t0{};
  const auto large = std::make_shared<const std::string>(ShowControl::kHistoryBytes + 1, 'x');
  const auto small = std::make_shared<const std::string>(1000, 'x');
  show.Show(Picture(1, small), t0);
  show.Show(Picture(2, large), t0);
  EXPECT_EQ(show.Target(Answer::Back)->jpeg, nullptr);  // prepared again when it is asked for
  EXPECT_EQ(show.HeldBytes(), 0u);
  show.Show(Picture(3, small), t0);
  EXPECT_EQ(show.Target(Answer::Back)->jpeg, nullptr);  // the large one goes as it leaves the screen
  show.Show(Picture(4, small), t0);
  EXPECT_EQ(show.HeldBytes(), small->size());
  // One prepared again beside the current one is held until the history is trimmed.
  show.Target(Answer::Back)->jpeg = large;
  EXPECT_EQ(show.HeldBytes(), large->size());
  show.TrimMemory();
  EXPECT_EQ(show.HeldBytes(), 0u);
}

TEST(ShowControl, EachPictureOnTheScreenIsReportedOnce) {
  ShowControl show(0);
  EXPECT_EQ(show.TakeShowing(), std::nullopt);
  show.Show(Picture(1), {});
  EXPECT_EQ(show.TakeShowing(), std::optional<std::string>("/p/1.jpg"));
  EXPECT_EQ(show.TakeShowing(), std::nullopt);
  show.Show(Picture(1), {});  // the same file again: no change on the screen
  EXPECT_EQ(show.TakeShowing(), std::nullopt);
  show.Show(Picture(2), {});
  EXPECT_EQ(show.TakeShowing(), std::optional<std::string>("/p/2.jpg"));
}

TEST(ShowControl, CommandLinesAndEventFields) {
  const struct {
    const char* line;
    std::optional<mirror::Command> command;
    double seconds;
  } cases[] = {
      {"pause", mirror::Command::Pause, 0},
      {"play\r", mirror::Command::Play, 0},
      {"next ", mirror::Command::Next, 0},
      {"previous", mirror::Command::Previous, 0},
      {"delay 2.5", mirror::Command::Delay, 2.5},
      {"delay 10", mirror::Command::Delay, 10},
      {"delay 0", std::nullopt, 0},
      {"delay -1", std::nullopt, 0},
      {"delay 1e3", std::nullopt, 0},
      {"delay", std::nullopt, 0},
      {"delay 99999999", std::nullopt, 0},
      {"PAUSE", std::nullopt, 0},
      {"jump 3", std::nullopt, 0},
      {"", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const auto parsed = mirror::ParseCommand(c.line);
    EXPECT_EQ(parsed.has_value(), c.command.has_value()) << c.line;
    if (parsed && c.command) {
      EXPECT_EQ(parsed->command, *c.command) << c.line;
      EXPECT_EQ(parsed->seconds, c.seconds) << c.line;
    }
  }
  EXPECT_EQ(mirror::EncodeField("a%b\tc\nd\re\x01"
                                "f g/h\xC3\xA9"),
            "a%25b%09c%0Ad%0De%01f g/h\xC3\xA9");
}

}  // namespace
