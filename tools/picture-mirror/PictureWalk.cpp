#include "tools/picture-mirror/PictureWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

namespace mirror {
namespace {

// Deeper than any folder a person keeps; it bounds the descriptors a walk holds open at once.
constexpr int kMaxDepth = 64;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Natural order of two names without a separator.
int CompareNames(const std::string& a, const std::string& b) {
  // Both names are read in step, i in a and j in b. Where both stand on a digit, the whole runs
  // are compared as numbers; otherwise one character of each is compared, ignoring case.
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      std::size_t ei = i, ej = j;
      while (ei < a.size() && IsDigit(a[ei])) ++ei;
      while (ej < b.size() && IsDigit(b[ej])) ++ej;
      // At least one digit of each run is kept, so "000" still counts as the number 0.
      std::size_t zi = i, zj = j;  // past the leading zeros
      while (zi + 1 < ei && a[zi] == '0') ++zi;
      while (zj + 1 < ej && b[zj] == '0') ++zj;
      // Without leading zeros the longer run is the larger number, and runs of equal length
      // compare as text, so no conversion can overflow. For "img2" and "img10" the lengths are 1
      // and 2, which puts "img2" first.
      if (ei - zi != ej - zj) return ei - zi < ej - zj ? -1 : 1;
      if (const int c = a.compare(zi, ei - zi, b, zj, ej - zj); c != 0) return c < 0 ? -1 : 1;
      i = ei, j = ej;
      continue;
    }
    const int ca = std::tolower(static_cast<unsigned char>(a[i])),
              cb = std::tolower(static_cast<unsigned char>(b[j]));
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i, ++j;
  }
  // One name ran out while all before was equal; the shorter goes first, so "img" precedes "img2".
  if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
  // Equal but for case or leading zeros: still one order, always the same.
  return a == b ? 0 : (a < b ? -1 : 1);
}

// Links are followed, but never one of /proc's descriptor links ("magic" links): a link to
// /proc/self/fd/N in a folder would otherwise reach whatever the mirror has open. Kernels before
// 5.6 lack openat2, and some container filters refuse it (EPERM, which a read-only open hardly
// meets else): there a plain openat follows.
int OpenFollowing(int dirfd, const std::string& relative, int flags) {
  open_how how{};
  how.flags = static_cast<unsigned long long>(flags);
  how.resolve = RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, dirfd, relative.c_str(), &how, sizeof how);
  if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
  return ::openat(dirfd, relative.c_str(), flags);
}

constexpr int kFileFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

bool HasPictureName(const std::string& name) {
  PictureKind kind;
  return KindFromName(name, &kind);
}

// Judges one file below dirfd by its status and its first bytes, as the walk and a file root do.
// A file that is no plain file is opened never; one swapped for a FIFO or a device between the
// status and the open is caught by the status of what was opened (non-blocking, so a FIFO does not
// hold the walk).
std::optional<LeftOutReason> JudgeFile(int dirfd, const std::string& name, const struct stat& st,
                                       PictureEntry* entry) {
  if (!S_ISREG(st.st_mode))
    return HasPictureName(name) ? LeftOutReason::NotAFile : LeftOutReason::NotAPicture;
  const int fd = OpenFollowing(dirfd, name, kFileFlags);
  if (fd < 0) return LeftOutReason::Unreadable;
  struct stat opened {};
  unsigned char head[kSignatureBytes];
  ssize_t got = -1;
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
    do {
      got = ::pread(fd, head, sizeof head, 0);
    } while (got < 0 && errno == EINTR);
  }
  ::close(fd);
  if (!S_ISREG(opened.st_mode)) return LeftOutReason::NotAFile;
  if (got < 0) return LeftOutReason::Unreadable;
  if (!KindFromContent(head, static_cast<std::size_t>(got), name, &entry->kind))
    return LeftOutReason::NotAPicture;
  if (opened.st_size > kMaxPictureFileBytes) return LeftOutReason::TooLarge;
  entry->size = opened.st_size;
  entry->mtimeNs = static_cast<long long>(opened.st_mtim.tv_sec) * 1000000000LL + opened.st_mtim.tv_nsec;
  return std::nullopt;
}

