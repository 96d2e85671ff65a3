#pragma once
// What the end-to-end tests of the frame on a screen share: one show of a picture the test makes,
// through the picture mirror; a picture with a red border that tells whether it is whole on the
// screen; the frame's window and its rectangle as the X server has it.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "tests/e2e/Desktop.h"
#include "tests/support/Mirror.h"

namespace e2e {

inline constexpr char kFrameTitle[] = "Lumastra - click any image for web site";

bool Exists(const std::filesystem::path& p);
// Whether program is on the PATH.
bool Installed(const std::string& program);

// One show: a scratch folder (the mirror's pictures, the program's cache and config homes, a
// compositor's runtime directory), the mirror serving the pictures in it, the program started on
// the display that env names.
class Show {
 public:
  // picture writes the one picture the mirror serves for every index.
  explicit Show(const std::function<bool(const std::string&)>& picture, const std::string& scenario = "");
  ~Show();
  Show(const Show&) = delete;
  Show& operator=(const Show&) = delete;

  void Start(Environment env);

  const std::filesystem::path& Scratch() const { return m_scratch; }
  std::filesystem::path Output() const { return m_scratch / "output.txt"; }
  Process& Program() { return *m_program; }
  const PictureMirror& Mirror() const { return *m_mirror; }
  std::filesystem::path DownloadFile() const { return m_scratch / "cache/lumastra/drive_c/temp/Lum-net.jpg"; }
  std::filesystem::path DisplayFile() const { return m_scratch / "cache/lumastra/drive_c/temp/Lum-gif.jpg"; }
  bool PictureFilesGone() const { return !Exists(DownloadFile()) && !Exists(DisplayFile()); }

 private:
  std::filesystem::path m_scratch;
  std::unique_ptr<PictureMirror> m_mirror;
  std::unique_ptr<Process> m_program;
};

// A picture 400 x 300 with a red border 4 pixels wide around a grey inside.
bool WriteBorderedPicture(const std::string& path);

struct Box {
  int left = 0, top = 0, right = -1, bottom = -1;  // inclusive
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};

// The smallest box around every red pixel of the shot, if each of its four edges is a red line
// nearly all along: a border cut off by the edge of the output, or hidden under a panel, leaves an
// edge that only the two other borders cross.
std::optional<Box> WholeBorder(const Screenshot& shot);

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rect& r);

// The frame's window once it is on screen; empty if it never shows.
std::string WaitForFrame(const VirtualScreen& screen);
// A window's own rectangle (without what a window manager puts around it) on the screen.
Rect WindowGeometry(const VirtualScreen& screen, const std::string& window);
// The part of a shot inside rect, as far as the shot reaches.
Screenshot Crop(const Screenshot& shot, const Rect& rect);

}  // namespace e2e
