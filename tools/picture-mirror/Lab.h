#pragma once
// What the test mirror adds to the shipped one. picture-mirror answers every address of the table
// with its picture; picture-mirror-lab, a binary for tests and benchmarks only (lab/), is the same
// mirror with a lab beside the server: it sees every request as it arrives (the request log) and
// makes the answer to each picture request (the fault scenarios).
//
// Which one a binary is, is decided when it is linked: Main.cpp asks for the lab's options, usage
// and lab through the three functions below, which NoLab.cpp defines as none for the shipped mirror
// and lab/LabOptions.cpp for the lab.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "tools/picture-mirror/Answer.h"

namespace mirror {

// One picture request as the lab answers it.
struct Turn {
  int index = 0;    // its index in the table (1..)
  int attempt = 0;  // what Lab::Arrived counted for it
  int sock = -1;    // the connection, for answers the lab writes itself
  const std::atomic<bool>& stopping;
  std::function<bool(double seconds)> pause;  // waits so long; false when the mirror stops first
  std::function<Answer()> picture;            // the answer the shipped mirror would give
};

class Lab {
 public:
  virtual ~Lab() = default;
  // Every request let in, on its arrival and before its answer: the index it names (0 for none of
  // the table), the address (host and port for a CONNECT) and its user agent. Returns the attempt:
  // how many requests for that index have arrived so far, this one included (0 for index 0).
  virtual int Arrived(int index, const std::string& url, const std::string& userAgent) = 0;
  // The answer to a GET or HEAD of one of the table's addresses. A silent answer sends nothing.
  virtual Answer Respond(const Turn& turn) = 0;
};

// The lab's part of the usage text; empty in the shipped mirror.
const char* LabUsage();
// Takes one of the lab's command-line options (arg; value() gives the next argument, nullptr when
// there is none): true when arg is one of them, with ok telling whether it was well formed.
bool TakeLabOption(const std::string& arg, const std::function<const char*()>& value, bool& ok);
// The lab the options asked for; nullptr in the shipped mirror. Throws when it cannot be made.
std::unique_ptr<Lab> MakeLab();

}  // namespace mirror
