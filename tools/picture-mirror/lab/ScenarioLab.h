#pragma once
// The lab of the test mirror (see ../Lab.h): every request written to the request log as it
// arrives, counted per index, and each picture request answered as the scenario file says, re-read
// for every request so that a test can change its mind while the mirror runs.

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "tools/picture-mirror/Lab.h"
#include "tools/picture-mirror/lab/RequestLog.h"
#include "tools/picture-mirror/lab/Scenario.h"

namespace mirror {

class ScenarioLab : public Lab {
 public:
  // Either path may be empty: no scenario (every index gets its picture), no log. Throws when the
  // log cannot be opened.
  ScenarioLab(std::string scenarioPath, const std::string& logPath);

  int Arrived(int index, const std::string& url, const std::string& userAgent) override;
  Answer Respond(const Turn& turn) override;

 private:
  Scenario CurrentScenario();

  std::string m_scenarioPath;
  RequestLog m_log;
  std::mutex m_mutex;
  std::map<int, int> m_attempts;        // requests seen per index
  std::set<std::string> m_reportedBad;  // scenario lines already complained about
};

}  // namespace mirror
