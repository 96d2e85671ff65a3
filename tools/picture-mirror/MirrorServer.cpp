#include "tools/picture-mirror/MirrorServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/archive/iterators/base64_from_binary.hpp>
#include <boost/archive/iterators/transform_width.hpp>
#include <cctype>
#include <chrono>
#include <exception>
#include <system_error>
#include <thread>

namespace mirror {
namespace {

namespace http = boost::beast::http;

constexpr int kReadTimeoutMs = 30000;
constexpr int kKeepAliveMs = 5000;
constexpr int kKeepAliveRequests = 100;
// Connections the kernel holds for the door between two of its accepts. Strangers connecting and
// leaving by the thousand must not fill it before the program's connection (the kernel caps it at
// net.core.somaxconn, 4096 by default).
constexpr int kListenBacklog = 4096;

std::string Base64(const std::string& bytes) {
  using namespace boost::archive::iterators;
  using Encode = base64_from_binary<transform_width<std::string::const_iterator, 6, 8>>;
  std::string out(Encode(bytes.begin()), Encode(bytes.end()));
  return out.append((3 - bytes.size() % 3) % 3, '=');
}

// Every byte is looked at whatever the first difference, so the time taken says nothing of the
// secret (its length is no secret: the launcher's are all alike).
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string Field(const RequestHeader& req, http::field name) {
  const auto value = req[name];
  return std::string(value.data(), value.size());
}

std::string RequestUrl(const RequestHeader& req) {
  // A client talking to a proxy names the whole address; one talking to a server names only the
  // path and gives the host apart.
  const std::string target(req.target().data(), req.target().size());
  if (!target.empty() && target[0] == '/') return "http://" + Field(req, http::field::host) + target;
  return target;
}

Answer ProxyAuthenticationRequired() {
  Answer a =
      Page(407, "Proxy Authentication Required", "This mirror answers only the program it was started for.");
  a.fields.emplace_back("Proxy-Authenticate", "Basic realm=\"picture-mirror\"");
  a.closeAfter = true;
  return a;
}

Answer DoorRefusal(int status) {
  switch (status) {
    case 408:
      return Page(408, "Request Timeout", "The request did not arrive in time.");
    case 431:
      return Page(431, "Request Header Fields Too Large",
                  "The request's head is larger than this mirror reads.");
    default:
      return Page(400, "Bad Request", "This mirror answers HTTP/1.1 requests.");
  }
}

}  // namespace

MirrorServer::MirrorServer(AddressBook book, PictureSource& pictures, Lab* lab)
    : m_book(std::move(book)), m_pictures(pictures), m_lab(lab) {}

MirrorServer::~MirrorServer() {
  if (m_listener >= 0) ::close(m_listener);
}

int MirrorServer::BindLoopback(int port) {
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (sock < 0) return -1;
  // Address reuse, so a restart on a named port is not held up by old connections; but no port
  // sharing, under which a second mirror on a taken port would quietly split the requests with the
  // first instead of failing.
  const int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  socklen_t length = sizeof address;
  if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(sock, kListenBacklog) != 0 ||
      ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(sock);
    return -1;
  }
  if (m_listener >= 0) ::close(m_listener);
  m_listener = sock;
  return ntohs(address.sin_port);
}

void MirrorServer::RequireProxyCredentials(const std::string& user, const std::string& password) {
  m_proxyToken = Base64(user + ":" + password);
}

bool MirrorServer::Authorized(const RequestHeader& req) const {
  if (m_proxyToken.empty()) return true;
  const std::string value = Field(req, http::field::proxy_authorization);
  const std::size_t space = value.find(' ');
  if (space == std::string::npos) return false;
  std::string scheme = value.substr(0, space);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t start = space;
  while (start < value.size() && value[start] == ' ') ++start;
  return scheme == "basic" && SameText(std::string_view(value).substr(start), m_proxyToken);
}

std::optional<std::string> MirrorServer::Judge(const RequestHeader& req) const {
  // A loopback port is open to every local user; only the one who holds the secret is let in.
  // Refused requests are neither logged nor counted as attempts.
  if (Authorized(req)) return std::nullopt;
  return ClosingAnswerText(ProxyAuthenticationRequired());
}

