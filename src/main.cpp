#include <QApplication>
#include <QLabel>

#include "common/Version.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Sonarello"));
  QLabel label(QStringLiteral("Sonarello v%1.%2")
                   .arg(sonarello::kVersionMajor)
                   .arg(sonarello::kVersionMinor));
  label.setWindowTitle(QStringLiteral("Sonarello"));
  label.show();
  return QApplication::exec();
}
