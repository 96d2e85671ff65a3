// Feeds arbitrary bytes to the picture pane's JPEG load, through a real file as the pane reads
// the display file. Any crash, leak, sanitizer report or runaway allocation is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

  // The pane's own path: one bitmap decoded into again and again, whatever the sizes before it.
  static CDib spare;
  if (platform::DecodeJPEGFile(path.c_str(), spare) == platform::JpegResult::ok) {
    if (spare.IsEmpty() || (spare.GetBitCount() != 8 && spare.GetBitCount() != 24)) std::abort();
    volatile BYTE last =
        spare.GetRow(spare.GetHeight() - 1)[CDib::RowBytes(spare.GetWidth(), spare.GetBitCount()) - 1];
    (void)last;
  }
  // Kept for the next input only while small: a kept bitmap at the ceiling beside the next
  // input's bitmap and coefficients would pass the fuzzer's memory limit.
  if (spare.GetCapacity() > (std::size_t{64} << 20)) spare.Free();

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
