#pragma once
// A file open on the body of one internet response. Reads block until data arrives; the body is
// never held whole in memory, only a small window of it between the network and the reader.

#include <memory>

#include "platform/inet/InternetException.h"

namespace platform::inet {
class Transfer;
}

class CInternetFile {
 public:
  virtual ~CInternetFile();
  CInternetFile(const CInternetFile&) = delete;
  CInternetFile& operator=(const CInternetFile&) = delete;

  // Up to count bytes of the body, in order; 0 at its end. Throws CInternetException when the
  // body cannot be received (the connection breaks, the body falls short of its announced
  // length, the transfer stalls or drips, the body passes the ceiling, the trailers their budget),
  // after every byte that did arrive, up to the ceiling, has been handed out.
  virtual UINT Read(void* buffer, UINT count);
  // Ends the transfer; a Read after it throws. The destructor closes too.
  virtual void Close();

  const CString& GetFileURL() const { return m_strURL; }
  DWORD_PTR GetContext() const { return m_dwContext; }

 protected:
  CInternetFile(std::unique_ptr<platform::inet::Transfer> transfer, LPCTSTR url, DWORD_PTR context);
  platform::inet::Transfer* GetTransfer() const { return m_transfer.get(); }

 private:
  std::unique_ptr<platform::inet::Transfer> m_transfer;
  CString m_strURL;
  DWORD_PTR m_dwContext;
};
