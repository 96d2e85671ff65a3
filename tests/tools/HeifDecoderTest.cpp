// The mirror's HEVC decoder for libheif (HeifDecoder.h): the pictures it decodes against libheif's
// own decoder of the same files, damaged streams refused, the memory budget of a stream larger
// than its file says, and formats it does not take left to libheif's own decoders.

#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <vips/vips.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/tools/HeicFiles.h"
#include "tools/picture-mirror/HeifDecoder.h"
#include "tools/picture-mirror/PictureBudget.h"
#include "tools/picture-mirror/PictureConverter.h"

namespace {

// A photograph's worth of detail: smooth colour and fine noise, the same on every run.
int Sample(int x, int y, int c, int depth) {
  const std::uint32_t noise =
      (static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u ^
       static_cast<std::uint32_t>(c) * 83492791u) %
      32;
  const int v = (x * 3 + y * 2 + c * 60) % 200 + static_cast<int>(noise);
  return v << (depth - 8);
}

struct ImageDeleter {
  void operator()(heif_image* image) const { heif_image_release(image); }
};
using Image = std::unique_ptr<heif_image, ImageDeleter>;

// A picture of `colorspace`, its planes filled with Sample.
Image Picture(int width, int height, heif_colorspace colorspace, heif_chroma chroma, int depth) {
  heif_image* image = nullptr;
  heif_image_create(width, height, colorspace, chroma, &image);
  const bool rgb = colorspace == heif_colorspace_RGB;
  const int channels = rgb || colorspace == heif_colorspace_monochrome ? 1 : 3;
  const heif_channel names[] = {rgb ? heif_channel_interleaved : heif_channel_Y, heif_channel_Cb,
                                heif_channel_Cr};
  for (int c = 0; c < channels; ++c) {
    const int w = c == 0 || chroma == heif_chroma_444 ? width : (width + 1) / 2;
    const int h = c == 0 || chroma != heif_chroma_420 ? height : (height + 1) / 2;
    heif_image_add_plane(image, names[c], w, h, depth);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, names[c], &stride);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int s = 0; s < (rgb ? 3 : 1); ++s) {
          const int v = Sample(x, y, c + s, depth);
          if (depth > 8) {
            plane[y * stride + x * 2] = static_cast<std::uint8_t>(v & 0xFF);
            plane[y * stride + x * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
          } else {
            plane[y * stride + x * (rgb ? 3 : 1) + s] = static_cast<std::uint8_t>(v);
          }
        }
  }
  return Image(image);
}

// The primary picture of `file` decoded by the decoder libheif picks (the mirror's, once the
// converter has started) or by libheif's own libde265 decoder; in the colourspace libheif
// chooses for it, at the stream's depth, or as 8-bit RGB. Null with the error's message in `why` when
// refused.
Image Decoded(const std::string& file, bool libheifsOwn, bool rgb, std::string* why) {
  heif_context* context = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  heif_decoding_options* options = heif_decoding_options_alloc();
  options->decoder_id = libheifsOwn ? "libde265" : nullptr;
  options->convert_hdr_to_8bit = rgb;
  heif_error error = heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr);
  if (error.code == heif_error_Ok) error = heif_context_get_primary_image_handle(context, &handle);
  if (error.code == heif_error_Ok)
    error = heif_decode_image(handle, &image, rgb ? heif_colorspace_RGB : heif_colorspace_undefined,
                              rgb ? heif_chroma_interleaved_RGB : heif_chroma_undefined, options);
  *why = error.message;
  heif_decoding_options_free(options);
  heif_image_handle_release(handle);
  heif_context_free(context);
  return Image(error.code == heif_error_Ok ? image : nullptr);
}