bool MirrorServer::Serve(std::string* why) {
  if (m_listener < 0) {
    *why = "not listening";
    return false;
  }
  std::optional<HeadGate> gate;
  try {
    gate.emplace(
        m_listener, m_limits, [this](const RequestHeader& req) { return Judge(req); },
        [this](int sock, std::unique_ptr<RequestHead> head) { Admit(sock, std::move(head)); },
        [](int status) { return ClosingAnswerText(DoorRefusal(status)); });
  } catch (const std::exception& e) {
    *why = e.what();
    return false;
  }
  {
    std::lock_guard lock(m_mutex);
    if (m_stopping) return true;
    m_gate = &*gate;
  }
  const bool ok = gate->Run();
  if (!ok) *why = "the door stopped working";
  std::unique_lock lock(m_mutex);
  m_gate = nullptr;
  m_stopping = true;
  m_wake.notify_all();
  m_ended.wait(lock, [this] { return m_connections == 0; });
  return ok;
}

void MirrorServer::Shutdown() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    if (m_gate) m_gate->Stop();
  }
  m_wake.notify_all();
}

void MirrorServer::Admit(int sock, std::unique_ptr<RequestHead> head) {
  std::lock_guard lock(m_mutex);
  try {
    std::thread([this, sock, h = std::move(head)]() mutable {
      ServeConnection(sock, std::move(h));
      std::lock_guard done(m_mutex);
      --m_connections;
      m_ended.notify_all();
    }).detach();
    ++m_connections;
  } catch (const std::system_error&) {
    ::close(sock);  // no thread to be had: as if the connection had failed
  }
}

void MirrorServer::ServeConnection(int sock, std::unique_ptr<RequestHead> head) {
  for (int served = 1;; ++served) {
    const RequestHeader& req = head->Header();
    Answer answer = Handle(req, sock);
    // A body is never read, so nothing after it could be told from it.
    const bool keepAlive = !answer.closeAfter && !head->HasBody() && req.keep_alive() &&
                           served < kKeepAliveRequests && !m_stopping;
    if (!SendAnswer(sock, answer, req.method() == http::verb::head, keepAlive, kKeepAliveMs,
                    kKeepAliveRequests, m_stopping) ||
        !keepAlive)
      break;

    // The next request on this connection, under the same bound on its head.
    auto next = std::make_unique<RequestHead>(m_limits.headBytes);
    RequestHead::State state = next->Take(head->TakeSurplus());
    head = std::move(next);
    while (state == RequestHead::State::More &&
           WaitFor(sock, POLLIN, head->Empty() ? kKeepAliveMs : kReadTimeoutMs, m_stopping))
      state = head->ReadFrom(sock);
    if (state == RequestHead::State::TooLarge || state == RequestHead::State::Bad) {
      SendAnswer(sock, DoorRefusal(state == RequestHead::State::TooLarge ? 431 : 400), false, false, 0, 0,
                 m_stopping);
    }
    if (state != RequestHead::State::Done) break;
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
}

bool MirrorServer::StallFor(double seconds) {
  std::unique_lock lock(m_mutex);
  return !m_wake.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return m_stopping.load(); });
}

Answer MirrorServer::Handle(const RequestHeader& req, int sock) {
  const std::string userAgent = Field(req, http::field::user_agent);
  // Every request on a connection carries the credentials, not only its first.
  if (!Authorized(req)) return ProxyAuthenticationRequired();

  const std::string target(req.target().data(), req.target().size());
  if (req.method() == http::verb::connect) {
    // No tunnels: the one secure address fails as a refused secure connection would.
    if (m_lab) m_lab->Arrived(m_book.IndexOfTunnel(target), target, userAgent);
    Answer a = Page(403, "Forbidden", "This mirror does not tunnel secure connections.");
    a.closeAfter = true;
    return a;
  }

  const std::string url = RequestUrl(req);
  const int index = m_book.IndexOf(url);
  const int attempt = m_lab ? m_lab->Arrived(index, url, userAgent) : 0;

  if (req.method() != http::verb::get && req.method() != http::verb::head) {
    Answer a = Page(405, "Method Not Allowed", "This mirror answers GET only.");
    a.closeAfter = true;
    return a;
  }
  if (index == 0) return Page(404, "Not Found", "No picture of the table lives at " + url + ".");
  if (!m_lab) return PictureAnswer(index);
  return m_lab->Respond({.index = index,
                         .attempt = attempt,
                         .sock = sock,
                         .stopping = m_stopping,
                         .pause = [this](double seconds) { return StallFor(seconds); },
                         .picture = [this, index] { return PictureAnswer(index); }});
}

Answer MirrorServer::PictureAnswer(int index) {
  std::shared_ptr<const std::string> picture = m_pictures.PictureFor(index);
  if (!picture)
    return Page(500, "Internal Server Error", "No picture to give for " + std::to_string(index) + ".");
  Answer a;
  a.contentType = "image/jpeg";
  a.body = Answer::Body::Shared;
  a.shared = std::move(picture);
  return a;
}

}  // namespace mirror