struct Walker {
  WalkResult& result;
  int rootIndex;
  // Device and inode together identify a folder however it is reached, so a folder mounted again
  // below itself is not listed twice and cannot recurse without end.
  std::set<std::pair<dev_t, ino_t>> visited;

  // Takes fd and closes it, whatever happens.
  void Folder(int fd, const std::string& prefix, int depth) {
    struct stat self {};
    if (::fstat(fd, &self) != 0 || !visited.insert({self.st_dev, self.st_ino}).second) {
      ::close(fd);
      return;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      return;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
      if (e->d_name[0] == '.') continue;  // ".", ".." and hidden entries
      names.emplace_back(e->d_name);
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& x, const std::string& y) { return CompareNames(x, y) < 0; });
    const int dfd = ::dirfd(dir);
    for (const std::string& name : names) {
      const std::string relative = prefix + name;
      struct stat st {};
      if (::fstatat(dfd, name.c_str(), &st, 0) != 0) {
        // A link to nothing (or to what cannot be reached) is worth a word; an entry gone
        // meanwhile is not.
        if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
          result.leftOut.push_back({relative, LeftOutReason::Unreadable});
        continue;
      }
      if (S_ISDIR(st.st_mode)) {
        if (visited.count({st.st_dev, st.st_ino})) continue;  // walked already: a loop or a second way in
        const int sub = depth < kMaxDepth ? OpenFollowing(dfd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        if (sub < 0) {
          result.leftOut.push_back({relative + "/", LeftOutReason::Unreadable});
        } else {
          Folder(sub, relative + "/", depth + 1);
        }
        continue;
      }
      PictureEntry entry{rootIndex, relative, PictureKind::Jpeg, 0, 0};
      if (const auto reason = JudgeFile(dfd, name, st, &entry)) {
        result.leftOut.push_back({relative, *reason});
      } else {
        result.pictures.push_back(std::move(entry));
      }
    }
    ::closedir(dir);
  }
};

bool Starts(const unsigned char* head, std::size_t size, std::size_t at, const char* text, std::size_t n) {
  return size >= at + n && std::memcmp(head + at, text, n) == 0;
}

std::uint32_t BigEndian32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

bool IsRawName(const std::string& name) {
  PictureKind kind;
  return KindFromName(name, &kind) && kind == PictureKind::Raw;
}

// An ISO base media file (HEIF, AVIF, CR3): its first box is "ftyp", whose brands say what it is.
bool KindFromBrands(const unsigned char* head, std::size_t size, PictureKind* kind) {
  if (!Starts(head, size, 4, "ftyp", 4) || size < 12) return false;
  const std::size_t boxEnd = std::min<std::size_t>(size, BigEndian32(head));
  auto brand = [&](std::size_t at, const char* b) { return std::memcmp(head + at, b, 4) == 0; };
  if (brand(8, "crx ")) {
    *kind = PictureKind::Raw;
    return true;
  }
  bool heif = false, avif = false;
  // The major brand, then the compatible ones (from offset 16, after the minor version).
  for (std::size_t at = 8; at + 4 <= boxEnd; at = at == 8 ? 16 : at + 4) {
    for (const char* b : {"avif", "avis"}) avif = avif || brand(at, b);
    for (const char* b : {"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs", "mif1", "msf1"})
      heif = heif || brand(at, b);
  }
  if (!avif && !heif) return false;
  *kind = avif ? PictureKind::Avif : PictureKind::Heif;
  return true;
}

}  // namespace

const char* KindName(PictureKind kind) {
  switch (kind) {
    case PictureKind::Jpeg:
      return "JPEG";
    case PictureKind::Png:
      return "PNG";
    case PictureKind::WebP:
      return "WebP";
    case PictureKind::Gif:
      return "GIF";
    case PictureKind::Tiff:
      return "TIFF";
    case PictureKind::Bmp:
      return "BMP";
    case PictureKind::Heif:
      return "HEIC/HEIF";
    case PictureKind::Avif:
      return "AVIF";
    case PictureKind::JpegXl:
      return "JPEG XL";
    case PictureKind::Raw:
      return "RAW";
  }
  return "?";
}

