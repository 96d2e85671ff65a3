/*
 * Forwards reads to an owned transfer, which exists from construction until Close.
 */
#include "platform/inet/InternetFile.h"

#include "platform/inet/Transfer.h"

CInternetFile::CInternetFile(std::unique_ptr<platform::inet::Transfer> transfer, LPCTSTR url,
                             DWORD_PTR context)
    : m_transfer(std::move(transfer)), m_strURL(url), m_dwContext(context) {}

// Defined here because the header only forward-declares Transfer, and unique_ptr needs the
// complete type to delete it.
CInternetFile::~CInternetFile() = default;

UINT CInternetFile::Read(void* buffer, UINT count) {
  if (!m_transfer) throw CInternetException(ERROR_INTERNET_INCORRECT_HANDLE_STATE, m_dwContext);
  if (count == 0) return 0;
  return static_cast<UINT>(m_transfer->Read(static_cast<char*>(buffer), count));
}

void CInternetFile::Close() { m_transfer.reset(); }
