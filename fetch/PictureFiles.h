#pragma once
// The picture files: the download file the worker writes and the display file the view shows, in
// the picture directory. The application object holds them (CLumastraApp derives from
// CPictureFiles); the worker and the view reach them through GetPictureFiles() and need nothing
// else of the application, so fetch/ and slideshow/ never depend on shell/.

#include "platform/afx/String.h"
#include "platform/afx/WinApp.h"

class CPictureFiles {
 public:
  CString GetDownloadFileName();
  CString GetDisplayFileName();
  void CopyDownloadToDisplay();
  void DeletePictureFiles();

 protected:
  // Held as a part of the application object, never deleted on its own.
  ~CPictureFiles() = default;
};

// The running application's picture files; null when the application object holds none (a
// test's own).
inline CPictureFiles* GetPictureFiles() { return dynamic_cast<CPictureFiles*>(AfxGetApp()); }

// Makes sure "c:\temp" exists: creates it only when there is no entry of that name at all. A
// plain file of that name counts as present; nothing is reported either way.
void EnsureTempDirectory();
