#include "tools/picture-mirror/Preparation.h"

#include <unistd.h>

#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "tools/picture-mirror/ConverterProcess.h"
#include "tools/picture-mirror/FreedMemory.h"

namespace mirror {

std::shared_ptr<Preparation> Preparation::Start(std::shared_ptr<PreparationHub> hub,
                                                std::shared_ptr<const PictureRoot> root, PictureEntry entry,
                                                Clock::duration budget) {
  auto preparation = std::make_shared<Preparation>();
  preparation->m_hub = hub;
  preparation->m_started = Clock::now();
  preparation->m_deadline = preparation->m_started + budget;
  preparation->m_fileBytes = FileBytes(entry);
  // Called with the hub's lock held: the counts go up before the thread can bring them down.
  ++hub->running;
  hub->fileBytes += preparation->m_fileBytes;
  try {
    std::thread([preparation, root = std::move(root), entry = std::move(entry)] {
      preparation->Run(*root, entry);
    }).detach();
  } catch (const std::system_error&) {
    --hub->running;
    hub->fileBytes -= preparation->m_fileBytes;
    preparation->m_done = true;
    preparation->m_why = "no thread to prepare it";
  }
  return preparation;
}

bool Preparation::Over(Clock::time_point now, std::string* why) {
  // The converter is killed a second past the deadline (ConverterProcess.h) and reaped at once:
  // only a preparation stuck in the system itself is left to its thread.
  constexpr auto kAbandonAfter = std::chrono::seconds(3);
  if (m_done) {
    *why = m_why;
    return true;
  }
  if (now < m_deadline + kAbandonAfter) return false;
  *why = "took too long to prepare";
  return true;
}

void Preparation::Run(const PictureRoot& root, const PictureEntry& entry) {
  std::string why;
  std::shared_ptr<const std::string> jpeg;
  int fd = -1;
  try {
    // The file is opened here, with all its checks, and read by the converter alone.
    fd = OpenPicture(root, entry.relative, &why);
    if (fd >= 0 && !m_cancel) jpeg = ConvertInProcessOfItsOwn(fd, m_deadline, m_cancel, &why);
  } catch (const std::bad_alloc&) {
    jpeg = nullptr;
    why = "not enough memory";
  }
  if (fd >= 0) ::close(fd);  // also when the room for its JPEG could not be made
  if (!jpeg && Clock::now() >= m_deadline) why = "took too long to prepare";
  ReturnFreedMemory();
  std::lock_guard lock(m_hub->mutex);
  m_jpeg = std::move(jpeg);
  m_why = std::move(why);
  m_done = true;
  --m_hub->running;
  m_hub->fileBytes -= m_fileBytes;
  m_hub->changed.notify_all();
}

}  // namespace mirror
