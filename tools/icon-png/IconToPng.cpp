// lumastra-icon-png XPM SIZE PNG: one picture of the program's icon at SIZE x SIZE pixels for the
// desktop's icon theme. Enlarged by whole pixels so the 16-colour drawing stays crisp.

#include <QImage>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: lumastra-icon-png XPM SIZE PNG\n", stderr);
    return 2;
  }
  const int size = std::atoi(argv[2]);
  QImage image(QString::fromLocal8Bit(argv[1]));
  if (image.isNull() || size <= 0) {
    std::fprintf(stderr, "lumastra-icon-png: cannot read %s\n", argv[1]);
    return 1;
  }
  image = image.convertToFormat(QImage::Format_ARGB32);
  if (image.width() != size) image = image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  if (!image.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
    std::fprintf(stderr, "lumastra-icon-png: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
