#pragma once

#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QWidget>
#include <QtGlobal>

class QSvgRenderer;

namespace sonarello {

class LiveFeed;
class LiveModel;
class LiveStrip;

// The banner in the window's top strip. The window drives it by member
// id, the way a hosted component is driven. Until the first ping run or
// trace it shows a quiet house banner drawn from the program's own
// resources (the program's mark and a short line about the program that
// changes now and then); from then on, given a feed of the window's
// engines, it shows the live view of the latest run or trace (LiveStrip).
// It has no network code at all, never calls an engine and records
// nothing about the user.
//
// Members:
//   0x6803000F  write, 32-bit: border style (0 none, else a thin line)
//   0x68030000  write, 32-bit: seconds each house line stays (0: never changes)
//   0x6003000A  call: start showing the banner
//   0x6003000B  call, 16-bit: content options; 4096 = the program's own
//               house content, the only content this banner has
//   0x6003000E  call, boolean: stop; true keeps the last picture, false
//               clears it
// Other ids are recorded and otherwise ignored.
class AdControl final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(AdControl)

 public:
  static constexpr quint32 kBorderStyle = 0x6803000F;
  static constexpr quint32 kRotateSeconds = 0x68030000;
  static constexpr quint32 kStart = 0x6003000A;
  static constexpr quint32 kContentOptions = 0x6003000B;
  static constexpr quint32 kStop = 0x6003000E;
  static constexpr qint16 kHouseContent = 4096;

  explicit AdControl(QWidget* parent = nullptr);
  ~AdControl() override;

  // Writes a numbered member.
  void setMember(quint32 id, qint32 value);
  // Calls a numbered member.
  void callMember(quint32 id, const QVariantList& args = {});

  // Watches the window's engines through feed from now on (null: stops
  // watching; what is shown stays).
  void setFeed(const LiveFeed* feed);
  const LiveModel& liveModel() const { return *model_; }
  // The live view, shown over the house banner once a run or trace began
  // while the banner is started.
  LiveStrip* liveStrip() const { return strip_; }
  bool isLive() const;

  // Every write and call so far, in order: "set 6803000F 0",
  // "call 6003000A", "call 6003000B 4096", "call 6003000E false".
  const QStringList& callLog() const { return log_; }

  bool isShowing() const { return showing_; }
  // The house line shown now.
  QString currentLine() const;
  static QStringList houseLines();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void showLiveIfDue();
  void start();
  void stop(bool keepPicture);
  void nextLine();

  QSvgRenderer* art_;
  LiveModel* model_;
  LiveStrip* strip_;
  QTimer rotate_;
  QStringList log_;
  QStringList lines_;
  int line_ = 0;
  int rotateSeconds_ = 0;
  qint32 borderStyle_ = 1;
  bool showing_ = false;
  bool started_ = false;
};

}  // namespace sonarello
