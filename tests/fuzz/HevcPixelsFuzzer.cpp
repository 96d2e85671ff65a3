// Feeds arbitrary bytes to the mirror's reading of a HEIF file's HEVC configurations (HevcPixels:
// its boxes, the hvcC arrays and the sequence parameter sets' exp-Golomb codes), which counts a
// person's picture against the memory budget before anything decodes it. Any crash or sanitizer
// report is a finding.
#include <cstdint>
#include <string_view>

#include "tools/picture-mirror/HeifDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mirror::HevcPixels(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
