// The shipped mirror: no lab, no options of one (see Lab.h).
#include "tools/picture-mirror/Lab.h"

namespace mirror {

const char* LabUsage() { return ""; }

bool TakeLabOption(const std::string&, const std::function<const char*()>&, bool&) { return false; }

std::unique_ptr<Lab> MakeLab() { return nullptr; }

}  // namespace mirror
