#pragma once
// The pictures a person names: folders (walked recursively) and single files, in the order given,
// each folder in natural order. The walk is cheap on purpose: it opens no picture, it only reads
// directories and looks at each entry's name and status, so a folder of tens of thousands of
// pictures is listed in a fraction of a second. What a file holds is learnt when it is prepared.
//
// Nothing outside the given paths is reached: a given path is taken as named (it may be a link),
// but inside a folder no link is followed, to a folder or to a file. A link to a picture of the
// same folder would only show that picture twice; a link elsewhere would read outside. Entries
// whose name starts with a dot are left out, as file managers hide them.

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "facts/PictureLimits.h"

namespace mirror {

// The file ceiling: no picture file bigger than this is read (the program's own body ceiling).
inline constexpr off_t kMaxPictureFileBytes = facts::kMaxPictureFileBytes;

enum class PictureKind { Jpeg, Png, WebP, Gif, Tiff, Bmp, Heif, Avif, JpegXl };
inline constexpr int kPictureKinds = 9;
const char* KindName(PictureKind kind);
// The kind a file's name promises, by its extension (any case); false for no picture name.
bool KindFromName(const std::string& name, PictureKind* kind);

enum class LeftOutReason { NotAPicture, Link, NotAFile, Unreadable, TooLarge };
inline constexpr int kLeftOutReasons = 5;
const char* ReasonName(LeftOutReason reason);

// True when a comes before b as file managers sort: case-insensitive, runs of digits by their
// value ("img2" before "img10"), paths component by component.
bool NaturalLess(const std::string& a, const std::string& b);

// One given path, opened once: a folder keeps its descriptor, a file the descriptor of the folder
// it is in. Every later open goes through it.
class PictureRoot {
 public:
  // Throws std::runtime_error when the path is neither a readable folder nor a file.
  explicit PictureRoot(const std::string& path);
  ~PictureRoot();
  PictureRoot(const PictureRoot&) = delete;
  PictureRoot& operator=(const PictureRoot&) = delete;

  const std::string& Path() const { return m_path; }
  bool IsFolder() const { return m_folder; }
  int Fd() const { return m_fd; }
  // The name under which the given file is reached from Fd() (for a file root).
  const std::string& FileName() const { return m_fileName; }

 private:
  std::string m_path;
  bool m_folder = false;
  int m_fd = -1;
  std::string m_fileName;
};

struct PictureEntry {
  int root = 0;          // index into the roots
  std::string relative;  // path below the root (for a file root: its own name)
  PictureKind kind = PictureKind::Jpeg;
};

struct LeftOutFile {
  std::string relative;
  LeftOutReason reason;
};

struct WalkResult {
  std::vector<PictureEntry> pictures;  // in showing order
  std::vector<LeftOutFile> leftOut;    // in walking order
};

// Lists one root's pictures (entries carry rootIndex).
WalkResult Walk(const PictureRoot& root, int rootIndex);

// One line for a person about a walked root: how many pictures of which kinds, what was left out
// and why, naming up to five of those.
std::string Summary(const PictureRoot& root, const WalkResult& walk);

// Opens a picture for reading without blocking, without following any link below the root, and
// only if it is a plain file within the file ceiling. On failure returns -1 and says why.
int OpenPicture(const PictureRoot& root, const std::string& relative, std::string* why);
// Reads a whole opened picture, within the file ceiling; false (and why) when it cannot be read or
// changed while it was read. Closes fd.
bool ReadPicture(int fd, std::string* bytes, std::string* why);

}  // namespace mirror
