// The mirror started with a secret (as lumastra-show starts it) answers only requests whose proxy
// credentials carry it, through the real command and a real HTTP client on loopback.

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fetch/PictureTable.h"
#include "tests/support/BoundedThread.h"
#include "tests/support/Mirror.h"
#include "tests/support/MirrorConnection.h"
#include "tests/support/ProcessStatus.h"

namespace {

constexpr char kSecret[] = "0123456789abcdef0123456789abcdef";

// The real mirror with the given value of the secret variable, on a free port, as lumastra-show
// starts it.
PictureMirror SecretMirror(const std::string& secret, std::vector<std::string> arguments = {}) {
  return PictureMirror(
      {.environment = {"LUMASTRA_MIRROR_SECRET=" + secret}, .arguments = std::move(arguments), .raw = true});
}

struct Answer {
  long status = 0;
  long connectStatus = 0;
  std::string body;
  std::string headers;
};

std::size_t Append(char* data, std::size_t size, std::size_t count, void* text) {
  static_cast<std::string*>(text)->append(data, size * count);
  return size * count;
}

// One GET through the given proxy URL, credentials and all, as lumastra makes it.
Answer Get(const std::string& url, const std::string& proxy) {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  EXPECT_TRUE(initialised);
  Answer answer;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);  // a safety net against a hang, not a measure
  curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &answer.connectStatus);
  curl_easy_cleanup(curl);
  return answer;
}

struct CredentialCase {
  const char* name;
  std::string userInfo;  // what goes before "@" in the proxy URL; empty: no credentials
  long status;
};

class MirrorSecretTest : public ::testing::TestWithParam<CredentialCase> {};

