#include "tools/picture-mirror/RawPreview.h"

#include <libraw.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tools/picture-mirror/PictureConverter.h"

namespace mirror {
namespace {

bool Has(const std::string& bytes, std::size_t at, const char* text, std::size_t size) {
  return bytes.size() >= at + size && std::memcmp(bytes.data() + at, text, size) == 0;
}

bool IsTiff(const std::string& bytes) { return Has(bytes, 0, "II*\0", 4) || Has(bytes, 0, "MM\0*", 4); }

bool HasRawSignature(const std::string& bytes) {
  return (Has(bytes, 0, "II*\0", 4) && Has(bytes, 8, "CR\2\0", 4)) ||                         // Canon CR2
         Has(bytes, 4, "ftypcrx ", 8) ||                                                      // Canon CR3
         Has(bytes, 0, "IIRO", 4) || Has(bytes, 0, "IIRS", 4) || Has(bytes, 0, "MMOR", 4) ||  // ORF
         Has(bytes, 0, "IIU\0", 4) ||                                                         // RW2
         Has(bytes, 0, "FUJIFILMCCD-RAW ", 16);                                               // RAF
}

// A TIFF's directories, read only as far as they lie inside the bytes: IFD0's chain and the
// SubIFDs it names, a bounded number of each.
class TiffScan {
 public:
  explicit TiffScan(const std::string& bytes) : m_bytes(bytes), m_big(bytes[0] == 'M') {}

  bool HoldsSensorData() {
    if (m_bytes.size() < 8) return false;
    std::vector<std::uint32_t> pending = {U32(4)};
    for (int visited = 0; !pending.empty() && visited < 16; ++visited) {
      const std::uint32_t ifd = pending.back();
      pending.pop_back();
      if (ifd < 8 || std::uint64_t(ifd) + 2 > m_bytes.size()) continue;
      const unsigned count = std::min(U16(ifd), 512u);
      for (unsigned i = 0; i < count; ++i) {
        const std::uint64_t entry = std::uint64_t(ifd) + 2 + 12 * i;
        if (entry + 12 > m_bytes.size()) break;
        const unsigned tag = U16(entry), type = U16(entry + 2);
        const std::uint32_t values = U32(entry + 4);
        const std::uint32_t value = type == 3 ? U16(entry + 8) : U32(entry + 8);
        if (tag == kDngVersion) return true;
        if (tag == kPhotometric && (value == kCfa || value == kLinearRaw)) return true;
        if (tag == kCompression && (value == kNikonCompression || value == kSonyCompression)) return true;
        if (tag == kSubIfds && type == 4 && values == 1) pending.push_back(value);
        if (tag == kSubIfds && type == 4 && values > 1 && values <= 8)
          for (std::uint32_t k = 0; k < values; ++k)
            if (std::uint64_t(value) + 4 * k + 4 <= m_bytes.size()) pending.push_back(U32(value + 4 * k));
      }
      const std::uint64_t next = std::uint64_t(ifd) + 2 + 12 * std::uint64_t(count);
      if (visited < 4 && next + 4 <= m_bytes.size()) pending.push_back(U32(next));
    }
    return false;
  }

 private:
  static constexpr unsigned kCompression = 259, kPhotometric = 262, kSubIfds = 330, kDngVersion = 50706;
  static constexpr unsigned kCfa = 32803, kLinearRaw = 34892;
  static constexpr unsigned kNikonCompression = 34713, kSonyCompression = 32767;

  unsigned Byte(std::uint64_t at) const { return static_cast<unsigned char>(m_bytes[at]); }
  unsigned U16(std::uint64_t at) const {
    return m_big ? Byte(at) << 8 | Byte(at + 1) : Byte(at + 1) << 8 | Byte(at);
  }
  std::uint32_t U32(std::uint64_t at) const {
    return m_big ? std::uint32_t(U16(at)) << 16 | U16(at + 2) : std::uint32_t(U16(at + 2)) << 16 | U16(at);
  }

