#pragma once

#include <QString>

#include "period/PeriodReport.h"

// A period saved as a report file through the report's own writers (text,
// CSV or JSON), replacing the file only once it is whole. An empty string,
// or the reason it failed (the file's own error).
namespace sonarello::period {

QString savePeriod(const QString& path, report::ReportFormat format, const PeriodReport& period);

}  // namespace sonarello::period
