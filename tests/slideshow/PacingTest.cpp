// Pacing with the real view and the real SetTimer on the manual clock. The worker is the one
// thing replaced: the test decides when WM_PICTURE_READY arrives, writes the picture it reports
// into the display file (picture k is k pixels wide) and posts the message itself.
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/ManualClock.h"
#include "resources/Resource.h"
#include "tests/slideshow/ShowHarness.h"
#include "tests/support/TestPictures.h"
#include "tests/support/ViewPeer.h"

namespace {
using namespace lumastra_test;

// Every worker start, with what the pane shows at that moment: a step loads the display file
// and then starts the next worker, so each start after the first records one step.
struct StartLog {
  std::string trace;
  CLumastraView* view = nullptr;
  platform::testing::ManualClock* clock = nullptr;
};
StartLog g_log;

void RecordStart(HWND, int nPicture) {
  const int shown = Peek(*g_log.view).m_wndPicture.HasPicture()
                        ? Peek(*g_log.view).m_wndPicture.GetPicture().GetWidth()
                        : 0;
  std::ostringstream entry;
  entry << (g_log.trace.empty() ? "" : " ") << shown << ">" << nPicture << "@"
        << g_log.clock->Elapsed().count();
  g_log.trace += entry.str();
}

// One scenario: a script of events and the starts it must produce.
//   I        initial update (the first one starts the show; later ones are Ctrl+N)
//   A<ms>    the clock moves on
//   R<k>     the worker reports picture k
//   F, M, S  Speed Fast, Medium, Slow
//   P<k>     before anything: m_nPicture is k
// Expected: "shown>started@ms" per worker start; then whether the pace timer runs at the end.
struct PacingCase {
  const char* name;
  const char* script;
  const char* expected;
  bool timerRunsAtEnd;
};

void PrintTo(const PacingCase& c, std::ostream* os) { *os << c.script; }

class Pacing : public ::testing::TestWithParam<PacingCase> {};

TEST_P(Pacing, StartsAndSteps) {
  const PacingCase& c = GetParam();
  ShowHarness show;
  platform::testing::ManualClock clock;
  g_log = {"", &show.View(), &clock};
  const ScopedWorkerStarter starter(&RecordStart);

  std::istringstream script(c.script);
  std::string token;
  while (script >> token) {
    const char op = token[0];
    const int n = token.size() > 1 ? std::stoi(token.substr(1)) : 0;
    switch (op) {
      case 'P':
        Peek(show.View()).m_nPicture = n;
        break;
      case 'I':
        show.View().OnInitialUpdate();
        break;
      case 'A':
        clock.AdvanceBy(static_cast<unsigned>(n));
        break;
      case 'R':
        ASSERT_TRUE(WriteTestJpeg(DisplayFilePath(), n, 2, [](int, int) { return TestRgb{90, 90, 90}; }));
        ASSERT_TRUE(::PostMessageA(show.ViewHandle(), WM_PICTURE_READY, static_cast<WPARAM>(n), 0));
        Pump();
        break;
      case 'F':
        show.View().SendMessage(WM_COMMAND, ID_SPEED_FAST, 0);
        break;
      case 'M':
        show.View().SendMessage(WM_COMMAND, ID_SPEED_MEDIUM, 0);
        break;
      case 'S':
        show.View().SendMessage(WM_COMMAND, ID_SPEED_SLOW, 0);
        break;
      default:
        FAIL() << "bad script token " << token;
    }
  }
  EXPECT_EQ(g_log.trace, c.expected);
  EXPECT_EQ(platform::testing::TimerRuns(show.ViewHandle(), 1), c.timerRunsAtEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, Pacing,
    ::testing::Values(
        // The first picture comes at the later of the first tick and the first download.
        PacingCase{"DownloadBeforeFirstTick", "I A400 R1 A599", "0>1@0", true},
        PacingCase{"ShownAtFirstTick", "I A400 R1 A600", "0>1@0 1>2@1000", true},
        PacingCase{"ShownWhenFirstDownloadEnds", "I A1000 A700 R1", "0>1@0 1>2@1700", true},
        // A 3-second download at Fast: shown on arrival, the next interval counts from then.
        PacingCase{"SlowDownloadAtFast", "I A3000 R1 A999 R2 A1", "0>1@0 1>2@3000 2>3@4000", true},
        // A 2-second download at Slow waits for the 60-second tick; no second download meanwhile.
        PacingCase{"FastDownloadAtSlow", "I S A2000 R1 A57999", "0>1@0", true},
        PacingCase{"FastDownloadAtSlowShownAtTick", "I S A2000 R1 A58000", "0>1@0 1>2@60000", true},
        // Slow to Fast 30 s in: 1 s after the command, or on arrival if the picture is late.
        PacingCase{"SlowToFastPictureReady", "I S A1000 R1 A29000 F A999", "0>1@0", true},
        PacingCase{"SlowToFastShownOneSecondLater", "I S A1000 R1 A29000 F A1000", "0>1@0 1>2@31000", true},
        PacingCase{"SlowToFastPictureLate", "I S A30000 F A1500 R1", "0>1@0 1>2@31500", true},
        // Fast to Slow just before a tick: the tick moves to 60 s after the command.
        PacingCase{"FastToSlowBeforeTick", "I A500 R1 A499 S A59999", "0>1@0", true},
        PacingCase{"FastToSlowTickAfterSixtySeconds", "I A500 R1 A499 S A60000", "0>1@0 1>2@60999", true},
        // A Speed command while waiting for the picture: still shown on arrival, fresh count after.
        PacingCase{"SpeedWhileWaiting", "I A1000 M A2000 R1 A9999 R2 A1", "0>1@0 1>2@3000 2>3@13000", true},
        PacingCase{"ArmedTickChangesNothing", "I A1000 F A1000 A500 R1", "0>1@0 1>2@2500", true},
        // The same speed again restarts the count.
        PacingCase{"SameSpeedRestarts", "I A500 R1 A400 F A999", "0>1@0", true},
        PacingCase{"SameSpeedRestartsThenTick", "I A500 R1 A400 F A1000", "0>1@0 1>2@1900", true},
        // The index the worker fetched is the one shown, and the show goes on after it.
        PacingCase{"SevenForFive", "P5 I A1000 R7", "0>5@0 7>8@1000", true},
        PacingCase{"LastThenFirst", "P218 I A1000 R218", "0>218@0 218>1@1000", true},
        // Ctrl+N: the count restarts, the index, flags and picture stay, no second worker.
        PacingCase{"RepeatedInitialUpdateWhilePacing", "I A600 I A999 R1 A1", "0>1@0 1>2@1600", true},
        PacingCase{"RepeatedInitialUpdateWhileWaiting", "I A1000 I A300 R1", "0>1@0 1>2@1300", true},
        PacingCase{"RepeatedInitialUpdateWithPictureWaiting", "I A500 R1 A200 I A1000", "0>1@0 1>2@1700",
                   true},
        // Ctrl+N while the tick waits for the picture: the count starts again, but the show still
        // waits for the picture (shown on arrival), goes on from the index it had, and keeps its
        // speed, or takes the one chosen meanwhile.
        PacingCase{"RepeatedInitialUpdateAfterATickWithoutPicture", "I A1000 I R1 A999 R2 A1",
                   "0>1@0 1>2@1000 2>3@2000", true},
        PacingCase{"RepeatedInitialUpdateAfterATickWithoutPictureThenMedium", "I A1000 I M R1 A9999 R2 A1",
                   "0>1@0 1>2@1000 2>3@11000", true},
        PacingCase{"RepeatedInitialUpdateAfterATickWithoutPictureThenSlow", "I A1000 I S R1 A59999 R2 A1",
                   "0>1@0 1>2@1000 2>3@61000", true},
        // No download ever succeeds: one tick, then the timer stays stopped.
        PacingCase{"NoDownloadEver", "I A1000 A600000", "0>1@0", false}),
    [](const ::testing::TestParamInfo<PacingCase>& info) { return std::string(info.param.name); });

}  // namespace
