// The mirror started with a secret (as lumastra-show starts it) answers only requests whose proxy
// credentials carry it, through the real command and a real HTTP client on loopback.

#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fetch/PictureTable.h"

extern char** environ;

namespace {

constexpr char kSecret[] = "0123456789abcdef0123456789abcdef";

// The real mirror with the given value of the secret variable, on a free port. stdin is a pipe that
// we hold, so the mirror ends with the test whatever happens (--watch-stdin).
class SecretMirror {
 public:
  explicit SecretMirror(const std::string& secret) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("LUMASTRA_MIRROR_SECRET=" + secret);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int in[2], out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    char arg0[] = PICTURE_MIRROR_PATH, arg1[] = "--watch-stdin";
    char* argv[] = {arg0, arg1, nullptr};
    EXPECT_EQ(::posix_spawn(&m_pid, PICTURE_MIRROR_PATH, &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    m_stdin = in[1];
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    char c;
    while (::poll(&p, 1, 30000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    const std::string prefix = "picture-mirror listening on 127.0.0.1:";
    if (line.rfind(prefix, 0) == 0) m_port = std::atoi(line.c_str() + prefix.size());
  }
  ~SecretMirror() {
    ::close(m_stdin);
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      Exit();
    }
  }
  int Port() const { return m_port; }
  int Exit() {
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t m_pid = -1;
  int m_stdin = -1;
  int m_port = 0;
};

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
  SecretMirror mirror(kSecret);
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
  SecretMirror mirror(kSecret);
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
  SecretMirror mirror("");
  EXPECT_EQ(mirror.Port(), 0);
  EXPECT_EQ(mirror.Exit(), 2);
}

}  // namespace
