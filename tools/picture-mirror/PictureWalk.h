#pragma once
// The pictures a person names: folders (walked recursively) and single files, in the order given,
// each folder in natural order. A file is judged by what it holds, not by its name: the walk reads
// the first 64 bytes of each file and knows every format the mirror serves by its signature, so a
// text named "a.jpg" is no picture and a JPEG without an extension is one. That costs one open and
// one short read a file (a folder of 10,000 is walked in a few tens of milliseconds when the disk
// cache holds it); decoding waits for preparation.
//
// Links are followed, as file managers follow them: a linked folder (a phone's card, a synced
// folder) is walked, a linked file is shown. A folder already walked in this walk (the same device
// and inode, reached again by a link or a bind mount) is not walked again, so a link loop ends. A
// FIFO, a device or a socket, linked or not, is never opened; links into /proc's descriptor links
// are refused. Entries whose name starts with a dot are left out, as file managers hide them.

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "facts/PictureLimits.h"

namespace mirror {

// The file ceiling: no picture file bigger than this is read (the program's own body ceiling).
inline constexpr off_t kMaxPictureFileBytes = facts::kMaxPictureFileBytes;

enum class PictureKind { Jpeg, Png, WebP, Gif, Tiff, Bmp, Heif, Avif, JpegXl, Raw };
inline constexpr int kPictureKinds = 10;
const char* KindName(PictureKind kind);
// The kind a file's name promises, by its extension (any case); false for no picture name.
bool KindFromName(const std::string& name, PictureKind* kind);
// How many first bytes of a file KindFromContent looks at, at most.
inline constexpr std::size_t kSignatureBytes = 64;
// The kind a file's first bytes show (its signature); false for no picture. A camera's RAW file is
// a TIFF inside, or an ISO box file (CR3): its name's extension (.cr2 .cr3 .nef .arw .orf .rw2 .raf
// .dng, any case) tells RAW from TIFF, and a few RAW formats have signatures of their own.
bool KindFromContent(const unsigned char* head, std::size_t size, const std::string& name, PictureKind* kind);

enum class LeftOutReason { NotAPicture, NotAFile, Unreadable, TooLarge };
inline constexpr int kLeftOutReasons = 4;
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
  // The file as the walk saw it: a failure is remembered for as long as these stay the same.
  long long size = 0, mtimeNs = 0;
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

// Opens a picture for reading without blocking, following links (but none of /proc's descriptor
// links), and only if it is a plain file within the file ceiling. On failure returns -1 and says
// why.
int OpenPicture(const PictureRoot& root, const std::string& relative, std::string* why);
// Reads a whole opened picture, within the file ceiling; false (and why) when it cannot be read or
// changed while it was read. Closes fd.
bool ReadPicture(int fd, std::string* bytes, std::string* why);

}  // namespace mirror
