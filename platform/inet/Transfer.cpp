#include "platform/inet/Transfer.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string_view>

#include "platform/inet/InternetException.h"
#include "platform/inet/Limits.h"
#include "platform/private/TestHooks.h"

namespace platform::inet {
namespace {

using Clock = std::chrono::steady_clock;

// 0: the real window. Set only by tests, through hooks::SetSlowTransferWindow.
std::atomic<long long> g_slowWindowMs{0};

std::chrono::milliseconds SlowWindow() {
  const long long ms = g_slowWindowMs.load(std::memory_order_relaxed);
  return ms > 0 ? std::chrono::milliseconds(ms) : std::chrono::milliseconds(kSlowWindow);
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// Keeps an easy handle in a multi handle; taking it out first is what lets either be cleaned up.
class Attachment {
 public:
  Attachment() = default;
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;
  ~Attachment() {
    if (m_multi) curl_multi_remove_handle(m_multi, m_easy);
  }
  bool Attach(CURLM* multi, CURL* easy) {
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) return false;
    m_multi = multi;
    m_easy = easy;
    return true;
  }

 private:
  CURLM* m_multi = nullptr;
  CURL* m_easy = nullptr;
};

DWORD ErrorFor(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_URL_MALFORMAT:
      return ERROR_INTERNET_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    case CURLE_TOO_MANY_REDIRECTS:
      return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return ERROR_INTERNET_SECURE_FAILURE;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
      return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_WEIRD_SERVER_REPLY:
      return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_OUT_OF_MEMORY:
      return ERROR_INTERNET_OUT_OF_HANDLES;
    default:
      return ERROR_INTERNET_EXTENDED_ERROR;
  }
}

}  // namespace

// Why our own callbacks stopped a transfer; libcurl only sees that they did.
enum class Stop { None, OutOfMemory, BodyTooLong, HeadersTooLong, TooSlow, FramingTooLong, Coded };

struct Transfer::State {
  DWORD_PTR context = 0;
  bool followRedirects = true;
  char error[CURL_ERROR_SIZE] = {};

  // The reader's own buffer while it waits on an empty window: the first chunk that arrives goes
  // straight there, without passing through the window.
  char* direct = nullptr;
  std::size_t directRoom = 0;
  std::size_t directGot = 0;

  // The window: bytes [head, tail) have arrived and are not yet read.
  std::vector<char> window;
  std::size_t head = 0;
  std::size_t tail = 0;
  bool paused = false;

  // Response tracking, from the header lines as they arrive.
  long blockStatus = 0;
  bool blockHasLocation = false;
  bool finalHeaders = false;

  // What the server has sent so far, against the bounds of Limits.h.
  unsigned long long bodyBytes = 0;
  // The body as it came off the connection, chunk framing included.
  unsigned long long wireBodyBytes = 0;
  std::size_t headerBytes = 0;
  Clock::time_point windowStart = Clock::now();
  unsigned long long windowStartBytes = 0;

  bool done = false;
  CURLcode result = CURLE_OK;
  Stop stop = Stop::None;

  // Last, so they end first, before the buffers libcurl writes into, and in reverse order of
  // building: the easy handle leaves the multi handle, then each is cleaned up, then the headers.
  HeaderList headers;
  MultiHandle multi;
  EasyHandle easy;
  Attachment attachment;

  [[noreturn]] void ThrowFailure() const {
    switch (stop) {
      case Stop::BodyTooLong:
        throw CInternetException(ERROR_INTERNET_EXTENDED_ERROR, context, "body longer than the ceiling");
      case Stop::HeadersTooLong:
        throw CInternetException(ERROR_HTTP_INVALID_SERVER_RESPONSE, context, "headers over their budget");
      case Stop::TooSlow:
        throw CInternetException(ERROR_INTERNET_TIMEOUT, context, "transfer below the slowest real link");
      case Stop::FramingTooLong:
        throw CInternetException(ERROR_HTTP_INVALID_SERVER_RESPONSE, context,
                                 "chunk framing over its budget");
      case Stop::Coded:
        throw CInternetException(ERROR_HTTP_INVALID_SERVER_RESPONSE, context,
                                 "a transfer coding not asked for");
      case Stop::OutOfMemory:
      case Stop::None:
        break;
    }
    const char* detail = error[0] ? error : curl_easy_strerror(result);
    throw CInternetException(ErrorFor(result), context, detail);
  }

