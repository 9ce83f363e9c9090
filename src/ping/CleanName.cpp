#include "ping/CleanName.h"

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
  return hostName;
}
}  // namespace sonarello
