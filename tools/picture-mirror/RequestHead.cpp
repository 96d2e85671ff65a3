#include "tools/picture-mirror/RequestHead.h"

#include <sys/socket.h>

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <cerrno>

namespace mirror {

namespace http = boost::beast::http;

RequestHead::RequestHead(std::size_t limit) : m_limit(limit) {
  m_parser.header_limit(static_cast<std::uint32_t>(limit));
  // Stop at the end of the head: a body is never parsed.
  m_parser.eager(false);
}

RequestHead::State RequestHead::Take(std::string_view bytes) {
  if (m_state != State::More || bytes.empty()) return m_state;
  const std::size_t room = m_limit - m_bytes.size();
  // Past the bound the head is too large whatever follows; what lies beyond is not kept.
  m_bytes.append(bytes.substr(0, room));
  m_state = Parse();
  if (m_state == State::Done && bytes.size() > room) m_surplus.append(bytes.substr(room));
  return m_state;
}

RequestHead::State RequestHead::ReadFrom(int sock) {
  std::array<char, 4096> chunk;
  while (m_state == State::More) {
    const std::size_t room = std::min(chunk.size(), m_limit - m_bytes.size());
    const ssize_t n = ::recv(sock, chunk.data(), room, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) return m_state = State::Closed;
    if (m_bytes.empty()) m_bytes.reserve(std::min<std::size_t>(m_limit, 2048));
    m_bytes.append(chunk.data(), static_cast<std::size_t>(n));
    m_state = Parse();
  }
  return m_state;
}

RequestHead::State RequestHead::Parse() {
  boost::beast::error_code ec;
  // The parser keeps what it has taken (whole lines) and must never be handed those bytes again, or
  // a head that arrives in more than one piece would be parsed twice and refused; what it left is
  // offered again with the next piece, so a head that arrives a byte at a time is still parsed.
  m_parsed += m_parser.put(boost::asio::buffer(m_bytes.data() + m_parsed, m_bytes.size() - m_parsed), ec);
  if (ec == http::error::need_more) return m_bytes.size() >= m_limit ? State::TooLarge : State::More;
  if (ec == http::error::header_limit) return State::TooLarge;
  if (ec || !m_parser.is_header_done()) return State::Bad;
  m_surplus.assign(m_bytes, m_parsed);
  m_bytes.clear();
  m_bytes.shrink_to_fit();
  return State::Done;
}

std::string RequestHead::TakeSurplus() {
  std::string out;
  out.swap(m_surplus);
  return out;
}

}  // namespace mirror
