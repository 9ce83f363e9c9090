// Echo engine figures, printed beside iputils ping on the same machine:
//   1. request building and reply parsing, per packet;
//   2. round trip on loopback, 200 requests: median and 99th percentile;
//   3. schedule accuracy, 100 requests at 10 ms: total drift and jitter.
// Goals: median round trip within 50 us of ping's; drift below 2 ms.
// Sends only to 127.0.0.1. Needs an ICMP socket (root, or a user inside
// net.ipv4.ping_group_range) and ping on the PATH for the reference.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "echo/CoreEchoEngine.h"
#include "probe/icmp/IcmpPacket.h"

namespace {

using Clock = std::chrono::steady_clock;

double nsPer(const std::function<void()>& body, int iterations) {
  const auto start = Clock::now();
  for (int i = 0; i < iterations; ++i) body();
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / iterations;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const double rank = p * (v.size() - 1);
  const size_t lo = static_cast<size_t>(std::floor(rank));
  const size_t hi = std::min(v.size() - 1, lo + 1);
  return v[lo] + (v[hi] - v[lo]) * (rank - lo);
}

struct Schedule {
  double endMs = NAN;     // the last send against the ideal grid
  double driftMs = NAN;   // the fitted trend of all sends over the run
  double jitterMs = NAN;  // standard deviation of the gaps between sends
  double worstMs = NAN;   // largest gap error
};

Schedule scheduleOf(const std::vector<double>& sendMs, double intervalMs) {
  Schedule s;
  if (sendMs.size() < 2) return s;
  const size_t n = sendMs.size();
  s.endMs = (sendMs.back() - sendMs.front()) - intervalMs * double(n - 1);
  // Least-squares slope of send time over request number: what accumulates,
  // apart from a single late send (the machine being busy at that moment).
  double mx = 0, my = 0;
  for (size_t i = 0; i < n; ++i) {
    mx += double(i);
    my += sendMs[i];
  }
  mx /= double(n);
  my /= double(n);
  double sxy = 0, sxx = 0;
  for (size_t i = 0; i < n; ++i) {
    sxy += (double(i) - mx) * (sendMs[i] - my);
    sxx += (double(i) - mx) * (double(i) - mx);
  }
  s.driftMs = (sxy / sxx - intervalMs) * double(n - 1);
  double sum = 0, sq = 0, worst = 0;
  for (size_t i = 1; i < n; ++i) {
    const double gap = sendMs[i] - sendMs[i - 1];
    sum += gap;
    sq += gap * gap;
    worst = std::max(worst, std::fabs(gap - intervalMs));
  }
  const double mean = sum / double(n - 1);
  s.jitterMs = std::sqrt(std::max(0.0, sq / double(n - 1) - mean * mean));
  s.worstMs = worst;
  return s;
}

// A run of the engine: `count` requests at `intervalMs` to 127.0.0.1. Fills
// the round trips (ms, from the engine's finer clock) and the send times.
bool runEngine(int count, int intervalMs, std::vector<double>& rttMs, std::vector<double>& sendMs) {
  CoreEchoEngine engine;
  engine.setHost(QStringLiteral("127.0.0.1"));
  engine.setPacketSize(56);
  engine.setTimeout(1000);
  engine.setInterval(intervalMs);
  const auto t0 = Clock::now();
  int answers = 0;
  bool failed = false;
  QEventLoop loop;
  QObject::connect(&engine, &EchoEngine::RequestSent, [&] {
    sendMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  });
  const auto answered = [&] {
    if (++answers >= count) {
      engine.setEnabled(false);
      loop.quit();
    }
  };
  QObject::connect(&engine, &EchoEngine::EchoReply, [&](qint64, const QString&, qint32) {
    rttMs.push_back(engine.lastRoundTripNs() / 1e6);
    answered();
  });
  QObject::connect(&engine, &EchoEngine::EchoTimeout, answered);
  QObject::connect(&engine, &EchoEngine::EchoError, [&](int, const QString& msg, qint16&) {
    std::printf("  engine error: %s\n", qPrintable(msg));
    failed = true;
    engine.setEnabled(false);
    loop.quit();
  });
  engine.setStartRun(true);
  engine.setEnabled(true);
  QTimer::singleShot(count * intervalMs + 10000, &loop, &QEventLoop::quit);
  loop.exec();
  sendMs.resize(std::min<size_t>(sendMs.size(), size_t(count)));
  return !failed && answers >= count;
}

// iputils ping with the same count, interval and size; round trips from its
// lines, send times from its receive stamps (-D) minus the round trip.
bool runPing(const QString& ping, int count, int intervalMs, std::vector<double>& rttMs,
             std::vector<double>& sendMs) {
  QProcess p;
  p.start(ping, {QStringLiteral("-n"), QStringLiteral("-D"), QStringLiteral("-c"),
                 QString::number(count), QStringLiteral("-i"), QString::number(intervalMs / 1000.0),
                 QStringLiteral("-s"), QStringLiteral("56"), QStringLiteral("127.0.0.1")});
  if (!p.waitForFinished(count * intervalMs + 20000)) return false;
  static const QRegularExpression re(
      QStringLiteral("^\\[(\\d+\\.\\d+)\\].*icmp_seq=(\\d+).*time=([0-9.]+) ms"));
  double first = -1;
  for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
    const auto m = re.match(QString::fromLocal8Bit(line));
    if (!m.hasMatch()) continue;
    const double rtt = m.captured(3).toDouble();
    const double stampMs = m.captured(1).toDouble() * 1000.0 - rtt;
    if (first < 0) first = stampMs;
    rttMs.push_back(rtt);
    sendMs.push_back(stampMs - first);
  }
  return int(rttMs.size()) >= count * 9 / 10;
}

