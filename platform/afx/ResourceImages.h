#pragma once
// Platform-private: the program's icon resources as Qt images. Only platform/*.cpp include this;
// program code asks for icons by id through the platform's classes.

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "platform/win/Types.h"

namespace platform {

// The image of icon resource id closest to size x size pixels (the smallest image at least that
// big, else the biggest). Null image when there is no such icon or its XPM text does not parse.
QImage IconImageFromResource(UINT id, int size);
// Needs a QGuiApplication, as every QPixmap does.
QPixmap IconPixmapFromResource(UINT id, int size);
// Every image of the icon, so the window system picks the size it needs. Null icon when absent.
QIcon IconFromResource(UINT id);

}  // namespace platform
