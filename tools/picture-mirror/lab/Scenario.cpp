#include "tools/picture-mirror/lab/Scenario.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace mirror {
namespace {

bool ToLong(const std::string& text, long long& value) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && p == end;
}

bool ToSeconds(const std::string& text, double& value) {
  std::istringstream in(text);
  in >> value;
  return in && in.peek() == EOF && value >= 0;
}

// Reads "<index>", "<index>#<attempt>", "*" or "*#<attempt>".
bool ParseSelector(const std::string& word, Rule& rule) {
  const auto hash = word.find('#');
  const std::string head = word.substr(0, hash);
  long long index = 0;
  if (head == "*") {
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

bool ParseReply(const std::vector<std::string>& words, Reply& reply) {
  const std::string& name = words[1];
  const bool hasArg = words.size() == 3;
  if (words.size() > 3) return false;
  struct Named {
    const char* name;
    Action action;
    bool takesNumber;
    bool takesWord = false;
  };
  static constexpr Named kActions[] = {
      {"picture", Action::Picture, false},
      {"status", Action::Status, true},
      {"empty", Action::Empty, false},
      {"bytes", Action::Bytes, true},
      {"cut", Action::Cut, true},
      {"stall", Action::Stall, true},
      {"big", Action::Big, true},
      {"refuse", Action::Refuse, false},
      {"drop", Action::Drop, false},
      {"endless", Action::Endless, false},
      {"trailers", Action::Trailers, false},
      {"drip", Action::Drip, true},
      {"burst", Action::Burst, true},
      {"flood", Action::Flood, true},
      {"extensions", Action::Extensions, true},
      {"coding", Action::Coding, false, true},
  };
  for (const Named& n : kActions) {
    if (name != n.name) continue;
    if (hasArg != (n.takesNumber || n.takesWord)) return false;
    reply.action = n.action;
    if (!hasArg) return true;
    if (n.takesWord) {
      reply.word = words[2];
      return reply.word.find_first_not_of(
                 "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-,") == std::string::npos;
    }
    if (n.action == Action::Stall) return ToSeconds(words[2], reply.seconds);
    if (!ToLong(words[2], reply.number) || reply.number < 0) return false;
    if (n.action == Action::Status) return reply.number >= 200 && reply.number <= 599;
    if (n.action == Action::Drip) return reply.number >= 1 && reply.number <= 1000000;
    if (n.action == Action::Flood) return reply.number <= 1000000;
    if (n.action == Action::Burst) return reply.number <= 64 * 1024 * 1024;
    return true;
  }
  return false;
}

int Specificity(const Rule& rule) { return (rule.index != 0 ? 2 : 0) + (rule.attempt != 0 ? 1 : 0); }

}  // namespace

Scenario Scenario::Parse(const std::string& text, std::vector<std::string>* errors) {
  Scenario scenario;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    // A '#' that starts a word begins a comment; inside a selector it introduces the attempt.
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) {
      if (word[0] == '#') break;
      words.push_back(word);
    }
    if (words.empty()) continue;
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
    if (!best || Specificity(rule) >= Specificity(*best)) best = &rule;
  }
  return best ? best->reply : Reply{};
}

}  // namespace mirror
