/*
 * Reads the HTTP status from the transfer behind an open file; without a transfer it returns FALSE
 * and leaves status untouched.
 */
#include "platform/inet/HttpFile.h"

#include "platform/inet/Transfer.h"

CHttpFile::CHttpFile(std::unique_ptr<platform::inet::Transfer> transfer, LPCTSTR url, DWORD_PTR context)
    : CInternetFile(std::move(transfer), url, context) {}

BOOL CHttpFile::QueryInfoStatusCode(DWORD& status) const {
  const platform::inet::Transfer* transfer = GetTransfer();
  if (!transfer) return FALSE;
  status = static_cast<DWORD>(transfer->StatusCode());
  return TRUE;
}
