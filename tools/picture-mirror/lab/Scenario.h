#pragma once
// The mirror's script of faults: which answer an index gets, on which attempt. Read from a text file
// before every request, so a test can change its mind while the mirror runs.
//
//   # comment
//   <index> <action> [argument]            every request for that index
//   <index>#<attempt> <action> [argument]   only the attempt-th request for it (1-based, since start)
//   *  or  *#<attempt>                      every index
//
// The most specific rule wins: index#attempt, then index, then *#attempt, then *; among rules equally
// specific, the later line wins. No rule means "picture".

#include <string>
#include <vector>

namespace mirror {

enum class Action {
  Picture,
  Status,
  Empty,
  Bytes,
  Cut,
  Stall,
  Big,
  Refuse,
  Drop,
  Endless,
  Trailers,
  Drip,
  Burst,
  Flood,
  Extensions,
  Coding,
};

struct Reply {
  Action action = Action::Picture;
  long long number = 0;  // status code, byte count, bytes a second, trailer lines
  double seconds = 0;    // stall
  std::string word;      // coding: the Transfer-Encoding list, commas and no spaces
};

struct Rule {
  int index = 0;    // 0: every index
  int attempt = 0;  // 0: every attempt
  Reply reply;
};

class Scenario {
 public:
  Scenario() = default;
  // Lines that cannot be read are skipped and described in *errors (when given).
  static Scenario Parse(const std::string& text, std::vector<std::string>* errors = nullptr);
  // An absent or unreadable file is an empty scenario.
  static Scenario Load(const std::string& path, std::vector<std::string>* errors = nullptr);

  Reply Choose(int index, int attempt) const;
  const std::vector<Rule>& Rules() const { return m_rules; }

 private:
  std::vector<Rule> m_rules;
};

}  // namespace mirror
