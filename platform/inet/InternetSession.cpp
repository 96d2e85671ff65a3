/*
 * Turns a web address and the session's settings into a running transfer. The constructor rejects
 * unusable options before initializing the transfer layer. OpenURL then checks the session and the
 * address, fills a Request, starts a Transfer from it and gives that to the returned CHttpFile.
 * Closing the session only blocks later OpenURL calls; files already returned own their transfers.
 */
#include "platform/inet/InternetSession.h"

#include <strings.h>

#include <new>

#include "platform/afx/WinApp.h"
#include "platform/inet/HttpFile.h"
#include "platform/inet/Transfer.h"

namespace {

bool IsWebAddress(const char* url) {
  return ::strncasecmp(url, "http://", 7) == 0 || ::strncasecmp(url, "https://", 8) == 0;
}

// Splits at LF and drops one CR before it, so both line endings work; empty lines are left out.
// "A: 1\r\n\r\nB: 2" gives "A: 1" and "B: 2".
std::vector<std::string> SplitHeaderLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace

CInternetSession::CInternetSession(LPCTSTR agent, DWORD_PTR context, DWORD accessType, LPCTSTR proxyName,
                                   LPCTSTR proxyBypass, DWORD flags)
    : m_strAgent(agent ? agent : AfxGetAppName()),
      m_dwContext(context),
      m_dwAccessType(accessType),
      m_strProxyName(proxyName),
      m_strProxyBypass(proxyBypass) {
  const bool knownAccess = accessType == INTERNET_OPEN_TYPE_PRECONFIG ||
                           accessType == INTERNET_OPEN_TYPE_DIRECT || accessType == INTERNET_OPEN_TYPE_PROXY;
  // Access by named proxy needs a name. Flag bits other than INTERNET_FLAG_ASYNC are neither
  // checked nor stored.
  if ((flags & INTERNET_FLAG_ASYNC) || !knownAccess ||
      (accessType == INTERNET_OPEN_TYPE_PROXY && m_strProxyName.IsEmpty())) {
    throw CInternetException(ERROR_INTERNET_INVALID_OPTION, context);
  }
  platform::inet::Transfer::Initialize(context);
}

// A virtual call in a destructor runs this class's Close, not a derived override.
CInternetSession::~CInternetSession() { Close(); }

void CInternetSession::Close() { m_bOpen = false; }

std::unique_ptr<CInternetFile> CInternetSession::OpenURL(LPCTSTR url, DWORD_PTR context, DWORD flags,
                                                         LPCTSTR headers, DWORD headersLength) {
  // Errors carry the context passed to this call, not the session's own.
  if (!m_bOpen) throw CInternetException(ERROR_INTERNET_INCORRECT_HANDLE_STATE, context);
  if (!url || !*url) throw CInternetException(ERROR_INTERNET_INVALID_URL, context);
  // Only the web is offered; libcurl would otherwise guess a scheme for a bare host name.
  if (!IsWebAddress(url)) throw CInternetException(ERROR_INTERNET_UNRECOGNIZED_SCHEME, context);
  try {
    platform::inet::Request request;
    request.url = url;
    request.userAgent = m_strAgent.str();
    request.context = context;
    request.followRedirects = (flags & INTERNET_FLAG_NO_AUTO_REDIRECT) == 0;
    if (m_dwAccessType == INTERNET_OPEN_TYPE_DIRECT) {
      request.proxyGiven = true;  // an empty proxy turns the environment's off
    } else if (m_dwAccessType == INTERNET_OPEN_TYPE_PROXY) {
      request.proxyGiven = true;
      request.proxy = m_strProxyName.str();
      request.proxyBypass = m_strProxyBypass.str();
    }
    if (headers) {
      // With any other length exactly that many characters are copied, so headers then needs no
      // terminator.
      const bool terminated = headersLength == 0 || headersLength == static_cast<DWORD>(-1);
      request.headers =
          SplitHeaderLines(terminated ? std::string(headers) : std::string(headers, headersLength));
    }
    return std::make_unique<CHttpFile>(platform::inet::Transfer::Start(request), url, context);
  } catch (const std::bad_alloc&) {
    AfxThrowMemoryException();
  }
}
