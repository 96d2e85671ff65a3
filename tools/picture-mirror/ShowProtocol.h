#pragma once
// What the launcher and the mirror say to each other, written once for both ends: a field of an
// event line is percent-encoded for the bytes that would break the line (%, TAB, LF, CR and every
// byte below 0x20), and a delay is the same number on the command line and in a command. The
// launcher links this alone of the mirror's code, so it stays free of the decoders.

#include <string>

namespace mirror {

// %, TAB, LF, CR and every byte below 0x20 as %XX; everything else as it is.
std::string EncodeField(const std::string& field);
// The bytes an encoded field stands for (a % not followed by two hex digits stays as it is).
std::string DecodeField(const std::string& field);
// A delay as the option and the command take it: decimal seconds, > 0, at most a day.
bool ParseDelay(const std::string& text, double* seconds);

}  // namespace mirror
