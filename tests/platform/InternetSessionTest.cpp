// The internet session as the worker uses it, against tools/picture-mirror through http_proxy:
// the reads' contract (at most the count asked, in order, 0 at the end, an exception for a body
// that breaks off, after the bytes that did arrive) and what makes a request fail. The proxy is
// set once for the process, before the first request.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fetch/PictureTable.h"
#include "platform/inet/HttpFile.h"
#include "platform/inet/InternetSession.h"
#include "platform/testing/TransferSeams.h"
#include "platform/win/Shell.h"
#include "shell/LumastraApp.h"
#include "tests/support/BoundedDiff.h"
#include "tests/support/FakeXdgOpen.h"
#include "tests/support/Mirror.h"
#include "tests/support/MirrorEnvironment.h"

namespace {

constexpr int kIndex = 20;
constexpr int kSecureIndex = 150;

PictureMirror* g_mirror = nullptr;

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new lumastra_test::MirrorEnvironment(g_mirror));

class InternetSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(g_mirror, nullptr);
    ASSERT_EQ(AfxGetApp(), &theApp);  // the default user agent is the application's name
    m_mark = g_mirror->Log().size();
  }
  std::unique_ptr<CInternetFile> Open(const std::string& rule, CInternetSession& session) {
    g_mirror->SetScenario(std::to_string(kIndex) + " " + rule + "\n");
    return session.OpenURL(GetPictureAddress(kIndex), 1, INTERNET_FLAG_TRANSFER_BINARY);
  }
  std::vector<MirrorRequest> Requests() const {
    auto all = g_mirror->Log();
    return {all.begin() + static_cast<std::ptrdiff_t>(m_mark), all.end()};
  }
  std::size_t m_mark = 0;
};

TEST_F(InternetSession, ReadsGiveAtMostTheCountAskedInOrderAndZeroAtTheEnd) {
  CInternetSession session;
  auto file = Open("bytes 70000", session);
  ASSERT_NE(file, nullptr);
  std::string body;
  const UINT counts[] = {1, 7, 1024, 65536, 3, 20000};
  char buffer[65536];
  for (int i = 0;; ++i) {
    const UINT count = counts[i % std::size(counts)];
    const UINT got = file->Read(buffer, count);
    ASSERT_LE(got, count);
    if (got == 0) break;
    body.append(buffer, got);
  }
  EXPECT_TRUE(lumastra_test::SameSequence(body, PictureMirror::Pattern(70000)));
  EXPECT_EQ(file->Read(buffer, 1024), 0u) << "the end stays the end";
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Requests()[0].userAgent, "Lumastra");
}

// The web site opened while a download runs: the opener (and the browser behind it, which may
// outlive the show) gets none of the download's sockets.
TEST_F(InternetSession, TheOpenerStartedDuringADownloadInheritsNoneOfItsSockets) {
  CInternetSession session;
  auto file = Open("bytes 70000", session);
  ASSERT_NE(file, nullptr);
  char buffer[1024];
  ASSERT_GT(file->Read(buffer, sizeof buffer), 0u);  // the connection is open and the body coming
  lumastra_test::FakeXdgOpen opener;
  opener.Hold();
  ASSERT_GT(reinterpret_cast<std::intptr_t>(
                ShellExecuteA(nullptr, "open", "http://www.lumastra.example/", nullptr, nullptr, SW_SHOW)),
            32);
  ASSERT_TRUE(opener.WaitForCalls(1));
  EXPECT_EQ(lumastra_test::WhatTheRunningOpenerInherits(), std::vector<std::string>{});
  opener.Release();
  EXPECT_TRUE(opener.WaitUntilIdle());
}

TEST_F(InternetSession, AnyStatusDeliversItsBody) {
  // A redirect with nowhere to go is a final answer like any other.
  for (DWORD code : {302u, 404u, 500u}) {
    SCOPED_TRACE(code);
    CInternetSession session;
    auto file = Open("status " + std::to_string(code), session);
    ASSERT_NE(file, nullptr);
    DWORD status = 0;
    ASSERT_TRUE(dynamic_cast<CHttpFile&>(*file).QueryInfoStatusCode(status));
    EXPECT_EQ(status, code);
    char buffer[1024];
    std::string body;
    while (const UINT got = file->Read(buffer, sizeof(buffer))) body.append(buffer, got);
    EXPECT_NE(body.find(std::to_string(code)), std::string::npos) << body;
  }
}

TEST_F(InternetSession, ABodyShortOfItsLengthThrowsAfterHandingOutWhatArrived) {
  CInternetSession session;
  auto file = Open("cut 3000", session);
  ASSERT_NE(file, nullptr);
  std::string body;
  char buffer[1024];
  try {
    while (const UINT got = file->Read(buffer, sizeof(buffer))) body.append(buffer, got);
    ADD_FAILURE() << "the short body read as complete";
  } catch (const CInternetException& e) {
    EXPECT_EQ(e.m_dwContext, 1u);
  }
  EXPECT_TRUE(lumastra_test::SameSequence(body, PictureMirror::Pattern(3000)));
}

