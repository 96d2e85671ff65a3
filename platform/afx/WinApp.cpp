#include "platform/afx/WinApp.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <atomic>

#include "platform/afx/DocTemplate.h"
#include "platform/afx/Document.h"
#include "platform/afx/FileDialog.h"
#include "platform/afx/FrameWnd.h"
#include "platform/afx/MessageBox.h"
#include "platform/afx/Resources.h"
#include "platform/afx/View.h"
#include "platform/afx/Wnd.h"
#include "platform/private/TestHooks.h"
#include "platform/win/Files.h"
#include "platform/win/Session.h"
#include "platform/win/SessionGate.h"

namespace {
std::atomic<CWinApp*> g_app{nullptr};

std::vector<std::string>& Arguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

// The quit message: its exit code, and whether the program asked for it at all.
bool g_quitPosted = false;
int g_quitCode = 0;
bool g_sessionEnded = false;
// Counts runs: a quit posted in an earlier run that never reached a loop (start-up failed after
// the frame had gone) must not end the next one.
unsigned g_run = 0;

// Keys are closed however a settings call ends.
struct KeyHolder {
  HKEY key = nullptr;
  ~KeyHolder() {
    if (key) RegCloseKey(key);
  }
};

// Deletes a key with everything below it.
LONG DeleteTree(HKEY parent, LPCSTR name) {
  HKEY key = nullptr;
  if (const LONG r = RegOpenKeyExA(parent, name, 0, KEY_ALL_ACCESS, &key); r != ERROR_SUCCESS) return r;
  char sub[1024];
  while (RegEnumKeyA(key, 0, sub, sizeof sub) == ERROR_SUCCESS) {
    if (DeleteTree(key, sub) != ERROR_SUCCESS) break;
  }
  RegCloseKey(key);
  return RegDeleteKeyA(parent, name);
}
}  // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
  ON_COMMAND(ID_APP_EXIT, OnAppExit)
END_MESSAGE_MAP()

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

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::Run() {
  // Only the program's own quit ends the loop; a window closing is no reason by itself.
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    gui->setQuitOnLastWindowClosed(false);
  // The end of the desktop session takes the road of a system shutdown: the frame is asked, then
  // told; it closes the documents and runs ExitInstance. The loop ends there and the entry point
  // ends the process, as the system would, without waiting for anything still running.
  platform::WatchSessionEnd({
      platform::QuerySessionEnd,
      [] {
        platform::EndSession();
        g_sessionEnded = true;
        QCoreApplication::exit(0);  // every loop, a modal one included
      },
  });
  g_sessionEnded = false;
  if (!g_quitPosted) QCoreApplication::exec();
  platform::StopWatchingSessionEnd();
  if (g_sessionEnded) return 0;  // ExitInstance has run; the entry point ends the process
  // From here on nothing another thread does may leave a file behind what ExitInstance deletes.
  platform::BeginSessionEnd();
  if (!g_quitPosted) {
    // The loop was ended from outside (the session manager's quit): the session is ending.
    if (CWnd* main = m_pMainWnd) {
      main->SendMessage(WM_ENDSESSION, TRUE, 0);
      return 0;
    }
    return ExitInstance();
  }
  return ExitInstance();
}

int CWinApp::ExitInstance() {
  platform::RemoveCopiesInFlight();  // a copy cut short by the exit leaves no temporary
  if (m_bSaveSettings) SaveStdProfileSettings();
  return g_quitCode;
}

void CWinApp::SetRegistryKey(LPCTSTR lpszRegistryKey) {
  m_strRegistryKey = lpszRegistryKey;
  m_strProfileName = GetAppName();
}

void CWinApp::LoadStdProfileSettings(UINT) {
  // With 0 there is no recent-file list, so nothing the program opens is ever recorded. This
  // platform keeps no recent-file list at all; the program asks for none.
  m_nNumPreviewPages = GetProfileInt("Settings", "PreviewPages", 0);
}

void CWinApp::SaveStdProfileSettings() {
  if (m_nNumPreviewPages != 0)
    WriteProfileInt("Settings", "PreviewPages", static_cast<int>(m_nNumPreviewPages));
}

HKEY CWinApp::GetAppRegistryKey() {
  if (m_strRegistryKey.IsEmpty()) return nullptr;
  KeyHolder software, vendor;
  HKEY app = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software", 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_WRITE | KEY_READ, nullptr, &software.key, &disposition) != ERROR_SUCCESS ||
      RegCreateKeyExA(software.key, m_strRegistryKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_WRITE | KEY_READ, nullptr, &vendor.key, &disposition) != ERROR_SUCCESS ||
      RegCreateKeyExA(vendor.key, m_strProfileName, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_READ,
                      nullptr, &app, &disposition) != ERROR_SUCCESS) {
    return nullptr;
  }
  return app;
}

