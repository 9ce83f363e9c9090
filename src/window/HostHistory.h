#pragma once

class QComboBox;

namespace sonarello {

// Records the host box's text in its history: when no entry equals it
// exactly (case-sensitive), it becomes the first entry. Existing entries
// are never moved. The box's text is left as it is.
void CheckList(QComboBox& hostBox);

}  // namespace sonarello
