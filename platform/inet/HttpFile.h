#pragma once
// The body of an HTTP or HTTPS response.

#include "platform/inet/InternetFile.h"

constexpr DWORD HTTP_STATUS_OK = 200;
constexpr DWORD HTTP_STATUS_NOT_FOUND = 404;

class CHttpFile : public CInternetFile {
 public:
  CHttpFile(std::unique_ptr<platform::inet::Transfer> transfer, LPCTSTR url, DWORD_PTR context);

  // The status of the final response (after redirects); FALSE once the file is closed.
  BOOL QueryInfoStatusCode(DWORD& status) const;
};
