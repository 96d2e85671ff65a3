#include "platform/afx/Resources.h"
#include "resources/Tables.h"

namespace {
constexpr VersionStringResource kVersionStrings[] = {
    {"Comments", "Downloads and displays pictures of Velmora"},
    {"CompanyName", "the Lumastra authors"},
    {"FileDescription", "Velmora image viewer"},
    {"FileVersion", "3, 1, 0, 0"},
    {"InternalName", "Lumastra"},
    {"LegalCopyright", "Copyright (C) the Lumastra authors"},
    {"LegalTrademarks", ""},
    {"OriginalFilename", "Lumastra.EXE"},
    {"PrivateBuild", ""},
    {"ProductName", "Velmora image viewer"},
    {"ProductVersion", "3, 1, 0, 0"},
    {"SpecialBuild", ""},
};
constexpr VersionResource kVersion = {
    .id = VS_VERSION_INFO,
    .fileVersion = {3, 1, 0, 0},
    .productVersion = {3, 1, 0, 0},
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
