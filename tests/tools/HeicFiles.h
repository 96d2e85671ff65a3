#pragma once
// HEIC files as cameras and phones write them, made at run time with libheif's x265 encoder:
//
// - Encoded: one picture (any colourspace, chroma and depth libheif's x265 encoder takes).
// - Grid: the one-tile grid libheif writes for a picture of odd size (4:2:0 coding pads it to even
//   sizes and the grid crops it back) made a grid of columns x rows tiles, as phones write theirs
//   (512 x 512 tiles), each tile the same coded picture. libheif 1.15 writes no grid of its own.
//
// Gives an empty string when libheif fails or the file is not laid out as expected.

#include <libheif/heif.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace heic {

namespace detail {

inline heif_encoder* X265(heif_context* context, int quality, const char* chroma) {
  heif_encoder* encoder = nullptr;
  if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code != heif_error_Ok)
    return nullptr;
  heif_encoder_set_lossy_quality(encoder, quality);
  if (chroma) heif_encoder_set_parameter_string(encoder, "chroma", chroma);
  return encoder;
}

inline std::string Written(heif_context* context) {
  std::string file;
  heif_writer writer{1, [](heif_context*, const void* data, std::size_t size, void* out) {
                       static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
                       return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                     }};
  if (heif_context_write(context, &writer, &file).code != heif_error_Ok) file.clear();
  return file;
}

inline bool Encode(heif_context* context, heif_encoder* encoder, const heif_image* image) {
  heif_image_handle* handle = nullptr;
  const bool ok = heif_context_encode_image(context, image, encoder, nullptr, &handle).code == heif_error_Ok;
  heif_image_handle_release(handle);
  return ok;
}

}  // namespace detail

// An 8-bit interleaved RGB picture to fill, its plane and stride given back.
inline heif_image* NewRgb(int width, int height, std::uint8_t** plane, int* stride) {
  heif_image* image = nullptr;
  heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
  heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
  *plane = heif_image_get_plane(image, heif_channel_interleaved, stride);
  return image;
}

// x265 at `quality`; `chroma` ("420", "422", "444") when not libheif's default.
inline std::string Encoded(const heif_image* image, int quality, const char* chroma = nullptr) {
  heif_context* context = heif_context_alloc();
  std::string file;
  if (heif_encoder* encoder = detail::X265(context, quality, chroma)) {
    if (detail::Encode(context, encoder, image)) file = detail::Written(context);
    heif_encoder_release(encoder);
  }
  heif_context_free(context);
  return file;
}

namespace detail {

// The boxes of an ISO media file (HEIF) between two offsets.
struct Box {
  std::size_t at = 0, size = 0;
  std::string type;
};
inline std::uint32_t Be(const std::string& f, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(f[at + i]);
  return v;
}
inline void SetBe(std::string& f, std::size_t at, int bytes, std::uint32_t v) {
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) f[at + i] = static_cast<char>(v & 0xFF);
}
inline std::vector<Box> Boxes(const std::string& f, std::size_t from, std::size_t to) {
  std::vector<Box> boxes;
  while (from + 8 <= to && to <= f.size() && Be(f, from, 4) >= 8) {
    boxes.push_back({from, Be(f, from, 4), f.substr(from + 4, 4)});
    from += boxes.back().size;
  }
  return boxes;
}
inline bool Find(const std::vector<Box>& boxes, const char* type, Box* found) {
  for (const Box& b : boxes)
    if (b.type == type) {
      *found = b;
      return true;
    }
  return false;
}

}  // namespace detail

namespace detail {

// The data the items of an iloc box (version 0 or 1) have in the file, moved `added` bytes on.
inline bool MoveData(std::string& f, const Box& iloc, std::uint32_t added) {
  const std::uint32_t version = Be(f, iloc.at + 8, 1);
  if (version > 1) return false;
  const int offsetSize = Be(f, iloc.at + 12, 1) >> 4, lengthSize = Be(f, iloc.at + 12, 1) & 15;
  const int baseSize = Be(f, iloc.at + 13, 1) >> 4, indexSize = version ? Be(f, iloc.at + 13, 1) & 15 : 0;
  std::size_t at = iloc.at + 16;
  for (std::uint32_t item = 0, items = Be(f, iloc.at + 14, 2); item < items; ++item) {
    // Its number, its construction method (version 1) and its data reference.
    const bool inFile = version == 0 || (Be(f, at + 2, 2) & 15) == 0;
    at += version ? 6 : 4;
    if (inFile && baseSize) SetBe(f, at, baseSize, Be(f, at, baseSize) + added);
    at += baseSize;
    const std::uint32_t extents = Be(f, at, 2);
    at += 2;
    for (std::uint32_t e = 0; e < extents; ++e, at += indexSize + offsetSize + lengthSize)
      if (inFile && !baseSize)
        SetBe(f, at + indexSize, offsetSize, Be(f, at + indexSize, offsetSize) + added);
  }
  return true;
}

}  // namespace detail

// The same file, its meta box written with a 64-bit size (a size field of 1), as ISO media files
// may write any box.
inline std::string LargeMeta(std::string f) {
  using namespace detail;
  Box meta, iloc;
  if (!Find(Boxes(f, 0, f.size()), "meta", &meta) ||
      !Find(Boxes(f, meta.at + 12, meta.at + meta.size), "iloc", &iloc) || !MoveData(f, iloc, 8))
    return "";
  SetBe(f, meta.at, 4, 1);
  f.insert(meta.at + 8, std::string(8, '\0'));
  SetBe(f, meta.at + 12, 4, static_cast<std::uint32_t>(meta.size + 8));
  return f;
}

