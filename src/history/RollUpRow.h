#pragma once

// A roll-up's columns in the rollup_minute and rollup_hour tables, in the
// order the tables give them from `sent` on: written and read here only,
// so both tables and every reader agree.

#include "history/RollUp.h"
#include "history/Sqlite.h"

namespace history {

// The column list from `sent` on, for SQL text.
#define HISTORY_ROLLUP_COLUMNS                                                                   \
  "sent, lost, errors, answered, min_us, max_us, sum_us, sum_sq_us, sum_abs_diff_us, first_us, " \
  "last_us, nodes, histogram, unsettled"
inline constexpr int kRollUpColumns = 14;

void bindRollUp(sqlite::Statement& s, int firstIndex, const RollUp& r);
RollUp readRollUp(const sqlite::Statement& s, int firstColumn);

}  // namespace history
