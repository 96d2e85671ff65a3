#pragma once
// What the tests of a person's pictures through the mirror share: a request through it, and small
// JPEGs told apart by a number in a comment segment.

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fetch/PictureTable.h"
#include "tests/support/Mirror.h"

namespace show_fixtures {

struct Fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
};

inline std::size_t Collect(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

inline Fetched Fetch(int index, const PictureMirror& mirror) {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  EXPECT_TRUE(initialised);
  Fetched result;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, GetPictureAddress(index).str().c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, mirror.ProxyUrl().c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);  // a safety net against a hang, not a measure
  result.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  curl_easy_cleanup(curl);
  return result;
}

inline void WriteAll(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A small valid JPEG told apart from the others by a comment segment carrying its number.
inline std::string NumberedJpeg(int number) {
  static const std::string base = [] {
    VipsImage* image = vips_image_new_from_memory_copy(std::string(8 * 8 * 3, '\x60').data(), 8 * 8 * 3, 8, 8,
                                                       3, VIPS_FORMAT_UCHAR);
    void* buffer = nullptr;
    std::size_t length = 0;
    EXPECT_EQ(vips_jpegsave_buffer(image, &buffer, &length, nullptr), 0);
    std::string bytes(static_cast<const char*>(buffer), length);
    g_free(buffer);
    g_object_unref(image);
    return bytes;
  }();
  const std::string text = "picture " + std::to_string(number);
  std::string segment = {'\xFF', '\xFE', static_cast<char>((text.size() + 2) >> 8),
                         static_cast<char>((text.size() + 2) & 0xFF)};
  return base.substr(0, 2) + segment + text + base.substr(2);
}

// The number a NumberedJpeg carries; 0 for any other answer.
inline int NumberOf(const std::string& jpeg) {
  const std::size_t at = jpeg.find("picture ");
  return at == std::string::npos || at > 16 ? 0 : std::atoi(jpeg.c_str() + at + 8);
}

}  // namespace show_fixtures
