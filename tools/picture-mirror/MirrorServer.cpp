#include "tools/picture-mirror/MirrorServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "tools/picture-mirror/FaultAnswers.h"
#include "tools/picture-mirror/SamplePicture.h"

namespace mirror {
namespace {

constexpr int kReadTimeoutMs = 30000;
constexpr int kWriteTimeoutMs = 30000;
constexpr int kKeepAliveMs = 5000;
constexpr int kKeepAliveRequests = 100;
constexpr std::size_t kChunk = 64 * 1024;
constexpr long long kCutSurplus = 100000;  // what a cut-off body promises beyond what it sends
constexpr std::size_t kWorkers = 48;       // stalled answers each hold one

// What a handler may do to the connection it answers on.
struct Connection {
  int sock = -1;
  bool closeAfter = false;  // no further request on this connection
  bool silent = false;      // nothing more is written: the answer is refused
};
thread_local Connection* t_connection = nullptr;

// Waits for the socket in short slices, so that a silent or idle peer does not hold up shutdown.
bool WaitFor(int sock, short events, int timeoutMs, const std::atomic<bool>& stopping) {
  pollfd p{sock, events, 0};
  for (int waited = 0; waited < timeoutMs && !stopping; waited += 100) {
    const int n = ::poll(&p, 1, std::min(100, timeoutMs - waited));
    if (n < 0 && errno != EINTR) return false;
    if (n > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
  }
  return false;
}

void Address(int sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  const int rc = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len)
                      : ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
  ip.clear();
  port = -1;
  if (rc != 0 || addr.ss_family != AF_INET) return;
  const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
  std::array<char, INET_ADDRSTRLEN> text{};
  ::inet_ntop(AF_INET, &in->sin_addr, text.data(), text.size());
  ip = text.data();
  port = ntohs(in->sin_port);
}

// The connection as cpp-httplib reads and writes it, with a small read buffer (the request line is
// read a byte at a time) and a way for a handler to go silent.
class SocketStream final : public httplib::Stream {
 public:
  SocketStream(int sock, const Connection& connection, const std::atomic<bool>& stopping)
      : m_sock(sock), m_connection(connection), m_stopping(stopping) {}

  bool Buffered() const { return m_begin < m_end; }

  bool is_readable() const override {
    return Buffered() || WaitFor(m_sock, POLLIN, kReadTimeoutMs, m_stopping);
  }
  bool is_writable() const override {
    return !m_connection.silent && WaitFor(m_sock, POLLOUT, kWriteTimeoutMs, m_stopping);
  }

