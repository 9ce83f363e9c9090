#pragma once

// Deleting one recording from the history file: the recording, its nodes,
// its probes and its roll-ups, in one transaction, so the file never holds
// half of one. The space is reused by later writes (and handed back by the
// next retention pass).

#include <QString>
#include <QtGlobal>

struct sqlite3;

namespace history {

// False with *error set when it could not be deleted (nothing is then).
// Deleting an id that does not exist succeeds and changes nothing.
bool deleteRecording(sqlite3* db, qint64 recording, QString* error = nullptr);

}  // namespace history
