#include "report/TextReportWriter.h"

#include <QFileDevice>
#include <QIODevice>

namespace sonarello::report {

namespace {
const QString kLineEnd = QStringLiteral("\n");
}

void TextReportWriter::paneText(const QString& piece) {
  if (piece.isEmpty()) return;
  QString text = piece;
  if (pendingCr_) {
    text.prepend(QLatin1Char('\r'));
    pendingCr_ = false;
  }
  if (text.endsWith(QLatin1Char('\r'))) {
    text.chop(1);
    pendingCr_ = true;
  }
  text.replace(QStringLiteral("\r\n"), kLineEnd);
  write(text);
}

void TextReportWriter::finished(const RunEnd&) {
  QString rest;
  if (pendingCr_) rest = QStringLiteral("\r");
  pendingCr_ = false;
  if (!last_.isNull() && last_ != QLatin1Char('\n')) rest += kLineEnd;
  write(rest);
}

void TextReportWriter::write(const QString& text) {
  if (text.isEmpty()) return;
  out_.write(text.toLocal8Bit());
  last_ = text.back();
  if (auto* file = qobject_cast<QFileDevice*>(&out_)) file->flush();
}

}  // namespace sonarello::report
