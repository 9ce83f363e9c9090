#include "window/HostHistory.h"

#include <QComboBox>

namespace sonarello {

void CheckList(QComboBox& hostBox) {
  const QString text = hostBox.currentText();
  for (int i = 0; i < hostBox.count(); ++i) {
    if (hostBox.itemText(i) == text) return;
  }
  hostBox.insertItem(0, text);
  // Inserting can make the box show an entry's text; keep what was typed.
  if (hostBox.currentText() != text) hostBox.setEditText(text);
}

}  // namespace sonarello
