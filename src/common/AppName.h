#pragma once

#include <QString>

namespace sonarello {

// The program's name as its windows and messages show it.
inline const QString kAppTitle = QStringLiteral("Sonarello");

}  // namespace sonarello
