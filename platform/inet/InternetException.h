#pragma once
// The failure of an internet operation: a session that cannot be opened, a request that cannot be
// made, a body that cannot be received in full.

#include "platform/afx/Exception.h"

// The error numbers the internet calls report, in the numbering callers of the framework know.
constexpr DWORD ERROR_INTERNET_OUT_OF_HANDLES = 12001;
constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_EXTENDED_ERROR = 12003;
constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_INVALID_OPTION = 12009;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
constexpr DWORD ERROR_HTTP_REDIRECT_FAILED = 12156;
constexpr DWORD ERROR_INTERNET_SECURE_FAILURE = 12175;

class CInternetException : public CException {
 public:
  explicit CInternetException(DWORD error, DWORD_PTR context = 0, LPCTSTR detail = nullptr)
      : m_dwError(error), m_dwContext(context), m_strDetail(detail) {}
  CString Describe() const override;

  DWORD m_dwError;
  DWORD_PTR m_dwContext;
  // What the transfer library said, for a developer reading a log; may be empty.
  CString m_strDetail;
};

[[noreturn]] void AfxThrowInternetException(DWORD_PTR context, DWORD error = 0, LPCTSTR detail = nullptr);