// The largest difference between two pictures' samples, plane by plane; -1 when they differ in
// layout.
int LargestDifference(const heif_image* a, const heif_image* b) {
  if (heif_image_get_colorspace(a) != heif_image_get_colorspace(b) ||
      heif_image_get_chroma_format(a) != heif_image_get_chroma_format(b))
    return -1;
  int largest = 0, planes = 0;
  for (heif_channel channel : {heif_channel_Y, heif_channel_Cb, heif_channel_Cr, heif_channel_R,
                               heif_channel_G, heif_channel_B, heif_channel_interleaved}) {
    if (!heif_image_has_channel(a, channel)) continue;
    ++planes;
    const int width = heif_image_get_width(a, channel), height = heif_image_get_height(a, channel);
    const int depth = heif_image_get_bits_per_pixel(a, channel);
    if (width != heif_image_get_width(b, channel) || height != heif_image_get_height(b, channel) ||
        depth != heif_image_get_bits_per_pixel(b, channel))
      return -1;
    int strideA = 0, strideB = 0;
    const std::uint8_t* pa = heif_image_get_plane_readonly(a, channel, &strideA);
    const std::uint8_t* pb = heif_image_get_plane_readonly(b, channel, &strideB);
    const bool wide = channel != heif_channel_interleaved && depth > 8;  // two bytes a sample
    const int samples = channel == heif_channel_interleaved ? 3 * width : width;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < samples; ++x) {
        const std::uint8_t* sa = pa + y * strideA + x * (wide ? 2 : 1);
        const std::uint8_t* sb = pb + y * strideB + x * (wide ? 2 : 1);
        const int va = wide ? sa[0] | sa[1] << 8 : sa[0], vb = wide ? sb[0] | sb[1] << 8 : sb[0];
        largest = std::max(largest, std::abs(va - vb));
      }
  }
  return planes ? largest : -1;
}

class HeifDecoder : public ::testing::Test {
 protected:
  void SetUp() override { mirror::StartConverter(); }
};

TEST_F(HeifDecoder, IsTheOneLibheifPicksForHevcAndNoneOther) {
  const heif_decoder_descriptor* hevc[4] = {};
  ASSERT_GE(heif_get_decoder_descriptors(heif_compression_HEVC, hevc, 4), 2);
  EXPECT_STREQ(heif_decoder_descriptor_get_id_name(hevc[0]), "mirror-libde265");
  const heif_decoder_descriptor* av1[4] = {};
  const int n = heif_get_decoder_descriptors(heif_compression_AV1, av1, 4);
  for (int i = 0; i < n; ++i) EXPECT_STRNE(heif_decoder_descriptor_get_id_name(av1[i]), "mirror-libde265");
}

struct FormatCase {
  const char* name;
  std::string file;
};

std::vector<FormatCase> Formats() {
  // 2 MP: large enough to be decoded by worker threads.
  std::vector<FormatCase> cases = {
      {"8-bit 4:2:0, 2 MP",
       heic::Encoded(Picture(1920, 1080, heif_colorspace_RGB, heif_chroma_interleaved_RGB, 8).get(), 80)},
      {"10-bit 4:2:0",
       heic::Encoded(Picture(250, 190, heif_colorspace_YCbCr, heif_chroma_420, 10).get(), 80)},
      {"8-bit 4:4:4",
       heic::Encoded(Picture(250, 190, heif_colorspace_YCbCr, heif_chroma_444, 8).get(), 80, "444")},
      {"monochrome",
       heic::Encoded(Picture(250, 190, heif_colorspace_monochrome, heif_chroma_monochrome, 8).get(), 80)},
  };
  const Image tiles = Picture(180, 120, heif_colorspace_RGB, heif_chroma_interleaved_RGB, 8);
  int stride = 0;
  const std::uint8_t* rgb = heif_image_get_plane_readonly(tiles.get(), heif_channel_interleaved, &stride);
  cases.push_back({"a grid of 3 x 2 tiles", heic::TiledGrid(rgb, stride, 180, 120, 64, 80)});
  return cases;
}

TEST_F(HeifDecoder, DecodesEveryFormatAsLibheifsOwnDecoderDoes) {
  for (const FormatCase& c : Formats()) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    for (const bool rgb : {false, true}) {
      std::string why;
      const Image ours = Decoded(c.file, false, rgb, &why);
      ASSERT_NE(ours, nullptr) << why;
      const Image theirs = Decoded(c.file, true, rgb, &why);
      ASSERT_NE(theirs, nullptr) << why;
      EXPECT_EQ(LargestDifference(ours.get(), theirs.get()), 0) << (rgb ? "RGB" : "as coded");
    }
    std::string why;
    EXPECT_NE(mirror::ConvertPicture(std::make_shared<std::string>(c.file), &why), nullptr) << why;
  }
}

