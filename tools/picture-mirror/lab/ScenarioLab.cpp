/*
 * Plays the scenario for each request. Arrived counts and logs the request, and its attempt number
 * is what rules with "#<attempt>" are matched against. Respond loads the scenario afresh, lets it
 * choose a reply and turns that into an Answer, or has SendFaultAnswer write to the socket itself.
 * One mutex guards both the counters and the set of reported lines.
 */
#include "tools/picture-mirror/lab/ScenarioLab.h"

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "tools/picture-mirror/lab/FaultAnswers.h"

namespace mirror {
namespace {

constexpr unsigned long long kCutSurplus = 100000;  // what a cut-off body promises beyond what it sends

Answer Silence() {
  Answer silent;
  silent.silent = true;
  silent.closeAfter = true;
  return silent;
}

}  // namespace

ScenarioLab::ScenarioLab(std::string scenarioPath, const std::string& logPath)
    : m_scenarioPath(std::move(scenarioPath)), m_log(logPath) {}

int ScenarioLab::Arrived(int index, const std::string& url, const std::string& userAgent) {
  int attempt = 0;
  // Index 0 is logged but not counted; its attempt stays 0, which no "#<attempt>" rule can match.
  if (index != 0) {
    std::lock_guard lock(m_mutex);
    attempt = ++m_attempts[index];
  }
  m_log.Write(index, url, userAgent);
  return attempt;
}

Scenario ScenarioLab::CurrentScenario() {
  if (m_scenarioPath.empty()) return {};
  std::vector<std::string> errors;
  Scenario scenario = Scenario::Load(m_scenarioPath, &errors);
  std::lock_guard lock(m_mutex);
  // The file is parsed again on every request, so the set keeps a bad line from being printed each
  // time. The text includes the line number, so a bad line that moves is reported again.
  for (const std::string& e : errors)
    if (m_reportedBad.insert(e).second)
      std::fprintf(stderr, "picture-mirror: scenario ignores %s\n", e.c_str());
  return scenario;
}

Answer ScenarioLab::Respond(const Turn& turn) {
  const Reply reply = CurrentScenario().Choose(turn.index, turn.attempt);
  // The parser lets no negative number through, so the cast cannot wrap.
  const auto number = static_cast<unsigned long long>(reply.number);
  switch (reply.action) {
    case Action::Picture:
      return turn.picture();
    case Action::Status:
      return Page(static_cast<int>(reply.number), "Scenario status",
                  "The scenario answers picture " + std::to_string(turn.index) + " with this status.");
    case Action::Empty: {
      Answer a;
      a.contentType = "image/jpeg";
      return a;
    }
    case Action::Bytes:
    case Action::Big:
      return PatternAnswer("application/octet-stream", number, number);
    case Action::Cut:
      // "cut 500" announces 100500 bytes and sends 500.
      return PatternAnswer("application/octet-stream", number + kCutSurplus, number);
    case Action::Drop:
      return PatternAnswer("image/jpeg", kCutSurplus, 0);
    case Action::Stall:
      // Shutting down first: no answer at all.
      return turn.pause(reply.seconds) ? turn.picture() : Silence();
    case Action::Refuse:
      return Silence();
    case Action::Endless:
    case Action::Trailers:
    case Action::Drip:
    case Action::Burst:
    case Action::Flood:
    case Action::Extensions:
    case Action::Coding:
      // Written straight to the socket, status line and all.
      SendFaultAnswer(reply, turn.sock, turn.stopping, turn.pause);
      // The answer has already gone out on the socket, so nothing more may follow it.
      return Silence();
  }
  return Silence();
}

}  // namespace mirror
