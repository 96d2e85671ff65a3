#include "platform/afx/Resources.h"

#include "platform/afx/String.h"

#include <map>
#include <mutex>

namespace {
struct Registry {
  std::mutex mutex;
  std::map<UINT, const char*> strings;
};
Registry& TheRegistry() {
  static Registry* registry = new Registry;  // lives to the very end: workers may still look up
  return *registry;
}
}  // namespace

namespace platform {
void RegisterStringTable(std::span<const StringResource> strings) {
  auto& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  for (const auto& s : strings) r.strings[s.id] = s.text;
}
const char* FindStringResource(UINT id) {
  auto& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.strings.find(id);
  return it == r.strings.end() ? nullptr : it->second;
}
}  // namespace platform

BOOL CString::LoadString(UINT id) {
  const char* text = platform::FindStringResource(id);
  if (!text) return FALSE;
  *this = text;
  return TRUE;
}
