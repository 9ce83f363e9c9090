#pragma once

// A report's output as the black-box tests read it.

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>

// JSON output: a text that does not parse is shown with the parser's
// complaint, and reads as an empty object.
inline QJsonObject parseReportJson(const QString& text) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) qWarning() << error.errorString() << text;
  return doc.object();
}

// Text output (or a pane's text) without the times of a run: the digits of
// round trips and latency fields.
inline QString withoutTimes(QString text) {
  static const QRegularExpression latency(QStringLiteral("[ \\d]{4}ms "));
  static const QRegularExpression times(QStringLiteral("(time=|Minimum:|Average:|Maximum:) ?\\d+"));
  text.replace(latency, QStringLiteral("NNNNms "));
  text.replace(times, QStringLiteral("\\1N"));
  return text;
}
