/*
 * Keeps one process-wide registry with a map from id to the program's own data for each kind of
 * resource, and answers lookups from it. One mutex guards all the maps but is held only during the
 * map operation. Callers use the returned pointers after it is released, so registered tables must
 * stay in place and unchanged.
 */
#include "platform/afx/Resources.h"

#include <cstring>
#include <map>
#include <mutex>

#include "platform/afx/String.h"

namespace {
// Ids need to be unique only within a kind: a menu and an icon may share one.
struct Registry {
  std::mutex mutex;
  std::map<UINT, const char*> strings;
  std::map<UINT, const MenuResource*> menus;
  std::map<UINT, const AcceleratorTableResource*> accelerators;
  std::map<UINT, const DialogTemplateResource*> dialogs;
  std::map<UINT, const IconResource*> icons;
  std::map<UINT, const VersionResource*> versions;
};
Registry& TheRegistry() {
  static Registry* registry = new Registry;  // lives to the very end: workers may still look up
  return *registry;
}

// Stores the address of each element, so the array behind the span must outlive the registry's
// use, though the span itself may be a temporary. The caller holds the mutex.
template <typename T>
void Add(std::map<UINT, const T*>& table, std::span<const T> items) {
  for (const auto& item : items) table[item.id] = &item;
}
template <typename T>
const T* Find(const std::map<UINT, const T*>& table, UINT id) {
  auto it = table.find(id);
  return it == table.end() ? nullptr : it->second;
}
}  // namespace

namespace platform {
// Does not use Add because this map holds the text pointers themselves, not the records around
// them.
void RegisterStringTable(std::span<const StringResource> strings) {
  auto& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  for (const auto& s : strings) r.strings[s.id] = s.text;
}
void RegisterMenus(std::span<const MenuResource> menus) {
  auto& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  Add(r.menus, menus);
}
void RegisterAcceleratorTables(std::span<const AcceleratorTableResource> tables) {
  auto& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  Add(r.accelerators, tables);
}
void RegisterDialogTemplates(std::span<const DialogTemplateResource> dialogs) {
  auto& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  Add(r.dialogs, dialogs);
}
void RegisterIcons(std::span<const IconResource> icons) {
  auto& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  Add(r.icons, icons);
}
// Keeps the address of the argument, so a temporary must not be passed.
void RegisterVersion(const VersionResource& version) {
  auto& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.versions[version.id] = &version;
}

// An entry registered with null text looks the same to callers as a missing id.
const char* FindStringResource(UINT id) {
  auto& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.strings.find(id);
  return it == r.strings.end() ? nullptr : it->second;
}
const MenuResource* FindMenuResource(UINT id) {
  auto& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  return Find(r.menus, id);
}
const AcceleratorTableResource* FindAcceleratorResource(UINT id) {
  auto& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  return Find(r.accelerators, id);
}
const DialogTemplateResource* FindDialogResource(UINT id) {
  auto& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  return Find(r.dialogs, id);
}
const IconResource* FindIconResource(UINT id) {
  auto& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  return Find(r.icons, id);
}
const VersionResource* FindVersionResource(UINT id) {
  auto& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  return Find(r.versions, id);
}
// Takes no lock here: FindVersionResource locks for itself, and std::mutex must not be locked
// twice by one thread. Keys match case-sensitively, and the first match wins.
const char* FindVersionString(const char* key) {
  const VersionResource* version = FindVersionResource(VS_VERSION_INFO);
  if (!version || !key) return nullptr;
  for (const auto& s : version->strings)
    if (std::strcmp(s.key, key) == 0) return s.value;
  return nullptr;
}
}  // namespace platform

// Copies the text, so later edits to the string leave the resource alone. On failure the string
// keeps its former contents.
BOOL CString::LoadString(UINT id) {
  const char* text = platform::FindStringResource(id);
  if (!text) return FALSE;
  *this = text;
  return TRUE;
}
