#pragma once

// An X server of a test's own, on the first free display from a given
// number on: DISPLAY names it while it runs, and is put back after.

#include <QByteArray>
#include <QProcess>
#include <QSize>
#include <QString>

class XvfbServer {
 public:
  XvfbServer(int firstDisplay, QSize screen) : first_(firstDisplay), screen_(screen) {}
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // False with a reason when no display could be started.
  bool start(QString* why);

 private:
  int first_;
  QSize screen_;
  QProcess process_;
  QByteArray savedDisplay_;
  bool started_ = false;
};
