#pragma once

#include <QString>
#include <QtGlobal>

// Pieces of a trace's output lines:
//   "3   " "  12ms " "   9ms " "****** " "- " node CR LF
namespace sonarello::trace {

inline const QString kCrLf = QStringLiteral("\r\n");
inline const QString kColumnHeader = QStringLiteral("Hop        Latency       - Node");
inline const QString kNoAnswerField = QStringLiteral("****** ");

// The hop number, left-aligned in four characters.
QString hopColumn(qint32 hop);

// A reply time right-aligned in four characters, then "ms ". Times of
// 10,000 ms and more keep all their digits and widen the field rather
// than lose them.
QString latencyField(qint32 ms);

// The end of a hop line: "- ", the node, CR LF.
QString nodePart(const QString& node);

}  // namespace sonarello::trace
