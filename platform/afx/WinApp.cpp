#include "platform/afx/WinApp.h"

#include "platform/afx/Resources.h"

#include <atomic>

namespace {
std::atomic<CWinApp*> g_app{nullptr};
}

CWinApp::CWinApp(LPCTSTR appName) : m_strGivenName(appName) { g_app.store(this); }

CWinApp::~CWinApp() {
  CWinApp* self = this;
  g_app.compare_exchange_strong(self, nullptr);
}

LPCTSTR CWinApp::GetAppName() const {
  if (!m_strGivenName.IsEmpty()) return m_strGivenName;
  // Looked up on every call rather than cached: the string table is registered after the
  // application object may already exist, and a worker thread may ask at any moment.
  const char* title = platform::FindStringResource(AFX_IDS_APP_TITLE);
  return title ? title : "";
}

CWinApp* AfxGetApp() { return g_app.load(); }

LPCTSTR AfxGetAppName() {
  CWinApp* app = AfxGetApp();
  return app ? app->GetAppName() : "";
}