bool KindFromName(const std::string& name, PictureKind* kind) {
  static const std::pair<const char*, PictureKind> kExtensions[] = {
      {"jpg", PictureKind::Jpeg},  {"jpeg", PictureKind::Jpeg}, {"jpe", PictureKind::Jpeg},
      {"jfif", PictureKind::Jpeg}, {"png", PictureKind::Png},   {"webp", PictureKind::WebP},
      {"gif", PictureKind::Gif},   {"tif", PictureKind::Tiff},  {"tiff", PictureKind::Tiff},
      {"bmp", PictureKind::Bmp},   {"heic", PictureKind::Heif}, {"heif", PictureKind::Heif},
      {"hif", PictureKind::Heif},  {"avif", PictureKind::Avif}, {"jxl", PictureKind::JpegXl},
      {"cr2", PictureKind::Raw},   {"cr3", PictureKind::Raw},   {"nef", PictureKind::Raw},
      {"arw", PictureKind::Raw},   {"orf", PictureKind::Raw},   {"rw2", PictureKind::Raw},
      {"raf", PictureKind::Raw},   {"dng", PictureKind::Raw}};
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string extension = Lower(name.substr(dot + 1));
  for (const auto& [e, k] : kExtensions)
    if (extension == e) {
      *kind = k;
      return true;
    }
  return false;
}

bool KindFromContent(const unsigned char* head, std::size_t size, const std::string& name,
                     PictureKind* kind) {
  auto is = [&](PictureKind k) {
    *kind = k;
    return true;
  };
  if (Starts(head, size, 0, "\xFF\xD8\xFF", 3)) return is(PictureKind::Jpeg);
  if (Starts(head, size, 0, "\x89PNG\r\n\x1A\n", 8)) return is(PictureKind::Png);
  if (Starts(head, size, 0, "GIF87a", 6) || Starts(head, size, 0, "GIF89a", 6)) return is(PictureKind::Gif);
  if (Starts(head, size, 0, "RIFF", 4) && Starts(head, size, 8, "WEBP", 4)) return is(PictureKind::WebP);
  if (Starts(head, size, 0, "\xFF\x0A", 2) || Starts(head, size, 0, "\0\0\0\x0CJXL \r\n\x87\n", 12))
    return is(PictureKind::JpegXl);
  // Olympus, Panasonic and Fujifilm RAW files carry signatures of their own.
  for (const char* raw : {"IIRO", "IIRS", "MMOR", "IIU\0"})
    if (Starts(head, size, 0, raw, 4)) return is(PictureKind::Raw);
  if (Starts(head, size, 0, "FUJIFILMCCD-RAW", 15)) return is(PictureKind::Raw);
  // Classic and big TIFF, either byte order.
  for (const char* tiff : {"II*\0", "MM\0*", "II+\0", "MM\0+"})
    if (Starts(head, size, 0, tiff, 4)) return is(IsRawName(name) ? PictureKind::Raw : PictureKind::Tiff);
  // "BM" alone starts many a text: the size of the header that follows must be one of BMP's.
  if (Starts(head, size, 0, "BM", 2) && size >= 18) {
    const std::uint32_t info = head[14] | std::uint32_t{head[15]} << 8 | std::uint32_t{head[16]} << 16 |
                               std::uint32_t{head[17]} << 24;
    for (std::uint32_t known : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u})
      if (info == known) return is(PictureKind::Bmp);
  }
  return KindFromBrands(head, size, kind);
}

const char* ReasonName(LeftOutReason reason) {
  switch (reason) {
    case LeftOutReason::NotAPicture:
      return "not a picture";
    case LeftOutReason::NotAFile:
      return "not a plain file";
    case LeftOutReason::Unreadable:
      return "unreadable";
    case LeftOutReason::TooLarge:
      return "too large";
  }
  return "?";
}

