#pragma once
// Reading a JPEG file into a bitmap: the imaging kit's picture-file reader.

#include <cstddef>
#include <vector>

#include "platform/imaging/Dib.h"
#include "platform/imaging/LargeBlock.h"

namespace platform {

enum class JpegResult {
  ok,        // the whole picture decoded without a single warning
  failed,    // not a JPEG stream, cut short, corrupt, four channels, unreadable, over the memory
             // ceiling, more scans or more work than the limits beside the ceiling allow, ...
  noMemory,  // the system refused memory that the picture needs
};

// Opens fileName read-only with other writers denied and decodes all of it at full size with the
// decoder's default settings: three channels become a 24-bit bitmap, one channel an 8-bit bitmap
// with a grey table; anything else fails. Any error or warning of the decoder fails the load.
// picture is replaced only on ok. The file is closed before the call returns, whatever happens.
JpegResult ReadJPEGFile(LPCTSTR fileName, CDib& picture);

// The stream of a JPEG file as far as its decoder read it (to the end of the chunk that holds its
// end-of-image marker), in memory of a picture's kind.
using JpegBytes = std::vector<unsigned char, LargeAllocator<unsigned char>>;

// The same, decoding into into's own memory where it fits (CDib::Create): into holds the picture
// on ok and anything at all otherwise. With keep, the stream read is left there (in memory taken
// once for the rest of the file when its header has been read), less the segments the decoder
// skips, so that DecodeJPEGBytes can make the same picture again. The bitmap's memory, the
// decoder's, keep's and alsoHeld bytes that the caller holds besides stay within kMaxPictureCost
// together, or the decode fails. *touched says whether into was written or let go (only then does
// a failed decode leave into different): a file that fails in its header or its limits leaves it
// as it was.
JpegResult DecodeJPEGFile(LPCTSTR fileName, CDib& into, JpegBytes* keep = nullptr, bool* touched = nullptr,
                          std::size_t alsoHeld = 0);

// Decodes a stream that DecodeJPEGFile kept, under the same rules (the stream counted as held
// besides), into into's own memory.
JpegResult DecodeJPEGBytes(const JpegBytes& bytes, CDib& into);

}  // namespace platform
