/*
 * Wraps one connection to the user's session bus for the show: finding and raising other running
 * shows, claiming a player name and sending desktop notifications. Connect is the way in and
 * reports failure as text; the destructor flushes and closes the connection. Fd, Events and
 * TimeoutMs feed a poll loop, and Process is called after it wakes. Outgoing notification text
 * first passes through the UTF-8 and markup helpers.
 */
#include "tools/lumastra-show/Bus.h"

#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace show {
namespace {

// A call to another program on the bus (a notification daemon being started, a running show
// raising its window) gets this long.
constexpr std::uint64_t kCallTimeoutUsec = 3'000'000;

// The body is markup to some notification daemons: a file name must not read as a tag.
std::string EscapedMarkup(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Each input character is looked at once, so the ampersands written by the replacements are
    // not escaped again.
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// Copies well-formed sequences and puts U+FFFD in place of each byte that does not start one,
// since D-Bus strings must be valid UTF-8. The lead byte sets the length and the smallest code
// point allowed for it, which rejects overlong forms.
std::string ValidUtf8(const std::string& text) {
  std::string out;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    std::size_t length = 0;
    unsigned min = 0;
    if (c < 0x80) {
      length = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 2, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4, min = 0x10000;
    }
    bool valid = length > 0 && i + length <= n;
    // The mask keeps the lead byte's payload bits. For C3 A9 the length is 2 and the mask 0x1F,
    // giving 3; the next byte adds 0x29, so the code is 0xE9, above the minimum 0x80.
    unsigned code = length == 1 ? c : c & (0x7F >> length);
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = (s[i + k] & 0xC0) == 0x80;
      code = (code << 6) | (s[i + k] & 0x3F);
    }
    valid =
        valid && (length == 1 || (code >= min && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)));
    // NUL is valid UTF-8 but no bus string may hold it.
    if (valid && c != 0) {
      out.append(text, i, length);
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      // Advances one byte only, so a good character after a broken lead survives: C3 28 becomes
      // U+FFFD and an opening parenthesis.
      ++i;
    }
  }
  return out;
}

std::unique_ptr<Bus> Bus::Connect(std::string& why) {
  sd_bus* bus = nullptr;
  const int r = sd_bus_open_user(&bus);
  if (r < 0) {
    // sd-bus returns errors as negative errno values, hence the sign change.
    why = std::strerror(-r);
    return nullptr;
  }
  sd_bus_set_method_call_timeout(bus, kCallTimeoutUsec);
  return std::unique_ptr<Bus>(new Bus(bus));
}

Bus::~Bus() { sd_bus_flush_close_unref(m_bus); }

int Bus::Fd() const { return sd_bus_get_fd(m_bus); }

short Bus::Events() const {
  const int events = sd_bus_get_events(m_bus);
  return events < 0 ? 0 : static_cast<short>(events);
}

int Bus::TimeoutMs() const {
  std::uint64_t usec = 0;
  // -1 tells poll to wait without limit, as sd-bus has no deadline pending.
  if (sd_bus_get_timeout(m_bus, &usec) < 0 || usec == UINT64_MAX) return -1;
  // An absolute time on the monotonic clock.
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const std::uint64_t nowUsec = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
  if (usec <= nowUsec) return 0;
  // Rounds up, so 1500 microseconds become 2 ms; rounding down would wake poll before the deadline
  // and make it spin.
  return static_cast<int>(std::min<std::uint64_t>((usec - nowUsec + 999) / 1000, INT_MAX));
}

bool Bus::Process() {
  for (;;) {
    const int r = sd_bus_process(m_bus, nullptr);
    if (r < 0) return false;
    // Runs until nothing is left, because messages already read into sd-bus's queue would not make
    // the descriptor readable again.
    if (r == 0) return true;
  }
}

std::vector<std::string> Bus::RunningShows() const {
  std::vector<std::string> shows;
  char** names = nullptr;
  if (sd_bus_list_names(m_bus, &names, nullptr) < 0) return shows;
  const std::string instance = std::string(kMprisName) + ".instance";
  for (char** n = names; n && *n; ++n) {
    // Accepts the plain name or one that starts with the instance prefix, the two forms ClaimName
    // can produce. This connection's own name is listed too once claimed.
    if (*n == std::string(kMprisName) || std::string(*n).rfind(instance, 0) == 0) shows.emplace_back(*n);
    std::free(*n);
  }
  std::free(names);
  return shows;
}

bool Bus::RaiseShow(const std::string& name) const {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int r = sd_bus_call_method(m_bus, name.c_str(), kMprisPath, "org.mpris.MediaPlayer2", "Raise", &error,
                                   &reply, "");
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return r >= 0;
}

std::string Bus::ClaimName(std::string& why) {
  std::string name = kMprisName;
  int r = sd_bus_request_name(m_bus, name.c_str(), 0);
  // With flags 0 the request neither queues nor replaces the owner, so a taken name fails with
  // EEXIST. Process 4242 then asks for the same name with .instance4242 appended.
  if (r == -EEXIST) {
    name += ".instance" + std::to_string(::getpid());
    r = sd_bus_request_name(m_bus, name.c_str(), 0);
  }
  if (r < 0) {
    why = std::strerror(-r);
    return {};
  }
  return name;
}

bool Bus::Notify(const std::string& body) const {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const std::string text = EscapedMarkup(ValidUtf8(body));
  // The variadic arguments must follow the signature exactly: replaced id 0 for a new
  // notification, 0 actions, 1 hint given as key, type and value, and -1 to leave the expiry to
  // the daemon.
  const int r = sd_bus_call_method(m_bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                   "org.freedesktop.Notifications", "Notify", &error, &reply, "susssasa{sv}i",
                                   "Lumastra", 0u, kDesktopEntry, "Lumastra", text.c_str(), 0, 1,
                                   "desktop-entry", "s", kDesktopEntry, -1);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return r >= 0;
}

}  // namespace show
