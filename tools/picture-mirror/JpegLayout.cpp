/*
 * Estimates what a JPEG costs to decode from its headers alone. Read walks the segments in file
 * order: the frame header gives the components and their block counts, and each scan header after
 * it is priced against those counts, so the frame has to come first. After a scan header the walk
 * jumps over the coded data and resumes at the marker that ends it. Totals build up in one
 * JpegLayout, whose read flag is set only when the walk ends without a rejected header.
 */
#include "tools/picture-mirror/JpegLayout.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace mirror {
namespace {

// The arithmetic decoder's cost, as the program counts it (platform/imaging/Dib.h): a refinement's
// coefficient about 3 decisions, a first scan's up to 2 * (11 - Al) + 3, each 6 units.
constexpr std::uint64_t kArithmeticDecisionCost = 6;
constexpr int kArithmeticTopBits = 11;

struct Component {
  int id = -1, h = 1, v = 1;
  std::uint64_t widthInBlocks = 0, heightInBlocks = 0;
};

std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }
std::uint64_t RoundUp(std::uint64_t a, std::uint64_t b) { return CeilDiv(a, b) * b; }

class Reader {
 public:
  explicit Reader(std::string_view bytes)
      : m_data(reinterpret_cast<const unsigned char*>(bytes.data())), m_size(bytes.size()) {}

