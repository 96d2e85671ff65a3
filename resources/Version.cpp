/*
 * Builds the version block from constants and registers it; the numbers and the version texts come
 * from the LUMASTRA_VERSION macros, so a new version is set there.
 */
#include "resources/Version.h"

#include "platform/afx/Resources.h"
#include "resources/Tables.h"

namespace {
constexpr VersionStringResource kVersionStrings[] = {
    {"Comments", "Downloads and displays pictures of Velmora"},
    {"CompanyName", "the Lumastra authors"},
    {"FileDescription", "Velmora image viewer"},
    {"FileVersion", LUMASTRA_VERSION_COMMAS},
    {"InternalName", "Lumastra"},
    {"LegalCopyright", "Copyright (C) the Lumastra authors"},
    {"LegalTrademarks", ""},
    {"OriginalFilename", "Lumastra.EXE"},
    {"PrivateBuild", ""},
    {"ProductName", "Velmora image viewer"},
    {"ProductVersion", LUMASTRA_VERSION_COMMAS},
    {"SpecialBuild", ""},
};
// The string table's name is the language and the code page in hexadecimal: "0409" is 0x0409, and
// "04b0" is 0x04B0, or 1200. It must agree with the two translation fields below, from which a
// reader composes the name to look up.
constexpr VersionResource kVersion = {
    .id = VS_VERSION_INFO,
    .fileVersion = {LUMASTRA_VERSION_MAJOR, LUMASTRA_VERSION_MINOR, LUMASTRA_VERSION_PATCH,
                    LUMASTRA_VERSION_TWEAK},
    .productVersion = {LUMASTRA_VERSION_MAJOR, LUMASTRA_VERSION_MINOR, LUMASTRA_VERSION_PATCH,
                       LUMASTRA_VERSION_TWEAK},
    .fileFlagsMask = 0x3F,
    .fileFlags = 0,
    .fileOS = VOS__WINDOWS32,
    .fileType = VFT_APP,
    .fileSubtype = 0,
    .stringTableName = "040904b0",
    .strings = kVersionStrings,
    .translationLanguage = 0x0409,
    .translationCodePage = 1200,
};
}  // namespace

void RegisterLumastraVersion() { platform::RegisterVersion(kVersion); }
