#pragma once

#include <QColor>
#include <QPalette>

// The colour every view marks loss with: a red that reads on the palette's
// base, lighter on a dark base, darker on a light one.
namespace sonarello {

QColor lossAccent(const QPalette& palette);

}  // namespace sonarello
