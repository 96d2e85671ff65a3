/*
 * Finds which entry of the picture table a requested URL or tunnel target belongs to. Construction
 * stores a normalised copy of each address at the same position as the original, and lookups put
 * the request through the same normalising, so both sides compare alike. Results are positions
 * plus one, which leaves 0 free for no match.
 */
#include "tools/picture-mirror/AddressBook.h"

#include <algorithm>
#include <cctype>

#include "fetch/PictureAddresses.h"

namespace mirror {
namespace {

std::string Lower(std::string text) {
  // tolower is undefined for a negative char, hence the unsigned char parameter.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

struct Parts {
  std::string scheme, host, port, rest;  // rest starts at the path ("/..."), may be empty
};

bool Split(const std::string& url, Parts& parts) {
  const auto colon = url.find("://");
  if (colon == std::string::npos) return false;
  parts.scheme = Lower(url.substr(0, colon));
  if (parts.scheme != "http" && parts.scheme != "https") return false;
  const auto start = colon + 3;
  auto end = url.find_first_of("/?#", start);
  if (end == std::string::npos) end = url.size();
  std::string authority = url.substr(start, end - start);
  // Drops user info, so "me:pw@host:81" leaves "host:81".
  if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  const auto portColon = authority.rfind(':');
  // A ']' after the last colon means the colon is inside an IPv6 literal: "[::1]" has no port,
  // "[::1]:81" has port 81.
  if (portColon != std::string::npos && authority.find(']', portColon) == std::string::npos) {
    parts.host = Lower(authority.substr(0, portColon));
    parts.port = authority.substr(portColon + 1);
  } else {
    parts.host = Lower(authority);
    parts.port.clear();
  }
  // Also covers a bare trailing colon, as in "host:".
  if (parts.port.empty()) parts.port = parts.scheme == "https" ? "443" : "80";
  parts.rest = url.substr(end);
  return true;
}

std::vector<std::string> TableAddresses() {
  std::vector<std::string> addresses;
  for (int k = 1; k <= kPictureCount; ++k) addresses.emplace_back(PictureAddressAt(k));
  return addresses;
}

}  // namespace

std::string NormaliseUrl(const std::string& url) {
  Parts parts;
  if (!Split(url, parts)) return url;
  const bool defaultPort =
      (parts.scheme == "http" && parts.port == "80") || (parts.scheme == "https" && parts.port == "443");
  std::string rest = parts.rest.empty() || parts.rest[0] != '/' ? "/" + parts.rest : parts.rest;
  return parts.scheme + "://" + parts.host + (defaultPort ? "" : ":" + parts.port) + rest;
}

AddressBook::AddressBook() : AddressBook(TableAddresses()) {}

AddressBook::AddressBook(std::vector<std::string> addresses) : m_addresses(std::move(addresses)) {
  for (const std::string& a : m_addresses) m_normalised.push_back(NormaliseUrl(a));
}

int AddressBook::IndexOf(const std::string& url) const {
  // Exact matches are tried over the whole table first, so a later exact entry beats an earlier
  // one that is equal only once normalised.
  for (std::size_t i = 0; i < m_addresses.size(); ++i)
    if (m_addresses[i] == url) return static_cast<int>(i) + 1;
  const std::string normal = NormaliseUrl(url);
  for (std::size_t i = 0; i < m_normalised.size(); ++i)
    if (m_normalised[i] == normal) return static_cast<int>(i) + 1;
  return 0;
}

int AddressBook::IndexOfTunnel(const std::string& authority) const {
  Parts wanted;
  // The prefix lets Split take a bare authority; without a port it counts as 443.
  if (!Split("https://" + authority, wanted)) return 0;
  for (std::size_t i = 0; i < m_addresses.size(); ++i) {
    Parts parts;
    if (Split(m_addresses[i], parts) && parts.scheme == "https" && parts.host == wanted.host &&
        parts.port == wanted.port)
      return static_cast<int>(i) + 1;
  }
  return 0;
}

}  // namespace mirror