  JpegLayout Read() {
    if (m_size < 4 || m_data[0] != 0xFF || m_data[1] != 0xD8) return m_layout;
    std::size_t pos = 2;
    while (pos < m_size) {
      // Whatever lies between segments is skipped to the next marker, as libjpeg does.
      const void* ff = std::memchr(m_data + pos, 0xFF, m_size - pos);
      if (!ff) break;
      pos = static_cast<std::size_t>(static_cast<const unsigned char*>(ff) - m_data);
      while (pos < m_size && m_data[pos] == 0xFF) ++pos;
      if (pos >= m_size) break;
      const unsigned char marker = m_data[pos++];
      if (marker == 0xD9) break;  // end of image
      // These markers stand alone, with no length field; reading one would take unrelated bytes
      // for a length and jump astray.
      if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) continue;
      if (pos + 2 > m_size) break;
      const std::size_t length = std::size_t{m_data[pos]} << 8 | m_data[pos + 1];
      // A segment cut off by the end of the file ends the walk but does not reject it: what was
      // counted before it stands, given a frame.
      if (length < 2 || pos + length > m_size) break;
      const unsigned char* segment = m_data + pos + 2;
      const std::size_t segmentSize = length - 2;
      pos += length;
      if (IsFrame(marker)) {
        if (!Frame(marker, segment, segmentSize)) return m_layout;
      } else if (marker == 0xDA) {
        if (m_components.empty() || !Scan(segment, segmentSize)) return m_layout;
        pos = SkipEntropyData(pos);
      }
    }
    // The early returns above leave read false although sizes or work may already be filled in, so
    // callers have to test it first.
    m_layout.read = !m_components.empty();
    return m_layout;
  }

 private:
  static bool IsFrame(unsigned char marker) {
    // 0xC4, 0xC8 and 0xCC lie in the frame range but are Huffman tables, a reserved code and
    // arithmetic conditioning.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
  }

  bool Frame(unsigned char marker, const unsigned char* s, std::size_t n) {
    if (!m_components.empty() || n < 6) return false;  // one frame a picture
    m_layout.height = s[1] << 8 | s[2];
    m_layout.width = s[3] << 8 | s[4];
    const int count = s[5];
    if (count < 1 || count > 4 || n < 6 + 3 * std::size_t(count)) return false;
    m_layout.components = count;
    m_layout.arithmetic = marker >= 0xC9;
    m_layout.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
    int hMax = 1, vMax = 1;
    for (int c = 0; c < count; ++c) {
      Component comp;
      comp.id = s[6 + 3 * c];
      comp.h = std::clamp(s[7 + 3 * c] >> 4, 1, 4);
      comp.v = std::clamp(s[7 + 3 * c] & 15, 1, 4);
      hMax = std::max(hMax, comp.h);
      vMax = std::max(vMax, comp.v);
      m_components.push_back(comp);
    }
    const std::uint64_t width = static_cast<std::uint64_t>(m_layout.width);
    const std::uint64_t height = static_cast<std::uint64_t>(m_layout.height);
    m_mcusAcross = CeilDiv(width, 8 * static_cast<std::uint64_t>(hMax));
    m_mcusDown = CeilDiv(height, 8 * static_cast<std::uint64_t>(vMax));
    for (Component& comp : m_components) {
      // For 100 x 60 with 2x2 luma and 1x1 chroma, luma is 13 x 8 blocks and each chroma 7 x 4.
      // Whole MCUs pad luma to 14 x 8, so the coefficients take (112 + 28 + 28) * 128 = 21504
      // bytes.
      comp.widthInBlocks = CeilDiv(CeilDiv(width * comp.h, hMax), 8);
      comp.heightInBlocks = CeilDiv(CeilDiv(height * comp.v, vMax), 8);
      m_layout.coefficientBytes +=
          RoundUp(comp.widthInBlocks, comp.h) * RoundUp(comp.heightInBlocks, comp.v) * 64 * 2;
    }
    return true;
  }

  const Component* Find(int id) const {
    for (const Component& comp : m_components)
      if (comp.id == id) return &comp;
    return nullptr;
  }

  bool Scan(const unsigned char* s, std::size_t n) {
    if (n < 1) return false;
    const std::size_t count = s[0];
    if (count < 1 || count > 4 || n < 1 + 2 * count + 3) return false;
    std::uint64_t blocks = 0;
    // A scan of one component is not interleaved and leaves out the MCU padding: in the 100 x 60
    // example luma alone is 104 blocks, while a scan of all three is 7 * 4 MCUs of 6 blocks, 168.
    if (count == 1) {
      const Component* comp = Find(s[1]);
      if (!comp) return false;
      blocks = comp->widthInBlocks * comp->heightInBlocks;
    } else {
      std::uint64_t perMcu = 0;
      for (std::size_t i = 0; i < count; ++i) {
        const Component* comp = Find(s[1 + 2 * i]);
        if (!comp) return false;
        perMcu += static_cast<std::uint64_t>(comp->h * comp->v);
      }
      blocks = m_mcusAcross * m_mcusDown * perMcu;
    }
    const unsigned char* tail = s + 1 + 2 * count;
    const int ss = tail[0], se = tail[1], ah = tail[2] >> 4, al = tail[2] & 15;
    // A DC scan (0 to 0) has a band of 1, and a reversed range also counts as 1. Outside
    // progressive mode the header's range is ignored and all 64 count.
    const std::uint64_t band =
        m_layout.progressive ? static_cast<std::uint64_t>(std::clamp(se - ss + 1, 1, 64)) : 64;
    std::uint64_t cost = 1;
    // A nonzero ah marks a refinement, 18 units a coefficient; a first scan with al 0 takes (2 *
    // 11 + 3) * 6 = 150.
    if (m_layout.arithmetic)
      cost = ah > 0 ? 3 * kArithmeticDecisionCost
                    : static_cast<std::uint64_t>(2 * std::max(1, kArithmeticTopBits - al) + 3) *
                          kArithmeticDecisionCost;
    ++m_layout.scans;
    m_layout.work += blocks * (band * cost + kJpegBlockOverhead);
    return true;
  }

  // From just after a scan's header to the marker that ends its data (0xFF 0x00 is a stuffed
  // byte, 0xFF 0xD0..0xD7 a restart marker; both belong to the scan).
  std::size_t SkipEntropyData(std::size_t pos) const {
    while (pos < m_size) {
      const void* ff = std::memchr(m_data + pos, 0xFF, m_size - pos);
      if (!ff) return m_size;
      pos = static_cast<std::size_t>(static_cast<const unsigned char*>(ff) - m_data);
      std::size_t next = pos + 1;
      while (next < m_size && m_data[next] == 0xFF) ++next;
      if (next >= m_size) return m_size;
      const unsigned char marker = m_data[next];
      // Returns the position of the 0xFF, not of the code after it, so that Read's own search
      // finds this marker again.
      if (marker != 0x00 && !(marker >= 0xD0 && marker <= 0xD7)) return pos;
      pos = next + 1;
    }
    return m_size;
  }

  const unsigned char* m_data;
  std::size_t m_size;
  JpegLayout m_layout;
  std::vector<Component> m_components;
  std::uint64_t m_mcusAcross = 0, m_mcusDown = 0;
};

}  // namespace

JpegLayout ReadJpegLayout(std::string_view bytes) { return Reader(bytes).Read(); }

}  // namespace mirror
