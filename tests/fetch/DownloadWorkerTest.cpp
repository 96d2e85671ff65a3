// The download worker against tools/picture-mirror on loopback: the real table, the real internet
// session, real sockets. One mirror per test process, reached through http_proxy and https_proxy,
// which are set once before any worker starts and never changed in this process: a worker reads
// them on every attempt. Every worker a test starts in this process ends within the test; the one
// that never ends runs in a child process of its own.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fetch/DownloadWorker.h"
#include "fetch/PictureTable.h"
#include "fetch/private/TestHooks.h"
#include "platform/inet/Limits.h"
#include "platform/testing/MessageQueueWindow.h"
#include "platform/testing/SleepHook.h"
#include "platform/testing/TransferSeams.h"
#include "platform/win/Files.h"
#include "platform/win/Handles.h"
#include "shell/LumastraApp.h"
#include "tests/fetch/FileContents.h"
#include "tests/support/BoundedDiff.h"
#include "tests/support/Mirror.h"
#include "tests/support/MirrorEnvironment.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A safety net against a hang, never a measure of speed.
constexpr auto kDeadline = 60s;
// The one https entry, which the mirror refuses to tunnel.
constexpr int kSecureIndex = 150;

PictureMirror* g_mirror = nullptr;

lumastra_test::MirrorEnvironment* const g_environment = static_cast<lumastra_test::MirrorEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new lumastra_test::MirrorEnvironment(g_mirror, "lumastra-worker")));

using lumastra_test::LooksLikeJpeg;
using lumastra_test::ReadFile;
using lumastra_test::WriteFile;

// What the mirror logs for an attempt at index: the address, or for the https entry the
// tunnel it was asked for.
std::string LoggedUrl(int index) {
  const std::string address = GetPictureAddress(index).str();
  if (!address.starts_with("https://")) return address;
  const std::string host = address.substr(8, address.find('/', 8) - 8);
  return host + ":443";
}

// The worker's waits between failed passes, each as it asks for it. A held wait lasts until the
// test releases it; otherwise it ends at once. Outlives every worker that can wait on it.
class PassWaits {
 public:
  explicit PassWaits(bool hold) : m_hold(hold), m_hook([this](DWORD ms) { Wait(ms); }) {}
  ~PassWaits() {
    std::unique_lock lock(m_mutex);
    m_hold = false;
    m_changed.notify_all();
    // The worker still inside a wait would use what this frees: nothing is safe but ending here.
    if (!m_changed.wait_for(lock, kDeadline, [this] { return m_inside == 0; })) {
      ADD_FAILURE() << "the worker has not left its wait between passes";
      std::fflush(nullptr);
      std::_Exit(1);
    }
  }
  // Until the worker has asked for n waits in all; false when the deadline passes first.
  bool WaitForCount(std::size_t n) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, kDeadline, [&] { return m_asked.size() >= n; });
  }
  std::vector<DWORD> Asked() {
    std::lock_guard lock(m_mutex);
    return m_asked;
  }
  // Ends the wait the worker is in.
  void Release() {
    std::lock_guard lock(m_mutex);
    m_released = m_asked.size();
    m_changed.notify_all();
  }

 private:
  void Wait(DWORD ms) {
    std::unique_lock lock(m_mutex);
    ++m_inside;
    m_asked.push_back(ms);
    const std::size_t mine = m_asked.size();
    m_changed.notify_all();
    if (!m_changed.wait_for(lock, kDeadline, [&] { return !m_hold || m_released >= mine; }))
      ADD_FAILURE() << "a held wait between passes was never released";
    --m_inside;
    m_changed.notify_all();
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_hold;
  std::vector<DWORD> m_asked;
  std::size_t m_released = 0;
  int m_inside = 0;
  platform::testing::ScopedSleepHook m_hook;  // last, so it goes first
};

class DownloadWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(g_mirror, nullptr);
    ASSERT_EQ(AfxGetApp(), &theApp);
    g_mirror->SetScenario("");
    fetch::hooks::ForgetPassWaits();
    // Each test starts with no picture directory at all.
    std::error_code ignored;
    fs::remove_all(Temp(), ignored);
    m_mark = g_mirror->Log().size();
  }

  static fs::path Temp() { return platform::NativePath("C:\\temp"); }
  static fs::path Download() { return platform::NativePath("C:\\temp\\Lum-net.jpg"); }
  static fs::path Display() { return platform::NativePath("C:\\temp\\Lum-gif.jpg"); }
  static void SeedDisplay(const std::string& content) {
    fs::create_directories(Temp());
    WriteFile(Display(), content);
  }

  // The requests of this test so far.
  std::vector<MirrorRequest> Requests() const {
    auto all = g_mirror->Log();
    return {all.begin() + static_cast<std::ptrdiff_t>(m_mark), all.end()};
  }
  std::vector<std::string> RequestedUrls() const {
    std::vector<std::string> urls;
    for (const auto& r : Requests()) urls.push_back(r.url);
    return urls;
  }
  bool WaitForRequests(std::size_t n) const { return g_mirror->WaitForRequests(m_mark + n, kDeadline); }

  // The attempts one worker makes from first to last, in successor order.
  static std::vector<std::string> UrlsFromTo(int first, int last) {
    std::vector<std::string> urls;
    for (int i = first;; i = NextPictureIndex(i)) {
      urls.push_back(LoggedUrl(i));
      if (i == last) break;
    }
    return urls;
  }

  static std::size_t AttemptsSoFar(int index) {
    std::size_t n = 0;
    for (const auto& r : g_mirror->Log()) n += r.index == index ? 1 : 0;
    return n;
  }

  static void ExpectReady(const std::optional<platform::testing::QueuedMessage>& message, HWND window,
                          int index) {
    ASSERT_TRUE(message.has_value()) << "no WM_PICTURE_READY";
    EXPECT_EQ(message->hwnd, window);
    EXPECT_EQ(message->message, WM_PICTURE_READY);
    EXPECT_EQ(message->wParam, static_cast<WPARAM>(index));
    EXPECT_EQ(message->lParam, 0);
  }

  std::size_t m_mark = 0;
};

// How the mirror answers the first attempt, and what the download and display files then hold.
struct StoredCase {
  const char* name;
  int index;
  std::string rule;                 // the scenario action for that index
  std::optional<std::string> body;  // the exact body, or nullopt for the mirror's own picture
};

// Test listings show the case by its name and rule rather than as raw bytes.
void PrintTo(const StoredCase& c, std::ostream* os) {
  *os << c.name << " (" << c.index << " " << c.rule << ")";
}

class StoredAndPosted : public DownloadWorker, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredAndPosted, PostsTheIndexOnceTheDisplayFileHoldsTheBody) {
  const StoredCase& c = GetParam();
  g_mirror->SetScenario(std::to_string(c.index) + " " + c.rule + "\n");
  platform::testing::MessageQueueWindow window;

  StartDownloadWorker(window.Handle(), c.index);
  const auto message = window.Wait(kDeadline);

