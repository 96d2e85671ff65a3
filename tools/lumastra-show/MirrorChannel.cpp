/*
 * Runs the picture mirror as a child and talks with it over two pipes, one for commands and one
 * for events. Start hands over the roots, waits for the line that names the port, and only then
 * makes our pipe ends non-blocking. From then on ReadEvents feeds raw bytes to LineReader, whose
 * whole lines ParseEvent turns into events, while Send writes commands the other way. Stop and
 * Forget both reset the pid, which the destructor checks so that a child already dealt with is not
 * stopped again.
 */
#include "tools/lumastra-show/MirrorChannel.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "tools/lumastra-show/Children.h"
#include "tools/picture-mirror/ShowProtocol.h"

namespace show {
namespace {

constexpr const char* kListening = "picture-mirror listening on 127.0.0.1:";
constexpr auto kStartDeadline = std::chrono::seconds(30);
// The mirror ends within a second of SIGTERM whatever it is doing; this is the net under that.
constexpr auto kStopGrace = std::chrono::seconds(5);
// A path of PATH_MAX bytes encoded is 12 KiB; `nothing` names five of them.
constexpr std::size_t kLongestLine = 64 * 1024;

// The roots as the mirror reads them from --list-fd: NUL-separated, from a memory file read to its
// end, so that a long list never waits on a pipe.
int ListFile(const ShowList& list) {
  const int fd = ::memfd_create("lumastra-show-list", MFD_CLOEXEC);
  if (fd < 0) return -1;
  std::string bytes;
  // NUL is the one byte that cannot occur in a path, so names with line feeds stay whole.
  for (const ShowRoot& root : list.roots) bytes += root.path + '\0';
  // The child's copy of the descriptor shares our file offset, which stands at the end after
  // writing; without the seek it would read nothing.
  if (!WriteAll(fd, bytes) || ::lseek(fd, 0, SEEK_SET) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

MirrorEvent ParseEvent(const std::string& line) {
  std::vector<std::string> parts;
  // The split comes before the decoding, so a TAB within a path, sent encoded, cannot cut a field
  // in two. Empty fields are kept, and even an empty line gives one part, so front() below is
  // valid.
  for (std::size_t start = 0;;) {
    const std::size_t tab = line.find('\t', start);
    parts.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  MirrorEvent event;
  const std::string name = parts.front();
  parts.erase(parts.begin());
  // The number of fields is checked along with the name: a "failed" line with a path but no reason
  // stays Unknown and carries no fields.
  if (name == "showing" && parts.size() == 1) {
    event.kind = MirrorEvent::Kind::Showing;
  } else if (name == "failed" && parts.size() == 2) {
    event.kind = MirrorEvent::Kind::Failed;
  } else if (name == "kinds") {
    event.kind = MirrorEvent::Kind::Kinds;
  } else if (name == "nothing" && !parts.empty()) {
    event.kind = MirrorEvent::Kind::Nothing;
  } else {
    return event;
  }
  // Every field is encoded as the mirror writes it (mirror::EncodeField).
  for (const std::string& part : parts) event.fields.push_back(mirror::DecodeField(part));
  return event;
}

void LineReader::Add(const char* bytes, std::size_t size) { m_pending.append(bytes, size); }

bool LineReader::Next(std::string& line) {
  for (;;) {
    // The search resumes where the last one stopped: after 10 bytes without a line feed, the next
    // call starts at byte 10.
    const std::size_t end = m_pending.find('\n', m_scanned);
    if (end == std::string::npos) {
      m_scanned = m_pending.size();
      // The start of an overlong line is discarded here, but its rest is still to come; m_dropping
      // marks what arrives up to the next line feed as part of it.
      if (m_pending.size() > kLongestLine) {
        m_pending.clear();
        m_scanned = 0;
        m_dropping = true;
      }
      return false;
    }
    const bool dropped = m_dropping;
    m_dropping = false;
    line = m_pending.substr(0, end);
    m_pending.erase(0, end + 1);
    m_scanned = 0;
    // The size is checked again because an overlong line may arrive complete with its line feed.
    // The loop then goes on to the line after it.
    if (!dropped && line.size() <= kLongestLine) return true;
  }
}

Mirror::~Mirror() {
  if (m_pid > 0) Stop();
}

bool Mirror::Start(const std::string& path, const ShowList& list, const Options& options,
                   const std::string& startAfter, const std::vector<std::string>& env, int signals,
                   int& stopSignal, std::string& error) {
  int control[2], out[2];
  if (::pipe2(control, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    error = std::string("cannot start the picture mirror: ") + std::strerror(errno);
    return false;
  }
  std::vector<std::string> args{path, "--control"};
  if (!options.delay.empty()) args.insert(args.end(), {"--delay", options.delay});
  if (options.shuffle) args.push_back("--shuffle");
  if (!list.startAt.empty()) args.insert(args.end(), {"--start-at", list.startAt});
  if (!startAfter.empty()) args.insert(args.end(), {"--start-after", startAfter});
  int listFd = -1;
  if (list.throughListFd) {
    listFd = ListFile(list);
    if (listFd < 0) {
      error = std::string("cannot hand the list to the picture mirror: ") + std::strerror(errno);
      return false;
    }
    // Spawn places its extraFd on descriptor 3, whatever number listFd has here.
    args.insert(args.end(), {"--list-fd", "3"});
  } else {
    for (const ShowRoot& root : list.roots)
      args.insert(args.end(), {root.folder ? "--dir" : "--file", root.path});
  }
  // The mirror reads control[0] as its standard input and writes out[1] as its standard output.
  // Our copies of both are closed next, so that the event pipe reports its end once the mirror is
  // gone.
  m_pid = Spawn(path, args, env, control[0], out[1], -1, listFd);
  ::close(control[0]);
  ::close(out[1]);
  if (listFd >= 0) ::close(listFd);
  m_control = control[1];
  m_events = out[0];
  if (m_pid < 0) {
    error = std::string("cannot start the picture mirror: ") + std::strerror(errno);
    return false;
  }
  // Its first line names its port; one byte at a time, so that no event after it is read here.
  std::string line;
  const auto deadline = Clock::now() + kStartDeadline;
  bool whole = false;
  while (line.size() < 256) {
    char c;
    if (ReadBefore(m_events, signals, deadline, &c, 1, stopSignal) <= 0) break;
    if (c == '\n') {
      whole = true;
      break;
    }
    line += c;
  }
  if (whole && line.rfind(kListening, 0) == 0) {
    // atoi stops at the first character that is no digit and gives 0 when there is none. Anything
    // outside 1 to 65535 leaves m_port at -1, which counts as a failed start.
    const int port = std::atoi(line.c_str() + std::strlen(kListening));
    if (port > 0 && port < 65536) m_port = port;
  }
  if (m_port < 0) {
    // A stop signal during the wait leads here too, so callers look at stopSignal before they use
    // error.
    Stop();
    error = "the picture mirror did not start";
    return false;
  }
  ::fcntl(m_events, F_SETFL, ::fcntl(m_events, F_GETFL) | O_NONBLOCK);
  ::fcntl(m_control, F_SETFL, ::fcntl(m_control, F_GETFL) | O_NONBLOCK);
  return true;
}

bool Mirror::ReadEvents(std::vector<MirrorEvent>& events) {
  char buffer[16384];
  bool open = true;
  for (;;) {
    const ssize_t got = ::read(m_events, buffer, sizeof buffer);
    if (got > 0) {
      m_lines.Add(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // An empty pipe gives EAGAIN and is still open; a read of 0 or another error means the end.
    // Lines that came before the end are still delivered below.
    open = got < 0 && errno == EAGAIN;
    break;
  }
  for (std::string line; m_lines.Next(line);) events.push_back(ParseEvent(line));
  return open;
}

void Mirror::Send(const std::string& command) {
  if (m_control < 0) return;
  const std::string line = command + "\n";
  // When the pipe is full, the non-blocking write fails and the command is lost instead of holding
  // up the launcher.
  [[maybe_unused]] const ssize_t put = ::write(m_control, line.data(), line.size());
}

int Mirror::Stop() {
  // Closed ahead of the signal and set to -1, so that Forget does not close the same number twice.
  if (m_control >= 0) ::close(m_control);
  m_control = -1;
  int status = 0;
  if (m_pid > 0) status = StopChild(m_pid, kStopGrace);
  Forget();
  return status;
}

void Mirror::Forget() {
  if (m_control >= 0) ::close(m_control);
  if (m_events >= 0) ::close(m_events);
  m_control = m_events = -1;
  m_pid = -1;
}

}  // namespace show
