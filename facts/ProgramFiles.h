#pragma once
// Where the program keeps its picture files, for whoever must find them besides the program: the
// launcher deletes them after a forced end, the tests look at them. The program maps its drive C:
// to <cache home>/kProgramFolder/kDriveFolder (platform/win/Files.h), and its two picture files lie
// in the drive's kPictureFolder.

namespace facts {

inline constexpr const char* kProgramFolder = "lumastra";  // in the XDG cache home
inline constexpr const char* kDriveFolder = "drive_c";     // drive C: itself, inside kProgramFolder
inline constexpr const char* kPictureFolder = "temp";      // C:\temp
// The one-program-per-account lock, in drive C:'s root: a second program ends while one holds it.
inline constexpr const char* kLockFile = "lumastra.lock";
// The download in progress, and the picture on the screen.
inline constexpr const char* kDownloadFile = "Lum-net.jpg";
inline constexpr const char* kDisplayFile = "Lum-gif.jpg";

}  // namespace facts