  ExpectReady(message, window.Handle(), c.index);
  const auto display = ReadFile(Display());
  if (c.body) {
    EXPECT_EQ(display, c.body);
  } else {
    EXPECT_TRUE(LooksLikeJpeg(display));
  }
  EXPECT_EQ(ReadFile(Download()), display);
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].index, c.index);
  EXPECT_EQ(requests[0].url, GetPictureAddress(c.index).str()) << "the address went out changed";
  EXPECT_EQ(requests[0].userAgent, "Lumastra");
  EXPECT_EQ(window.Pending(), 0u) << "posted more than once";
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, StoredAndPosted,
    ::testing::Values(StoredCase{"Picture", 5, "picture", std::nullopt},
                      StoredCase{"NoSuffix", 58, "picture", std::nullopt},
                      StoredCase{"QueryString", 121, "picture", std::nullopt},
                      StoredCase{"EscapedSpaces", 45, "picture", std::nullopt},
                      StoredCase{"UpperCaseSuffix", 33, "picture", std::nullopt},
                      StoredCase{"Empty", 8, "empty", std::string()},
                      StoredCase{"ExactlyOneBuffer", 10, "bytes 1024", PictureMirror::Pattern(1024)},
                      StoredCase{"OneByteMore", 11, "bytes 1025", PictureMirror::Pattern(1025)},
                      StoredCase{"ManyBuffers", 13, "bytes 300000", PictureMirror::Pattern(300000)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadWorker, AnErrorPageIsStoredAndPostedLikeAPicture) {
  g_mirror->SetScenario("5 status 404\n");
  SeedDisplay("the previous picture");
  platform::testing::MessageQueueWindow window;

  StartDownloadWorker(window.Handle(), 5);

  ExpectReady(window.Wait(kDeadline), window.Handle(), 5);
  const auto display = ReadFile(Display());
  ASSERT_TRUE(display.has_value());
  EXPECT_NE(display->find("404"), std::string::npos) << *display;
  EXPECT_EQ(ReadFile(Download()), display);
  EXPECT_EQ(Requests().size(), 1u);
}

// Addresses that fail, each in its own way: each gets one attempt, the next index is tried at once,
// and the first that answers is stored and posted.
struct SkippedCase {
  const char* name;
  std::string scenario;
  int first;    // where the worker starts
  int fetched;  // the first index that answers
};

void PrintTo(const SkippedCase& c, std::ostream* os) { *os << c.name; }

class SkippedAndTried : public DownloadWorker, public ::testing::WithParamInterface<SkippedCase> {};

TEST_P(SkippedAndTried, EachFailedAddressHasOneAttemptAndTheFirstThatAnswersIsPosted) {
  const SkippedCase& c = GetParam();
  // The mirror drips once a second; a window of 2 s always holds one drop, with room to spare.
  platform::testing::ScopedSlowTransferWindow slow(std::chrono::milliseconds(2000));
  g_mirror->SetScenario(c.scenario);
  SeedDisplay("the previous picture");
  platform::testing::MessageQueueWindow window;

  StartDownloadWorker(window.Handle(), c.first);

  ExpectReady(window.Wait(kDeadline), window.Handle(), c.fetched);
  EXPECT_TRUE(lumastra_test::SameSequence(RequestedUrls(), UrlsFromTo(c.first, c.fetched)));
  const auto display = ReadFile(Display());
  EXPECT_TRUE(LooksLikeJpeg(display));
  EXPECT_EQ(ReadFile(Download()), display);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, SkippedAndTried,
    ::testing::Values(SkippedCase{"RefusedAndDropped", "5 refuse\n6 drop\n", 5, 7},
                      SkippedCase{"AnswersThatNeverEnd", "5 endless\n6 trailers\n7 drip 2\n", 5, 8},
                      SkippedCase{"AfterTheLastAddressComesTheFirst", "218 refuse\n", 218, 1},
                      SkippedCase{"SecureAddressThroughAProxyThatRefusesTunnels", "", kSecureIndex,
                                  kSecureIndex + 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadWorker, AfterAWholePassFailsItWaitsLongerEachPassAndTheNetworkBackEndsItsWait) {
  g_mirror->SetScenario("* refuse\n");
  PassWaits waits(/*hold=*/true);
  platform::testing::MessageQueueWindow window;

  StartDownloadWorker(window.Handle(), 1);

  // One whole pass, every attempt at once, then the first wait.
  ASSERT_TRUE(waits.WaitForCount(1));
  EXPECT_TRUE(lumastra_test::SameSequence(RequestedUrls(), UrlsFromTo(1, 218)));
  waits.Release();
  ASSERT_TRUE(waits.WaitForCount(2));
  EXPECT_EQ(Requests().size(), 2u * 218u);
  EXPECT_EQ(window.Pending(), 0u);

  // The network comes back during the wait: the first attempt after it brings the picture.
  g_mirror->SetScenario("");
  waits.Release();
  ExpectReady(window.Wait(kDeadline), window.Handle(), 1);
  EXPECT_EQ(Requests().size(), 2u * 218u + 1u);
  EXPECT_EQ(waits.Asked(), (std::vector<DWORD>{1000, 2000}));

  // One success forgets nothing: the next worker's first wait is longer still.
  g_mirror->SetScenario("* refuse\n");
  StartDownloadWorker(window.Handle(), 2);
  ASSERT_TRUE(waits.WaitForCount(3));
  g_mirror->SetScenario("");
  waits.Release();
  ExpectReady(window.Wait(kDeadline), window.Handle(), 2);
  EXPECT_EQ(waits.Asked(), (std::vector<DWORD>{1000, 2000, 4000}));
}

// Runs one worker after another as the view does, each from the index after the one the last
// posted, until count have posted; the last index posted.
int RunShow(platform::testing::MessageQueueWindow& window, int first, int count) {
  int next = first;
  int posted = 0;
  for (int i = 0; i < count; ++i) {
    StartDownloadWorker(window.Handle(), next);
    const auto message = window.Wait(kDeadline);
    if (!message || message->message != WM_PICTURE_READY) return 0;
    posted = static_cast<int>(message->wParam);
    next = NextPictureIndex(posted);
  }
  return posted;
}

TEST_F(DownloadWorker, FailuresWaitAfterEachPassWorthHoweverSuccessesComeBetween) {
  // Only address 1 answers: every worker fails 217 times, then posts 1, and the next one starts
  // at 2 again. The waits come after each 218 failures across the workers, longer each time.
  g_mirror->SetScenario("* refuse\n1 picture\n");
  PassWaits waits(/*hold=*/false);
  platform::testing::MessageQueueWindow window;
  ASSERT_EQ(RunShow(window, 2, 5), 1);
  EXPECT_EQ(Requests().size(), 5u * 218u);
  EXPECT_EQ(waits.Asked(), (std::vector<DWORD>{1000, 2000, 4000, 8000}))
      << "5 x 217 failures hold four waits";
}

TEST_F(DownloadWorker, AShowWhoseAddressesAnswerNeverWaitsAndAPassOfSuccessesForgetsTheWaits) {
  g_mirror->SetScenario("* refuse\n");
  PassWaits waits(/*hold=*/true);
  platform::testing::MessageQueueWindow window;
  StartDownloadWorker(window.Handle(), 1);
  ASSERT_TRUE(waits.WaitForCount(1));
  waits.Release();
  ASSERT_TRUE(waits.WaitForCount(2));
  g_mirror->SetScenario("");
  waits.Release();
  ExpectReady(window.Wait(kDeadline), window.Handle(), 1);

  // A pass's worth of pictures shown: one request each (and one more for the https address,
  // which the mirror does not tunnel), not one wait (a wait would be held, and the show stop).
  const std::size_t before = Requests().size();
  ASSERT_EQ(RunShow(window, 2, 218), 2);
  EXPECT_EQ(Requests().size(), before + 219u);
  EXPECT_EQ(waits.Asked().size(), 2u);

  // Then a whole pass fails again: its wait is the shortest once more.
  g_mirror->SetScenario("* refuse\n");
  StartDownloadWorker(window.Handle(), 3);
  ASSERT_TRUE(waits.WaitForCount(3));
  g_mirror->SetScenario("");
  waits.Release();
  ExpectReady(window.Wait(kDeadline), window.Handle(), 3);
  EXPECT_EQ(waits.Asked(), (std::vector<DWORD>{1000, 2000, 1000}));
}

TEST_F(DownloadWorker, ABodyCutShortStaysInTheDownloadFileOnlyAndTheNextIndexIsTriedAtOnce) {
  // Only this attempt at 30 is cut; every other attempt, 30's next ones too, is refused, so
  // nothing touches the download file while it is looked at. The mirror numbers the attempts at
  // an index since it started.
  const std::string attempt = std::to_string(1 + AttemptsSoFar(30));
  g_mirror->SetScenario("30#" + attempt + " cut 3000\n* refuse\n");
  SeedDisplay("the previous picture");
  platform::testing::MessageQueueWindow window;

  StartDownloadWorker(window.Handle(), 30);

  ASSERT_TRUE(WaitForRequests(2));
  const auto first = Requests();
  EXPECT_EQ(first[0].url, LoggedUrl(30));
  EXPECT_EQ(first[1].url, LoggedUrl(31));
  EXPECT_TRUE(lumastra_test::SameSequence(ReadFile(Download()).value_or(""), PictureMirror::Pattern(3000)));
  EXPECT_EQ(ReadFile(Display()), "the previous picture");
  EXPECT_EQ(window.Pending(), 0u);

  // The worker has gone on round the table meanwhile; let the next attempt through.
  g_mirror->SetScenario("");
  const auto message = window.Wait(kDeadline);
  ASSERT_TRUE(message.has_value());
  const int fetched = static_cast<int>(message->wParam);
  ExpectReady(message, window.Handle(), fetched);
  const auto urls = RequestedUrls();
  EXPECT_EQ(urls.back(), LoggedUrl(fetched));
  // Round after round, in successor order.
  std::vector<std::string> expected;
  for (int i = 30; expected.size() < urls.size(); i = NextPictureIndex(i)) expected.push_back(LoggedUrl(i));
  EXPECT_TRUE(lumastra_test::SameSequence(urls, expected));
  EXPECT_TRUE(LooksLikeJpeg(ReadFile(Display())));
}

TEST_F(DownloadWorker, APlainFileInPlaceOfThePictureDirectoryMakesItCycleWithoutPosting) {
  fs::create_directories(Temp().parent_path());
  WriteFile(Temp(), "in the way");
  platform::testing::MessageQueueWindow window;

  StartDownloadWorker(window.Handle(), 1);

  // Every address answers, and every attempt fails at the open. The seventh request shows that
  // the sixth attempt is over.
  ASSERT_TRUE(WaitForRequests(7));
  EXPECT_EQ(window.Pending(), 0u);
  EXPECT_TRUE(fs::is_regular_file(Temp()));
  EXPECT_EQ(ReadFile(Temp()), "in the way");
  const auto seen = RequestedUrls();
  EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 6), UrlsFromTo(1, 6));

  // Out of the way, the next attempt makes the directory and succeeds.
  fs::remove(Temp());
  const auto message = window.Wait(kDeadline);
  ASSERT_TRUE(message.has_value());
  const int fetched = static_cast<int>(message->wParam);
  ExpectReady(message, window.Handle(), fetched);
  EXPECT_GT(fetched, 6);
  EXPECT_TRUE(lumastra_test::SameSequence(RequestedUrls(), UrlsFromTo(1, fetched)));
  EXPECT_TRUE(fs::is_directory(Temp()));
  EXPECT_TRUE(LooksLikeJpeg(ReadFile(Display())));
}

TEST_F(DownloadWorker, AWindowGoneBeforeThePostBreaksNothing) {
  g_mirror->SetScenario("5 stall 1\n");
  SeedDisplay("the previous picture");
  auto gone = std::make_unique<platform::testing::MessageQueueWindow>();
  const HWND stale = gone->Handle();

  StartDownloadWorker(stale, 5);
  ASSERT_TRUE(WaitForRequests(1));
  gone.reset();  // destroyed while the worker waits for its answer
  EXPECT_FALSE(IsWindow(stale));

  // The worker finishes its download and copy all the same; its post goes nowhere.
  const auto until = std::chrono::steady_clock::now() + kDeadline;
  while (!LooksLikeJpeg(ReadFile(Display())) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(LooksLikeJpeg(ReadFile(Display())));

  // And the show can go on with a new window.
  platform::testing::MessageQueueWindow window;
  StartDownloadWorker(window.Handle(), 6);
  ExpectReady(window.Wait(kDeadline), window.Handle(), 6);
}

// Runs in a child process: the worker it starts never ends, and the child's end takes it along.
[[noreturn]] void CycleWithNoHttpProxy() {
  RefusedPort refused;
  if (refused.Port() == 0) {
    std::fprintf(stderr, "no port to refuse\n");
    std::_Exit(2);
  }
  // No worker runs in this process yet, so the proxy can change here.
  ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(refused.Port())).c_str(), 1);
  PassWaits waits(/*hold=*/false);
  platform::testing::MessageQueueWindow window;
  const std::size_t mark = g_mirror->Log().size();

  StartDownloadWorker(window.Handle(), 1);

  // Only the https entry still reaches a proxy (which refuses to tunnel), once a pass: the worker
  // goes round the whole table, every http attempt refused, then waits, longer each time up to
  // its cap.
  const std::vector<DWORD> expected = {1000, 2000, 4000, 8000, 16000, 30000, 30000};
  bool ok =
      waits.WaitForCount(expected.size()) && g_mirror->WaitForRequests(mark + expected.size(), kDeadline);
  const auto asked = waits.Asked();
  ok = ok && std::vector<DWORD>(asked.begin(), asked.begin() + expected.size()) == expected;
  const auto log = g_mirror->Log();
  ok = ok && window.Pending() == 0;
  for (std::size_t i = mark; i < log.size(); ++i) ok = ok && log[i].url == LoggedUrl(kSecureIndex);
  if (!ok)
    std::fprintf(stderr, "requests %zu, waits %zu, pending %zu\n", log.size() - mark, asked.size(),
                 window.Pending());
  // The worker goes on cycling, now with no proxy at all, until the process ends.
  g_environment->Release();
  std::fflush(nullptr);
  std::_Exit(ok ? 0 : 1);
}

TEST(DownloadWorkerDeathTest, WithNoProxyReachableItGoesRoundTheTableWaitingLongerAfterEachPass) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_NE(g_mirror, nullptr);
  // The child ends before a sanitizer could change its exit code, so its reports are read here.
  EXPECT_EXIT(CycleWithNoHttpProxy(), ::testing::ExitedWithCode(0),
              ::testing::Not(::testing::HasSubstr("Sanitizer")));
}

}  // namespace