  // The callbacks run inside libcurl's C frames: they never throw.
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto& s = *static_cast<State*>(user);
    const std::size_t offered = size * count;
    s.finalHeaders = true;  // body bytes come only from the response that is kept
    if (offered == 0) return 0;
    // libcurl 7.88 applies its own file-size limit only to an announced length. The bytes up to
    // the ceiling are kept for the reader; taking fewer than offered then fails the transfer.
    const std::size_t bytes =
        static_cast<std::size_t>(std::min<unsigned long long>(offered, kMaxBodyBytes - s.bodyBytes));
    std::size_t taken = 0;
    if (s.direct && s.directGot == 0) {
      // The window is empty while the reader waits, so the rest of this chunk always fits below
      // without a pause (a pause would make libcurl hand the whole chunk over again).
      taken = std::min(bytes, s.directRoom);
      std::memcpy(s.direct, data, taken);
      s.directGot = taken;
    }
    const std::size_t rest = bytes - taken;
    const std::size_t held = s.tail - s.head;
    if (rest > 0 && s.window.size() - s.tail < rest && s.head > 0) {
      std::memmove(s.window.data(), s.window.data() + s.head, held);
      s.head = 0;
      s.tail = held;
    }
    if (s.window.size() - s.tail < rest) {
      if (held > 0) {
        // libcurl keeps this chunk and hands it over again once the reader has made room.
        s.paused = true;
        return CURL_WRITEFUNC_PAUSE;
      }
      try {
        s.window.resize(rest);  // only a chunk bigger than the whole window gets here
      } catch (...) {
        s.stop = Stop::OutOfMemory;
        return 0;
      }
    }
    if (rest > 0) std::memcpy(s.window.data() + s.tail, data + taken, rest);
    s.tail += rest;
    s.bodyBytes += bytes;
    if (bytes < offered) s.stop = Stop::BodyTooLong;
    return bytes;
  }

  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto& s = *static_cast<State*>(user);
    const std::size_t bytes = size * count;
    // Trailers come through here too, so this one count bounds both.
    if (bytes > kMaxHeaderBytes - s.headerBytes) {
      s.stop = Stop::HeadersTooLong;
      return 0;
    }
    s.headerBytes += bytes;
    const std::string_view line(data, bytes);
    if (line.starts_with("HTTP/")) {
      s.blockHasLocation = false;
      s.blockStatus = 0;
      const std::size_t space = line.find(' ');
      for (std::size_t i = space == std::string_view::npos ? line.size() : space + 1;
           i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        s.blockStatus = s.blockStatus * 10 + (line[i] - '0');
      }
    } else if (line == "\r\n" || line == "\n") {
      // The end of one response's headers. Interim answers and redirects that libcurl is about
      // to follow are not the response the caller gets.
      const bool interim = s.blockStatus >= 100 && s.blockStatus < 200;
      const bool followed =
          s.followRedirects && s.blockHasLocation && s.blockStatus >= 300 && s.blockStatus < 400;
      if (!interim && !followed) s.finalHeaders = true;
    } else if (line.size() >= 9 && ::strncasecmp(line.data(), "location:", 9) == 0) {
      s.blockHasLocation = line.find_first_not_of(" \t\r\n", 9) != std::string_view::npos;
    } else if (line.size() >= 18 && ::strncasecmp(line.data(), "transfer-encoding:", 18) == 0 &&
               !OnlyChunked(line.substr(18))) {
      // The request asks for no coding; libcurl would undo gzip or deflate all the same, and a
      // few megabytes of them can become the whole ceiling. Such a response is not the body.
      s.stop = Stop::Coded;
      return 0;
    }
    return bytes;
  }

  // Whether a Transfer-Encoding value names chunked and nothing else (in any letter case, with
  // any spaces); an empty value names nothing.
  static bool OnlyChunked(std::string_view value) {
    bool any = false;
    while (!value.empty()) {
      const std::size_t comma = value.find(',');
      std::string_view coding = value.substr(0, comma);
      value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
      const std::size_t first = coding.find_first_not_of(" \t\r\n");
      if (first == std::string_view::npos) continue;
      coding = coding.substr(first, coding.find_last_not_of(" \t\r\n") - first + 1);
      if (coding.size() != 7 || ::strncasecmp(coding.data(), "chunked", 7) != 0) return false;
      any = true;
    }
    return any;
  }

  // The body as libcurl read it, before it takes the chunk framing off (libcurl hands it here
  // only in verbose mode, which this callback keeps quiet).
  static int OnDebug(CURL*, curl_infotype type, char*, std::size_t size, void* user) noexcept {
    if (type == CURLINFO_DATA_IN) static_cast<State*>(user)->wireBodyBytes += size;
    return 0;
  }

  bool FramingOverBudget() const {
    const unsigned long long framing = wireBodyBytes > bodyBytes ? wireBodyBytes - bodyBytes : 0;
    return framing > kFramingAllowanceBytes + bodyBytes / kBodyBytesPerFramingByte;
  }

  // libcurl calls this after each piece of work and at least once a second while the transfer
  // runs. Each window of time must bring in its share of body at the floor's rate; headers that
  // drip are no progress either, so they fail by the same rule.
  static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
    auto& s = *static_cast<State*>(user);
    if (s.FramingOverBudget()) {
      s.stop = Stop::FramingTooLong;
      return 1;
    }
    const Clock::time_point now = Clock::now();
    const auto window = SlowWindow();
    if (now - s.windowStart < window) return 0;
    const unsigned long long received = s.bodyBytes;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - s.windowStart).count();
    const unsigned long long due = kSlowFloorBytesPerSecond * static_cast<unsigned long long>(ms) / 1000;
    if (received - s.windowStartBytes < due) {
      s.stop = Stop::TooSlow;
      return 1;
    }
    s.windowStart = now;
    s.windowStartBytes = received;
    return 0;
  }

  void Collect() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
      if (message->msg == CURLMSG_DONE) {
        done = true;
        result = message->data.result;
        if (stop == Stop::OutOfMemory) result = CURLE_OUT_OF_MEMORY;
      }
    }
  }

  // Drives the transfer until ready() holds or the transfer has ended.
  template <class Ready>
  void RunUntil(Ready ready) {
    while (!ready() && !done) {
      int running = 0;
      const CURLMcode code = curl_multi_perform(multi.get(), &running);
      if (code != CURLM_OK) {
        done = true;
        result = code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
        return;
      }
      Collect();
      if (ready() || done) return;
      // libcurl shortens the wait to its own next deadline (time-outs, retries).
      curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    }
  }
};

