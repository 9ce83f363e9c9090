/*
 * Shows the current retention settings as four spin boxes, in whole days and megabytes, and turns
 * the boxes back into milliseconds and bytes. The constructor divides each setting down with
 * integer division, so a value that is not a whole number of days or megabytes shows rounded down,
 * and retention() later returns that rounded value. The spin boxes are kept in members so that
 * retention() and the accessors can read them after the dialog closes.
 */
#include "historywindow/RetentionDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include "common/AppName.h"

namespace sonarello::historywindow {

namespace {
constexpr qint64 kDayMs = 24LL * 3600 * 1000;
constexpr qint64 kMegabyte = 1LL << 20;

// Every box starts at 1, so no tier and no size limit can be set to zero; a stored value below one
// unit divides to 0, and QSpinBox clamps it up to 1.
QSpinBox* spin(QWidget* parent, const char* name, int max, qint64 value, const QString& suffix) {
  auto* box = new QSpinBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setRange(1, max);
  // Clamping to max before narrowing to int keeps a large qint64 from wrapping: 20 years of probes
  // (7300 days) shows as 3650.
  box->setValue(int(std::min<qint64>(value, max)));
  box->setSuffix(suffix);
  return box;
}
}  // namespace

RetentionDialog::RetentionDialog(const history::RetentionSettings& current, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("History Settings - %1").arg(kAppTitle));
  auto* layout = new QVBoxLayout(this);
  auto* intro = new QLabel(
      QStringLiteral("How long recorded route watches are kept. Each probe is kept for the "
                     "first period; after it, the figures per minute, then per hour. When the "
                     "file reaches its size limit, the oldest data goes first."),
      this);
  intro->setWordWrap(true);
  layout->addWidget(intro);

  const QString days = QStringLiteral(" days");
  probes_ = spin(this, "retentionProbeDays", 3650, current.probesMs / kDayMs, days);
  minutes_ = spin(this, "retentionMinuteDays", 3650, current.minuteRollUpsMs / kDayMs, days);
  hours_ = spin(this, "retentionHourDays", 3650, current.hourRollUpsMs / kDayMs, days);
  // The upper bound 1 << 20 MB is 2^40 bytes.
  size_ = spin(this, "retentionSizeLimit", 1 << 20, current.sizeBoundBytes / kMegabyte,
               QStringLiteral(" MB"));
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Keep every &probe for:"), probes_);
  form->addRow(QStringLiteral("Keep figures per &minute for:"), minutes_);
  form->addRow(QStringLiteral("Keep figures per &hour for:"), hours_);
  form->addRow(QStringLiteral("&Limit the file to:"), size_);
  layout->addLayout(form);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

history::RetentionSettings RetentionDialog::retention() const {
  history::RetentionSettings r;
  // value() is an int, but multiplying by the qint64 constant widens it first: 3650 days *
  // 86,400,000 ms is 315,360,000,000, far above the int range.
  r.probesMs = probes_->value() * kDayMs;
  r.minuteRollUpsMs = minutes_->value() * kDayMs;
  r.hourRollUpsMs = hours_->value() * kDayMs;
  // At the upper bound this is 2^20 * 2^20 = 2^40 bytes, which also needs the qint64 product.
  r.sizeBoundBytes = size_->value() * kMegabyte;
  return r;
}

}  // namespace sonarello::historywindow
