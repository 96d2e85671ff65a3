#include "fetch/PictureTable.h"

CString GetPictureAddress(int nIndex) { return CString(PictureAddressAt(nIndex)); }
