// TCP probes through the probing core on loopback, as an unprivileged
// process may send them: an open port, a closed one, many at once without
// a socket left behind, and a process out of descriptors. Routers' answers
// to TCP probes are tested in the namespace lab (tst_probe_core_netns).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QtTest>
#include <map>

#include "LoopbackPort.h"
#include "names/NameLookup.h"
#include "probe/ProbeCore.h"

using probe::ProbeCore;
using probe::ProbeId;
using probe::ProbeOutcome;
using PortState = probe::PortState;

namespace {

// A port nobody listens on: bound, noted and let go.
quint16 closedPort() { return LoopbackPort(false).port(); }

net::IpAddress loopback() { return names::NameLookup::parseNumeric("127.0.0.1")->ip; }

std::map<ProbeId, ProbeOutcome> runAll(ProbeCore& core, const std::vector<ProbeId>& ids) {
  std::map<ProbeId, ProbeOutcome> got;
  // Gone with this call: a core may be run more than once.
  const QMetaObject::Connection hearing = QObject::connect(
      &core, &ProbeCore::settled, &core, [&](const ProbeOutcome& o) { got[o.id] = o; });
  const auto stopHearing = qScopeGuard([&hearing] { QObject::disconnect(hearing); });
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (got.size() >= ids.size()) loop.quit();
  });
  check.start(5);
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();
  return got;
}

probe::ProbeRequest tcp(quint16 port) {
  probe::ProbeRequest r;
  r.target = loopback();
  r.transport = probe::TransportKind::Tcp;
  r.port = port;
  r.timeoutMs = 2000;
  return r;
}

// Sockets of this host in TIME-WAIT or still open towards `port`.
int socketsTowards(quint16 port) {
  QFile f(QStringLiteral("/proc/net/tcp"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  int n = 0;
  const QByteArray remote = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
  for (const QByteArray& line : f.readAll().split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 4 || !fields[2].endsWith(":" + remote)) continue;
    ++n;
  }
  return n;
}

}  // namespace