void printPackets() {
  std::printf("1. Packets (per packet, this CPU)\n");
  constexpr uint64_t cookie = 0x0123456789abcdefULL;
  std::vector<uint8_t> data(56);
  icmp::fillEchoData(data, cookie);
  volatile size_t sink = 0;
  const double build =
      nsPer([&] { sink = sink + icmp::buildEchoRequest(net::Family::V4, 0x1234, 7, data).size(); },
            1000000);

  // An IPv4 raw read of a reply: IP header, ICMP header, 56 data bytes.
  auto reply = icmp::buildEchoRequest(net::Family::V4, 0x1234, 7, data);
  reply[0] = icmp::v4::kEchoReply;
  reply[2] = reply[3] = 0;
  const uint16_t sum = icmp::internetChecksum(reply);
  reply[2] = uint8_t(sum >> 8);
  reply[3] = uint8_t(sum);
  std::vector<uint8_t> raw = {
      0x45, 0, 0, uint8_t(20 + reply.size()), 0, 0, 0x40, 0, 64, 1, 0, 0, 127, 0, 0, 1, 127,
      0,    0, 1};
  const uint16_t hsum = icmp::internetChecksum(raw);
  raw[10] = uint8_t(hsum >> 8);
  raw[11] = uint8_t(hsum);
  raw.insert(raw.end(), reply.begin(), reply.end());
  const double parseRaw = nsPer(
      [&] {
        const auto r = icmp::parse(net::Family::V4, icmp::Framing::WithIpv4Header, raw);
        sink = sink + r.message.dataLength +
               icmp::matchesEchoData(std::span<const uint8_t>(raw).subspan(r.message.dataOffset,
                                                                           r.message.dataLength),
                                     cookie, 0);
      },
      1000000);

  // An ICMPv6 reply with its checksum checked over the pseudo-header.
  net::IpAddress a;
  a.family = net::Family::V6;
  a.bytes[15] = 1;
  auto reply6 = icmp::buildEchoRequest(net::Family::V6, 0x1234, 7, data, &a, &a);
  reply6[0] = icmp::v6::kEchoReply;
  reply6[2] = reply6[3] = 0;
  const uint16_t sum6 = icmp::icmpv6Checksum(a, a, reply6);
  reply6[2] = uint8_t(sum6 >> 8);
  reply6[3] = uint8_t(sum6);
  const double parse6 = nsPer(
      [&] {
        sink = sink + icmp::parse(net::Family::V6, icmp::Framing::IcmpOnly, reply6, &a, &a)
                          .message.dataLength;
      },
      1000000);
  std::printf("   build IPv4 echo request (56 data bytes)        %8.1f ns\n", build);
  std::printf("   parse+match IPv4 raw reply (84 bytes)          %8.1f ns\n", parseRaw);
  std::printf("   parse IPv6 reply, checksum checked (64 bytes)  %8.1f ns\n\n", parse6);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QFile load(QStringLiteral("/proc/loadavg"));
  if (load.open(QIODevice::ReadOnly))
    std::printf("Load average: %s\n", load.readLine().trimmed().constData());
  printPackets();

  if (!icmp::IcmpSocket::open(net::Family::V4, icmp::SocketPreference::Auto).socket) {
    std::printf("2./3. skipped: this user may open no ICMP socket\n");
    return 0;
  }
  const QString ping = QStandardPaths::findExecutable(QStringLiteral("ping"));

  std::vector<double> ourRtt, ourSend, pingRtt, pingSend;
  const bool ours = runEngine(200, 10, ourRtt, ourSend);
  const bool theirs = !ping.isEmpty() && runPing(ping, 200, 10, pingRtt, pingSend);
  std::printf("2. Loopback round trip, 200 requests at 10 ms, 56 data bytes (ms)\n");
  std::printf("                 %12s %12s\n", "Sonarello", "ping");
  std::printf("   median        %12.4f %12.4f\n", ours ? percentile(ourRtt, 0.5) : NAN,
              theirs ? percentile(pingRtt, 0.5) : NAN);
  std::printf("   99th pct      %12.4f %12.4f\n", ours ? percentile(ourRtt, 0.99) : NAN,
              theirs ? percentile(pingRtt, 0.99) : NAN);
  if (ours && theirs) {
    const double diffUs = (percentile(ourRtt, 0.5) - percentile(pingRtt, 0.5)) * 1000.0;
    std::printf("   median difference %.1f us (goal: within 50 us) %s\n\n", diffUs,
                std::fabs(diffUs) <= 50 ? "met" : "NOT MET");
  }

  ourRtt.clear();
  ourSend.clear();
  pingRtt.clear();
  pingSend.clear();
  const bool ours2 = runEngine(100, 10, ourRtt, ourSend);
  const bool theirs2 = !ping.isEmpty() && runPing(ping, 100, 10, pingRtt, pingSend);
  const Schedule s1 = ours2 ? scheduleOf(ourSend, 10) : Schedule{};
  const Schedule s2 = theirs2 ? scheduleOf(pingSend, 10) : Schedule{};
  std::printf("3. Schedule, 100 requests at 10 ms (ms)\n");
  std::printf("                 %12s %12s\n", "Sonarello", "ping -i 0.01");
  std::printf("   total drift   %12.4f %12.4f   (fitted over all sends)\n", s1.driftMs, s2.driftMs);
  std::printf("   last send     %12.4f %12.4f   (against the ideal grid)\n", s1.endMs, s2.endMs);
  std::printf("   jitter (sd)   %12.4f %12.4f\n", s1.jitterMs, s2.jitterMs);
  std::printf("   worst gap err %12.4f %12.4f\n", s1.worstMs, s2.worstMs);
  if (ours2)
    std::printf("   drift %.3f ms (goal: below 2 ms) %s\n", s1.driftMs,
                std::fabs(s1.driftMs) < 2 ? "met" : "NOT MET");
  return 0;
}
