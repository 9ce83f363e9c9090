#pragma once

// A report's JSON output as the black-box tests read it: a text that does
// not parse is shown with the parser's complaint, and reads as an empty
// object.

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

inline QJsonObject parseReportJson(const QString& text) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) qWarning() << error.errorString() << text;
  return doc.object();
}
