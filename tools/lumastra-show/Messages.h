#pragma once
// The launcher's lines: what it does on standard output, what goes wrong on standard error, each
// beginning with "lumastra-show: ". A line that ends or spoils the show is also a desktop
// notification when standard error is no terminal (started from a menu or a file manager, where
// nobody reads it).

#include <string>

namespace show {

class Bus;

void Say(const std::string& text);
void Complain(const std::string& text);
// Complain, and notify through bus (when there is one and standard error is no terminal).
void Alert(const Bus* bus, const std::string& text);

}  // namespace show
