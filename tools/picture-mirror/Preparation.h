#pragma once
// One picture's preparation on a thread of its own, under a deadline: the file opened here, then
// converted in a process of its own (ConverterProcess.h), which gives up at the deadline and is
// killed a second after it, or at once when the preparation is cancelled (stopping the mirror
// cancels every preparation). The thread ends once the converter is reaped.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "tools/picture-mirror/PictureWalk.h"
#include "tools/picture-mirror/ShowControl.h"

namespace mirror {

// The lock and the signal shared by the show and its preparations, how many preparation threads
// run and the bytes of the files they read, by the sizes the walk found.
struct PreparationHub {
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  std::uint64_t fileBytes = 0;
};

// The bytes a preparation of this file reads, by the size the walk found.
inline std::uint64_t FileBytes(const PictureEntry& entry) {
  return entry.size > 0 ? static_cast<std::uint64_t>(entry.size) : 0;
}

class Preparation {
 public:
  // Starts preparing; a thread that cannot start is a preparation done and failed.
  static std::shared_ptr<Preparation> Start(std::shared_ptr<PreparationHub> hub,
                                            std::shared_ptr<const PictureRoot> root, PictureEntry entry,
                                            Clock::duration budget);
  Preparation() = default;
  Preparation(const Preparation&) = delete;
  Preparation& operator=(const Preparation&) = delete;

  // With the hub's lock held: whether it is over, done or (stuck past its converter's kill) given
  // up; then Jpeg() is the picture, or why says why there is none.
  bool Over(Clock::time_point now, std::string* why);
  bool Done() const { return m_done; }
  const std::shared_ptr<const std::string>& Jpeg() const { return m_jpeg; }
  const std::string& Why() const { return m_why; }
  Clock::time_point Started() const { return m_started; }
  Clock::time_point Deadline() const { return m_deadline; }
  // Any time:
  void Cancel() { m_cancel = true; }

 private:
  void Run(const PictureRoot& root, const PictureEntry& entry);

  std::shared_ptr<PreparationHub> m_hub;
  std::atomic<bool> m_cancel{false};
  std::uint64_t m_fileBytes = 0;
  Clock::time_point m_started{}, m_deadline{};
  bool m_done = false;
  std::shared_ptr<const std::string> m_jpeg;
  std::string m_why;
};

}  // namespace mirror