// The coded stream of a single picture: the data of its only item in the file (mdat), each NAL
// unit after its size in four bytes.
std::size_t StreamAt(const std::string& file, std::size_t* size) {
  for (const heic::detail::Box& box : heic::detail::Boxes(file, 0, file.size()))
    if (box.type == "mdat") {
      *size = box.size - 8;
      return box.at + 8;
    }
  return 0;
}

TEST_F(HeifDecoder, ADamagedStreamIsRefusedAndNeverDecodedPastItsData) {
  const std::string plain =
      heic::Encoded(Picture(1920, 1080, heif_colorspace_RGB, heif_chroma_interleaved_RGB, 8).get(), 80);
  std::size_t size = 0;
  const std::size_t at = StreamAt(plain, &size);
  ASSERT_GT(at, 0u);
  ASSERT_EQ(heic::detail::Be(plain, at, 4) + 4, size) << "one NAL unit, the picture's slice";
  const std::size_t middle = at + size / 2;
  struct Damage {
    const char* name;
    std::string file;
  };
  std::vector<Damage> damaged;
  std::string flipped = plain;
  for (std::size_t i = middle; i < middle + 64; ++i) flipped[i] = static_cast<char>(~flipped[i]);
  damaged.push_back({"bytes flipped in the middle", flipped});
  std::string zeroed = plain;
  std::memset(zeroed.data() + middle, 0, 4096);
  damaged.push_back({"a run of zeros in the middle", zeroed});
  // The slice ends halfway; what follows reads as NAL units of whatever sizes its bytes say.
  std::string cut = plain;
  heic::detail::SetBe(cut, at, 4, static_cast<std::uint32_t>(size / 2));
  damaged.push_back({"the slice cut in the middle", cut});
  std::string shortSize = plain;
  heic::detail::SetBe(shortSize, at, 4, static_cast<std::uint32_t>(size));  // four bytes past its data
  damaged.push_back({"a NAL unit longer than its data", shortSize});
  for (const Damage& d : damaged) {
    SCOPED_TRACE(d.name);
    std::string why;
    EXPECT_EQ(Decoded(d.file, false, true, &why), nullptr);
    EXPECT_FALSE(why.empty());
    why.clear();
    EXPECT_EQ(mirror::ConvertPicture(std::make_shared<std::string>(d.file), &why), nullptr);
    EXPECT_FALSE(why.empty());
  }
}

// The file's boxes of `type` within its item properties (meta, iprp, ipco).
std::vector<heic::detail::Box> Properties(const std::string& file, const char* type) {
  using namespace heic::detail;
  Box meta, iprp, ipco;
  std::vector<Box> found;
  if (Find(Boxes(file, 0, file.size()), "meta", &meta) &&
      Find(Boxes(file, meta.at + 12, meta.at + meta.size), "iprp", &iprp) &&
      Find(Boxes(file, iprp.at + 8, iprp.at + iprp.size), "ipco", &ipco))
    for (const Box& b : Boxes(file, ipco.at + 8, ipco.at + ipco.size))
      if (b.type == type) found.push_back(b);
  return found;
}

// The same stream, its parameter sets under other arrays' types: in the place of the video
// parameter set (which the decoder can do without), a NAL unit of a type the decoder passes over
// (48) with the payload of a sequence parameter set of 63 x 63, in the array of sequence parameter
// sets; the stream's own in the array of video parameter sets.
std::string Disguised(std::string file) {
  using heic::detail::Be;
  const std::vector<heic::detail::Box> configurations = Properties(file, "hvcC");
  if (configurations.empty()) return "";
  const std::size_t video = configurations[0].at + 8 + 23;
  const std::size_t length = Be(file, video + 3, 2), sequence = video + 5 + length;
  const unsigned char unit[] = {0x60, 0x01, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xA0, 0x20, 0x01, 0x03};
  if ((file[video] & 0x3F) != 32 || Be(file, video + 1, 2) != 1 || length < sizeof unit ||
      (file[sequence] & 0x3F) != 33)
    return "";
  std::memset(file.data() + video + 5, 0xFF, length);
  std::memcpy(file.data() + video + 5, unit, sizeof unit);
  file[video] = static_cast<char>((file[video] & 0xC0) | 33);
  file[sequence] = static_cast<char>((file[sequence] & 0xC0) | 32);
  return file;
}