HKEY CWinApp::GetSectionKey(LPCTSTR lpszSection) {
  KeyHolder app;
  app.key = GetAppRegistryKey();
  if (!app.key) return nullptr;
  HKEY section = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExA(app.key, lpszSection, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_READ,
                      nullptr, &section, &disposition) != ERROR_SUCCESS) {
    return nullptr;
  }
  return section;
}

UINT CWinApp::GetProfileInt(LPCTSTR lpszSection, LPCTSTR lpszEntry, int nDefault) {
  KeyHolder section;
  section.key = GetSectionKey(lpszSection);
  if (!section.key) return static_cast<UINT>(nDefault);
  DWORD value = 0, type = 0, size = sizeof value;
  if (RegQueryValueExA(section.key, lpszEntry, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof value) {
    return static_cast<UINT>(nDefault);
  }
  return value;
}

BOOL CWinApp::WriteProfileInt(LPCTSTR lpszSection, LPCTSTR lpszEntry, int nValue) {
  KeyHolder section;
  section.key = GetSectionKey(lpszSection);
  if (!section.key) return FALSE;
  const DWORD value = static_cast<DWORD>(nValue);
  return RegSetValueExA(section.key, lpszEntry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                        sizeof value) == ERROR_SUCCESS
             ? TRUE
             : FALSE;
}

BOOL CWinApp::Unregister() {
  if (m_strRegistryKey.IsEmpty()) return TRUE;
  KeyHolder software;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_ALL_ACCESS, &software.key) != ERROR_SUCCESS)
    return TRUE;
  KeyHolder vendor;
  if (RegOpenKeyExA(software.key, m_strRegistryKey, 0, KEY_ALL_ACCESS, &vendor.key) != ERROR_SUCCESS)
    return TRUE;
  const LONG removed = DeleteTree(vendor.key, m_strProfileName);
  BOOL ok = (removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND) ? TRUE : FALSE;
  // The vendor key goes too once nothing of anyone else is left in it.
  char first[8];
  if (RegEnumKeyA(vendor.key, 0, first, sizeof first) == ERROR_NO_MORE_ITEMS) {
    RegCloseKey(vendor.key);
    vendor.key = nullptr;
    const LONG r = RegDeleteKeyA(software.key, m_strRegistryKey);
    if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) ok = FALSE;
  }
  return ok;
}

void CWinApp::AddDocTemplate(CDocTemplate* pTemplate) {
  if (pTemplate) m_templates.emplace_back(pTemplate);
}

CDocument* CWinApp::OpenDocumentFile(LPCTSTR lpszFileName) {
  CDocTemplate* best = nullptr;
  CDocTemplate::Confidence bestMatch = CDocTemplate::noAttempt;
  CDocument* open = nullptr;
  for (const auto& t : m_templates) {
    CDocument* match = nullptr;
    const CDocTemplate::Confidence c = t->MatchDocType(lpszFileName, match);
    if (c > bestMatch) {
      bestMatch = c;
      best = t.get();
      open = match;
    }
    if (c == CDocTemplate::yesAlreadyOpen) break;
  }
  if (bestMatch == CDocTemplate::yesAlreadyOpen && open) {
    // Already the document: its frame only comes to the front.
    if (!open->GetViews().empty()) {
      if (CFrameWnd* frame = open->GetViews().front()->GetParentFrame()) frame->ActivateFrame();
    }
    return open;
  }
  if (!best) {
    AfxMessageBox(AFX_IDP_FAILED_TO_OPEN_DOC);
    return nullptr;
  }
  return best->OpenDocumentFile(lpszFileName);
}

void CWinApp::CloseAllDocuments(BOOL bEndSession) {
  for (const auto& t : m_templates) t->CloseAllDocuments(bEndSession);
}

BOOL CWinApp::SaveAllModified() {
  for (const auto& t : m_templates) {
    if (!t->SaveAllModified()) return FALSE;
  }
  return TRUE;
}

BOOL CWinApp::DoPromptFileName(CString& fileName, UINT nIDSTitle, DWORD lFlags, BOOL bOpenFileDialog,
                               CDocTemplate* pTemplate) {
  // The templates' own filters first, then every file.
  CString filter;
  auto addTemplate = [&filter](const CDocTemplate* t) {
    CString name, ext;
    if (t->GetDocString(name, CDocTemplate::filterName) && t->GetDocString(ext, CDocTemplate::filterExt)) {
      filter += name + "|*" + ext + "|";
    }
  };
  if (pTemplate) {
    addTemplate(pTemplate);
  } else {
    for (const auto& t : m_templates) addTemplate(t.get());
  }
  filter += platform::LoadPlatformString(AFX_IDS_ALLFILTER) + "|*.*||";
  CFileDialog dialog(bOpenFileDialog, nullptr, fileName.IsEmpty() ? nullptr : static_cast<LPCTSTR>(fileName),
                     OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | lFlags, filter, m_pMainWnd);
  const CString title = platform::LoadPlatformString(nIDSTitle);
  dialog.m_ofn.lpstrTitle = title;
  if (dialog.DoModal() != IDOK) return FALSE;
  fileName = dialog.GetPathName();
  return TRUE;
}