void Transfer::Initialize(DWORD_PTR context) {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  // Never cleaned up: a detached worker may be mid-transfer when the process ends.
  if (result != CURLE_OK)
    throw CInternetException(ERROR_INTERNET_INTERNAL_ERROR, context, curl_easy_strerror(result));
}

Transfer::Transfer(std::unique_ptr<State> state) : m_state(std::move(state)) {}
Transfer::~Transfer() = default;

std::unique_ptr<Transfer> Transfer::Start(const Request& request) {
  Initialize(request.context);
  auto s = std::make_unique<State>();
  s->context = request.context;
  s->followRedirects = request.followRedirects;
  s->window.resize(kWindowBytes);
  s->multi.reset(curl_multi_init());
  s->easy.reset(curl_easy_init());
  if (!s->multi || !s->easy) throw CInternetException(ERROR_INTERNET_OUT_OF_HANDLES, request.context);

  CURL* easy = s->easy.get();
  bool ok = true;
  auto set = [&](CURLoption option, auto value) {
    ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
  };
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_HTTPGET, 1L);
  // The address goes out as given: no dot segments removed, nothing escaped.
  set(CURLOPT_PATH_AS_IS, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, kStallTimeoutSeconds);
  // An announced length over the ceiling fails before the body; OnBody counts the rest.
  set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBodyBytes));
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, static_cast<curl_xferinfo_callback>(&State::OnProgress));
  set(CURLOPT_XFERINFODATA, static_cast<void*>(s.get()));
  // Worker threads: no signals for time-outs.
  set(CURLOPT_NOSIGNAL, 1L);
  // The proxy's own answer to CONNECT is not the response.
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_ERRORBUFFER, s->error);
  set(CURLOPT_DEBUGFUNCTION, static_cast<curl_debug_callback>(&State::OnDebug));
  set(CURLOPT_DEBUGDATA, static_cast<void*>(s.get()));
  set(CURLOPT_VERBOSE, 1L);
  set(CURLOPT_WRITEFUNCTION, static_cast<curl_write_callback>(&State::OnBody));
  set(CURLOPT_WRITEDATA, static_cast<void*>(s.get()));
  set(CURLOPT_HEADERFUNCTION, static_cast<curl_write_callback>(&State::OnHeader));
  set(CURLOPT_HEADERDATA, static_cast<void*>(s.get()));
  if (!request.userAgent.empty()) set(CURLOPT_USERAGENT, request.userAgent.c_str());
  // Without CURLOPT_PROXY libcurl reads http_proxy, https_proxy and no_proxy itself.
  if (request.proxyGiven) {
    set(CURLOPT_PROXY, request.proxy.c_str());
    if (!request.proxyBypass.empty()) set(CURLOPT_NOPROXY, request.proxyBypass.c_str());
  }
  for (const auto& header : request.headers) {
    curl_slist* list = curl_slist_append(s->headers.get(), header.c_str());
    if (!list) throw CInternetException(ERROR_INTERNET_OUT_OF_HANDLES, request.context);
    if (!s->headers) s->headers.reset(list);  // later appends return the same head
  }
  if (s->headers) set(CURLOPT_HTTPHEADER, s->headers.get());
  if (!ok) throw CInternetException(ERROR_INTERNET_INVALID_OPTION, request.context);
  if (!s->attachment.Attach(s->multi.get(), easy)) {
    throw CInternetException(ERROR_INTERNET_INTERNAL_ERROR, request.context);
  }

  State& state = *s;
  state.RunUntil([&] { return state.finalHeaders; });
  if (!state.finalHeaders && state.result != CURLE_OK) state.ThrowFailure();
  return std::unique_ptr<Transfer>(new Transfer(std::move(s)));
}

