#pragma once
// The program's picture table seen from the mirror: which index a requested address belongs to.

#include <string>
#include <vector>

namespace mirror {

class AddressBook {
 public:
  // Reads the program's own table, so the mirror answers exactly the addresses the program asks for.
  AddressBook();
  explicit AddressBook(std::vector<std::string> addresses);  // addresses[0] is index 1

  // The first index whose address is url; failing that, the first whose address matches after the
  // harmless rewrites a client may make (scheme and host case, an explicit default port). 0: none.
  int IndexOf(const std::string& url) const;
  // The first https index on the host and port a CONNECT names ("host:443"); 0: none.
  int IndexOfTunnel(const std::string& authority) const;

  int Count() const { return static_cast<int>(m_addresses.size()); }

 private:
  std::vector<std::string> m_addresses;
  std::vector<std::string> m_normalised;
};

// "HTTP://Host.Example:80/a" -> "http://host.example/a"; anything unlike an http(s) URL unchanged.
std::string NormaliseUrl(const std::string& url);

}  // namespace mirror
