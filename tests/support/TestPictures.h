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

// A colour picture whose pixel (x, y) is colour(x, y), asked row by row from the top; false when
// the file cannot be written.
inline bool WriteTestJpeg(const std::string& path, int width, int height,
                          const std::function<TestRgb(int, int)>& colour, int quality = 100) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const TestRgb c = colour(x, y);
      row[static_cast<std::size_t>(x) * 3] = c.r;
      row[static_cast<std::size_t>(x) * 3 + 1] = c.g;
      row[static_cast<std::size_t>(x) * 3 + 2] = c.b;
    }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(f) == 0;
}

// A grey progressive picture written with the given scan script (libjpeg checks that it is a
// valid progression), every pixel grey(x, y), asked row by row. false when the file cannot be
// written.
inline bool WriteGreyScriptJpeg(const std::string& path, int width, int height,
                                const std::vector<jpeg_scan_info>& script,
                                const std::function<unsigned char(int, int)>& grey) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  cinfo.scan_info = script.data();
  cinfo.num_scans = static_cast<int>(script.size());
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(width));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) row[static_cast<std::size_t>(x)] = grey(x, y);
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(f) == 0;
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
