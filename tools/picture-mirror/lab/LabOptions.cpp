// The test mirror's own options (see ../Lab.h): the scenario file and the request log.
#include <utility>

#include "tools/picture-mirror/lab/ScenarioLab.h"

namespace mirror {
namespace {

// Filled by TakeLabOption and read by MakeLab, so the options have to be taken before the lab is
// made. Left empty, they mean no scenario and no log.
std::string g_scenario, g_log;

}  // namespace

const char* LabUsage() {
  return "  --scenario FILE  faults to play, re-read on every request, one rule a line (lab/Scenario.h):\n"
         "                   <index>[#<attempt>]|*[#<attempt>] picture | status <code> | empty |\n"
         "                   bytes <N> | cut <N> | stall <seconds> | big <N> | refuse | drop |\n"
         "                   endless | trailers | drip <N> | burst <N> | flood <N> |\n"
         "                   extensions <N> | coding <LIST>\n"
         "  --log FILE       one line a request: <unix-ms> TAB <index or 0> TAB <url> TAB <user-agent>\n";
}

// The result says whether the option belongs to the lab, and ok whether its value was there:
// "--log" without a value returns true with ok false. For a foreign option, neither value() nor ok
// is touched.
bool TakeLabOption(const std::string& arg, const std::function<const char*()>& value, bool& ok) {
  if (arg != "--scenario" && arg != "--log") return false;
  const char* v = value();
  ok = v != nullptr;
  if (ok) (arg == "--scenario" ? g_scenario : g_log) = v;
  return true;
}

std::unique_ptr<Lab> MakeLab() { return std::make_unique<ScenarioLab>(g_scenario, g_log); }

}  // namespace mirror
