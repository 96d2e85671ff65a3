#pragma once
// Where a show stopped, for --resume: the picture last on the screen, one file per set of paths
// under $XDG_STATE_HOME/lumastra (named by a hash of the normalised path list), written whole
// (a new file renamed over the old) at each change of picture, readable by its owner alone.

#include <string>
#include <vector>

namespace show {

class ResumeState {
 public:
  // For these roots (normalised, in order); no roots (the sample pictures): nothing is kept.
  explicit ResumeState(const std::vector<std::string>& roots);

  // The picture last shown for these roots; empty when none was recorded.
  std::string Last() const;
  // Records picture as the one on the screen; false when it could not be written.
  bool Record(const std::string& picture) const;

  const std::string& File() const { return m_file; }

 private:
  std::string m_folder;
  std::string m_file;  // empty: nothing is kept
  std::string m_key;   // the paths, the file's first line
};

}  // namespace show
