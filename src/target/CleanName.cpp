#include "target/CleanName.h"

namespace sonarello {

QString CleanName(QString& hostName) {
  // The scheme counts only where the text begins with it; blanks before it
  // (a pasted address) go with it. Elsewhere "://" is part of a path or a
  // query and the cut at the first "/" below takes care of it.
  int start = 0;
  while (start < hostName.size() && hostName.at(start).isSpace()) ++start;
  for (const QLatin1String scheme :
       {QLatin1String("http://"), QLatin1String("https://"), QLatin1String("ftp://")}) {
    if (QStringView(hostName).mid(start).startsWith(scheme, Qt::CaseInsensitive)) {
      const QString candidate = hostName.mid(start + scheme.size());
      if (!candidate.isEmpty()) hostName = candidate;
      break;
    }
  }
  const qsizetype slash = hostName.indexOf(QLatin1Char('/'));
  if (slash >= 0) hostName.truncate(slash);
  // User info ("user:password@") is no part of the host, and a password
  // must not reach the engine's messages, the pane, the log or a printout.
  // It ends at the last "@" before any query or fragment; an "@" after
  // those belongs to them.
  qsizetype authorityEnd = hostName.size();
  for (const QChar c : {QLatin1Char('?'), QLatin1Char('#')}) {
    const qsizetype at = hostName.indexOf(c);
    if (at >= 0 && at < authorityEnd) authorityEnd = at;
  }
  const qsizetype at = hostName.lastIndexOf(QLatin1Char('@'), authorityEnd - 1);
  if (authorityEnd > 0 && at >= 0) hostName.remove(0, at + 1);
  return hostName;
}

QString EngineHostName(const QString& cleanedName) { return cleanedName.trimmed(); }

}  // namespace sonarello