TEST_F(HeifDecoder, TheMemoryBudgetCountsWhatTheStreamConfiguresNotWhatTheFileSays) {
  const std::string plain =
      heic::Encoded(Picture(1920, 1080, heif_colorspace_RGB, heif_chroma_interleaved_RGB, 8).get(), 50);
  ASSERT_EQ(Properties(plain, "ispe").size(), 1u);
  ASSERT_EQ(Properties(plain, "hvcC").size(), 1u);
  // The file says 64 x 64; its stream is of 1920 x 1080, coded in blocks of 8.
  std::string small = plain;
  const heic::detail::Box ispe = Properties(small, "ispe")[0];
  heic::detail::SetBe(small, ispe.at + 12, 4, 64);
  heic::detail::SetBe(small, ispe.at + 16, 4, 64);
  // The decoder decodes the disguised stream at its size.
  std::string why;
  const Image disguised = Decoded(Disguised(plain), false, false, &why);
  ASSERT_NE(disguised, nullptr) << why;
  EXPECT_EQ(heif_image_get_primary_width(disguised.get()), 1920);
  EXPECT_EQ(mirror::HevcPixels(plain), 1920u * 1080);
  const struct {
    const char* name;
    std::string file;
  } told[] = {{"its item's size", small},
              {"its meta box of 64-bit size", heic::LargeMeta(small)},
              {"its parameter sets' arrays", Disguised(small)}};
  for (const auto& [name, file] : told) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(mirror::HevcPixels(file), 1920u * 1080);
    std::unique_ptr<VipsImage, decltype(&g_object_unref)> header(
        vips_image_new_from_buffer(file.data(), file.size(), "", nullptr), g_object_unref);
    ASSERT_NE(header, nullptr) << "libheif reads the file";
    ASSERT_EQ(header->Xsize, 64);
    EXPECT_GE(mirror::LoaderHolds("VipsForeignLoadHeif", header.get(), file, 3).whole, 1920u * 1080 * 10);
  }
  // A configuration whose parameter set cannot be read is refused before anything is decoded.
  std::string unreadable = plain;
  const heic::detail::Box hvcC = Properties(unreadable, "hvcC")[0];
  for (std::size_t i = hvcC.at + 8 + 23; i + 3 < hvcC.at + hvcC.size; ++i)
    if ((unreadable[i] & 0x3F) == 33) {  // the array of sequence parameter sets: its first one
      const std::size_t length = heic::detail::Be(unreadable, i + 3, 2);
      std::memset(unreadable.data() + i + 7, 0, length - 2);
      break;
    }
  EXPECT_EQ(mirror::HevcPixels(unreadable), mirror::kNoHevcPixels);
  why.clear();
  EXPECT_EQ(mirror::ConvertPicture(std::make_shared<std::string>(unreadable), &why), nullptr);
  EXPECT_NE(why.find("memory budget"), std::string::npos) << why;
}

TEST_F(HeifDecoder, AnAvifIsLeftToLibheifsOwnDecoders) {
  const Image picture = Picture(250, 190, heif_colorspace_RGB, heif_chroma_interleaved_RGB, 8);
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  ASSERT_EQ(heif_context_get_encoder_for_format(context, heif_compression_AV1, &encoder).code, heif_error_Ok);
  heif_encoder_set_lossy_quality(encoder, 80);
  ASSERT_TRUE(heic::detail::Encode(context, encoder, picture.get()));
  heif_encoder_release(encoder);
  const std::string avif = heic::detail::Written(context);
  heif_context_free(context);
  std::string why;
  const Image decoded = Decoded(avif, false, true, &why);
  ASSERT_NE(decoded, nullptr) << why;
  EXPECT_EQ(heif_image_get_primary_width(decoded.get()), 250);
  EXPECT_EQ(mirror::HevcPixels(avif), 0u);
  EXPECT_NE(mirror::ConvertPicture(std::make_shared<std::string>(avif), &why), nullptr) << why;
}

}  // namespace
