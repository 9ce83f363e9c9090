/*
 * Chooses between two fixed colours by whether the base's lightness, on QColor's 0 to 255 scale,
 * is below 128.
 */
#include "window/LossAccent.h"

namespace sonarello {

QColor lossAccent(const QPalette& palette) {
  const QColor base = palette.color(QPalette::Base);
  return base.lightness() < 128 ? QColor(0xff, 0x8a, 0x80) : QColor(0xb3, 0x26, 0x1e);
}

}  // namespace sonarello
