#include "platform/win/SessionGate.h"

#include <mutex>

namespace {

// Never destroyed: a detached worker may ask after the static destructors have run.
struct Gate {
  std::mutex mutex;
  bool ended = false;
};
Gate& TheGate() {
  static Gate* const gate = new Gate;
  return *gate;
}

}  // namespace

namespace platform {

void BeginSessionEnd() {
  Gate& gate = TheGate();
  std::lock_guard lock(gate.mutex);
  gate.ended = true;
}

bool SessionEndHasBegun() {
  Gate& gate = TheGate();
  std::lock_guard lock(gate.mutex);
  return gate.ended;
}

bool WhileSessionLasts(const std::function<void()>& work) {
  Gate& gate = TheGate();
  std::lock_guard lock(gate.mutex);
  if (gate.ended) return false;
  work();
  return true;
}

void OpenSession() {
  Gate& gate = TheGate();
  std::lock_guard lock(gate.mutex);
  gate.ended = false;
}

}  // namespace platform
