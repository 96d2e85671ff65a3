#pragma once
// One request's head (request line and header fields), read under a bound on its size and parsed by
// Boost.Beast's HTTP parser. The bytes are held by this object until the head is whole, never more
// than the bound; what arrived after the head (a body, a pipelined request) is kept apart, unparsed.

#include <cstddef>
#include <ostream>  // before Beast: Boost 1.81's string_view streams through an incomplete type otherwise
#include <string>
#include <string_view>

// GCC's optimiser, under the sanitizers, takes Beast's empty optional for an uninitialised one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#pragma GCC diagnostic pop

namespace mirror {

using RequestHeader = boost::beast::http::request<boost::beast::http::empty_body>;

class RequestHead {
 public:
  enum class State {
    More,      // not whole yet
    Done,      // whole: Header() holds it
    TooLarge,  // the bound was reached first
    Bad,       // not an HTTP/1 request head
    Closed,    // the peer closed or failed before the head was whole
  };

  explicit RequestHead(std::size_t limit);

  // Adds bytes already read (what followed the previous request's head).
  State Take(std::string_view bytes);
  // Reads what the non-blocking socket holds now, without waiting, never past the bound.
  State ReadFrom(int sock);

  State Current() const { return m_state; }
  bool Empty() const { return m_bytes.empty(); }
  const RequestHeader& Header() const { return m_parser.get(); }
  // A body follows the head (the mirror never reads one).
  bool HasBody() const { return !m_parser.is_done(); }
  // What came after the head; empties it.
  std::string TakeSurplus();

 private:
  State Parse();

  std::size_t m_limit;
  std::string m_bytes;
  std::size_t m_parsed = 0;  // what the parser has taken of m_bytes: it never wants it again
  std::string m_surplus;
  boost::beast::http::request_parser<boost::beast::http::empty_body> m_parser;
  State m_state = State::More;
};

}  // namespace mirror