void CWinApp::ParseCommandLine(CCommandLineInfo& rCmdInfo) {
  const auto& args = platform::CommandLine();
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const BOOL last = i + 1 == args.size() ? TRUE : FALSE;
    // "-" starts a switch; "/" starts an absolute file name on this platform.
    if (arg.size() > 1 && arg[0] == '-') {
      rCmdInfo.ParseParam(arg.c_str() + 1, TRUE, last);
    } else {
      rCmdInfo.ParseParam(arg.c_str(), FALSE, last);
    }
  }
}

BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& rCmdInfo) {
  BOOL result = TRUE;
  switch (rCmdInfo.m_nShellCommand) {
    case CCommandLineInfo::FileNew:
      if (!OnCmdMsg(ID_FILE_NEW, CN_COMMAND, nullptr, nullptr)) OnFileNew();
      if (!m_pMainWnd) result = FALSE;
      break;
    case CCommandLineInfo::FileOpen:
      if (!OpenDocumentFile(rCmdInfo.m_strFileName)) result = FALSE;
      break;
    case CCommandLineInfo::FilePrint:
    case CCommandLineInfo::FilePrintTo: {
      // The frame stays hidden; the print command goes to whoever handles it, and the program
      // ends afterwards, as a print from the shell does.
      m_nCmdShow = SW_HIDE;
      if (OpenDocumentFile(rCmdInfo.m_strFileName) && m_pMainWnd) {
        m_pMainWnd->SendMessage(WM_COMMAND, ID_FILE_PRINT_DIRECT, 0);
      }
      result = FALSE;
      break;
    }
    case CCommandLineInfo::FileDDE:
      // Conversations with the shell do not exist here: nothing is created, and start-up goes on.
      m_nCmdShow = SW_HIDE;
      break;
    case CCommandLineInfo::AppUnregister: {
      // Nothing may be written back into what is removed here, not even by a session that ends
      // while the box below is up.
      m_bSaveSettings = FALSE;
      const BOOL removed = Unregister();
      if (!rCmdInfo.m_bRunEmbedded) AfxMessageBox(removed ? AFX_IDP_UNREG_DONE : AFX_IDP_UNREG_FAILURE);
      result = FALSE;
      break;
    }
    case CCommandLineInfo::FileNothing:
      break;
  }
  return result;
}

void CWinApp::OnFileNew() {
  if (m_templates.empty()) return;
  m_templates.front()->OpenDocumentFile(nullptr);
}

void CWinApp::OnFileOpen() {
  CString name;
  if (!DoPromptFileName(name, AFX_IDS_OPENFILE, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, TRUE, nullptr)) return;
  OpenDocumentFile(name);
}

void CWinApp::OnAppExit() {
  if (m_pMainWnd) m_pMainWnd->SendMessage(WM_CLOSE, 0, 0);
}

CWinApp* AfxGetApp() { return g_app.load(); }

LPCTSTR AfxGetAppName() {
  CWinApp* app = AfxGetApp();
  return app ? app->GetAppName() : "";
}

void PostQuitMessage(int nExitCode) {
  g_quitPosted = true;
  g_quitCode = nExitCode;
  // Queued, as a posted message is: the loop ends once what is being handled now has finished.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(
        app,
        [nExitCode, run = g_run] {
          if (run == g_run) QCoreApplication::exit(nExitCode);
        },
        Qt::QueuedConnection);
  }
}

namespace platform {

void SetCommandLine(std::vector<std::string> arguments) { Arguments() = std::move(arguments); }

const std::vector<std::string>& CommandLine() { return Arguments(); }

bool hooks::QuitWasRequested() { return g_quitPosted; }

void hooks::BeginRun() {
  platform::OpenSession();
  ++g_run;
  g_quitPosted = false;
  g_quitCode = 0;
}

int RunApplication() {
  CWinApp* app = AfxGetApp();
  if (!app) return -1;
  hooks::BeginRun();
  if (!app->InitInstance()) {
    platform::BeginSessionEnd();
    if (app->m_pMainWnd) app->m_pMainWnd->DestroyWindow();
    return app->ExitInstance();
  }
  return app->Run();
}

bool QuerySessionEnd() {
  CWinApp* app = AfxGetApp();
  CWnd* main = app ? app->m_pMainWnd : nullptr;
  return main ? main->SendMessage(WM_QUERYENDSESSION, 0, 0) != 0 : true;
}

void EndSession() {
  platform::BeginSessionEnd();
  CWinApp* app = AfxGetApp();
  if (!app) return;
  if (CWnd* main = app->m_pMainWnd) {
    main->SendMessage(WM_ENDSESSION, TRUE, 0);
  } else {
    app->ExitInstance();
  }
}

}  // namespace platform
