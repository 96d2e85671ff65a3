// The mirror through a real HTTP client (libcurl, as the program's session uses) on loopback.

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fetch/PictureTable.h"
#include "tests/support/BoundedThread.h"
#include "tests/support/Mirror.h"
#include "tools/picture-mirror/SamplePicture.h"

namespace {

// The code and the status are judged apart: an answer broken off halfway still has status 200 and
// the bytes that came, but a code other than CURLE_OK. A status of 0 means that no status line
// arrived at all.
struct Fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  long connectStatus = 0;  // the proxy's answer to CONNECT
  std::string body;
};

// libcurl calls this as often as data arrives, so it appends. It must return exactly the number of
// bytes it was handed; a smaller count makes libcurl abort the transfer with CURLE_WRITE_ERROR.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// One GET; through the proxy when one is given, straight to the URL's host otherwise.
Fetched Fetch(const std::string& url, const std::string& proxy, const char* userAgent = "Lumastra",
              const std::string& hostHeader = "") {
  // A static local, so the global set-up runs once, at the first fetch of the process, and later
  // calls only test the remembered result.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  EXPECT_TRUE(initialised);
  Fetched result;
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  // libcurl keeps the pointer and does not copy the list, so it is freed only after the handle is
  // cleaned up. A Host line given here replaces the one libcurl would make from the URL; a null
  // list leaves the headers as they are.
  if (!hostHeader.empty()) headers = curl_slist_append(headers, ("Host: " + hostHeader).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());  // "" means none, whatever the environment says
  // An empty list overrides a no_proxy variable in the environment, which could otherwise send a
  // request past the mirror to the real host.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);  // a safety net against a hang, not a measure
  result.code = curl_easy_perform(curl);
  // The answers belong to the handle, so they are read after the transfer and before the cleanup.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &result.connectStatus);
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
  return result;
}

std::string Address(int index) { return GetPictureAddress(index).str(); }

// The lowest index with an https address. Indices start at 1, so 0 can stand for none, and the
// caller has to check for it. Searching backwards from position 0 can match only at the very
// start, which makes rfind a prefix test.
int SecureIndex() {
  for (int k = 1; k <= 218; ++k)
    if (Address(k).rfind("https://", 0) == 0) return k;
  return 0;
}

// Pixels are packed rows from the top, width * components bytes each, with no padding. After a
// failure the sizes may already be filled in, so nothing but ok counts then.
struct Decoded {
  bool ok = false;
  int width = 0, height = 0, components = 0;
  std::vector<unsigned char> pixels;
};

// The libjpeg part must stay the first member: the error handler gets a pointer to it and casts
// that back to the whole struct to reach the jump buffer.
struct JumpError {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// Plain C objects only between setjmp and a libjpeg failure's longjmp.
bool DecodeInto(const std::string& jpeg, Decoded* out, unsigned char* (*grow)(Decoded*, std::size_t)) {
  // A longjmp runs no destructors, so the vector of pixels belongs to the caller's frame and is
  // reached through a plain function pointer.
  jpeg_decompress_struct cinfo;
  JumpError error;
  // This fills in every default handler, so the replacement below must come after it. The default
  // error_exit ends the process, and with it the whole test run.
  cinfo.err = jpeg_std_error(&error.base);
  error.base.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JumpError*>(c->err)->jump, 1); };
  // Returns 0 when the jump is set up and 1 when a fatal error comes back here. It has to stand
  // before the first libjpeg call that can fail. Warnings do not come this way: libjpeg counts
  // them and goes on decoding.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  out->width = static_cast<int>(cinfo.output_width);
  out->height = static_cast<int>(cinfo.output_height);
  out->components = cinfo.output_components;
  // Bytes in a row, widened before multiplying. The output sizes are final only after
  // jpeg_start_decompress, so the buffer cannot be asked for earlier.
  const std::size_t stride = cinfo.output_width * static_cast<std::size_t>(cinfo.output_components);
  unsigned char* pixels = grow(out, stride * cinfo.output_height);
  // jpeg_read_scanlines moves output_scanline on itself, so the row pointer is worked out anew on
  // each turn and the loop needs no counter.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels + cinfo.output_scanline * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// The lambda captures nothing, which is what lets it turn into the function pointer DecodeInto
// takes; it reaches the vector through the Decoded it is handed.
Decoded Decode(const std::string& jpeg) {
  Decoded d;
  d.ok = DecodeInto(jpeg, &d, [](Decoded* o, std::size_t n) {
    o->pixels.assign(n, 0);
    return o->pixels.data();
  });
  return d;
}

