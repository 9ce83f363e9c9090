// TCP probes against ICMP echo on loopback, side by side in one run: the
// round trips the probing core reports, one probe at a time, alternating
// between the two transports so that both see the same machine.
//
//   bench_tcp [PROBES]      (default 500 of each)
//
// Goal: the TCP round trip within 50 us of the ICMP one (medians).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "names/NameLookup.h"
#include "probe/ProbeCore.h"

namespace {

double percentile(std::vector<qint64> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return static_cast<double>(v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))]) / 1000;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int probes = argc > 1 ? std::max(1, atoi(argv[1])) : 500;

  // A listener that never accepts: the kernel completes the handshakes.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(listener, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(listener, 4096) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    std::perror("listener");
    return 2;
  }

  probe::ProbeCore core;
  QString message;
  if (core.prepare(probe::TransportKind::Icmp, net::Family::V4, message) != 0) {
    std::fprintf(stderr, "%s\n", qPrintable(message));
    return 2;
  }
  std::vector<qint64> icmpRtt, tcpRtt;
  int icmpLost = 0, tcpLost = 0;
  for (int i = 0; i < 2 * probes; ++i) {
    probe::ProbeRequest r;
    r.target = names::NameLookup::parseNumeric(QStringLiteral("127.0.0.1"))->ip;
    r.timeoutMs = 1000;
    const bool tcp = i % 2 == 1;
    if (tcp) {
      r.transport = probe::TransportKind::Tcp;
      r.port = ntohs(a.sin_port);
    }
    QEventLoop loop;
    const auto c = QObject::connect(
        &core, &probe::ProbeCore::settled, &loop, [&](const probe::ProbeOutcome& o) {
          const bool answered = o.kind == probe::ProbeOutcome::Kind::Reply;
          if (tcp) {
            answered ? tcpRtt.push_back(o.rttNs) : void(++tcpLost);
          } else {
            answered ? icmpRtt.push_back(o.rttNs) : void(++icmpLost);
          }
          loop.quit();
        });
    core.submit(r);
    loop.exec();
    QObject::disconnect(c);
  }
  ::close(listener);

  std::printf("round trips on loopback through the probing core, %d probes each\n", probes);
  std::printf("%-6s %10s %10s %10s %10s %6s\n", "", "min us", "median us", "p90 us", "max us",
              "lost");
  const auto row = [](const char* name, const std::vector<qint64>& v, int lost) {
    std::printf("%-6s %10.1f %10.1f %10.1f %10.1f %6d\n", name, percentile(v, 0),
                percentile(v, 0.5), percentile(v, 0.9), percentile(v, 1), lost);
  };
  row("icmp", icmpRtt, icmpLost);
  row("tcp", tcpRtt, tcpLost);
  const double gap = percentile(tcpRtt, 0.5) - percentile(icmpRtt, 0.5);
  std::printf("median TCP - ICMP: %.1f us (goal within 50 us: %s)\n", gap,
              std::abs(gap) <= 50 ? "met" : "NOT met");
  return 0;
}
