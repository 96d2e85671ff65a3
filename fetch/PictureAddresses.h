#pragma once
// The show's picture table: the address of every picture, in the order shown. A library of its own
// that needs nothing else, so that the picture mirror answers the program's very addresses without
// the program; the program reads it through GetPictureAddress (PictureTable.h).

// The number of entries: the valid indices are 1..kPictureCount.
constexpr int kPictureCount = 218;

// The address of picture nIndex (1..kPictureCount); the empty string for any other index.
const char* PictureAddressAt(int nIndex);
// The index after nIndex: nIndex + 1, or 1 after kPictureCount (and for anything above it).
int NextPictureIndex(int nIndex);