  const std::string& m_bytes;
  bool m_big;
};

// LibRaw's flip (dcraw's bits: 1 mirror across, 2 upside down, 4 transposed) as EXIF orientation.
int OrientationOf(int flip) {
  static constexpr int kOrientation[8] = {1, 2, 4, 3, 5, 8, 6, 7};
  return flip >= 0 && flip < 8 ? kOrientation[flip] : 1;
}

// A JPEG's bytes with its own EXIF segments left out and one carrying only the orientation put
// first: the preview is stored as the sensor saw it, and the RAW file says how it stands.
std::shared_ptr<std::string> WithOrientation(const unsigned char* jpeg, std::size_t size, int orientation,
                                             std::string* why) {
  if (size < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) {
    *why = "RAW preview that is no JPEG";
    return nullptr;
  }
  auto out = std::make_shared<std::string>("\xFF\xD8", 2);
  // APP1: "Exif\0\0", a big-endian TIFF header, one directory of one entry (orientation, SHORT).
  const unsigned char exif[] = {
      0xFF, 0xE1, 0, 34, 'E', 'x',  'i',  'f', 0, 0, 'M', 'M', 0, 42, 0,
      0,    0,    8, 0,  1,   0x01, 0x12, 0,   3, 0, 0,   0,   1, 0,  static_cast<unsigned char>(orientation),
      0,    0,    0, 0,  0,   0};
  out->append(reinterpret_cast<const char*>(exif), sizeof exif);
  std::size_t at = 2;
  // The segments before the first scan: each kept but an EXIF one; from the scan on, all of it.
  while (at + 4 <= size && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA && jpeg[at + 1] >= 0xC0) {
    const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    if (length < 2 || at + 2 + length > size) break;
    const bool isExif = jpeg[at + 1] == 0xE1 && length >= 8 && std::memcmp(jpeg + at + 4, "Exif\0", 5) == 0;
    if (!isExif) out->append(reinterpret_cast<const char*>(jpeg + at), 2 + length);
    at += 2 + length;
  }
  out->append(reinterpret_cast<const char*>(jpeg + at), size - at);
  return out;
}

// A preview LibRaw hands over as pixels (older cameras): encoded at the converter's quality rule.
std::shared_ptr<std::string> EncodedBitmap(const libraw_processed_image_t& image, int orientation,
                                           std::string* why) {
  if (image.bits != 8 || (image.colors != 3 && image.colors != 1)) {
    *why = "RAW preview in an unusual layout";
    return nullptr;
  }
  tjhandle handle = tjInitCompress();
  if (!handle) {
    *why = "out of memory";
    return nullptr;
  }
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const bool grey = image.colors == 1;
  std::shared_ptr<std::string> result;
  if (tjCompress2(handle, image.data, image.width, 0, image.height, grey ? TJPF_GRAY : TJPF_RGB, &jpeg, &size,
                  grey ? TJSAMP_GRAY : TJSAMP_444, 92, 0) == 0)
    result = WithOrientation(jpeg, size, orientation, why);
  else
    *why = tjGetErrorStr2(handle);
  tjFree(jpeg);
  tjDestroy(handle);
  return result;
}

struct Close {
  void operator()(libraw_data_t* raw) const { libraw_close(raw); }
  void operator()(libraw_processed_image_t* image) const { libraw_dcraw_clear_mem(image); }
};

std::string LibRawError(int code) { return std::string("RAW file: ") + libraw_strerror(code); }

}  // namespace

bool LooksLikeRaw(const std::string& bytes) {
  return HasRawSignature(bytes) || (IsTiff(bytes) && TiffScan(bytes).HoldsSensorData());
}

bool LooksLikeRaw(const std::string& head, const std::string& name) {
  if (HasRawSignature(head)) return true;
  if (!IsTiff(head)) return false;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* raw : {"cr2", "cr3", "nef", "arw", "orf", "rw2", "raf", "dng"})
    if (extension == raw) return true;
  return false;
}

std::shared_ptr<std::string> RawPreview(const std::string& bytes, std::string* why) {
  std::unique_ptr<libraw_data_t, Close> raw(libraw_init(0));
  if (!raw) {
    *why = "out of memory";
    return nullptr;
  }
  // LibRaw's own bound on what it allocates for one file, at the program's picture ceiling.
  raw->params.max_raw_memory_mb = static_cast<unsigned>(kMaxPictureBytes >> 20);
  // LibRaw reads the caller's buffer in place; bytes outlive it here.
  int rc = libraw_open_buffer(raw.get(), const_cast<char*>(bytes.data()), bytes.size());
  if (rc != LIBRAW_SUCCESS) {
    *why = LibRawError(rc);
    return nullptr;
  }
  const libraw_thumbnail_t& thumb = raw->thumbnail;
  if (thumb.tlength == 0) {
    *why = "RAW file without a preview";
    return nullptr;
  }
  // A preview is a part of the file; one whose pixels would not fit the program's ceiling is no
  // preview of a camera's.
  if (thumb.tlength > bytes.size() ||
      std::uint64_t(thumb.twidth) * std::uint64_t(thumb.theight) > kMaxPicturePixels) {
    *why = "RAW preview too large";
    return nullptr;
  }
  if ((rc = libraw_unpack_thumb(raw.get())) != LIBRAW_SUCCESS) {
    *why = rc == LIBRAW_NO_THUMBNAIL ? "RAW file without a preview" : LibRawError(rc);
    return nullptr;
  }
  int error = 0;
  std::unique_ptr<libraw_processed_image_t, Close> image(libraw_dcraw_make_mem_thumb(raw.get(), &error));
  if (!image) {
    *why = LibRawError(error);
    return nullptr;
  }
  const int orientation = OrientationOf(raw->sizes.flip);
  if (image->type == LIBRAW_IMAGE_JPEG)
    return WithOrientation(image->data, image->data_size, orientation, why);
  if (image->type == LIBRAW_IMAGE_BITMAP) return EncodedBitmap(*image, orientation, why);
  *why = "RAW file without a usable preview";
  return nullptr;
}

}  // namespace mirror
