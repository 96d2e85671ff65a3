#pragma once
// Whether a JPEG can go to the program as it is on disk. The program's decoder (libjpeg, the same
// library as here) refuses a picture on the first warning libjpeg gives: stray bytes before a
// marker, corrupt entropy data, a file cut short. And it reads every picture's numbers as sRGB, so
// a JPEG that carries another colour profile (Adobe RGB, ProPhoto, Display P3, a camera's) would
// show its colours wrong.
//
// The check decodes the whole entropy-coded stream, as strictly as the program, but at an eighth of
// the size: libjpeg then does nearly nothing per pixel beyond the Huffman decoding, which is where
// every one of those warnings arises, so it costs a fraction of a full decode.
//
// An embedded profile counts as sRGB when converting through it to lcms's own sRGB would change no
// colour of a grid over the whole cube by more than a level or two: so every variant of the sRGB
// profile (version 2 or 4, the HP original, the compact ones), whatever it is called, is served as
// it is, and anything farther from sRGB than a screen would show is converted.

#include <atomic>
#include <chrono>
#include <string>

namespace mirror {

enum class JpegVerdict {
  Clean,        // serve as it is (an orientation aside)
  OtherColour,  // decodes cleanly but carries a profile other than sRGB: convert to sRGB
  Damaged,      // the program would refuse it (a warning, a file cut short, more scans or
                // coefficients than it takes): decode what there is and encode again
  Refused,      // libjpeg cannot decode it at all, or the check was given up (past the deadline,
                // or cancel set): why says so, for a person
};

// The most scans the program's decoder reads of a progressive JPEG (platform/imaging/Dib.h).
inline constexpr int kMaxJpegScans = 500;

// Judges a JPEG's bytes (of a colour or grey JPEG; a CMYK one is converted anyway). why: the
// warning for Damaged, the reason for Refused.
JpegVerdict CheckJpeg(
    const std::string& bytes, std::string* why,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max(),
    const std::atomic<bool>* cancel = nullptr);

// True when an RGB ICC profile's colours are not sRGB's within two levels. False for sRGB, and for a
// profile lcms cannot read or of another colour space: libvips could not convert through it either.
bool NeedsSrgbConversion(const unsigned char* profile, unsigned size);

}  // namespace mirror
