#pragma once
#include "platform/afx/String.h"

// The number of entries: the valid indices are 1..kPictureCount.
constexpr int kPictureCount = 218;

// The address of picture nIndex (1..kPictureCount); the empty string for any other index.
CString GetPictureAddress(int nIndex);
// The index after nIndex: nIndex + 1, or 1 after kPictureCount (and for anything above it).
int NextPictureIndex(int nIndex);