// Each channel may be off by 16 levels, since JPEG is lossy: 200 matches 216 but not 217. A grey
// picture has one channel, compared with the colour's red value alone.
bool Near(const unsigned char* pixel, int components, mirror::Rgb colour) {
  auto close = [](int a, int b) { return std::abs(a - b) <= 16; };
  if (components == 1) return close(pixel[0], colour.r);
  return close(pixel[0], colour.r) && close(pixel[1], colour.g) && close(pixel[2], colour.b);
}

// ---------------------------------------------------------------------------------------------

class MirrorPicture : public ::testing::TestWithParam<int> {};

TEST_P(MirrorPicture, IsAJpegOfItsShapeShowingItsIndex) {
  const int index = GetParam();
  PictureMirror mirror;
  const Fetched got = Fetch(Address(index), mirror.ProxyUrl());
  ASSERT_EQ(got.code, CURLE_OK);
  EXPECT_EQ(got.status, 200);

  const Decoded picture = Decode(got.body);
  ASSERT_TRUE(picture.ok);
  const mirror::SampleShape shape = mirror::SampleShapeFor(index);
  EXPECT_EQ(picture.width, shape.width);
  EXPECT_EQ(picture.height, shape.height);
  EXPECT_EQ(picture.components, shape.grey ? 1 : 3);

  // Background at the corners, digits in the ink colour across a good part of the middle.
  const auto at = [&](int x, int y) {
    // Points to a pixel's first byte: whole rows above it, then the pixels to its left, times the
    // bytes per pixel.
    return picture.pixels.data() + (static_cast<std::size_t>(y) * picture.width + x) * picture.components;
  };
  const mirror::Rgb background = mirror::SampleBackground(index);
  EXPECT_TRUE(Near(at(2, 2), picture.components, background));
  EXPECT_TRUE(Near(at(picture.width - 3, picture.height - 3), picture.components, background));
  int ink = 0;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x)
      ink += Near(at(x, y), picture.components, mirror::SampleInk(index));
  // More than one pixel in 25, or 4%, must be ink, without a division that would round. A picture
  // of 800 x 600 has 480000 pixels and so needs over 19200 of them.
  EXPECT_GT(ink * 25, picture.width * picture.height) << "the index's digits should be big";
}

// One of each shape, and the last index.
INSTANTIATE_TEST_SUITE_P(Shapes, MirrorPicture, ::testing::Values(1, 2, 3, 4, 5, 6, 7, 8, 218),
                         [](const auto& info) { return "index" + std::to_string(info.param); });

// The second check gives the first its meaning: if encoding one index twice gave different bytes,
// two indices would differ whatever they showed.
TEST(Mirror, PicturesDifferFromIndexToIndex) {
  PictureMirror mirror;
  EXPECT_NE(Fetch(Address(1), mirror.ProxyUrl()).body, Fetch(Address(9), mirror.ProxyUrl()).body);
  EXPECT_EQ(Fetch(Address(9), mirror.ProxyUrl()).body, Fetch(Address(9), mirror.ProxyUrl()).body);
}

// ---------------------------------------------------------------------------------------------

struct ActionCase {
  const char* rule;  // for index 5
  // CURLE_PARTIAL_FILE means that the connection closed before the announced length was reached,
  // CURLE_GOT_NOTHING that it closed without a single byte. Only the latter leaves the status at
  // 0, as the status line comes ahead of the body.
  CURLcode code;
  long status;
  enum Body { kJpeg, kHtml, kNone, kPattern } body;
  std::size_t size;  // kPattern: the bytes expected
};

// GoogleTest finds this by its name and argument type, so it must stay in ActionCase's namespace.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const ActionCase& c, std::ostream* os) { *os << '"' << c.rule << '"'; }

class MirrorAction : public ::testing::TestWithParam<ActionCase> {};

