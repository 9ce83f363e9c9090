#pragma once

// A name server for one test namespace: it answers reverse (PTR) queries
// for the addresses it is given, each after a fixed delay and independently
// of the others, as a busy resolver does; or it never answers at all.
// Queries for anything else get "no such name" after the same delay.
//
// It listens on 127.0.0.1 port 53 inside a node of a NetnsFixture (the
// address the fixture's resolver files name), on a thread of its own that
// has entered that namespace. It never forwards a query and never listens
// anywhere else; it stops when destroyed.

#include <QHash>
#include <QString>
#include <atomic>
#include <memory>
#include <thread>

class NetnsFixture;

class LabNameServer {
 public:
  // names: numeric address -> name. delayMs < 0: never answer.
  LabNameServer(const NetnsFixture& fixture, const QString& node, QHash<QString, QString> names,
                int delayMs);
  ~LabNameServer();
  LabNameServer(const LabNameServer&) = delete;
  LabNameServer& operator=(const LabNameServer&) = delete;

  // False with a reason when it could not start.
  bool ready(QString* why) const;
  // Queries received so far.
  int queries() const { return queries_.load(); }

 private:
  void serve(const NetnsFixture& fixture, const QString& node);

  QHash<QByteArray, QByteArray> ptr_;  // query name ("2.3.77.10.in-addr.arpa") -> name
  int delayMs_;
  std::atomic<bool> stop_{false};
  std::atomic<int> state_{0};  // 0 starting, 1 serving, -1 failed
  std::atomic<int> queries_{0};
  QString error_;
  int wakeFd_ = -1;
  std::thread thread_;
};