  ssize_t read(char* ptr, size_t size) override {
    if (!Buffered()) {
      if (!WaitFor(m_sock, POLLIN, kReadTimeoutMs, m_stopping)) return -1;
      ssize_t n;
      do n = ::recv(m_sock, m_buffer.data(), m_buffer.size(), 0);
      while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      m_begin = 0;
      m_end = static_cast<std::size_t>(n);
    }
    const std::size_t count = std::min(size, m_end - m_begin);
    std::copy_n(m_buffer.data() + m_begin, count, ptr);
    m_begin += count;
    return static_cast<ssize_t>(count);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (m_connection.silent || !WaitFor(m_sock, POLLOUT, kWriteTimeoutMs, m_stopping)) return -1;
    ssize_t n;
    do n = ::send(m_sock, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(m_sock, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { Address(m_sock, false, ip, port); }
  socket_t socket() const override { return m_sock; }

 private:
  int m_sock;
  const Connection& m_connection;
  const std::atomic<bool>& m_stopping;
  std::array<char, 4096> m_buffer{};
  std::size_t m_begin = 0;
  std::size_t m_end = 0;
};

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void Page(httplib::Response& res, int status, const std::string& title, const std::string& text) {
  res.status = status;
  res.set_content("<!DOCTYPE html>\n<html><head><title>" + std::to_string(status) + " " + Escape(title) +
                      "</title></head>\n<body><h1>" + std::to_string(status) + " " + Escape(title) +
                      "</h1>\n<p>" + Escape(text) +
                      "</p>\n<hr><address>picture-mirror</address></body></html>\n",
                  "text/html; charset=utf-8");
}

// A body of the filler pattern, sent in pieces as it is asked for and never held whole.
// Sends `send` bytes of a body announced as `announced` bytes; a shorter send then breaks off.
void PatternBody(httplib::Response& res, const char* type, unsigned long long announced,
                 unsigned long long send) {
  res.set_content_provider(
      static_cast<std::size_t>(announced), type,
      [send](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        if (offset >= send) return false;
        const std::size_t count =
            static_cast<std::size_t>(std::min<unsigned long long>({length, kChunk, send - offset}));
        // PatternByte, stepped along without a division per byte: large bodies are for measuring.
        std::string piece(count, '\0');
        std::uint64_t mod = offset % 251u, block = offset / 1024u, within = offset % 1024u;
        for (std::size_t i = 0; i < count; ++i) {
          piece[i] = static_cast<char>((mod + block) & 0xFFu);
          if (++mod == 251u) mod = 0;
          if (++within == 1024u) within = 0, ++block;
        }
        return sink.write(piece.data(), piece.size());
      });
}

// Every byte is looked at whatever the first difference, so the time taken says nothing of the
// secret (its length is no secret: the launcher's are all alike).
bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string RequestUrl(const httplib::Request& req) {
  // A client talking to a proxy names the whole address; one talking to a server names only the
  // path and gives the host apart.
  if (!req.target.empty() && req.target[0] == '/')
    return "http://" + req.get_header_value("Host") + req.target;
  return req.target;
}

}  // namespace

MirrorServer::MirrorServer(AddressBook book, PictureSource& pictures, RequestLog& log,
                           std::string scenarioPath)
    : m_book(std::move(book)), m_pictures(pictures), m_log(log), m_scenarioPath(std::move(scenarioPath)) {
  new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  set_keep_alive_max_count(kKeepAliveRequests);
  set_keep_alive_timeout(kKeepAliveMs / 1000);
  // Address reuse, so a restart on a named port is not held up by old connections; but not the
  // library's default port sharing, under which a second mirror on a taken port would quietly split
  // the requests with the first instead of failing.
  set_socket_options([](socket_t sock) {
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  set_pre_routing_handler(
      [this](const httplib::Request& req, httplib::Response& res) { return Handle(req, res); });
}

int MirrorServer::BindLoopback(int port) {
  if (port == 0) return bind_to_any_port("127.0.0.1");
  return bind_to_port("127.0.0.1", port) ? port : -1;
}

void MirrorServer::RequireProxyCredentials(const std::string& user, const std::string& password) {
  // "Basic " and the credentials in Base64: the token is what follows the scheme.
  m_proxyToken = httplib::make_basic_authentication_header(user, password, true).second.substr(6);
}

bool MirrorServer::Authorized(const httplib::Request& req) const {
  if (m_proxyToken.empty()) return true;
  const std::string value = req.get_header_value("Proxy-Authorization");
  const std::size_t space = value.find(' ');
  if (space == std::string::npos) return false;
  std::string scheme = value.substr(0, space);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t start = space;
  while (start < value.size() && value[start] == ' ') ++start;
  return scheme == "basic" && SameText(value.substr(start), m_proxyToken);
}

void MirrorServer::Shutdown() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  stop();
}

bool MirrorServer::process_and_close_socket(socket_t sock) {
  Connection connection{sock};
  SocketStream stream(sock, connection, m_stopping);
  t_connection = &connection;
  for (int served = 0; served < kKeepAliveRequests; ++served) {
    if (served > 0 && !stream.Buffered() && !WaitFor(sock, POLLIN, kKeepAliveMs, m_stopping)) break;
    bool closed = false;
    const bool last = served + 1 == kKeepAliveRequests || m_stopping;
    if (!process_request(stream, last, closed, nullptr) || closed || last || connection.closeAfter) break;
  }
  t_connection = nullptr;
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return true;
}

int MirrorServer::CountAttempt(int index) {
  std::lock_guard lock(m_mutex);
  return ++m_attempts[index];
}

Scenario MirrorServer::CurrentScenario() {
  if (m_scenarioPath.empty()) return {};
  std::vector<std::string> errors;
  Scenario scenario = Scenario::Load(m_scenarioPath, &errors);
  std::lock_guard lock(m_mutex);
  for (const std::string& e : errors)
    if (m_reportedBad.insert(e).second)
      std::fprintf(stderr, "picture-mirror: scenario ignores %s\n", e.c_str());
  return scenario;
}

bool MirrorServer::StallFor(double seconds) {
  std::unique_lock lock(m_mutex);
  return !m_wake.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return m_stopping.load(); });
}

httplib::Server::HandlerResponse MirrorServer::Handle(const httplib::Request& req, httplib::Response& res) {
  Connection& connection = *t_connection;
  const std::string userAgent = req.get_header_value("User-Agent");

  // A loopback port is open to every local user; only the one who holds the secret is answered.
  // Refused requests are neither logged nor counted as attempts.
  if (!Authorized(req)) {
    Page(res, 407, "Proxy Authentication Required",
         "This mirror answers only the program it was started for.");
    res.set_header("Proxy-Authenticate", "Basic realm=\"picture-mirror\"");
    connection.closeAfter = true;
    res.set_header("Connection", "close");
    return HandlerResponse::Handled;
  }

  if (req.method == "CONNECT") {
    // No tunnels: the one secure address fails as a refused secure connection would.
    const int index = m_book.IndexOfTunnel(req.target);
    if (index != 0) CountAttempt(index);
    m_log.Write(index, req.target, userAgent);
    Page(res, 403, "Forbidden", "This mirror does not tunnel secure connections.");
    connection.closeAfter = true;
    res.set_header("Connection", "close");
    return HandlerResponse::Handled;
  }

  const std::string url = RequestUrl(req);
  const int index = m_book.IndexOf(url);
  const int attempt = index != 0 ? CountAttempt(index) : 0;
  m_log.Write(index, url, userAgent);

  if (req.method != "GET" && req.method != "HEAD") {
    Page(res, 405, "Method Not Allowed", "This mirror answers GET only.");
    connection.closeAfter = true;
    res.set_header("Connection", "close");
  } else if (index == 0) {
    Page(res, 404, "Not Found", "No picture of the table lives at " + url + ".");
  } else {
    Answer(CurrentScenario().Choose(index, attempt), index, res);
  }
  return HandlerResponse::Handled;
}

void MirrorServer::Answer(const Reply& reply, int index, httplib::Response& res) {
  Connection& connection = *t_connection;
  const auto number = static_cast<unsigned long long>(reply.number);
  switch (reply.action) {
    case Action::Picture:
      AnswerPicture(index, res);
      break;
    case Action::Status:
      Page(res, static_cast<int>(reply.number), "Scenario status",
           "The scenario answers picture " + std::to_string(index) + " with this status.");
      break;
    case Action::Empty:
      res.status = 200;
      res.set_content("", "image/jpeg");
      break;
    case Action::Bytes:
    case Action::Big:
      res.status = 200;
      PatternBody(res, "application/octet-stream", number, number);
      break;
    case Action::Cut:
      res.status = 200;
      PatternBody(res, "application/octet-stream", number + kCutSurplus, number);
      break;
    case Action::Stall:
      if (StallFor(reply.seconds)) {
        AnswerPicture(index, res);
      } else {
        connection.silent = true;  // shutting down: no answer at all
      }
      break;
    case Action::Refuse:
      connection.silent = true;
      connection.closeAfter = true;
      res.status = 500;  // never sent
      break;
    case Action::Endless:
    case Action::Trailers:
    case Action::Drip:
    case Action::Extensions:
    case Action::Coding:
      // Written straight to the socket; nothing is left for cpp-httplib to send.
      SendFaultAnswer(reply, connection.sock, m_stopping,
                      [this](double seconds) { return StallFor(seconds); });
      connection.silent = true;
      connection.closeAfter = true;
      res.status = 200;  // never sent
      break;
    case Action::Drop:
      res.status = 200;
      res.set_content_provider(static_cast<std::size_t>(kCutSurplus), "image/jpeg",
                               [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
      break;
  }
}

void MirrorServer::AnswerPicture(int index, httplib::Response& res) {
  const std::shared_ptr<const std::string> picture = m_pictures.PictureFor(index);
  if (!picture) {
    Page(res, 500, "Internal Server Error", "No picture to give for " + std::to_string(index) + ".");
    return;
  }
  res.status = 200;
  res.set_content_provider(picture->size(), "image/jpeg",
                           [picture](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             return sink.write(picture->data() + offset, std::min(length, kChunk));
                           });
}

}  // namespace mirror
