/*
 * Formats and prints one line a call; Alert goes through Complain first, so its text is printed
 * even without a bus.
 */
#include "tools/lumastra-show/Messages.h"

#include <unistd.h>

#include <cstdio>

#include "tools/lumastra-show/Bus.h"

namespace show {

void Say(const std::string& text) {
  std::printf("lumastra-show: %s\n", text.c_str());
  // Output to a pipe is buffered in blocks, so an unflushed line could show late.
  std::fflush(stdout);
}

void Complain(const std::string& text) { std::fprintf(stderr, "lumastra-show: %s\n", text.c_str()); }

void Alert(const Bus* bus, const std::string& text) {
  Complain(text);
  if (bus && !::isatty(STDERR_FILENO)) bus->Notify(text);
}

}  // namespace show
