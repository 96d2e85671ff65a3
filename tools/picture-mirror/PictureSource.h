#pragma once
// Where the picture for an index comes from: made up and kept once made, or a file of a folder.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mirror {

class PictureSource {
 public:
  PictureSource() = default;  // made-up pictures
  // The folder's *.jpg / *.jpeg files (any case), in name order; throws when it has none.
  explicit PictureSource(const std::string& folder);

  bool FromFolder() const { return !m_files.empty(); }
  // The JPEG that answers a request for table index `index`, whole; nullptr when there is none to
  // give. Safe from any thread.
  std::shared_ptr<const std::string> PictureFor(int index);

 private:
  // Folder mode: the ((index - 1) mod n)-th file.
  const std::string& FileFor(int index) const;
  // Made-up mode: the encoded picture, made on first use.
  std::shared_ptr<const std::string> Generated(int index);

  std::vector<std::string> m_files;
  std::mutex m_mutex;
  std::map<int, std::shared_ptr<const std::string>> m_cache;
};

}  // namespace mirror