// Splitting at slashes keeps a folder's contents together: "a/z" comes before "a-1/b" because "a"
// is a prefix of "a-1", although '-' sorts before '/' as a byte.
bool NaturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  for (;;) {
    const std::size_t ei = std::min(a.find('/', i), a.size()), ej = std::min(b.find('/', j), b.size());
    if (const int c = CompareNames(a.substr(i, ei - i), b.substr(j, ej - j)); c != 0) return c < 0;
    const bool aEnds = ei == a.size(), bEnds = ej == b.size();
    // All components so far are equal. The path that ends first is less, so "a" precedes "a/b";
    // two equal paths give false, as a strict order for sorting must.
    if (aEnds || bEnds) return aEnds && !bEnds;
    i = ei + 1, j = ej + 1;
  }
}

PictureRoot::PictureRoot(const std::string& path) : m_path(path) {
  // The path itself is the person's word: follow it where it leads, once, here.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  struct stat st {};
  // A throwing constructor runs no destructor, so the descriptor is closed by hand on this way
  // out.
  if (::fstat(fd, &st) != 0 || (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))) {
    ::close(fd);
    throw std::runtime_error(path + " is neither a folder nor a picture file");
  }
  if (S_ISDIR(st.st_mode)) {
    m_folder = true;
    m_fd = fd;
    return;
  }
  ::close(fd);
  // A file is reached later through its folder, under its real name.
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  // The kind is judged by this resolved name, so a link "cover" to "x.png" counts as a PNG. The
  // resolved name is also what lets OpenPicture, which refuses links, open a file given through
  // one.
  const std::string resolved = real;
  std::free(real);
  const std::size_t slash = resolved.rfind('/');
  // A resolved path is absolute, so a slash is always found. "/pics/a.jpg" splits into "/pics" and
  // "a.jpg"; for "/a.jpg" the slash is at 0 and the folder would come out empty, hence the special
  // case.
  const std::string folder = slash == 0 ? "/" : resolved.substr(0, slash);
  m_fileName = resolved.substr(slash + 1);
  m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_fd < 0) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
}

PictureRoot::~PictureRoot() {
  if (m_fd >= 0) ::close(m_fd);
}

WalkResult Walk(const PictureRoot& root, int rootIndex) {
  WalkResult result;
  if (root.IsFolder()) {
    // A descriptor of the walk's own: the root's stays where it is for the opens.
    const int fd = ::openat(root.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) Walker{result, rootIndex, {}}.Folder(fd, "", 0);
    return result;
  }
  struct stat st {};
  PictureEntry entry{rootIndex, root.FileName(), PictureKind::Jpeg, 0, 0};
  if (::fstatat(root.Fd(), root.FileName().c_str(), &st, 0) != 0) {
    result.leftOut.push_back({root.FileName(), LeftOutReason::Unreadable});
  } else if (const auto reason = JudgeFile(root.Fd(), root.FileName(), st, &entry)) {
    result.leftOut.push_back({root.FileName(), *reason});
  } else {
    result.pictures.push_back(std::move(entry));
  }
  return result;
}

