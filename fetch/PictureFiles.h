#pragma once
// The picture directory, where the download and display files live. The file operations
// themselves are members of the application object (shell/LumastraApp.h), defined in
// fetch/PictureFiles.cpp.

// Makes sure "c:\temp" exists: creates it only when there is no entry of that name at all. A
// plain file of that name counts as present; nothing is reported either way.
void EnsureTempDirectory();
