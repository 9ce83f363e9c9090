#pragma once

#include <QString>
#include <QtGlobal>

// The two ways the program turns numbers into text, and the loss figure
// shared by the statistics strip and the run summary.
namespace sonarello {

// Plain decimal: no padding, a leading "-" for negatives.
QString plainDecimal(qint64 value);

// The "Str" form: one leading blank before a non-negative number.
QString strForm(qint64 value);

// 100 - (received * 100) / sent, formatted with two decimals ("0.00").
// Returns false when sent is 0 (the division has no value).
bool lossText(qint64 received, qint64 sent, QString* out);

}  // namespace sonarello