class TestTcpTransport : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void openAndClosedPorts() {
    LoopbackPort open;
    QVERIFY(open.port());
    const quint16 closed = closedPort();
    ProbeCore core;
    const ProbeId toOpen = core.submit(tcp(open.port()));
    const ProbeId toClosed = core.submit(tcp(closed));
    const auto got = runAll(core, {toOpen, toClosed});
    QCOMPARE(got.size(), size_t(2));
    for (ProbeId id : {toOpen, toClosed}) {
      const ProbeOutcome& o = got.at(id);
      QCOMPARE(o.kind, ProbeOutcome::Kind::Reply);  // the host is up either way
      QVERIFY(o.hasFrom);
      QCOMPARE(o.from, loopback());
      QVERIFY2(o.rttNs >= 0 && o.rttNs < 100000000, qPrintable(QString::number(o.rttNs)));
    }
    QCOMPARE(got.at(toOpen).portState, PortState::Open);
    QCOMPARE(got.at(toClosed).portState, PortState::Closed);
    // The open port's time is the kernel's SYN round trip: whole
    // microseconds.
    QCOMPARE(got.at(toOpen).rttNs % 1000, qint64{0});
  }

  // A probe that completed a handshake gives its port up: the service's
  // end of that connection may still be closing, and a SYN from the same
  // port would meet it and be sent again a second later (a loss that is
  // not on the path). So probes one after the other to an open port leave
  // from ports of their own, as do probes out at the same time. (A flow
  // keeps its port across routers' answers and refusals, which leave
  // nothing behind at the service.)
  void anOpenPortsProbesTakeFreshPorts() {
    LoopbackPort open;
    ProbeCore core;
    for (int i = 0; i < 4; ++i) {
      const ProbeId id = core.submit(tcp(open.port()));
      QCOMPARE(runAll(core, {id}).at(id).portState, PortState::Open);
    }
    const auto peerPorts = [&open] {
      // The listener never accepted: the finished handshakes wait in its
      // queue, reset or not, with the port each came from.
      QList<quint16> ports;
      fcntl(open.fd(), F_SETFL, O_NONBLOCK);
      for (;;) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int fd = accept(open.fd(), reinterpret_cast<sockaddr*>(&peer), &len);
        if (fd < 0) break;
        ports << ntohs(peer.sin_port);
        ::close(fd);
      }
      return ports;
    };
    const QList<quint16> sequential = peerPorts();
    QCOMPARE(sequential.size(), 4);
    QCOMPARE(QSet<quint16>(sequential.begin(), sequential.end()).size(), 4);

    std::vector<ProbeId> together;
    for (int i = 0; i < 3; ++i) together.push_back(core.submit(tcp(open.port())));
    const auto got = runAll(core, together);
    QCOMPARE(got.size(), size_t(3));
    for (const auto& [id, o] : got) QCOMPARE(o.portState, PortState::Open);
    const QList<quint16> concurrent = peerPorts();
    QCOMPARE(concurrent.size(), 3);
    QCOMPARE(QSet<quint16>(concurrent.begin(), concurrent.end()).size(), 3);
  }

  // Many probes at once: one outcome each, and no socket of ours left in
  // TIME-WAIT or open afterwards (each is closed with a reset).
  void threeHundredLeaveNothingBehind() {
    LoopbackPort open;
    ProbeCore core;
    std::vector<ProbeId> ids;
    for (int i = 0; i < 300; ++i) ids.push_back(core.submit(tcp(open.port())));
    const auto got = runAll(core, ids);
    QCOMPARE(got.size(), size_t(300));
    int opened = 0;
    for (const auto& [id, o] : got) opened += o.portState == PortState::Open;
    QCOMPARE(opened, 300);
    QCOMPARE(core.inFlight(), size_t(0));
    QCoreApplication::processEvents();
    QTRY_COMPARE(socketsTowards(open.port()), 0);
  }

  // Out of descriptors: the probes that cannot have a socket say why at
  // once; none is stuck, and the rest still answer.
  void outOfDescriptors() {
    LoopbackPort open;
    rlimit before{};
    QVERIFY(getrlimit(RLIMIT_NOFILE, &before) == 0);
    // Every descriptor under a small limit taken, then five given back.
    rlimit tight = before;
    tight.rlim_cur = std::min<rlim_t>(before.rlim_cur, 512);
    QVERIFY(setrlimit(RLIMIT_NOFILE, &tight) == 0);
    std::vector<int> held;
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    QVERIFY(null >= 0);
    held.push_back(null);
    for (int fd; (fd = fcntl(null, F_DUPFD_CLOEXEC, 0)) >= 0;) held.push_back(fd);
    QCOMPARE(errno, EMFILE);
    auto restore = qScopeGuard([&] {
      for (int fd : held) ::close(fd);
      setrlimit(RLIMIT_NOFILE, &before);
    });
    for (int i = 0; i < 5 && !held.empty(); ++i) {
      ::close(held.back());
      held.pop_back();
    }
    ProbeCore core;
    std::vector<ProbeId> ids;
    for (int i = 0; i < 20; ++i) ids.push_back(core.submit(tcp(open.port())));
    const auto got = runAll(core, ids);
    QCOMPARE(got.size(), size_t(20));
    int refused = 0, answered = 0;
    for (const auto& [id, o] : got) {
      if (o.kind == ProbeOutcome::Kind::Unreachable && o.sendError == EMFILE) ++refused;
      if (o.kind == ProbeOutcome::Kind::Reply) ++answered;
    }
    QVERIFY2(refused > 0, "no probe ran out of descriptors");
    QVERIFY(answered > 0);
    QCOMPARE(refused + answered, 20);
  }
};

QTEST_GUILESS_MAIN(TestTcpTransport)
#include "tst_tcp_transport.moc"
