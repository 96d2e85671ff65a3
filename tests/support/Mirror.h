#pragma once
// PictureMirror: tools/picture-mirror, started for one test on a free loopback port: the test mirror
// (picture-mirror-lab, with its scenario and request log), or in raw mode the shipped one.
//
//   PictureMirror mirror({.scenario = "5 status 404\n6#1 refuse\n"});
//   UseMirrorAsProxy(mirror);
//   ... run what fetches ...
//   ASSERT_TRUE(mirror.WaitForRequests(3));
//   EXPECT_EQ(mirror.AttemptedIndices(), (std::vector<int>{5, 6, 7}));
//
// The scenario language is described in tools/picture-mirror/lab/Scenario.h; what the made-up pictures
// and the filler bodies look like, in tools/picture-mirror/SamplePicture.h.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct MirrorRequest {
  long long ms;  // unix time of arrival, milliseconds
  int index;     // table index; 0 for an address the table does not hold
  std::string url;
  std::string userAgent;
};

struct MirrorOptions {
  std::string scenario = {};                  // initial scenario text
  std::string dir = {};                       // serve this folder's JPEG files instead of made-up pictures
  std::vector<std::string> environment = {};  // "NAME=value", added to the mirror's environment
  std::vector<std::string> arguments = {};    // further command-line arguments
  // Given: the mirror reads these bytes from a descriptor of its own (--list-fd), to their end.
  std::string list = {};
  // The mirror as lumastra-show starts it, for tests that talk to its socket themselves: no
  // scenario and no log, and a mirror that does not get to listen is no error (Port() is 0, and
  // Terminate() tells how it ended).
  bool raw = false;
};

class PictureMirror {
 public:
  // Starts the mirror and waits until it listens; throws std::runtime_error when it cannot.
  explicit PictureMirror(MirrorOptions options = {});
  ~PictureMirror();  // stops the mirror, reaps it and removes its files
  PictureMirror(const PictureMirror&) = delete;
  PictureMirror& operator=(const PictureMirror&) = delete;

  int Port() const { return m_port; }  // 0: it did not get to listen (raw mode only)
  pid_t Pid() const { return m_pid; }
  std::string ProxyUrl() const;  // "http://127.0.0.1:PORT", for http_proxy (and https_proxy)

  // Replaces the scenario at once for every request that arrives afterwards (write, then rename).
  void SetScenario(const std::string& text);

  // Every request so far, in order of arrival.
  std::vector<MirrorRequest> Log() const;
  // The index of every request so far, in order (0 for unknown addresses).
  std::vector<int> AttemptedIndices() const;
  // Waits until at least count requests have arrived; false when the deadline passes first. The
  // deadline is a safety net against a hang, not a measure of speed.
  bool WaitForRequests(std::size_t count,
                       std::chrono::milliseconds deadline = std::chrono::seconds(60)) const;

  // The first n bytes of the filler body that the "bytes", "cut", "big", "trailers" and "drip"
  // actions send ("endless" repeats its first 64 KiB).
  static std::string Pattern(std::size_t n);

  // A new TCP connection to the mirror, blocking, closed on exec; -1 when it fails. The caller
  // closes it.
  int Connect() const;
  // SIGTERM (unless it has ended already), then waits for the end: the exit code, or -1 when it had
  // to be killed or ended by a signal. Later calls give the same answer.
  int Terminate();
  // Waits for the mirror to end by itself (no signal sent) until the deadline: its exit code, -1
  // when ended by a signal, nullopt when it still runs.
  std::optional<int> WaitForEnd(std::chrono::milliseconds deadline);

  // Its standard input and output after the first line: a line to send (a newline is added), the
  // end of its input, and the next line it writes (nullopt when none comes before the deadline).
  bool Send(const std::string& line);
  void CloseInput();
  std::optional<std::string> ReadLine(std::chrono::milliseconds deadline = std::chrono::seconds(30));

 private:
  void Stop();

  std::string m_dir;  // private scratch folder: scenario and log
  std::string m_scenarioPath;
  std::string m_logPath;
  pid_t m_pid = -1;
  int m_stdinWrite = -1;  // the mirror ends when this closes, even if this process dies first
  int m_stdoutRead = -1;
  std::string m_output;  // read after the first line, not yet taken by ReadLine
  int m_port = 0;
  int m_exit = -1;
};

// Points this process's http_proxy and https_proxy at the mirror and clears the other proxy
// variables, so everything the process fetches goes to the mirror and nowhere else.
void UseMirrorAsProxy(const PictureMirror& mirror);

// Binds a port without listening on it: connections to it are refused, and nobody else can take
// the port while the object lives. What a test uses for "no proxy reachable".
class RefusedPort {
 public:
  explicit RefusedPort(const char* ip = "127.0.0.1");
  ~RefusedPort();
  RefusedPort(const RefusedPort&) = delete;
  RefusedPort& operator=(const RefusedPort&) = delete;
  int Port() const { return m_port; }

 private:
  int m_fd = -1;
  int m_port = 0;
};
