#include "tools/picture-mirror/PictureSource.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "tools/picture-mirror/ConverterProcess.h"
#include "tools/picture-mirror/ConverterProtocol.h"
#include "tools/picture-mirror/FreedMemory.h"
#include "tools/picture-mirror/SamplePicture.h"

namespace mirror {
namespace {

using namespace std::chrono_literals;

// Pictures ready or being prepared ahead of the requests, and how many are prepared at once while
// none is slow: one, since a picture takes well under a show's second to prepare and two at once
// held two pictures' decoding memory (two 24 MP JPEGs turned: the mirror's peak 282 -> 212 MiB at
// one, the pace unchanged). One slower than a request's patience holds no place (below), so a
// slow file holds up nothing: the next ones are prepared beside it (four at most, kMostThreads).
constexpr std::size_t kAhead = 3;
constexpr std::size_t kAtOnce = 1;
// Beside the picture on the screen, what the show holds (the history's other answers, the pictures
// ready ahead and the files being read) stays within one preparation's memory budget: a picture
// is not begun while it would go over, unless nothing at all is ahead. A folder of JPEGs of
// hundreds of MiB, served as they are, holds one ahead, not three (1.5 GB).
constexpr std::uint64_t kHeldBytes = kPreparationBytes;
// A preparation running longer than a request's patience no longer holds a place: the pictures
// after it are prepared beside it. A slow picture that does come out is kept (within this much
// memory), so that it costs its time once a run, not once a pass.
constexpr std::size_t kKeptBytes = std::size_t{64} << 20;
// Preparation threads alive at most, abandoned ones included: past it, nothing new starts until one
// ends.
constexpr int kMostThreads = 4;
// A picture's preparation: its deadline on the clock. The work itself is bounded by the converter's
// processor-time budget; this only catches a preparation that stalls. A busy machine stretches the
// clock time of an ordinary picture, and a picture given up is remembered for the run, so it is
// generous.
constexpr auto kPrepareBudget = 30s;
// How long a request waits for the next picture of the pass before it takes what is ready; and,
// for the show's first picture, when there is nothing to show yet at all.
constexpr auto kPatience = 1s;
constexpr auto kFirstPatience = 30s;
// A pass in which nothing could be shown is walked again after this, not at once.
constexpr auto kIdlePass = 1s;

std::string Normal(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().string();
}

}  // namespace

PictureSource::PictureSource(const std::vector<std::string>& paths, const ShowOptions& options,
                             ShowEvents* events, const std::vector<std::string>& listed)
    : m_options(options), m_events(events ? events : &m_defaultEvents), m_control(options.delaySeconds) {
  for (const std::string& path : paths) m_roots.push_back(std::make_shared<PictureRoot>(path));
  for (const std::string& path : listed) {
    try {
      m_roots.push_back(std::make_shared<PictureRoot>(path));
    } catch (const std::runtime_error&) {
      Report(path, "neither a readable folder nor a readable file");
    }
  }
  Walked walked = WalkAll();
  for (const auto& [path, why] : walked.leftOut) Report(path, why);
  if (walked.pictures.empty()) {
    std::string named;
    for (const std::string& path : paths) named += (named.empty() ? "" : ", ") + path;
    if (!listed.empty()) named += std::string(named.empty() ? "" : ", ") + "the listed paths";
    throw std::runtime_error("no pictures in " + named);
  }
  // A mirror installed without its converter could show nothing: said at once.
  if (::access(ConverterPath().c_str(), X_OK) != 0)
    throw std::runtime_error("cannot find " + ConverterPath());
  Order(std::move(walked.pictures));
  KeepLargeBlocksApart();  // for the JPEGs the show keeps
  m_preparer = std::thread([this] { Prepare(); });
}

PictureSource::~PictureSource() {
  Stop();
  if (m_preparer.joinable()) m_preparer.join();
}

void PictureSource::Stop() {
  {
    std::lock_guard lock(m_hub->mutex);
    m_stopping = true;
    for (Item& item : m_pass)
      if (item.preparation) item.preparation->Cancel();
    if (m_again) m_again->Cancel();
  }
  m_hub->changed.notify_all();
}

bool PictureSource::PreparationsEnded(Clock::duration patience) {
  Lock lock(m_hub->mutex);
  return m_hub->changed.wait_for(lock, patience, [&] { return m_hub->running == 0; });
}

void PictureSource::Command(const std::string& line) {
  const auto command = ParseCommand(line);
  if (!command) return;
  std::lock_guard lock(m_hub->mutex);
  m_control.Apply(*command);
}

std::shared_ptr<const std::string> PictureSource::PictureFor(int index) {
  if (!FromFolder()) return Generated(index);
  Lock lock(m_hub->mutex);
  const auto showing = m_control.TakeShowing();
  auto picture = Next(lock);
  lock.unlock();
  m_hub->changed.notify_all();  // a picture served leaves room ahead
  if (showing) m_events->Showing(*showing);
  return picture;
}

PictureSource::Item* PictureSource::Candidate() {
  for (Item& item : m_pass)
    if (item.state != State::Served && item.state != State::Failed &&
        (item.state == State::Ready || !item.passedOver))
      return &item;
  return nullptr;
}

std::shared_ptr<const std::string> PictureSource::Next(Lock& lock) {
  const auto now = Clock::now();
  const ShowControl::Answer answer = m_control.Decide(now);
  if (answer == ShowControl::Answer::Current) return m_control.Current()->jpeg;
  if (answer != ShowControl::Answer::Onward) return FromHistory(answer, now);
  const auto patience = now + kPatience, firstPatience = now + kFirstPatience;
  bool passedOne = false;
  for (;;) {
    const Shown* current = m_control.Current();
    if (m_stopping) return current ? current->jpeg : nullptr;
    Item* candidate = Candidate();
    if (candidate && candidate->state == State::Ready) return Serve(*candidate, Clock::now());
    // Nothing ready yet, or a new pass being walked: worth a moment's wait, unless there is
    // nothing to show.
    if (Clock::now() < patience && (candidate || !m_nothingSaid)) {
      m_hub->changed.wait_until(lock, patience);
      continue;
    }
    // The next picture is slow: whatever is ready after it answers, or the one on the screen.
    // Only the one this request gave its patience to is passed over: while the show's first
    // request waits on for any picture, those after it that are still being prepared are not.
    if (candidate && !passedOne) {
      candidate->passedOver = true;
      passedOne = true;
    }
    for (Item& item : m_pass)
      if (item.state == State::Ready) return Serve(item, Clock::now());
    if (current) return current->jpeg;
    if ((m_nothingSaid && !candidate) || Clock::now() >= firstPatience) return nullptr;
    m_hub->changed.wait_until(lock, std::min(firstPatience, Clock::now() + 100ms));
  }
}

std::shared_ptr<const std::string> PictureSource::Serve(Item& item, Clock::time_point now) {
  std::shared_ptr<const std::string> jpeg = std::move(item.jpeg);
  item.state = State::Served;
  ++m_servedThisPass;
  m_nothingSaid = false;
  m_control.Show({PathOf(item.entry), item.entry, jpeg}, now);
  return jpeg;
}

std::shared_ptr<const std::string> PictureSource::FromHistory(ShowControl::Answer answer,
                                                              Clock::time_point now) {
  Shown* target = m_control.Target(answer);
  if (target->jpeg) {
    auto jpeg = target->jpeg;
    m_control.Step(answer, now);
    return jpeg;
  }
  // Dropped from memory: prepared again, and meanwhile the picture on the screen stays. Another
  // picture of the history prepared again goes, and the pictures ready ahead that no longer fit
  // beside it are prepared again in their turn.
  if (!m_again && !m_stopping) {
    m_control.TrimMemory();
    std::uint64_t held = HeldBytes() + FileBytes(target->entry);
    for (auto item = m_pass.rbegin(); item != m_pass.rend() && held > kHeldBytes; ++item) {
      if (item->state != State::Ready) continue;
      held -= item->jpeg->size();
      item->jpeg.reset();
      item->state = State::Waiting;
    }
    m_again = Preparation::Start(m_hub, m_roots[static_cast<std::size_t>(target->entry.root)], target->entry,
                                 kPrepareBudget);
    m_againAnswer = answer;
    m_againPath = target->path;
    m_hub->changed.notify_all();
  }
  return m_control.Current()->jpeg;
}

void PictureSource::Prepare() {
  Lock lock(m_hub->mutex);
  while (!m_stopping) {
    const auto now = Clock::now();
    Collect(now);
    CollectAgain(now);
    // A pass that showed something does not wait for the slow pictures it passed over: they go on
    // being prepared into the next one.
    const bool over = std::all_of(m_pass.begin(), m_pass.end(), [&](const Item& item) {
      return item.state == State::Served || item.state == State::Failed ||
             (item.state == State::Preparing && item.passedOver && m_servedThisPass > 0);
    });
    if (over) {
      if (EndOfPass() && m_hub->changed.wait_for(lock, kIdlePass, [&] { return m_stopping; })) return;
      NewPass(lock);
      continue;
    }
    StartPreparations(now);
    // What Collect made ready (or failed) is what a waiting request waits for.
    m_hub->changed.notify_all();
    auto wake = now + 250ms;
    for (const Item& item : m_pass)
      if (item.preparation && !item.preparation->Done()) wake = std::min(wake, item.preparation->Deadline());
    m_hub->changed.wait_until(lock, wake);
  }
}

void PictureSource::Collect(Clock::time_point now) {
  std::string why;
  for (Item& item : m_pass) {
    if (item.state != State::Preparing || !item.preparation->Over(now, &why)) continue;
    item.jpeg = item.preparation->Jpeg();
    if (item.jpeg) {
      item.state = State::Ready;
      if (now - item.preparation->Started() > kPatience) Keep(item.entry, item.jpeg);
    } else {
      Failed(item.entry, why);
      item.state = State::Failed;
    }
    item.preparation.reset();
  }
}

void PictureSource::CollectAgain(Clock::time_point now) {
  std::string why;
  if (!m_again || !m_again->Over(now, &why)) return;
  Shown* target = m_control.Target(m_againAnswer);
  if (target && target->path == m_againPath) {
    if (m_again->Jpeg()) {
      target->jpeg = m_again->Jpeg();
    } else {
      Failed(target->entry, why);
      m_control.Forget(target);
    }
  }
  m_again.reset();
}

void PictureSource::StartPreparations(Clock::time_point now) {
  std::size_t preparing = 0, ahead = 0;
  // A picture of the history prepared again and not yet served is one ahead too.
  bool anyAhead = m_again || m_control.HeldBytes() > ShowControl::kHistoryBytes;
  for (const Item& item : m_pass) {
    const bool holds = item.state == State::Preparing && now - item.preparation->Started() < kPatience;
    preparing += holds;
    ahead += holds || item.state == State::Ready;
    anyAhead = anyAhead || item.state == State::Preparing || item.state == State::Ready;
  }
  std::uint64_t held = HeldBytes();
  for (Item& item : m_pass) {
    if (preparing >= kAtOnce || ahead >= kAhead) return;
    if (item.state != State::Waiting) continue;
    if (RememberedFailure(item.entry)) {
      item.state = State::Failed;
      continue;
    }
    if (const auto kept = m_kept.find({item.entry.root, item.entry.relative});
        kept != m_kept.end() && kept->second.size == item.entry.size &&
        kept->second.mtimeNs == item.entry.mtimeNs) {
      item.jpeg = kept->second.jpeg;
      item.state = State::Ready;
      ++ahead;
      held += item.jpeg->size();
      anyAhead = true;
      continue;
    }
    if (m_hub->running >= kMostThreads || (anyAhead && held + FileBytes(item.entry) > kHeldBytes)) return;
    item.preparation = Preparation::Start(m_hub, m_roots[static_cast<std::size_t>(item.entry.root)],
                                          item.entry, kPrepareBudget);
    item.state = State::Preparing;
    ++preparing, ++ahead;
    held += FileBytes(item.entry);
    anyAhead = true;
  }
}

std::uint64_t PictureSource::HeldBytes() const {
  std::uint64_t bytes = m_hub->fileBytes + m_control.HeldBytes();
  for (const Item& item : m_pass)
    if (item.state == State::Ready) bytes += item.jpeg->size();
  return bytes;
}

bool PictureSource::EndOfPass() {
  std::vector<std::string> failed;
  std::vector<std::size_t> kinds(kPictureKinds);
  for (const Item& item : m_pass) {
    if (item.state == State::Failed && failed.size() < 5) failed.push_back(PathOf(item.entry));
    // A slow picture still being prepared when the pass ends is counted with those that showed:
    // should it fail after all, its own line names it.
    if (item.state != State::Failed) ++kinds[static_cast<std::size_t>(item.entry.kind)];
  }
  const bool allFailed =
      std::all_of(m_pass.begin(), m_pass.end(), [](const Item& i) { return i.state == State::Failed; });
  if (allFailed && !m_nothingSaid) {
    m_nothingSaid = true;
    if (m_pass.empty())
      for (const auto& root : m_roots)
        if (failed.size() < 5) failed.push_back(root->Path());
    m_events->Nothing(failed);
  }
  if (m_passComplete && !m_kindsSaid && !allFailed) {
    m_kindsSaid = true;
    m_events->Kinds(kinds);
  }
  return allFailed;
}

void PictureSource::NewPass(Lock& lock) {
  lock.unlock();
  Walked walked = WalkAll();
  lock.lock();
  for (const auto& [path, why] : walked.leftOut) Report(path, why);
  std::map<std::pair<int, std::string>, std::shared_ptr<Preparation>> running;
  for (Item& item : m_pass)
    if (item.state == State::Preparing)
      running[{item.entry.root, item.entry.relative}] = std::move(item.preparation);
  Order(std::move(walked.pictures));
  for (Item& item : m_pass) {
    const auto it = running.find({item.entry.root, item.entry.relative});
    if (it == running.end() || item.state != State::Waiting) continue;
    item.preparation = std::move(it->second);
    item.state = State::Preparing;
    item.passedOver = true;
    running.erase(it);
  }
  for (const auto& [key, preparation] : running) preparation->Cancel();  // gone from the list
}

void PictureSource::Order(std::vector<PictureEntry> list) {
  if (m_options.shuffle) {
    std::shuffle(list.begin(), list.end(), m_random);
    // A new pass does not begin with the picture the last one ended with.
    const Shown* current = m_control.Current();
    if (list.size() > 1 && current && PathOf(list.front()) == current->path)
      std::swap(list.front(), list[std::uniform_int_distribution<std::size_t>(1, list.size() - 1)(m_random)]);
  }
  m_pass.clear();
  for (PictureEntry& entry : list)
    m_pass.push_back({std::move(entry), State::Waiting, false, nullptr, nullptr});
  m_servedThisPass = 0;
  m_passComplete = true;
  const std::string& from = m_options.startAt.empty() ? m_options.startAfter : m_options.startAt;
  if (m_passes++ > 0 || from.empty()) return;
  // The first pass begins with the file asked for (or the one after it): in natural order those
  // before it wait for the next pass; shuffled, it comes first (or waits for the next pass).
  const std::string wanted = Normal(from);
  const auto it = std::find_if(m_pass.begin(), m_pass.end(),
                               [&](const Item& i) { return Normal(PathOf(i.entry)) == wanted; });
  if (it == m_pass.end()) return;
  const bool after = m_options.startAt.empty();
  m_passComplete = false;
  if (m_options.shuffle) {
    if (after) {
      it->state = State::Served;
    } else {
      std::rotate(m_pass.begin(), it, it + 1);
    }
    return;
  }
  for (auto skip = m_pass.begin(); skip != it + (after ? 1 : 0); ++skip) skip->state = State::Served;
}

PictureSource::Walked PictureSource::WalkAll() const {
  Walked walked;
  for (std::size_t r = 0; r < m_roots.size(); ++r) {
    const PictureRoot& root = *m_roots[r];
    WalkResult walk = Walk(root, static_cast<int>(r));
    // Other files are simply not pictures (notes, films); what looked like one and is not served
    // is worth a word.
    PictureKind kind;
    for (const LeftOutFile& file : walk.leftOut)
      if (file.reason != LeftOutReason::NotAPicture || KindFromName(file.relative, &kind))
        walked.leftOut.emplace_back(PathOf({static_cast<int>(r), file.relative, PictureKind::Jpeg, 0, 0}),
                                    ReasonName(file.reason));
    walked.pictures.insert(walked.pictures.end(), std::make_move_iterator(walk.pictures.begin()),
                           std::make_move_iterator(walk.pictures.end()));
  }
  return walked;
}

std::string PictureSource::PathOf(const PictureEntry& entry) const {
  const PictureRoot& root = *m_roots[static_cast<std::size_t>(entry.root)];
  if (!root.IsFolder()) return root.Path();
  const std::string& folder = root.Path();
  return folder + (!folder.empty() && folder.back() == '/' ? "" : "/") + entry.relative;
}

void PictureSource::Report(const std::string& path, const std::string& why) {
  if (m_reported.insert(path).second) m_events->Failed(path, why);
}

void PictureSource::Failed(const PictureEntry& entry, const std::string& why) {
  m_failures[{entry.root, entry.relative}] = {entry.size, entry.mtimeNs};
  Report(PathOf(entry), why);
}

void PictureSource::Keep(const PictureEntry& entry, const std::shared_ptr<const std::string>& jpeg) {
  std::size_t bytes = jpeg->size();
  for (const auto& [key, kept] : m_kept) bytes += kept.jpeg->size();
  while (bytes > kKeptBytes && !m_kept.empty()) {
    bytes -= m_kept.begin()->second.jpeg->size();
    m_kept.erase(m_kept.begin());
  }
  if (bytes <= kKeptBytes) m_kept[{entry.root, entry.relative}] = {entry.size, entry.mtimeNs, jpeg};
}

bool PictureSource::RememberedFailure(const PictureEntry& entry) const {
  const auto it = m_failures.find({entry.root, entry.relative});
  return it != m_failures.end() && it->second == std::make_pair(entry.size, entry.mtimeNs);
}

std::shared_ptr<const std::string> PictureSource::Generated(int index) {
  {
    std::lock_guard lock(m_cacheMutex);
    if (auto it = m_cache.find(index); it != m_cache.end()) return it->second;
  }
  // Encoding happens outside the lock; two threads racing for one index both encode, one keeps.
  auto picture = std::make_shared<const std::string>(EncodeSamplePicture(index));
  std::lock_guard lock(m_cacheMutex);
  return m_cache.emplace(index, std::move(picture)).first->second;
}

}  // namespace mirror
