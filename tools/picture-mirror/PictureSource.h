#pragma once
// Where the picture for a request comes from: made up and kept once made, or a person's folders
// and files.
//
// Made-up pictures answer by table index (the tests and the fault scenarios rely on it). A
// person's pictures answer in turn instead: each request served gets the next picture of the pass,
// whichever address it came for, so the table's repeated addresses and a failed address lose no
// picture and a folder of any size is shown whole. When a pass is over the list is walked again
// (pictures added meanwhile join, removed ones are gone), in natural order or shuffled.
//
// A thread of its own keeps the next pictures prepared, each on a thread of its own under a
// deadline and converted in a process of its own (Preparation.h), one at a time while none is slow, within
// one preparation's memory beside the picture on the screen (kHeldBytes); one slower than a request's
// patience gives its place to the pictures after it and does not hold the pass, so a slow file holds neither
// the requests nor the pictures after it, and a slow picture that does come out is kept for the run. A
// request is answered at once from what is ready: it waits a moment for the next picture of the pass, then
// takes the next one that is ready, or the picture on the screen again. What answers, when the person steers
// the show, is ShowControl's choice. A file that fails is named once (ShowEvents) and remembered for the run:
// it is tried again only when its size or its time changes. A pass in which every file failed is said as
// "nothing to show".

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/picture-mirror/PictureWalk.h"
#include "tools/picture-mirror/Preparation.h"
#include "tools/picture-mirror/ShowControl.h"

namespace mirror {

class PictureSource {
 public:
  PictureSource() = default;  // made-up pictures
  // Folders and picture files, in this order; throws std::runtime_error when one cannot be read,
  // none holds a picture or the converter is missing. Paths in `listed` are the same but one that cannot be
  // read is only named (events). events may be null (lines on standard error); it must outlive the source.
  explicit PictureSource(const std::vector<std::string>& paths, const ShowOptions& options = {},
                         ShowEvents* events = nullptr, const std::vector<std::string>& listed = {});
  ~PictureSource();
  PictureSource(const PictureSource&) = delete;
  PictureSource& operator=(const PictureSource&) = delete;

  bool FromFolder() const { return !m_roots.empty(); }
  // The JPEG that answers a request for table index `index`, whole; nullptr when there is none to
  // give. Safe from any thread.
  std::shared_ptr<const std::string> PictureFor(int index);
  // A line of the person's controls (ShowControl.h); lines that are no command are ignored.
  void Command(const std::string& line);
  // Cancels every preparation and answers waiting requests with nothing; any thread.
  void Stop();
  // Whether every preparation has ended (a cancelled one ends once its converter is reaped),
  // waiting for them so long at most.
  bool PreparationsEnded(Clock::duration patience);

 private:
  enum class State { Waiting, Preparing, Ready, Served, Failed };
  struct Item {
    PictureEntry entry;
    State state = State::Waiting;
    bool passedOver = false;  // a request did not wait for it again
    std::shared_ptr<const std::string> jpeg;
    std::shared_ptr<Preparation> preparation;
  };
  using Lock = std::unique_lock<std::mutex>;

  std::shared_ptr<const std::string> Generated(int index);
  std::shared_ptr<const std::string> Next(Lock& lock);
  std::shared_ptr<const std::string> FromHistory(ShowControl::Answer answer, Clock::time_point now);
  std::shared_ptr<const std::string> Serve(Item& item, Clock::time_point now);
  Item* Candidate();

  void Prepare();  // the preparing thread
  void Collect(Clock::time_point now);
  void StartPreparations(Clock::time_point now);
  // What the show holds besides the picture on the screen (the history's other answers, those
  // ready ahead, the files of the preparations running).
  std::uint64_t HeldBytes() const;
  void Keep(const PictureEntry& entry, const std::shared_ptr<const std::string>& jpeg);
  void NewPass(Lock& lock);
  void CollectAgain(Clock::time_point now);
  bool EndOfPass();  // true: nothing of the pass could be shown
  struct Walked {
    std::vector<PictureEntry> pictures;
    std::vector<std::pair<std::string, std::string>> leftOut;  // path, why: worth naming
  };
  Walked WalkAll() const;
  void Order(std::vector<PictureEntry> list);
  std::string PathOf(const PictureEntry& entry) const;
  void Report(const std::string& path, const std::string& why);
  void Failed(const PictureEntry& entry, const std::string& why);
  bool RememberedFailure(const PictureEntry& entry) const;

  std::vector<std::shared_ptr<const PictureRoot>> m_roots;
  ShowOptions m_options;
  ShowEvents m_defaultEvents;
  ShowEvents* m_events = &m_defaultEvents;
  std::shared_ptr<PreparationHub> m_hub = std::make_shared<PreparationHub>();

  // Made-up mode (its own lock).
  std::mutex m_cacheMutex;
  std::map<int, std::shared_ptr<const std::string>> m_cache;

  // Under m_hub->mutex:
  std::vector<Item> m_pass;  // this pass, in showing order
  int m_passes = 0;
  bool m_passComplete = true;  // the pass holds every file of the walk (kinds may be told after it)
  ShowControl m_control{0};
  std::shared_ptr<Preparation> m_again;  // a picture of the history prepared again
  ShowControl::Answer m_againAnswer = ShowControl::Answer::Back;
  std::string m_againPath;
  int m_servedThisPass = 0;
  std::mt19937 m_random{std::random_device{}()};
  bool m_stopping = false, m_nothingSaid = false, m_kindsSaid = false;
  std::set<std::string> m_reported;                                                   // files already named
  std::map<std::pair<int, std::string>, std::pair<long long, long long>> m_failures;  // size, time
  struct Kept {
    long long size, mtimeNs;
    std::shared_ptr<const std::string> jpeg;
  };
  std::map<std::pair<int, std::string>, Kept> m_kept;  // slow pictures, prepared once
  std::thread m_preparer;
};

}  // namespace mirror