TEST_P(MirrorAction, AnswersAsTheScenarioSays) {
  const ActionCase c = GetParam();
  // The rule is given to index 5 alone: "status 404" becomes the line "5 status 404". Each case
  // starts a mirror of its own, so no request counts carry over.
  PictureMirror mirror({.scenario = std::string("5 ") + c.rule + "\n"});
  const Fetched got = Fetch(Address(5), mirror.ProxyUrl());
  EXPECT_EQ(got.code, c.code) << curl_easy_strerror(got.code);
  EXPECT_EQ(got.status, c.status);
  switch (c.body) {
    case ActionCase::kJpeg:
      EXPECT_TRUE(Decode(got.body).ok);
      break;
    case ActionCase::kHtml:
      EXPECT_NE(got.body.find("<html>"), std::string::npos) << got.body;
      break;
    case ActionCase::kNone:
      EXPECT_EQ(got.body.size(), 0u);
      break;
    case ActionCase::kPattern:
      // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on a mismatch, and
      // one case expects 20000000 bytes.
      EXPECT_TRUE(got.body == PictureMirror::Pattern(c.size)) << "got " << got.body.size() << " bytes";
      break;
  }
  // The neighbour keeps its picture.
  EXPECT_TRUE(Decode(Fetch(Address(6), mirror.ProxyUrl()).body).ok);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, MirrorAction,
    ::testing::Values(ActionCase{"picture", CURLE_OK, 200, ActionCase::kJpeg, 0},
                      ActionCase{"status 404", CURLE_OK, 404, ActionCase::kHtml, 0},
                      ActionCase{"status 503", CURLE_OK, 503, ActionCase::kHtml, 0},
                      ActionCase{"empty", CURLE_OK, 200, ActionCase::kNone, 0},
                      ActionCase{"bytes 1024", CURLE_OK, 200, ActionCase::kPattern, 1024},
                      ActionCase{"cut 3000", CURLE_PARTIAL_FILE, 200, ActionCase::kPattern, 3000},
                      ActionCase{"stall 0.3", CURLE_OK, 200, ActionCase::kJpeg, 0},
                      ActionCase{"big 20000000", CURLE_OK, 200, ActionCase::kPattern, 20000000},
                      ActionCase{"refuse", CURLE_GOT_NOTHING, 0, ActionCase::kNone, 0},
                      ActionCase{"drop", CURLE_PARTIAL_FILE, 200, ActionCase::kNone, 0}),
    [](const auto& info) {
      // GoogleTest allows only letters, digits and underscores in these names, and they must
      // differ from case to case: "stall 0.3" becomes "stall_0_3". The cast is needed since
      // isalnum is undefined for negative chars.
      std::string name = info.param.rule;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// What a client sees of an answer that never ends, up to the bound where it stops reading.
struct Unending {
  CURLcode code = CURLE_OK;
  curl_off_t length = 0;  // -1: none announced
  std::string body;
  std::size_t floodLines = 0;  // trailer lines seen
  // The limits travel with the result because the callbacks below capture nothing and see only the
  // pointer they are handed.
  std::size_t maxBody = 0, maxLines = 0;
};

Unending FetchUntil(const std::string& url, const std::string& proxy, std::size_t maxBody,
                    std::size_t maxLines) {
  Unending result;
  result.maxBody = maxBody;
  result.maxLines = maxLines;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  // The plus turns the lambda into a plain function pointer; curl_easy_setopt is variadic and
  // would not convert it. Returning 0 at the limit stops the transfer with CURLE_WRITE_ERROR. The
  // data is added before the test, so the body can run past the limit by part of the last
  // delivery.
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t, std::size_t n, void* user) {
        auto& r = *static_cast<Unending*>(user);
        r.body.append(data, n);
        return r.body.size() >= r.maxBody ? std::size_t{0} : n;
      });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result);
  // libcurl hands over one whole header line per call, and trailers after a chunked body come the
  // same way. The count therefore rises by at most one a call and stops exactly at the limit.
  curl_easy_setopt(
      curl, CURLOPT_HEADERFUNCTION, +[](char* data, std::size_t, std::size_t n, void* user) {
        auto& r = *static_cast<Unending*>(user);
        if (std::string(data, n).starts_with("X-Flood:")) ++r.floodLines;
        return r.floodLines >= r.maxLines ? std::size_t{0} : n;
      });
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);  // a safety net against a hang, not a measure
  result.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &result.length);
  curl_easy_cleanup(curl);
  return result;
}

