#pragma once
// The application object: the one object per process that the platform's start-up finds and
// drives. It is reachable from any thread through AfxGetApp.

#include <memory>
#include <string>
#include <vector>

#include "platform/afx/CmdTarget.h"
#include "platform/afx/CommandLineInfo.h"
#include "platform/afx/StandardIds.h"
#include "platform/afx/String.h"
#include "platform/win/Registry.h"

class CWnd;
class CDocument;
class CDocTemplate;

class CWinApp : public CCmdTarget {
 public:
  // With no name, the application name comes from string AFX_IDS_APP_TITLE of the string table.
  explicit CWinApp(LPCTSTR appName = nullptr);
  ~CWinApp() override;
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // The application's name: the name given to the constructor, else the string table's title.
  LPCTSTR GetAppName() const;

  // Start-up: TRUE runs the message loop, FALSE ends the program at once.
  virtual BOOL InitInstance();
  // The message loop; ends with the quit message and returns ExitInstance's result.
  virtual int Run();
  // After the loop: saves the standard settings; the process exit code.
  virtual int ExitInstance();

  // Settings in the registry from here on: HKEY_CURRENT_USER\Software\<key>\<application name>.
  void SetRegistryKey(LPCTSTR lpszRegistryKey);
  // The print-preview page count. No recent-file list is kept, whatever its size (the program
  // asks for none).
  void LoadStdProfileSettings(UINT nMaxMRU = 4);
  void SaveStdProfileSettings();
  UINT GetProfileInt(LPCTSTR lpszSection, LPCTSTR lpszEntry, int nDefault);
  BOOL WriteProfileInt(LPCTSTR lpszSection, LPCTSTR lpszEntry, int nValue);
  // The program's key (created when missing), or null without a registry key; the caller closes it.
  HKEY GetAppRegistryKey();
  HKEY GetSectionKey(LPCTSTR lpszSection);
  // Removes the program's registry key with everything below it, and the vendor key if then empty.
  virtual BOOL Unregister();

  // Takes ownership of the template.
  void AddDocTemplate(CDocTemplate* pTemplate);
  virtual CDocument* OpenDocumentFile(LPCTSTR lpszFileName);
  void CloseAllDocuments(BOOL bEndSession);
  BOOL SaveAllModified();
  // The Open or Save As dialog for the templates' files; FALSE for Cancel.
  BOOL DoPromptFileName(CString& fileName, UINT nIDSTitle, DWORD lFlags, BOOL bOpenFileDialog,
                        CDocTemplate* pTemplate);

  // The arguments after the program's name, each given to rCmdInfo.ParseParam.
  void ParseCommandLine(CCommandLineInfo& rCmdInfo);
  // Carries out what the command line asks; TRUE when the program should go on running.
  BOOL ProcessShellCommand(CCommandLineInfo& rCmdInfo);

  // Kept for the start-up code the program is written with; the 3-D look is the desktop's own.
  BOOL Enable3dControlsStatic() { return TRUE; }

  void OnFileNew();
  void OnFileOpen();
  void OnAppExit();

  // The main window, once there is one: the owner of dialogs that are given no parent.
  CWnd* m_pMainWnd = nullptr;
  int m_nCmdShow = 1;  // SW_SHOWNORMAL
  UINT m_nNumPreviewPages = 0;

  DECLARE_MESSAGE_MAP()

 private:
  CString m_strGivenName;
  CString m_strRegistryKey;
  CString m_strProfileName;
  BOOL m_bSaveSettings = TRUE;  // FALSE once the settings were removed
  std::vector<std::unique_ptr<CDocTemplate>> m_templates;
};

constexpr UINT AFX_IDS_APP_TITLE = 0xE000;  // 57344

// The one application object, from any thread; null before it is built or after it is gone.
CWinApp* AfxGetApp();
// The application name; "" when there is no application object.
LPCTSTR AfxGetAppName();
// The application's main window, or null; user-interface thread only.
inline CWnd* AfxGetMainWnd() {
  CWinApp* app = AfxGetApp();
  return app ? app->m_pMainWnd : nullptr;
}
// Nothing to host here: no dialog of this platform holds an ActiveX control.
inline void AfxEnableControlContainer() {}

// Ends the message loop with the given exit code.
void PostQuitMessage(int nExitCode);

namespace platform {
// The process's arguments, program name first, as the entry point received them after Qt took its own.
void SetCommandLine(std::vector<std::string> arguments);
const std::vector<std::string>& CommandLine();
// Start-up, loop and exit of the one application object, as the entry point runs them: the exit
// code. Needs the Qt application object; tests call it in place of the entry point.
int RunApplication();
// The end of the desktop session as the system brings it: the main window is asked (true when
// there is none), then told, which closes the documents and runs ExitInstance; without a main
// window ExitInstance runs directly.
bool QuerySessionEnd();
void EndSession();
}  // namespace platform