std::string Summary(const PictureRoot& root, const WalkResult& walk) {
  std::array<std::size_t, kPictureKinds> kinds{};
  for (const PictureEntry& p : walk.pictures) ++kinds[static_cast<std::size_t>(p.kind)];
  std::string line = root.Path() + ": ";
  const std::size_t n = walk.pictures.size();
  line += n == 0 ? std::string("no pictures") : std::to_string(n) + (n == 1 ? " picture (" : " pictures (");
  bool first = true;
  for (int k = 0; k < kPictureKinds && n > 0; ++k) {
    if (!kinds[static_cast<std::size_t>(k)]) continue;
    line += (first ? "" : ", ") + std::to_string(kinds[static_cast<std::size_t>(k)]) + " " +
            KindName(static_cast<PictureKind>(k));
    first = false;
  }
  if (n > 0) line += ")";
  if (walk.leftOut.empty()) return line;
  std::array<std::size_t, kLeftOutReasons> reasons{};
  for (const LeftOutFile& f : walk.leftOut) ++reasons[static_cast<std::size_t>(f.reason)];
  const std::size_t m = walk.leftOut.size();
  static constexpr const char* kCounted[kLeftOutReasons][2] = {{"not a picture", "not pictures"},
                                                               {"not a plain file", "not plain files"},
                                                               {"unreadable", "unreadable"},
                                                               {"too large", "too large"}};
  line += "; " + std::to_string(m) + (m == 1 ? " file left out (" : " files left out (");
  first = true;
  for (std::size_t r = 0; r < kLeftOutReasons; ++r) {
    if (!reasons[r]) continue;
    line += (first ? "" : "; ") + std::to_string(reasons[r]) + " " + kCounted[r][reasons[r] == 1 ? 0 : 1];
    first = false;
  }
  line += "): ";
  for (std::size_t i = 0; i < std::min<std::size_t>(m, 5); ++i)
    line += (i ? ", " : "") + walk.leftOut[i].relative;
  if (m > 5) line += ", ...";
  return line;
}

int OpenPicture(const PictureRoot& root, const std::string& relative, std::string* why) {
  // Only a plain file is opened: a device may act on an open. Non-blocking, and checked again once
  // open, because a FIFO put in a picture's place meanwhile must not hold the open.
  struct stat st {};
  int fd = -1;
  if (::fstatat(root.Fd(), relative.c_str(), &st, 0) != 0) {
    *why = std::strerror(errno);
    return -1;
  }
  if (S_ISREG(st.st_mode)) fd = OpenFollowing(root.Fd(), relative, kFileFlags);
  if (fd < 0 && S_ISREG(st.st_mode)) {
    *why = std::strerror(errno);
    return -1;
  }
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    *why = ReasonName(LeftOutReason::NotAFile);
    return -1;
  }
  if (st.st_size > kMaxPictureFileBytes) {
    ::close(fd);
    *why = ReasonName(LeftOutReason::TooLarge);
    return -1;
  }
  return fd;
}

bool ReadPicture(int fd, std::string* bytes, std::string* why) {
  struct stat before {};
  bool ok = ::fstat(fd, &before) == 0;
  // Checked again because the file may have grown since OpenPicture, and this size decides how
  // much memory is allocated.
  if (ok && before.st_size > kMaxPictureFileBytes) {
    ::close(fd);
    *why = ReasonName(LeftOutReason::TooLarge);
    return false;
  }
  if (ok) {
    // One byte more than the file says, so that growth while it is read is seen.
    const std::size_t want = static_cast<std::size_t>(before.st_size) + 1;
    try {
      bytes->resize(want);
    } catch (...) {
      ::close(fd);
      throw;
    }
    std::size_t have = 0;
    while (have < want) {
      // A read may return less than asked for, so the loop goes on until the buffer is full or the
      // file ends. For a file of 1000 bytes want is 1001: reaching 1001 means it grew, ending at
      // 900 means it shrank. An empty file ends at once with have 0, which is a success.
      const ssize_t got = ::read(fd, bytes->data() + have, want - have);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        *why = std::strerror(errno);
        ok = false;
        break;
      }
      if (got == 0) break;
      have += static_cast<std::size_t>(got);
    }
    bytes->resize(have);
    struct stat after {};
    // The length alone would miss a rewrite in place with the same number of bytes; the
    // modification time, compared to the nanosecond, is there to show it.
    if (ok && (have != static_cast<std::size_t>(before.st_size) || ::fstat(fd, &after) != 0 ||
               after.st_size != before.st_size || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
               after.st_mtim.tv_nsec != before.st_mtim.tv_nsec)) {
      *why = "changed while it was read";
      ok = false;
    }
  } else {
    *why = std::strerror(errno);
  }
  ::close(fd);
  // Bytes from a broken or changing read must not be taken for a picture.
  if (!ok) bytes->clear();
  return ok;
}

}  // namespace mirror
