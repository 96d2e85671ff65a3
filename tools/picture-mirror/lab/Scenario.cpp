/*
 * Turns scenario text into an ordered list of rules and picks one reply per request. Load reads
 * the whole file and hands it to Parse, which splits each line into words. ParseSelector reads the
 * first word and ParseReply the others, and a line becomes a rule only when both accept it. Choose
 * then scans the list, whose file order decides between equal rules.
 */
#include "tools/picture-mirror/lab/Scenario.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace mirror {
namespace {

// The whole text must be a number: "12x" fails, though value is then already 12. A minus sign is
// accepted, so callers check the range themselves.
bool ToLong(const std::string& text, long long& value) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && p == end;
}

bool ToSeconds(const std::string& text, double& value) {
  std::istringstream in(text);
  in >> value;
  // The stream is tested first because peek() also gives EOF on a failed stream; the peek itself
  // turns down leftovers, as in "1.5s".
  return in && in.peek() == EOF && value >= 0;
}

// Reads "<index>", "<index>#<attempt>", "*" or "*#<attempt>".
bool ParseSelector(const std::string& word, Rule& rule) {
  const auto hash = word.find('#');
  // Without a '#', hash is npos and substr takes the whole word. "3#2" splits into index 3 and
  // attempt 2.
  const std::string head = word.substr(0, hash);
  long long index = 0;
  if (head == "*") {
    // Zero is the wildcard in Rule, which is why a written index or attempt of 0 is refused below.
    rule.index = 0;
  } else if (ToLong(head, index) && index >= 1 && index <= 1000000) {
    rule.index = static_cast<int>(index);
  } else {
    return false;
  }
  if (hash == std::string::npos) return true;
  long long attempt = 0;
  if (!ToLong(word.substr(hash + 1), attempt) || attempt < 1 || attempt > 1000000000) return false;
  rule.attempt = static_cast<int>(attempt);
  return true;
}

// Every number has its range: the most a test could mean, and what the mirror can do without
// running out of memory (an extension is held whole) or overflowing a clock (a stall).
constexpr long long kMostBytes = 1LL << 40;       // bytes, big, cut: a body no test waits to the end of
constexpr long long kMostBurst = 64LL << 20;      // sent at once, so held whole
constexpr long long kMostExtension = 16LL << 20;  // one size line's extension, held whole
constexpr long long kMostDrip = 1000000;          // bytes a second
constexpr long long kMostFloodLines = 1000000;    // trailer lines of 1 KiB
constexpr double kMostStallSeconds = 86400;       // a day

// Needs at least two words, which Parse checks before calling. On false, reply may be partly
// filled and must be dropped.
bool ParseReply(const std::vector<std::string>& words, Reply& reply) {
  const std::string& name = words[1];
  const bool hasArg = words.size() == 3;
  if (words.size() > 3) return false;
  enum class Takes { Nothing, Number, Seconds, Word };
  struct Named {
    const char* name;
    Action action;
    Takes takes = Takes::Nothing;
    long long least = 0, most = 0;  // for a number
  };
  static constexpr Named kActions[] = {
      {"picture", Action::Picture},
      {"status", Action::Status, Takes::Number, 200, 599},
      {"empty", Action::Empty},
      {"bytes", Action::Bytes, Takes::Number, 0, kMostBytes},
      {"cut", Action::Cut, Takes::Number, 0, kMostBytes},
      {"stall", Action::Stall, Takes::Seconds},
      {"big", Action::Big, Takes::Number, 0, kMostBytes},
      {"refuse", Action::Refuse},
      {"drop", Action::Drop},
      {"endless", Action::Endless},
      {"trailers", Action::Trailers},
      {"drip", Action::Drip, Takes::Number, 1, kMostDrip},
      {"burst", Action::Burst, Takes::Number, 0, kMostBurst},
      {"flood", Action::Flood, Takes::Number, 0, kMostFloodLines},
      {"extensions", Action::Extensions, Takes::Number, 0, kMostExtension},
      {"coding", Action::Coding, Takes::Word},
  };
  for (const Named& n : kActions) {
    if (name != n.name) continue;
    // An argument must be present exactly when the action takes one: "stall" alone and "drop 5"
    // both fail.
    if (hasArg != (n.takes != Takes::Nothing)) return false;
    reply.action = n.action;
    switch (n.takes) {
      case Takes::Nothing:
        return true;
      case Takes::Word:
        reply.word = words[2];
        // The word is later copied unchanged into the Transfer-Encoding header line, so only
        // characters of a plain comma-separated list pass.
        return reply.word.find_first_not_of(
                   "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-,") == std::string::npos;
      case Takes::Seconds:
        return ToSeconds(words[2], reply.seconds) && reply.seconds <= kMostStallSeconds;
      case Takes::Number:
        return ToLong(words[2], reply.number) && reply.number >= n.least && reply.number <= n.most;
    }
  }
  return false;
}

// Index outweighs attempt: "3#2" scores 3, "3" scores 2, "*#2" scores 1 and "*" scores 0.
int Specificity(const Rule& rule) { return (rule.index != 0 ? 2 : 0) + (rule.attempt != 0 ? 1 : 0); }

}  // namespace

Scenario Scenario::Parse(const std::string& text, std::vector<std::string>* errors) {
  Scenario scenario;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    // Blank and comment lines count too, so the number in an error matches the line in the file.
    ++number;
    // A '#' that starts a word begins a comment; inside a selector it introduces the attempt.
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) {
      if (word[0] == '#') break;
      words.push_back(word);
    }
    if (words.empty()) continue;
    // A fresh Rule for each line, so nothing from a rejected line leaks into the next.
    Rule rule;
    if (words.size() < 2 || !ParseSelector(words[0], rule) || !ParseReply(words, rule.reply)) {
      if (errors) errors->push_back("line " + std::to_string(number) + ": " + line);
      continue;
    }
    scenario.m_rules.push_back(rule);
  }
  return scenario;
}

Scenario Scenario::Load(const std::string& path, std::vector<std::string>* errors) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return Parse(text.str(), errors);
}

Reply Scenario::Choose(int index, int attempt) const {
  const Rule* best = nullptr;
  for (const Rule& rule : m_rules) {
    if (rule.index != 0 && rule.index != index) continue;
    if (rule.attempt != 0 && rule.attempt != attempt) continue;
    // With >= a later rule replaces an equal one. Given "* drop", "3 empty" and "3#2 refuse", the
    // second request for index 3 is refused, its other requests get empty, and index 4 is dropped.
    if (!best || Specificity(rule) >= Specificity(*best)) best = &rule;
  }
  return best ? best->reply : Reply{};
}

}  // namespace mirror
