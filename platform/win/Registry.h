#pragma once
// The registry, kept as a tree of directories: a key is a directory, a value a small file in it.
// HKEY_CURRENT_USER is $XDG_CONFIG_HOME/lumastra-registry (or ~/.config/lumastra-registry), so
// HKEY_CURRENT_USER\Software\Vendor\App is .../lumastra-registry/Software/Vendor/App. Key names
// match without regard to letter case, as the registry's do; a new key keeps the case it was
// created with. Only the settings functions of the framework use this.
//
// Only a directory counts as a key and only a plain file of at most 64 KiB of data as a value;
// anything else in their place (a pipe, a device, a bigger file) counts as absent, so reading
// never blocks and never takes more than that. A bigger value is refused when it is written.

#include <string>

#include "platform/win/Files.h"
#include "platform/win/Types.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LPBYTE = BYTE*;
struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<UINT_PTR>(0x80000001u));

constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_KEY_HAS_CHILDREN = 1020;
constexpr LONG ERROR_GEN_FAILURE = 31;

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM desired,
                     LPSECURITY_ATTRIBUTES security, PHKEY result, DWORD* disposition);
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);
LONG RegCloseKey(HKEY key);
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD* reserved, DWORD* type, LPBYTE data, DWORD* dataSize);
LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LONG RegDeleteValueA(HKEY key, LPCSTR valueName);
// Deletes a key that has no subkeys (its values go with it), as the registry of NT does.
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);
// The name of subkey number index, in name order; ERROR_NO_MORE_ITEMS past the last.
LONG RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD nameSize);

namespace platform {
// The directory that stands for HKEY_CURRENT_USER (not created by asking).
std::string RegistryRootDirectory();
}  // namespace platform
