#pragma once
// JPEGs made by the tests (and benchmarks) themselves, written with libjpeg, by default at full
// quality.
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>  // needs <cstddef> and <cstdio> first
// clang-format on

#include <functional>
#include <string>
#include <vector>

struct TestRgb {
  unsigned char r, g, b;
};

namespace test_pictures_detail {
// Writes a picture of `components` (1: grey, 3: RGB) row by row, fill(y, row) filling each row;
// with a script, its scans in place of libjpeg's default. false when the file cannot be written.
inline bool WriteJpeg(const std::string& path, int width, int height, int components, int quality,
                      const std::vector<jpeg_scan_info>* script,
                      const std::function<void(int, JSAMPLE*)>& fill, bool arithmetic = false,
                      bool progressive = false) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (script) {
    cinfo.scan_info = script->data();
    cinfo.num_scans = static_cast<int>(script->size());
  } else if (progressive) {
    jpeg_simple_progression(&cinfo);
  }
  cinfo.arith_code = arithmetic ? TRUE : FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * static_cast<std::size_t>(components));
  for (int y = 0; y < height; ++y) {
    fill(y, row.data());
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(f) == 0;
}
}  // namespace test_pictures_detail

// A colour picture whose pixel (x, y) is colour(x, y), asked row by row from the top; false when
// the file cannot be written.
inline bool WriteTestJpeg(const std::string& path, int width, int height,
                          const std::function<TestRgb(int, int)>& colour, int quality = 100) {
  return test_pictures_detail::WriteJpeg(path, width, height, 3, quality, nullptr, [&](int y, JSAMPLE* row) {
    for (int x = 0; x < width; ++x) {
      const TestRgb c = colour(x, y);
      row[static_cast<std::size_t>(x) * 3] = c.r;
      row[static_cast<std::size_t>(x) * 3 + 1] = c.g;
      row[static_cast<std::size_t>(x) * 3 + 2] = c.b;
    }
  });
}

// A grey progressive picture written with the given scan script (libjpeg checks that it is a
// valid progression), every pixel grey(x, y), asked row by row. false when the file cannot be
// written.
inline bool WriteGreyScriptJpeg(const std::string& path, int width, int height,
                                const std::vector<jpeg_scan_info>& script,
                                const std::function<unsigned char(int, int)>& grey) {
  return test_pictures_detail::WriteJpeg(path, width, height, 1, 100, &script, [&](int y, JSAMPLE* row) {
    for (int x = 0; x < width; ++x) row[static_cast<std::size_t>(x)] = grey(x, y);
  });
}

// A picture of `components` (1: grey, 3: RGB) whose sample c of pixel (x, y) is sample(x, y, c),
// entropy-coded as asked: Huffman or arithmetic, sequential or with libjpeg's own progressive
// script. false when the file cannot be written.
inline bool WriteCodedJpeg(const std::string& path, int width, int height, int components, int quality,
                           bool arithmetic, bool progressive,
                           const std::function<unsigned char(int, int, int)>& sample) {
  return test_pictures_detail::WriteJpeg(
      path, width, height, components, quality, nullptr,
      [&](int y, JSAMPLE* row) {
        for (int x = 0; x < width; ++x)
          for (int c = 0; c < components; ++c)
            row[static_cast<std::size_t>(x) * static_cast<std::size_t>(components) +
                static_cast<std::size_t>(c)] = sample(x, y, c);
      },
      arithmetic, progressive);
}

// The highest successive-approximation bit libjpeg writes for 8-bit data.
inline constexpr int kTopApproximationBit = 10;

// A script of `scans` scans for one component: one DC scan, then for every AC coefficient in turn
// a first scan at the top bit and its refinements. Each scan after the first covers the whole
// picture however little data it carries. Empty when scans is not in 1..694.
inline std::vector<jpeg_scan_info> ManyScanScript(int scans) {
  std::vector<jpeg_scan_info> script;
  if (scans < 1 || scans > 1 + 63 * (kTopApproximationBit + 1)) return script;
  script.push_back(jpeg_scan_info{1, {0, 0, 0, 0}, 0, 0, 0, 0});
  for (int k = 1; k <= 63 && static_cast<int>(script.size()) < scans; ++k) {
    script.push_back(jpeg_scan_info{1, {0, 0, 0, 0}, k, k, 0, kTopApproximationBit});
    for (int al = kTopApproximationBit - 1; al >= 0 && static_cast<int>(script.size()) < scans; --al) {
      script.push_back(jpeg_scan_info{1, {0, 0, 0, 0}, k, k, al + 1, al});
    }
  }
  return script;
}

// A grey progressive picture of exactly `scans` valid scans (ManyScanScript).
inline bool WriteManyScanJpeg(const std::string& path, int width, int height, int scans,
                              const std::function<unsigned char(int, int)>& grey) {
  const std::vector<jpeg_scan_info> script = ManyScanScript(scans);
  return !script.empty() && WriteGreyScriptJpeg(path, width, height, script, grey);
}
