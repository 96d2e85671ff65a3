#pragma once
// The picture table as the program reads it (the table itself: PictureAddresses.h).
#include "fetch/PictureAddresses.h"
#include "platform/afx/String.h"

// The address of picture nIndex (1..kPictureCount); the empty string for any other index.
CString GetPictureAddress(int nIndex);