// The grid's rows, columns and size, its item's size, its tile references (after its own tile,
// `tiles`, or else its own tile again), and the places of the coded data, which move with the
// references' bytes.
inline std::string Grid(std::string f, int columns, int rows, std::uint32_t width, std::uint32_t height,
                        const std::vector<std::uint32_t>& tiles = {}) {
  using namespace detail;
  Box meta, idat, iloc, iref, iprp, ipco, dimg;
  if (!Find(Boxes(f, 0, f.size()), "meta", &meta)) return "";
  const std::vector<Box> inMeta = Boxes(f, meta.at + 12, meta.at + meta.size);
  if (!Find(inMeta, "idat", &idat) || !Find(inMeta, "iloc", &iloc) || !Find(inMeta, "iref", &iref) ||
      !Find(inMeta, "iprp", &iprp) || !Find(Boxes(f, iprp.at + 8, iprp.at + iprp.size), "ipco", &ipco) ||
      !Find(Boxes(f, iref.at + 12, iref.at + iref.size), "dimg", &dimg))
    return "";
  // The grid: version, flags (16-bit sizes), rows - 1, columns - 1, width, height.
  const std::size_t grid = idat.at + 8;
  const std::uint32_t oldWidth = Be(f, grid + 4, 2), oldHeight = Be(f, grid + 6, 2);
  if (Be(f, grid + 1, 1) != 0 || Be(f, grid + 2, 2) != 0 || width > 0xFFFF || height > 0xFFFF) return "";
  SetBe(f, grid + 2, 1, static_cast<std::uint32_t>(rows - 1));
  SetBe(f, grid + 3, 1, static_cast<std::uint32_t>(columns - 1));
  SetBe(f, grid + 4, 2, width);
  SetBe(f, grid + 6, 2, height);
  for (const Box& b : Boxes(f, ipco.at + 8, ipco.at + ipco.size))
    if (b.type == "ispe" && Be(f, b.at + 12, 4) == oldWidth && Be(f, b.at + 16, 4) == oldHeight) {
      SetBe(f, b.at + 12, 4, width);
      SetBe(f, b.at + 16, 4, height);
    }
  // iref version 0: 16-bit item numbers.
  const std::uint32_t added = 2 * static_cast<std::uint32_t>(columns * rows - 1);
  // iloc version 1: sizes of offsets, lengths, base offsets; items of their construction method.
  if (Be(f, iloc.at + 8, 1) != 1 || Be(f, iref.at + 8, 1) != 0 || Be(f, dimg.at + 10, 2) != 1) return "";
  MoveData(f, iloc, added);
  const std::string tile = f.substr(dimg.at + 12, 2);
  SetBe(f, dimg.at + 10, 2, static_cast<std::uint32_t>(columns * rows));
  for (const Box& b : {meta, iref, dimg}) SetBe(f, b.at, 4, static_cast<std::uint32_t>(b.size + added));
  std::string references;
  for (int i = 1; i < columns * rows; ++i) {
    if (tiles.empty()) {
      references += tile;
    } else {
      references += static_cast<char>(tiles.at(static_cast<std::size_t>(i - 1)) >> 8);
      references += static_cast<char>(tiles.at(static_cast<std::size_t>(i - 1)) & 0xFF);
    }
  }
  f.insert(dimg.at + 14, references);
  return f;
}

// `picture` (8-bit interleaved RGB) as phones write it: a grid of tile x tile pictures cut from it,
// the last row and column padded with the picture's edge.
inline std::string TiledGrid(const std::uint8_t* rgb, int stride, int width, int height, int tile,
                             int quality) {
  const int columns = (width + tile - 1) / tile, rows = (height + tile - 1) / tile;
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = detail::X265(context, quality, nullptr);
  bool ok = encoder != nullptr;
  for (int i = 0; ok && i < columns * rows; ++i) {
    // The first one odd-sized, for libheif to write the grid of one tile that becomes the whole.
    const int size = i == 0 ? tile - 1 : tile;
    std::uint8_t* plane = nullptr;
    int into = 0;
    heif_image* image = NewRgb(size, size, &plane, &into);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const int fromX = std::min(i % columns * tile + x, width - 1);
        const int fromY = std::min(i / columns * tile + y, height - 1);
        for (int c = 0; c < 3; ++c) plane[y * into + x * 3 + c] = rgb[fromY * stride + fromX * 3 + c];
      }
    ok = detail::Encode(context, encoder, image);
    heif_image_release(image);
  }
  // The pictures after the first, in the order they were encoded: every one but the grid (the
  // first one's own tile is no picture of its own).
  std::vector<heif_item_id> items(
      static_cast<std::size_t>(heif_context_get_number_of_top_level_images(context)));
  heif_item_id primary = 0;
  heif_context_get_primary_image_ID(context, &primary);
  heif_context_get_list_of_top_level_image_IDs(context, items.data(), static_cast<int>(items.size()));
  std::vector<std::uint32_t> tiles;
  for (heif_item_id item : items)
    if (item != primary) tiles.push_back(item);
  std::sort(tiles.begin(), tiles.end());
  ok = ok && tiles.size() + 1 == static_cast<std::size_t>(columns * rows);
  std::string file = ok ? detail::Written(context) : "";
  if (encoder) heif_encoder_release(encoder);
  heif_context_free(context);
  return file.empty() ? ""
                      : Grid(file, columns, rows, static_cast<std::uint32_t>(width),
                             static_cast<std::uint32_t>(height), tiles);
}

}  // namespace heic
