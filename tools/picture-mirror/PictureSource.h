#pragma once
// Where the picture for a request comes from: made up and kept once made, or a person's folders
// and files.
//
// Made-up pictures answer by table index (the tests and the fault scenarios rely on it). A
// person's pictures answer in turn instead: each request served gets the next picture of the list,
// whichever address it came for, so the table's repeated addresses and a failed address lose no
// picture and a folder of any size is shown whole. When the list runs out it is walked again
// (pictures added meanwhile join, removed ones are gone) and starts from its first picture.
//
// A thread of its own reads and converts the next pictures while the current one is served
// (PictureConverter.h), so a picture that needs converting is served as fast as a plain JPEG. A
// file that cannot be read or decoded is skipped with one line on standard error (once per run),
// and the next good picture answers in its place.

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tools/picture-mirror/PictureWalk.h"

namespace mirror {

class PictureSource {
 public:
  PictureSource() = default;  // made-up pictures
  // Folders and picture files, in this order; throws std::runtime_error when one cannot be read
  // or none holds a picture.
  explicit PictureSource(const std::vector<std::string>& paths);
  explicit PictureSource(const std::string& folder) : PictureSource(std::vector<std::string>{folder}) {}
  ~PictureSource();
  PictureSource(const PictureSource&) = delete;
  PictureSource& operator=(const PictureSource&) = delete;

  bool FromFolder() const { return !m_roots.empty(); }
  // The JPEG that answers a request for table index `index`, whole; nullptr when there is none to
  // give. Safe from any thread.
  std::shared_ptr<const std::string> PictureFor(int index);

 private:
  // Made-up mode: the encoded picture, made on first use.
  std::shared_ptr<const std::string> Generated(int index);
  // A person's pictures: the next prepared one, waiting for it if need be.
  std::shared_ptr<const std::string> Next();
  void Prepare();  // the preparing thread
  std::vector<PictureEntry> WalkAll();
  // One line on standard error for a file that is not served, once per run.
  void Report(const std::string& name, const std::string& why);
  void ReportLeftOut(const PictureRoot& root, const WalkResult& walk);
  std::shared_ptr<const std::string> Load(const PictureEntry& entry);

  std::mutex m_mutex;
  std::map<int, std::shared_ptr<const std::string>> m_cache;

  std::vector<std::unique_ptr<PictureRoot>> m_roots;
  std::condition_variable m_changed;
  std::deque<std::shared_ptr<const std::string>> m_ready;  // prepared, in showing order
  bool m_nothing = false;  // a whole pass gave no picture; the next request starts another
  bool m_stopping = false;
  std::set<std::string> m_reported;  // files already complained about (preparing thread only)
  std::vector<PictureEntry> m_list;  // this pass (preparing thread only)
  std::thread m_preparer;
};

}  // namespace mirror
