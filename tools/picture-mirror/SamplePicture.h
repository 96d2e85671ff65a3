#pragma once
// The pictures the mirror makes up for the table's addresses. Each one tells its index at a glance:
// the index in big block digits on a background colour that changes from index to index, in one of a
// handful of sizes and aspect ratios, some of them one-channel grey. Tests include this header to know
// what the mirror will send for an index without decoding guesswork.

#include <cstdint>
#include <string>

namespace mirror {

struct SampleShape {
  int width;
  int height;
  bool grey;  // one-channel JPEG
};

struct Rgb {
  unsigned char r, g, b;
};

// The size and kind of the picture for index (any int; the shapes repeat every eight indices).
SampleShape SampleShapeFor(int index);
// The background colour of the picture for index; for a grey picture r == g == b.
Rgb SampleBackground(int index);
// The colour of the digits: black or white, whichever stands out from the background.
Rgb SampleInk(int index);
// The encoded JPEG of the picture for index. Deterministic; cheap enough to call once per index.
std::string EncodeSamplePicture(int index);

// The deterministic filler byte at offset of a body made by the "bytes", "cut" and "big" actions.
// Not periodic in 1024, so a lost, doubled or reordered 1024-byte piece shows.
inline unsigned char PatternByte(std::uint64_t offset) {
  return static_cast<unsigned char>((offset % 251u + offset / 1024u) & 0xFFu);
}

}  // namespace mirror
