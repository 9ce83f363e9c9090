#pragma once

#include <QBuffer>
#include <QList>
#include <QString>

#include "report/ReportWriter.h"
#include "report/TextReportWriter.h"

// Keeps everything a report run hands its writer, and passes the pane's
// text on to the real text writer over a buffer, so a test sees both the
// pane's text (CR LF) and the bytes the text format prints.
struct CaptureWriter final : sonarello::report::ReportWriter {
  CaptureWriter() { buffer.open(QIODevice::WriteOnly); }

  void started(const sonarello::report::RunInfo& i) override {
    info = i;
    ++startedCalls;
  }
  void paneText(const QString& text) override {
    pieces << text;
    pane += text;
    textWriter.paneText(text);
  }
  void request(const sonarello::report::RequestRecord& r) override { requests << r; }
  void hop(const sonarello::report::HopRecord& h) override { hops << h; }
  void finished(const sonarello::report::RunEnd& e) override {
    end = e;
    ++finishedCalls;
    textWriter.finished(e);
  }

  QByteArray textBytes() const { return buffer.data(); }

  sonarello::report::RunInfo info;
  QStringList pieces;
  QString pane;
  QList<sonarello::report::RequestRecord> requests;
  QList<sonarello::report::HopRecord> hops;
  sonarello::report::RunEnd end;
  int startedCalls = 0;
  int finishedCalls = 0;
  QBuffer buffer;
  sonarello::report::TextReportWriter textWriter{buffer};
};
