/*
 * Makes a text field safe to put on one line, restores it, and reads a delay. EncodeField escapes
 * '%' as well, so DecodeField can undo it in a single pass: "%41" travels as "%2541" and comes
 * back as "%41".
 */
#include "tools/picture-mirror/ShowProtocol.h"

#include <charconv>
#include <cmath>

namespace mirror {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string EncodeField(const std::string& field) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(field.size());
  for (const char c : field) {
    // Unsigned, because a plain char may be signed and bytes from 0x80 up would then compare below
    // 0x20 and be escaped.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == '%') {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string DecodeField(const std::string& field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    int high, low;
    if (field[i] == '%' && i + 2 < field.size() && (high = HexValue(field[i + 1])) >= 0 &&
        (low = HexValue(field[i + 2])) >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += field[i];
    }
  }
  return out;
}

bool ParseDelay(const std::string& text, double* seconds) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  // The fixed format stops at an exponent, so "1e3" leaves p short of end and fails; "inf" and
  // "nan" do parse and need the isfinite test.
  if (ec != std::errc() || p != end || !std::isfinite(value) || value <= 0 || value > 86400) return false;
  *seconds = value;
  return true;
}

}  // namespace mirror
