// Feeds arbitrary bytes to the picture pane's JPEG load, through a real file as the pane reads
// the display file. Any crash, leak, sanitizer report or runaway allocation is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/imaging/JpegFile.h"

namespace {
const std::string& InputPath() {
  // A directory of our own under the working directory, made once per run.
  static const std::string path = [] {
    char dir[] = "fuzz-input-XXXXXX";
    if (!::mkdtemp(dir)) std::abort();
    char* absolute = ::realpath(dir, nullptr);
    if (!absolute) std::abort();
    std::string result = std::string(absolute) + "/picture.jpg";
    std::free(absolute);
    return result;
  }();
  return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = InputPath();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);

  // The pane's own path: one bitmap decoded into again and again, whatever the sizes before it,
  // and the kept stream, which must make the same picture again.
  static CDib shown;
  static platform::JpegBytes stream;
  if (platform::DecodeJPEGFile(path.c_str(), shown, &stream) == platform::JpegResult::ok) {
    if (shown.IsEmpty() || (shown.GetBitCount() != 8 && shown.GetBitCount() != 24)) std::abort();
    CDib again;
    if (platform::DecodeJPEGBytes(stream, again) != platform::JpegResult::ok) std::abort();
    if (again.GetWidth() != shown.GetWidth() || again.GetHeight() != shown.GetHeight()) std::abort();
    const std::size_t row = static_cast<std::size_t>(shown.GetWidth()) * (shown.GetBitCount() / 8);
    for (int y = 0; y < shown.GetHeight(); ++y) {
      if (std::memcmp(shown.GetRow(y), again.GetRow(y), row) != 0) std::abort();
    }
  }
  // Kept for the next input only while small: a kept bitmap at the ceiling beside the next
  // input's bitmap and coefficients would pass the fuzzer's memory limit.
  if (shown.GetCapacity() > (std::size_t{64} << 20)) shown.Free();
  if (stream.capacity() > (std::size_t{64} << 20)) stream = platform::JpegBytes();

  CDib picture;
  const platform::JpegResult result = platform::ReadJPEGFile(path.c_str(), picture);
  if (result == platform::JpegResult::ok) {
    // What the pane relies on after a good load: a complete bitmap of one or three channels.
    if (picture.IsEmpty() || (picture.GetBitCount() != 8 && picture.GetBitCount() != 24)) std::abort();
    volatile BYTE sink = picture.GetRow(picture.GetHeight() - 1)[0];
    (void)sink;
  } else if (!picture.IsEmpty()) {
    std::abort();  // a failed load must not hand out a bitmap
  }
  return 0;
}