TEST(Mirror, AnswersThatNeverEndGoOnUntilTheClientStops) {
  PictureMirror mirror({.scenario = "5 endless\n6 trailers\n7 drip 1000\n"});
  // A limit of 1 GiB, or as many lines, that is not meant to be reached, so that only the other
  // limit can end each fetch.
  constexpr std::size_t kLots = 1u << 30;
  const std::string piece = PictureMirror::Pattern(64 * 1024);

  const Unending endless = FetchUntil(Address(5), mirror.ProxyUrl(), 3u << 20, kLots);
  EXPECT_EQ(endless.code, CURLE_WRITE_ERROR);  // the client's own bound ended it
  EXPECT_EQ(endless.length, -1);
  // At least 3 MiB, 48 pieces of 64 KiB, and perhaps a little more, as the last delivery is kept
  // whole. The two checks below show the pattern starting afresh with the second piece.
  ASSERT_GE(endless.body.size(), 3u << 20);
  EXPECT_TRUE(endless.body.substr(0, piece.size()) == piece);
  EXPECT_TRUE(endless.body.substr(piece.size(), piece.size()) == piece);

  const Unending trailers = FetchUntil(Address(6), mirror.ProxyUrl(), kLots, 5000);
  EXPECT_EQ(trailers.code, CURLE_WRITE_ERROR);
  EXPECT_TRUE(trailers.body == PictureMirror::Pattern(1024));
  EXPECT_EQ(trailers.floodLines, 5000u);

  const Unending drip = FetchUntil(Address(7), mirror.ProxyUrl(), 2000, kLots);
  EXPECT_EQ(drip.code, CURLE_WRITE_ERROR);
  EXPECT_EQ(drip.length, -1);
  // An exact match, so a delivery has to end right at byte 2000: the client keeps the whole of the
  // one that reaches its limit.
  EXPECT_TRUE(drip.body == PictureMirror::Pattern(2000));
}

TEST(Mirror, AttemptRulesCountRequestsPerIndexAndFollowScenarioChanges) {
  // The rule hits only the second request for index 5. The request for 6 in between would use up
  // that turn if all indices shared one count, and the third request for 5 gets its picture again.
  PictureMirror mirror({.scenario = "5#2 status 500\n"});
  const std::string proxy = mirror.ProxyUrl();
  EXPECT_EQ(Fetch(Address(5), proxy).status, 200);
  EXPECT_EQ(Fetch(Address(6), proxy).status, 200);  // counted apart from 5
  EXPECT_EQ(Fetch(Address(5), proxy).status, 500);
  EXPECT_EQ(Fetch(Address(5), proxy).status, 200);
  mirror.SetScenario("* status 410\n");
  EXPECT_EQ(Fetch(Address(5), proxy).status, 410);
  EXPECT_EQ(Fetch(Address(200), proxy).status, 410);
}

TEST(Mirror, UnknownAddressIsNotFoundAndLoggedAsZero) {
  // The rule for every index would give status 200 and no body. The 404 page shows that it does
  // not reach addresses outside the table.
  PictureMirror mirror({.scenario = "* empty\n"});
  const Fetched got = Fetch("http://nowhere.example/velmora.jpg", mirror.ProxyUrl());
  EXPECT_EQ(got.code, CURLE_OK);
  EXPECT_EQ(got.status, 404);
  EXPECT_NE(got.body.find("<html>"), std::string::npos);
  EXPECT_EQ(mirror.AttemptedIndices(), std::vector<int>{0});
}

TEST(Mirror, RefusesToTunnelTheSecureAddress) {
  const int secure = SecureIndex();
  ASSERT_NE(secure, 0);
  PictureMirror mirror;
  // For an https address libcurl first asks the proxy for a tunnel with CONNECT, so the refusal
  // shows in connectStatus and no picture request follows. CONNECT names just a host and port, yet
  // the log must hold the right index.
  const Fetched got = Fetch(Address(secure), mirror.ProxyUrl());
  EXPECT_NE(got.code, CURLE_OK);
  EXPECT_EQ(got.connectStatus, 403);
  EXPECT_TRUE(got.body.empty());
  EXPECT_EQ(mirror.AttemptedIndices(), std::vector<int>{secure});
}

TEST(Mirror, OriginFormRequestUsesTheHostHeader) {
  PictureMirror mirror({.scenario = "12 bytes 7\n"});
  const std::string address = Address(12);
  const auto hostEnd = address.find('/', 7);
  const std::string host = address.substr(7, hostEnd - 7);
  const Fetched got = Fetch("http://127.0.0.1:" + std::to_string(mirror.Port()) + address.substr(hostEnd), "",
                            "Lumastra", host);
  EXPECT_EQ(got.code, CURLE_OK);
  EXPECT_TRUE(got.body == PictureMirror::Pattern(7));
  EXPECT_EQ(mirror.AttemptedIndices(), std::vector<int>{12});
}

TEST(Mirror, RepeatedAddressBelongsToItsFirstIndex) {
  int first = 0, second = 0;
  // The outer loop stops at the first pair found, so a is the lowest index with that address; an
  // earlier one would have been met before it.
  for (int a = 1; a <= 218 && !first; ++a)
    for (int b = a + 1; b <= 218; ++b)
      if (Address(a) == Address(b)) {
        first = a, second = b;
        break;
      }
  if (!first) GTEST_SKIP() << "the table holds no repeated address";
  PictureMirror mirror;
  Fetch(Address(second), mirror.ProxyUrl());
  EXPECT_EQ(mirror.AttemptedIndices(), std::vector<int>{first});
}