TEST_F(InternetSession, HeadersWithoutABodyOpenThenFailTheRead) {
  CInternetSession session;
  auto file = Open("drop", session);
  ASSERT_NE(file, nullptr);
  char buffer[1024];
  EXPECT_THROW(while (file->Read(buffer, sizeof(buffer))){}, CInternetException);
}

// Reads the body to its end or its failure, keeping its first MiB; the error number of the
// failure, or 0 at the end.
DWORD ReadAll(CInternetFile& file, std::string& body, unsigned long long& total) {
  static char buffer[64 * 1024];
  try {
    while (const UINT got = file.Read(buffer, sizeof(buffer))) {
      total += got;
      if (body.size() < 1024 * 1024) body.append(buffer, got);
    }
    return 0;
  } catch (const CInternetException& e) {
    return e.m_dwError;
  }
}

TEST_F(InternetSession, ABodyWithoutLengthFailsAtTheCeilingAfterHandingOutExactlyTheCeiling) {
  CInternetSession session;
  auto file = Open("endless", session);
  ASSERT_NE(file, nullptr);
  std::string start;
  unsigned long long total = 0;
  EXPECT_NE(ReadAll(*file, start, total), 0u);
  EXPECT_EQ(total, 536'870'912u);  // 512 MiB
  EXPECT_EQ(start.substr(0, 70000),
            PictureMirror::Pattern(64 * 1024) + PictureMirror::Pattern(70000 - 64 * 1024));
}

TEST_F(InternetSession, AnAnnouncedLengthOverTheCeilingFailsBeforeTheBody) {
  CInternetSession session;
  EXPECT_THROW(Open("big 536870913", session), CInternetException);  // 512 MiB and a byte
}

// Trailers fail once the body has been handed out, and not as a broken connection: the budget
// ends an endless flood while the mirror still sends. The budget is 1 MiB of header bytes: the
// answer's own 124 bytes of head and 1023 trailer lines of 1 KiB stay within it, 1024 such lines
// do not.
TEST_F(InternetSession, TrailersFailOnceTheHeadersPassOneMebibyte) {
  for (const auto& [rule, error] :
       {std::pair<const char*, DWORD>{"trailers", ERROR_HTTP_INVALID_SERVER_RESPONSE},
        {"flood 1023", 0},
        {"flood 1024", ERROR_HTTP_INVALID_SERVER_RESPONSE}}) {
    SCOPED_TRACE(rule);
    CInternetSession session;
    auto file = Open(rule, session);
    ASSERT_NE(file, nullptr);
    std::string body;
    unsigned long long total = 0;
    EXPECT_EQ(ReadAll(*file, body, total), error);
    EXPECT_TRUE(lumastra_test::SameSequence(body, PictureMirror::Pattern(1024)));
  }
}

TEST_F(InternetSession, ChunkExtensionsWithoutBodyFailOnceTheirBudgetIsSpent) {
  // One size line whose extension never ends, and one body byte after each MiB of extension: both
  // fail on the framing's budget, long before the ceiling or a time limit, while the mirror sends.
  for (const char* rule : {"extensions 0", "extensions 1048576"}) {
    SCOPED_TRACE(rule);
    CInternetSession session;
    auto file = Open(rule, session);
    ASSERT_NE(file, nullptr);
    std::string body;
    unsigned long long total = 0;
    EXPECT_EQ(ReadAll(*file, body, total), ERROR_HTTP_INVALID_SERVER_RESPONSE);
    EXPECT_LE(total, 2u);
    EXPECT_EQ(body, PictureMirror::Pattern(body.size()));
  }
  // A chunked body of ordinary chunks arrives whole.
  CInternetSession session;
  auto file = Open("coding chunked", session);
  ASSERT_NE(file, nullptr);
  std::string body;
  unsigned long long total = 0;
  EXPECT_EQ(ReadAll(*file, body, total), 0u);
  EXPECT_EQ(body, PictureMirror::Pattern(100000));
}

TEST_F(InternetSession, ATransferCodingOtherThanChunkedIsNeverUndone) {
  // The mirror's gzip is real gzip of the filler: undone, it would read as the filler.
  for (const char* codings : {"gzip", "gzip,chunked", "deflate,chunked", "x-unknown", "identity"}) {
    SCOPED_TRACE(codings);
    CInternetSession session;
    try {
      auto file = Open(std::string("coding ") + codings, session);
      ADD_FAILURE() << "a coded response was opened";
    } catch (const CInternetException& e) {
      EXPECT_EQ(e.m_dwError, static_cast<DWORD>(ERROR_HTTP_INVALID_SERVER_RESPONSE));
    }
  }
}