TEST_P(MirrorSecretTest, AnswersOnlyTheRightCredentials) {
  PictureMirror mirror = SecretMirror(kSecret);
  ASSERT_GT(mirror.Port(), 0);
  const CredentialCase& c = GetParam();
  const std::string proxy =
      "http://" + (c.userInfo.empty() ? "" : c.userInfo + "@") + "127.0.0.1:" + std::to_string(mirror.Port());
  const Answer answer = Get(GetPictureAddress(1).str(), proxy);
  EXPECT_EQ(answer.status, c.status);
  if (c.status == 200) {
    ASSERT_GE(answer.body.size(), 2u);
    EXPECT_EQ(answer.body.substr(0, 2), "\xFF\xD8");
  } else {
    EXPECT_NE(answer.headers.find("Proxy-Authenticate: Basic"), std::string::npos) << answer.headers;
    EXPECT_EQ(answer.body.find("\xFF\xD8"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Credentials, MirrorSecretTest,
    ::testing::Values(CredentialCase{"none", "", 407},
                      CredentialCase{"wrong_secret", "lumastra:0123456789abcdef0123456789abcdee", 407},
                      CredentialCase{"secret_cut_short", "lumastra:0123456789abcdef", 407},
                      CredentialCase{"other_user", std::string("guest:") + kSecret, 407},
                      CredentialCase{"right", std::string("lumastra:") + kSecret, 200}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MirrorSecret, TunnelRequestsAskForTheSecretToo) {
  PictureMirror mirror = SecretMirror(kSecret);
  ASSERT_GT(mirror.Port(), 0);
  int secure = 0;
  for (int k = 1; k <= 218 && !secure; ++k)
    if (GetPictureAddress(k).str().rfind("https://", 0) == 0) secure = k;
  ASSERT_NE(secure, 0);
  const std::string port = std::to_string(mirror.Port());
  EXPECT_EQ(Get(GetPictureAddress(secure).str(), "http://127.0.0.1:" + port).connectStatus, 407);
  // With the secret the tunnel is refused as it always is.
  EXPECT_EQ(
      Get(GetPictureAddress(secure).str(), "http://lumastra:" + std::string(kSecret) + "@127.0.0.1:" + port)
          .connectStatus,
      403);
}

TEST(MirrorSecret, AnEmptySecretIsAnErrorNotAnOpenDoor) {
  PictureMirror mirror = SecretMirror("");
  EXPECT_EQ(mirror.Port(), 0);
  EXPECT_EQ(mirror.Terminate(), 2);
}

// ---------------------------------------------------------------------------------------------
// Connections without the secret, as another local user could make them: whatever they send, or do
// not send, they cost the mirror little and never stand in the way of the one that has it.

std::string Proxy(const PictureMirror& mirror) {
  return "http://lumastra:" + std::string(kSecret) + "@127.0.0.1:" + std::to_string(mirror.Port());
}

using Peer = MirrorConnection;

struct FloodCase {
  const char* name;
  std::string head;   // sent first
  std::string flood;  // then again and again, until the mirror ends the connection
  const char* status;
};

void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

class MirrorDoorFlood : public ::testing::TestWithParam<FloodCase> {};

TEST_P(MirrorDoorFlood, IsAnsweredAndClosedWithoutGrowing) {
  const FloodCase& c = GetParam();
  PictureMirror mirror = SecretMirror(kSecret);
  ASSERT_GT(mirror.Port(), 0);
  ASSERT_EQ(Get(GetPictureAddress(1).str(), Proxy(mirror)).status, 200);  // the picture is made and kept
  const long before = lumastra_test::StatusKiB(mirror.Pid(), "VmRSS:");
  ASSERT_GT(before, 0);

  // More than the mirror could ever hold if it kept what it read; it must end the flood long before.
  constexpr std::size_t kBound = 256u << 20;
  Peer peer(mirror);
  ASSERT_GE(peer.Fd(), 0);
  std::atomic<std::size_t> sent{0};
  lumastra_test::BoundedThread flooder([&] {
    if (!peer.Send(c.head)) return;
    sent += c.head.size();
    while (!c.flood.empty() && sent < kBound && peer.Send(c.flood)) sent += c.flood.size();
  });
  const std::optional<std::string> got = peer.UntilTheEnd();
  const bool ended = got.has_value();
  const std::string answer = got.value_or("");
  ::shutdown(peer.Fd(), SHUT_RDWR);  // the flooder, should the mirror not have ended it
  flooder.Join(std::chrono::seconds(60), "the flooder");

  EXPECT_TRUE(ended);
  EXPECT_EQ(answer.substr(0, answer.find("\r\n")), std::string("HTTP/1.1 ") + c.status);
  EXPECT_LT(sent, kBound);
  EXPECT_LT(lumastra_test::StatusKiB(mirror.Pid(), "VmRSS:") - before, 16 * 1024) << "KiB before: " << before;
  // And the door stays open to the program.
  EXPECT_EQ(Get(GetPictureAddress(2).str(), Proxy(mirror)).status, 200);
}

const std::string kHead = "GET " + GetPictureAddress(1).str() + " HTTP/1.1\r\nHost: x\r\n";

INSTANTIATE_TEST_SUITE_P(
    Heads, MirrorDoorFlood,
    ::testing::Values(
        FloodCase{"no_credentials", kHead + "\r\n", "", "407 Proxy Authentication Required"},
        FloodCase{"endless_header_lines", kHead, "X-Flood: " + std::string(1000, 'f') + "\r\n",
                  "431 Request Header Fields Too Large"},
        FloodCase{"one_endless_line", "GET http://x/", std::string(64 * 1024, 'a'),
                  "431 Request Header Fields Too Large"},
        FloodCase{"one_endless_header", kHead + "X-Long: ", std::string(64 * 1024, 'b'),
                  "431 Request Header Fields Too Large"},
        FloodCase{
            "the_secret_after_too_much", kHead + "X-Pad: " + std::string(17 * 1024, 'p') + "\r\n",
            "Proxy-Authorization: Basic bHVtYXN0cmE6MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY=\r\n\r\n",
            "431 Request Header Fields Too Large"},
        FloodCase{"not_http", "\x16\x03\x01\x02\x05\x01\x07\x01\xfc\x03\x03\r\n\r\n", "", "400 Bad Request"}),
    [](const auto& info) { return std::string(info.param.name); });

// Slow and silent strangers by the hundred while the program asks for a picture: it is answered
// while every one of them is still waiting, untouched. The head deadline is set long here, so that
// no stranger is let go before the program's answer however slow the machine.
TEST(MirrorDoor, StrangersThatDripOrIdleDoNotHoldUpTheProgram) {
  PictureMirror mirror = SecretMirror(kSecret, {"--head-deadline", "300"});
  ASSERT_GT(mirror.Port(), 0);
  std::vector<std::unique_ptr<Peer>> idle, drip;
  for (int i = 0; i < 500; ++i) idle.push_back(std::make_unique<Peer>(mirror));
  for (int i = 0; i < 60; ++i) drip.push_back(std::make_unique<Peer>(mirror));
  for (const auto& p : idle) ASSERT_GE(p->Fd(), 0);
  for (const auto& p : drip) ASSERT_TRUE(p->Send("G"));

  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  lumastra_test::BoundedThread dripper([&] {
    const std::string head = kHead + "X-Slow: ";
    for (std::size_t at = 1; !stop; ++at, ++rounds) {
      for (const auto& p : drip) p->Send(at < head.size() ? head.substr(at, 1) : std::string("s"));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the drip's pace
    }
  });
  const auto dripping = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (rounds < 3 && std::chrono::steady_clock::now() < dripping)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GE(rounds, 3) << "the strangers' drip has not begun";

  const Answer got = Get(GetPictureAddress(3).str(), Proxy(mirror));
  stop = true;
  dripper.Join(std::chrono::seconds(60), "the dripper");
  EXPECT_EQ(got.status, 200);
  ASSERT_GE(got.body.size(), 2u);
  EXPECT_EQ(got.body.substr(0, 2), "\xFF\xD8");
  int touched = 0;
  for (const auto& p : idle) touched += !p->Untouched();
  for (const auto& p : drip) touched += !p->Untouched();
  EXPECT_EQ(touched, 0) << "strangers answered or dropped before the program's picture came";
}

// The deadline is for the whole head, not for each byte: a drip is cut off as an idle peer is.
TEST(MirrorDoor, TheHeadDeadlineEndsIdleAndDrippingStrangers) {
  PictureMirror mirror = SecretMirror(kSecret, {"--head-deadline", "0.2"});
  ASSERT_GT(mirror.Port(), 0);
  Peer idle(mirror), dripping(mirror);
  std::atomic<bool> stop{false};
  lumastra_test::BoundedThread dripper([&] {
    const std::string head = kHead + "X-Slow: ";
    for (std::size_t at = 0; !stop && dripping.Send(at < head.size() ? head.substr(at, 1) : "s"); ++at)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the drip's pace
  });
  const std::optional<std::string> idleGot = idle.UntilTheEnd(), dripGot = dripping.UntilTheEnd();
  EXPECT_TRUE(idleGot.has_value());
  EXPECT_TRUE(dripGot.has_value());
  const std::string idleAnswer = idleGot.value_or(""), dripAnswer = dripGot.value_or("");
  stop = true;
  dripper.Join(std::chrono::seconds(60), "the dripper");
  EXPECT_EQ(idleAnswer.rfind("HTTP/1.1 408 ", 0), 0u) << idleAnswer;
  EXPECT_EQ(dripAnswer.rfind("HTTP/1.1 408 ", 0), 0u) << dripAnswer;
  EXPECT_EQ(Get(GetPictureAddress(4).str(), Proxy(mirror)).status, 200);
}

// Past the cap on waiting connections the one waiting longest goes, never the newcomer.
TEST(MirrorDoor, WaitingConnectionsAreCappedLongestWaitingFirst) {
  constexpr int kCap = 16, kStrangers = 40;
  PictureMirror mirror = SecretMirror(kSecret, {"--max-waiting", std::to_string(kCap)});
  ASSERT_GT(mirror.Port(), 0);
  std::vector<std::unique_ptr<Peer>> strangers;
  for (int i = 0; i < kStrangers; ++i) strangers.push_back(std::make_unique<Peer>(mirror));

  EXPECT_EQ(Get(GetPictureAddress(5).str(), Proxy(mirror)).status, 200);
  for (int i = 0; i < kStrangers - kCap; ++i) {
    EXPECT_EQ(strangers[i]->UntilTheEnd(), std::optional<std::string>("")) << i;  // dropped without a word
  }
  for (int i = kStrangers - 10; i < kStrangers; ++i) EXPECT_TRUE(strangers[i]->Untouched()) << i;
}

}  // namespace
