#pragma once
// RAW camera files (.CR2 .CR3 .NEF .ARW .ORF .RW2 .RAF .DNG and the other makers' kinds LibRaw
// reads) are shown by the full-size JPEG preview every camera embeds in them, read out by LibRaw:
// developing the raw sensor data would take seconds a picture, and the preview is the picture as
// the camera rendered it. The preview comes out as a JPEG carrying the RAW file's own orientation
// (the preview itself is stored as the sensor saw it), so that it goes on as any JPEG: turned,
// checked and within the ceilings.

#include <memory>
#include <string>

namespace mirror {

// By content alone: the makers' own signatures (CR2, CR3, ORF, RW2, RAF), or a TIFF whose
// directories hold sensor data (a colour filter array or linear raw, a DNG version, the NEF or ARW
// compressions). A plain TIFF is no RAW.
bool LooksLikeRaw(const std::string& bytes);
// For the walk, from a file's first bytes (16 are enough) and its name: the signatures above, or
// TIFF content under a RAW name (.cr2 .cr3 .nef .arw .orf .rw2 .raf .dng, any case).
bool LooksLikeRaw(const std::string& head, const std::string& name);

// The preview as a JPEG, or nullptr with the reason (no preview, a damaged file, over a ceiling).
std::shared_ptr<std::string> RawPreview(const std::string& bytes, std::string* why);

}  // namespace mirror