// ---------------------------------------------------------------------------------------------

TEST(Mirror, FolderIsServedInNameOrderOnePictureARequestWhateverTheAddress) {
  namespace fs = std::filesystem;
  // The process number keeps test runs at the same time apart, and the removal clears what an
  // earlier process of the same number may have left.
  const fs::path folder = fs::path(::testing::TempDir()) / ("mirror-folder-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder / "sub.jpg");  // a folder, not a picture
  // Pictures named in another order than their samples; a file that is a picture by name only and
  // one that is none at all are left out.
  const std::vector<std::pair<const char*, int>> pictures = {{"b.JPG", 2}, {"a.jpeg", 1}, {"c.jpg", 3}};
  for (const auto& [name, sample] : pictures)
    std::ofstream(folder / name, std::ios::binary) << mirror::EncodeSamplePicture(sample);
  for (const char* name : {"notes.txt", "d.png"}) std::ofstream(folder / name, std::ios::binary) << "no";

  {
    // The mirror lives in an inner block so that it is gone before its folder is removed.
    PictureMirror mirror({.dir = folder.string()});
    // Each request gets the next picture, in turn, and then the first again; the address asked
    // for does not choose it.
    const std::vector<int> addresses = {1, 2, 3, 4, 5, 218, 100};
    // Request k, counted from 0, gets sample k % 3 + 1, so seven requests go round twice and begin
    // a third time. In name order the files hold samples 1, 2 and 3, though b.JPG was written
    // first.
    const std::vector<int> expected = {1, 2, 3, 1, 2, 3, 1};
    for (std::size_t k = 0; k < addresses.size(); ++k)
      EXPECT_TRUE(Fetch(Address(addresses[k]), mirror.ProxyUrl()).body ==
                  mirror::EncodeSamplePicture(expected[k]))
          << "request " << k;
  }
  fs::remove_all(folder);
}

TEST(Mirror, LogsEachRequestOnArrival) {
  using namespace std::chrono;
  // Wall-clock milliseconds since the epoch, as the log's times are compared with them. The second
  // reading is taken once all three requests are known to be logged, so every entry must lie
  // between the two.
  const long long before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  // Optional, so that the mirror can be stopped in the middle of the test while the client thread
  // still waits for its answer.
  std::optional<PictureMirror> mirror(MirrorOptions{.scenario = "3 stall 600\n"});
  EXPECT_FALSE(mirror->WaitForRequests(1, milliseconds(20)));  // nothing has been asked yet
  Fetch(Address(1), mirror->ProxyUrl(), "Lumastra");
  Fetch("http://nowhere.example/x", mirror->ProxyUrl(), "Other agent/2.0");

  // A stalled request is in the log before it has any answer.
  std::atomic<bool> answered{false};
  // The proxy's address is copied into the thread, which therefore never touches the mirror object
  // that is destroyed while it runs.
  lumastra_test::BoundedThread stalled([&, proxy = mirror->ProxyUrl()] {
    Fetch(Address(3), proxy);
    answered = true;
  });
  // The count takes in the two finished requests above, so 3 means that the stalled one has
  // arrived.
  ASSERT_TRUE(mirror->WaitForRequests(3));
  EXPECT_FALSE(answered);
  const long long after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();

  const std::vector<MirrorRequest> log = mirror->Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].index, 1);
  EXPECT_EQ(log[0].url, Address(1));
  EXPECT_EQ(log[0].userAgent, "Lumastra");
  EXPECT_EQ(log[1].index, 0);
  EXPECT_EQ(log[1].url, "http://nowhere.example/x");
  EXPECT_EQ(log[1].userAgent, "Other agent/2.0");
  EXPECT_EQ(log[2].index, 3);
  for (const MirrorRequest& r : log) {
    EXPECT_GE(r.ms, before);
    EXPECT_LE(r.ms, after);
  }
  mirror.reset();  // stopping cuts the stall short
  // The fetch has a time limit of 120 seconds, so joining within 60 shows that stopping the mirror
  // freed the client, not its own timeout.
  stalled.Join(std::chrono::seconds(60), "the stalled request");
}

TEST(Mirror, TerminationEndsItCleanly) {
  PictureMirror mirror({.raw = true});
  EXPECT_GT(mirror.Port(), 0) << "it says \"picture-mirror listening on 127.0.0.1:PORT\" first";
  EXPECT_EQ(mirror.Terminate(), 0);  // SIGTERM, and an exit of its own with code 0
}

}  // namespace