std::size_t Transfer::Read(char* buffer, std::size_t count) {
  State& s = *m_state;
  if (count == 0) return 0;
  if (s.tail == s.head && !s.done) {
    s.direct = buffer;
    s.directRoom = count;
    s.directGot = 0;
    if (s.paused) {
      s.paused = false;
      // The reader, not the server, held the transfer up meanwhile: the floor's window starts anew.
      s.windowStart = Clock::now();
      s.windowStartBytes = s.bodyBytes;
      // May hand the held chunk to OnBody before it returns.
      const CURLcode code = curl_easy_pause(s.easy.get(), CURLPAUSE_CONT);
      if (code != CURLE_OK) {
        s.done = true;
        s.result = code;
      }
    }
    s.RunUntil([&] { return s.directGot > 0 || s.tail > s.head; });
    s.direct = nullptr;
    if (s.directGot > 0) return s.directGot;
  }
  if (s.tail > s.head) {
    const std::size_t n = std::min(count, s.tail - s.head);
    std::memcpy(buffer, s.window.data() + s.head, n);
    s.head += n;
    if (s.head == s.tail) s.head = s.tail = 0;
    return n;
  }
  if (s.result != CURLE_OK) s.ThrowFailure();
  return 0;
}

long Transfer::StatusCode() const {
  long code = 0;
  curl_easy_getinfo(m_state->easy.get(), CURLINFO_RESPONSE_CODE, &code);
  return code;
}

}  // namespace platform::inet

namespace platform::hooks {

void SetSlowTransferWindow(std::chrono::milliseconds window) {
  inet::g_slowWindowMs.store(std::max<long long>(0, window.count()));
}

}  // namespace platform::hooks
