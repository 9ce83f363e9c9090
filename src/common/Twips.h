#pragma once

#include <QRect>
#include <cmath>

// Window layouts are given in twips (1/1440 inch); Qt lays out in
// device-independent pixels at the logical dpi.
namespace sonarello {

inline int twipsToPx(int twips, double logicalDpi = 96.0) {
  return static_cast<int>(std::lround(twips * logicalDpi / 1440.0));
}

inline QRect twipsRect(int x, int y, int w, int h, double logicalDpi = 96.0) {
  return QRect(twipsToPx(x, logicalDpi), twipsToPx(y, logicalDpi), twipsToPx(w, logicalDpi),
               twipsToPx(h, logicalDpi));
}

}  // namespace sonarello