TEST_F(InternetSession, ADripFarBelowTheFloorFailsAfterOneWindowWhileAFasterOneGoesOn) {
  // The mirror drips once a second; a window of 2 s always holds one drop, with room to spare.
  platform::testing::ScopedSlowTransferWindow window(std::chrono::milliseconds(2000));
  {
    CInternetSession session;
    auto file = Open("drip 2", session);
    ASSERT_NE(file, nullptr);
    std::string body;
    unsigned long long total = 0;
    EXPECT_EQ(ReadAll(*file, body, total), ERROR_INTERNET_TIMEOUT);
    EXPECT_TRUE(lumastra_test::SameSequence(body, PictureMirror::Pattern(body.size())));
  }
  // 4 KiB a second is far above the floor: three drops, past the end of the first window, all arrive.
  CInternetSession session;
  auto file = Open("drip 4096", session);
  ASSERT_NE(file, nullptr);
  std::string body;
  char buffer[1024];
  while (body.size() < 3 * 4096) {
    const UINT got = file->Read(buffer, sizeof(buffer));
    ASSERT_GT(got, 0u);
    body.append(buffer, got);
  }
  EXPECT_TRUE(lumastra_test::SameSequence(body, PictureMirror::Pattern(body.size())));
}

// Each window is judged by what came in during it: a burst at the start pays for its own window
// only, and the trickle after it fails in the next one.
TEST_F(InternetSession, ATrickleAfterABurstFailsInTheWindowAfterTheBurst) {
  platform::testing::ScopedSlowTransferWindow window(std::chrono::milliseconds(2000));
  CInternetSession session;
  auto file = Open("burst 65536", session);
  ASSERT_NE(file, nullptr);
  // The trickle is a byte a second: a failure in the second window comes after a few of them.
  // Thirty bytes past the burst means half a minute of windows that let the trickle through.
  std::string body;
  char buffer[1024];
  DWORD error = 0;
  try {
    while (body.size() < 65536 + 30) {
      const UINT got = file->Read(buffer, sizeof(buffer));
      if (got == 0) break;
      body.append(buffer, got);
    }
  } catch (const CInternetException& e) {
    error = e.m_dwError;
  }
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INTERNET_TIMEOUT)) << body.size() - 65536 << " bytes of trickle";
  ASSERT_GE(body.size(), 65536u);
  EXPECT_LT(body.size(), 65536u + 30);
  EXPECT_TRUE(lumastra_test::SameSequence(body, PictureMirror::Pattern(body.size())));
}

TEST_F(InternetSession, AnExplicitAgentIsSentInsteadOfTheApplicationName) {
  CInternetSession session("Probe/1.0");
  auto file = Open("empty", session);
  char buffer[16];
  EXPECT_EQ(file->Read(buffer, sizeof(buffer)), 0u);
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Requests()[0].userAgent, "Probe/1.0");
}

TEST_F(InternetSession, AClosedFileNoLongerReads) {
  CInternetSession session;
  auto file = Open("bytes 10", session);
  file->Close();
  char buffer[16];
  EXPECT_THROW(file->Read(buffer, sizeof(buffer)), CInternetException);
}

TEST_F(InternetSession, RequestsThatCannotBeMadeThrow) {
  g_mirror->SetScenario(std::to_string(kIndex) + " refuse\n");
  const std::vector<std::pair<const char*, CString>> cases = {
      {"the proxy closes without answering", GetPictureAddress(kIndex)},
      {"the proxy refuses the tunnel", GetPictureAddress(kSecureIndex)},
      {"not a web address", "ftp://files.pix.example/velmora/velmora001.jpg"},
      {"no scheme", "www.pix.example/velmora/velmora001.jpg"},
      {"a local file", "file:///etc/passwd"},
      {"nothing", ""},
  };
  for (const auto& [what, url] : cases) {
    CInternetSession session;
    EXPECT_THROW(session.OpenURL(url, 1, INTERNET_FLAG_TRANSFER_BINARY), CInternetException) << what;
  }
  // Only the first two ever reached the proxy.
  EXPECT_EQ(Requests().size(), 2u);
}

TEST_F(InternetSession, AClosedSessionMakesNoRequest) {
  CInternetSession session;
  session.Close();
  EXPECT_THROW(session.OpenURL(GetPictureAddress(kIndex)), CInternetException);
  EXPECT_TRUE(Requests().empty());
}

TEST_F(InternetSession, HostsNamedInNoProxyAreReachedDirectly) {
  // No worker runs in this process, so the proxy settings may change for this one test.
  RefusedPort refused("127.0.0.2");
  ASSERT_NE(refused.Port(), 0);
  const std::string url = "http://127.0.0.2:" + std::to_string(refused.Port()) + "/velmora.jpg";
  {
    CInternetSession session;
    EXPECT_NO_THROW(session.OpenURL(url.c_str())) << "through the proxy, which answers";
  }
  ::setenv("no_proxy", "127.0.0.2", 1);
  {
    CInternetSession session;
    EXPECT_THROW(session.OpenURL(url.c_str()), CInternetException) << "straight to the refused port";
  }
  ::unsetenv("no_proxy");
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Requests()[0].url, url);
}

}  // namespace
