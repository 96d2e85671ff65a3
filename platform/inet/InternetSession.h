#pragma once
// An internet session in the framework's shape, over libcurl. Each OpenURL makes one blocking GET
// and hands back a file open on the response body, whatever the response status.
//
// What the session does on the caller's behalf, as a desktop platform's defaults would:
// - the proxy comes from http_proxy, https_proxy and no_proxy (this platform's system proxy
//   configuration) unless the session names one;
// - TLS certificates and host names are verified;
// - redirects are followed, at most 5 of them, and only to http and https;
// - a connection that cannot be made within 30 seconds, or that then delivers nothing for 30
//   seconds, fails instead of holding its caller for ever;
// - whatever the server sends is bounded (Limits.h): a body over the ceiling, headers and
//   trailers over their budget, or a transfer that stays below the slow floor fail as a broken
//   connection would.

#include <memory>

#include "platform/inet/InternetFile.h"

// Access types.
constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;
constexpr DWORD PRE_CONFIG_INTERNET_ACCESS = INTERNET_OPEN_TYPE_PRECONFIG;

// Session and request flags.
constexpr DWORD INTERNET_FLAG_TRANSFER_ASCII = 0x00000001;
constexpr DWORD INTERNET_FLAG_TRANSFER_BINARY = 0x00000002;
constexpr DWORD INTERNET_FLAG_ASYNC = 0x10000000;  // not offered: every call here blocks
constexpr DWORD INTERNET_FLAG_NO_AUTO_REDIRECT = 0x00200000;

class CInternetSession {
 public:
  // With no agent, the User-Agent is the application's name (AfxGetAppName). Throws
  // CInternetException when the session cannot be opened.
  explicit CInternetSession(LPCTSTR agent = nullptr, DWORD_PTR context = 1,
                            DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG, LPCTSTR proxyName = nullptr,
                            LPCTSTR proxyBypass = nullptr, DWORD flags = 0);
  virtual ~CInternetSession();
  CInternetSession(const CInternetSession&) = delete;
  CInternetSession& operator=(const CInternetSession&) = delete;

  // Sends a GET for the address and returns once the response headers have arrived, with a file
  // open on the body. Headers, when given, are extra request header lines separated by CRLF
  // (headersLength may be 0 or -1 for a terminated string). Throws CInternetException when the
  // request cannot be made: a bad or non-http(s) address, no connection, a proxy that refuses, a
  // failed secure connection, too many redirects, a time-out.
  std::unique_ptr<CInternetFile> OpenURL(LPCTSTR url, DWORD_PTR context = 1,
                                         DWORD flags = INTERNET_FLAG_TRANSFER_ASCII,
                                         LPCTSTR headers = nullptr, DWORD headersLength = 0);
  virtual void Close();

  const CString& GetUserAgent() const { return m_strAgent; }
  DWORD_PTR GetContext() const { return m_dwContext; }

 private:
  CString m_strAgent;
  DWORD_PTR m_dwContext;
  DWORD m_dwAccessType;
  CString m_strProxyName;
  CString m_strProxyBypass;
  bool m_bOpen = true;
};
