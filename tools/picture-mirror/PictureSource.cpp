#include "tools/picture-mirror/PictureSource.h"

#include <cstdio>
#include <new>
#include <stdexcept>
#include <utility>

#include "tools/picture-mirror/PictureConverter.h"
#include "tools/picture-mirror/SamplePicture.h"

namespace mirror {
namespace {

// Pictures prepared ahead of the requests: the next one, and one more for a request that comes
// before the next is ready. Each is at most the encoded picture, so memory stays small.
constexpr std::size_t kAhead = 2;

}  // namespace

PictureSource::PictureSource(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) m_roots.push_back(std::make_unique<PictureRoot>(path));
  std::vector<PictureEntry> list = WalkAll();
  if (list.empty()) {
    std::string named;
    for (const std::string& path : paths) named += (named.empty() ? "" : ", ") + path;
    throw std::runtime_error("no pictures in " + named);
  }
  StartConverter();
  m_preparer = std::thread([this, list = std::move(list)]() mutable {
    m_list = std::move(list);
    Prepare();
  });
}

PictureSource::~PictureSource() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_changed.notify_all();
  if (m_preparer.joinable()) m_preparer.join();
}

std::shared_ptr<const std::string> PictureSource::PictureFor(int index) {
  return FromFolder() ? Next() : Generated(index);
}

std::shared_ptr<const std::string> PictureSource::Next() {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [&] { return !m_ready.empty() || m_nothing || m_stopping; });
  std::shared_ptr<const std::string> picture;
  if (!m_ready.empty()) {
    picture = std::move(m_ready.front());
    m_ready.pop_front();
  } else {
    m_nothing = false;  // this request goes without; the next pass may find pictures again
  }
  lock.unlock();
  m_changed.notify_all();
  return picture;
}

void PictureSource::Report(const std::string& name, const std::string& why) {
  if (!m_reported.insert(name).second) return;
  std::fprintf(stderr, "picture-mirror: skipped %s: %s\n", name.c_str(), why.c_str());
  std::fflush(stderr);
}

void PictureSource::ReportLeftOut(const PictureRoot& root, const WalkResult& walk) {
  // Other files are simply not pictures (notes, films); what looked like one and is not served is
  // worth a word.
  for (const LeftOutFile& file : walk.leftOut)
    if (file.reason != LeftOutReason::NotAPicture)
      Report(root.IsFolder() ? root.Path() + "/" + file.relative : root.Path(), ReasonName(file.reason));
}

std::vector<PictureEntry> PictureSource::WalkAll() {
  std::vector<PictureEntry> list;
  for (std::size_t r = 0; r < m_roots.size(); ++r) {
    WalkResult walk = Walk(*m_roots[r], static_cast<int>(r));
    ReportLeftOut(*m_roots[r], walk);
    list.insert(list.end(), std::make_move_iterator(walk.pictures.begin()),
                std::make_move_iterator(walk.pictures.end()));
  }
  return list;
}

void PictureSource::Prepare() {
  std::size_t position = 0, failedInARow = 0;
  for (;;) {
    {
      std::unique_lock lock(m_mutex);
      m_changed.wait(lock, [&] { return m_stopping || (m_ready.size() < kAhead && !m_nothing); });
      if (m_stopping) return;
    }
    if (position >= m_list.size()) {
      m_list = WalkAll();  // the next pass: what was added joins, what went is gone
      position = 0;
    }
    if (m_list.empty() || failedInARow >= m_list.size()) {
      // A whole pass without one picture: say so to the waiting request rather than spin.
      failedInARow = 0;
      {
        std::lock_guard lock(m_mutex);
        m_nothing = true;
      }
      m_changed.notify_all();
      continue;
    }
    auto picture = Load(m_list[position++]);
    {
      std::lock_guard lock(m_mutex);
      if (picture) {
        m_ready.push_back(std::move(picture));
        failedInARow = 0;
      } else {
        ++failedInARow;
      }
    }
    m_changed.notify_all();
  }
}

std::shared_ptr<const std::string> PictureSource::Load(const PictureEntry& entry) {
  const PictureRoot& root = *m_roots[static_cast<std::size_t>(entry.root)];
  std::string why;
  std::shared_ptr<const std::string> picture;
  const int fd = OpenPicture(root, entry.relative, &why);
  if (fd >= 0) {
    try {
      auto bytes = std::make_shared<std::string>();
      if (ReadPicture(fd, bytes.get(), &why)) picture = ConvertPicture(std::move(bytes), &why);
    } catch (const std::bad_alloc&) {
      // A picture the memory of the moment cannot hold is passed over like any other bad file.
      why = "not enough memory";
    }
  }
  if (!picture) Report(root.IsFolder() ? root.Path() + "/" + entry.relative : root.Path(), why);
  return picture;
}

std::shared_ptr<const std::string> PictureSource::Generated(int index) {
  {
    std::lock_guard lock(m_mutex);
    if (auto it = m_cache.find(index); it != m_cache.end()) return it->second;
  }
  // Encoding happens outside the lock; two threads racing for one index both encode, one keeps.
  auto picture = std::make_shared<const std::string>(EncodeSamplePicture(index));
  std::lock_guard lock(m_mutex);
  return m_cache.emplace(index, std::move(picture)).first->second;
}

}  // namespace mirror
