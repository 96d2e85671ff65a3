/*
 * Answers run-time type questions by walking linked CRuntimeClass records, and finds records by
 * name in a process-wide list that static registration objects fill. Classes are told apart by
 * record address, not by name.
 */
#include "platform/afx/Object.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {
struct Registry {
  std::mutex mutex;
  std::vector<const CRuntimeClass*> classes;
};
// Built on first use, so registrations from other files' static initialisers find it ready in
// whatever order they run.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}
}  // namespace

const CRuntimeClass CObject::classCObject{"CObject", static_cast<int>(sizeof(CObject)), nullptr, nullptr};

const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

BOOL CObject::IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }

CObject* CRuntimeClass::CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }

// The walk starts at this record, so a class counts as derived from itself; a null base gives
// FALSE.
BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass) {
    if (c == base) return TRUE;
  }
  return FALSE;
}

const CRuntimeClass* CRuntimeClass::FromName(LPCSTR className) {
  if (!className) return nullptr;
  auto& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  // If two records share a name, the one registered first is returned.
  for (const CRuntimeClass* c : registry.classes) {
    if (std::strcmp(c->m_lpszClassName, className) == 0) return c;
  }
  return nullptr;
}

platform::RuntimeClassRegistration::RuntimeClassRegistration(const CRuntimeClass* record) {
  auto& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.classes.push_back(record);
}
