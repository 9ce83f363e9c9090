/*
 * Builds and tears down a chain of Linux network namespaces for tests: a client, one to eight
 * routers named r1 to rN and a target, joined by veth pairs, with static routes and no default
 * route anywhere. Link k joins nodes[k] to nodes[k+1], end 1 on the left at 10.77.k.1 and
 * fd00:77:0:k::1, end 2 on the right. Namespace names carry the process id and a per-process
 * counter, which removeStale uses to delete leftovers of finished processes and removeAll to
 * delete this instance's own. Commands run in a node through "ip netns exec" in exec, with sysctl,
 * nft and runInside on top; Enter moves the calling thread in and back out. ready_ is set only
 * after a successful build or buildSingle and gates Enter, runInside and the setters.
 */
#include "NetnsFixture.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>

namespace {

// Gives each fixture in the process its own prefix: the second one in process 4321 is "snr4321-2",
// whose client namespace is "snr4321-2-client".
std::atomic<int> fixtureCounter{0};

const char* const kNetnsDir = "/run/netns";
const char* const kEtcNetns = "/etc/netns";

QString linkV4(int link, int end) { return QStringLiteral("10.77.%1.%2").arg(link).arg(end); }
// In the compressed form the engine prints.
QString linkV6(int link, int end) {
  // linkV6(0, 2) gives "fd00:77::2" and linkV6(3, 2) gives "fd00:77:0:3::2".
  return link == 0 ? QStringLiteral("fd00:77::%1").arg(end)
                   : QStringLiteral("fd00:77:0:%1::%2").arg(link).arg(end);
}

// Two paths name the same namespace when device and inode agree; a failed stat on either gives
// false.
bool sameInode(const char* a, const QString& b) {
  struct stat sa {
  }, sb{};
  if (stat(a, &sa) != 0 || stat(QFile::encodeName(b).constData(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A default route in the namespace of the calling thread.
bool hasDefaultRoute(QString* which) {
  // /proc/thread-self shows the calling thread's namespace, which can differ from the rest of the
  // process while an Enter is alive.
  QFile v4(QStringLiteral("/proc/thread-self/net/route"));
  if (v4.open(QIODevice::ReadOnly)) {
    const QList<QByteArray> lines = v4.readAll().split('\n');
    // Skips the header line; field 1 is the destination and field 7 the mask in hex, both all zero
    // only for a default route.
    for (const QByteArray& line : lines.mid(1)) {
      const QList<QByteArray> f = line.simplified().split(' ');
      if (f.size() >= 8 && f[1] == "00000000" && f[7] == "00000000") {
        *which = QStringLiteral("IPv4 default route via %1").arg(QString::fromLatin1(f[0]));
        return true;
      }
    }
  }
  QFile v6(QStringLiteral("/proc/thread-self/net/ipv6_route"));
  if (v6.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : v6.readAll().split('\n')) {
      const QList<QByteArray> f = line.simplified().split(' ');
      // Field 0 is the destination as 32 hex digits, field 1 the prefix length and field 9 the
      // device; a zero destination of length 0 is a default route, while entries on lo are not
      // counted.
      if (f.size() >= 10 && f[0] == QByteArray(32, '0') && f[1] == "00" && f[9] != "lo") {
        *which = QStringLiteral("IPv6 default route via %1").arg(QString::fromLatin1(f[9]));
        return true;
      }
    }
  }
  return false;
}

}  // namespace

NetnsFixture::NetnsFixture()
    : prefix_(QStringLiteral("snr%1-%2").arg(getpid()).arg(++fixtureCounter)) {}

NetnsFixture::~NetnsFixture() { removeAll(); }

// Checks root, the ip command and namespace support in that order and stops at the first missing
// one, with its reason in `why` when given.
bool NetnsFixture::available(QString* why) {
  if (geteuid() != 0) {
    if (why) *why = QStringLiteral("network namespaces need root");
    return false;
  }
  if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty()) {
    if (why) *why = QStringLiteral("the ip command (iproute2) is missing");
    return false;
  }
  if (!QFileInfo::exists(QStringLiteral("/proc/self/ns/net"))) {
    if (why) *why = QStringLiteral("no network namespace support");
    return false;
  }
  return true;
}

QString NetnsFixture::nsName(const QString& node) const {
  return prefix_ + QLatin1Char('-') + node;
}

// Runs ip in the caller's own namespace; a timeout after 30 s, a crash or a non-zero exit fails,
// with the command and its error output in `error`.
bool NetnsFixture::ip(const QStringList& args, QString* error) const {
  QProcess p;
  p.start(QStringLiteral("ip"), args);
  if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    if (error)
      *error = QStringLiteral("ip %1: %2")
                   .arg(args.join(QLatin1Char(' ')),
                        QString::fromLocal8Bit(p.readAllStandardError()).trimmed());
    return false;
  }
  return true;
}

void NetnsFixture::removeStale() {
  // Captures the pid in the name; a namespace whose pid has no /proc entry belongs to a finished
  // process, while those of live processes, this one included, are kept.
  static const QRegularExpression re(QStringLiteral("^snr(\\d+)-\\d+-"));
  const QStringList names = QDir(QString::fromLatin1(kNetnsDir)).entryList(QDir::Files);
  for (const QString& name : names) {
    const auto m = re.match(name);
    if (!m.hasMatch()) continue;
    if (QFileInfo::exists(QStringLiteral("/proc/%1").arg(m.captured(1)))) continue;
    // Results are ignored: a namespace that cannot be deleted is left as it is.
    QProcess::execute(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), name});
    QDir(QStringLiteral("%1/%2").arg(QString::fromLatin1(kEtcNetns), name)).removeRecursively();
  }
}

void NetnsFixture::removeAll() {
  // Cleared first so that Enter, runInside and the setters refuse from here on.
  ready_ = false;
  for (const QString& name : std::as_const(created_)) {
    QProcess::execute(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), name});
    QDir(QStringLiteral("%1/%2").arg(QString::fromLatin1(kEtcNetns), name)).removeRecursively();
  }
  // The list is emptied even when deleting failed.
  created_.clear();
}

bool NetnsFixture::addNode(const QString& node, QString* error) {
  const QString ns = nsName(node);
  if (!ip({QStringLiteral("netns"), QStringLiteral("add"), ns}, error)) return false;
  // Recorded as soon as the namespace exists, so removeAll also deletes it when a later step of
  // this call fails.
  created_ << ns;
  // Private resolver files: lookups inside reach only this namespace's
  // loopback (where nothing answers) and the hosts file below.
  const QString etc = QStringLiteral("%1/%2").arg(QString::fromLatin1(kEtcNetns), ns);
  QDir().mkpath(etc);
  const auto write = [&](const QString& file, const QByteArray& text) {
    QFile f(etc + QLatin1Char('/') + file);
    // True only when the file opens and every byte is written.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
  };
  if (!write(QStringLiteral("hosts"), "127.0.0.1 localhost\n::1 localhost\n") ||
      !write(QStringLiteral("resolv.conf"),
             "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n") ||
      !write(QStringLiteral("nsswitch.conf"),
             "passwd: files\ngroup: files\nshadow: files\nhosts: files dns\n"
             "networks: files\nprotocols: files\nservices: files\n")) {
    if (error) *error = QStringLiteral("cannot write %1").arg(etc);
    return false;
  }
  if (!ip({QStringLiteral("-n"), ns, QStringLiteral("link"), QStringLiteral("set"),
           QStringLiteral("lo"), QStringLiteral("up")},
          error))
    return false;
  // No duplicate address detection: addresses are usable at once.
  for (const char* key : {"net.ipv6.conf.all.accept_dad", "net.ipv6.conf.default.accept_dad"})
    sysctl(node, QString::fromLatin1(key), QStringLiteral("0"));
  // Answer every probe at once: no ICMP rate limits.
  setIcmpRateLimits(node, false);
  return true;
}

std::optional<NetnsFixture::Sockets> NetnsFixture::labSockets(QString* why) {
  // Any value other than "raw" or "datagram", unset included, gives no kind and the reason in
  // `why`.
  const QByteArray kind = qgetenv("SONARELLO_LAB_SOCKETS");
  if (kind == "raw") return Sockets::Raw;
  if (kind == "datagram") return Sockets::Datagram;
  if (why)
    *why = QStringLiteral(
        "SONARELLO_LAB_SOCKETS must say raw or datagram (ctest sets it for each row of the lab "
        "matrix)");
  return std::nullopt;
}

QString NetnsFixture::socketsName(Sockets kind) {
  return kind == Sockets::Raw ? QStringLiteral("raw sockets as root")
                              : QStringLiteral("datagram sockets as nobody");
}

bool NetnsFixture::useLabSockets(QString* why) {
  const auto kind = labSockets(why);
  if (!kind) return false;
  // Needs the client node, so it runs after build or buildSingle.
  if (!useSockets(*kind)) {
    if (why) *why = QStringLiteral("cannot set the client's ping_group_range");
    return false;
  }
  qInfo("lab sockets: %s", qPrintable(socketsName(*kind)));
  return true;
}

bool NetnsFixture::openToNobody(const QString& dir) {
  // Mode 01777: anyone may create files there, and the sticky bit lets only a file's owner remove
  // it.
  return chmod(QFile::encodeName(dir).constData(), 01777) == 0;
}

bool NetnsFixture::useSockets(Sockets kind) {
  // Recorded even when the sysctl below fails. "1 0" is an empty group range, so no group may open
  // datagram ICMP sockets; "0 2147483647" admits every group from root's 0 up.
  sockets_ = kind;
  // Root's group too, so that an in-process core can open datagram sockets.
  return sysctl(QStringLiteral("client"), QStringLiteral("net.ipv4.ping_group_range"),
                kind == Sockets::Datagram ? QStringLiteral("0 2147483647") : QStringLiteral("1 0"));
}

// Builds the client alone, with routers_ 0 and no links; any failure removes what was made. The
// default-route check fails on a non-zero exit or on any output.
bool NetnsFixture::buildSingle(QString* error) {
  removeStale();
  routers_ = 0;
  if (!addNode(QStringLiteral("client"), error)) {
    removeAll();
    return false;
  }
  QString why;
  const int rc = exec(QStringLiteral("client"),
                      {QStringLiteral("ip"), QStringLiteral("route"), QStringLiteral("show"),
                       QStringLiteral("default")},
                      &why);
  if (rc != 0 || !why.trimmed().isEmpty()) {
    if (error) *error = QStringLiteral("the new namespace has a default route");
    removeAll();
    return false;
  }
  ready_ = true;
  return true;
}

bool NetnsFixture::build(int routers, QString* error) {
  removeStale();
  // Rejected before anything is created, so nothing needs removing.
  if (routers < 1 || routers > 8) {
    if (error) *error = QStringLiteral("1 to 8 routers");
    return false;
  }
  routers_ = routers;
  QStringList nodes{QStringLiteral("client")};
  // With 2 routers the nodes are client, r1, r2, target, joined by l0, l1 and l2, so links is
  // routers + 1.
  for (int j = 1; j <= routers; ++j) nodes << QStringLiteral("r%1").arg(j);
  nodes << QStringLiteral("target");

  const auto fail = [&] {
    // Deletes every namespace created so far, nodes from earlier in this call included.
    removeAll();
    return false;
  };
  for (const QString& node : nodes)
    if (!addNode(node, error)) return fail();

  const int links = routers + 1;
  for (int k = 0; k < links; ++k) {
    const QString left = nsName(nodes[k]), right = nsName(nodes[k + 1]);
    // Both ends of a pair carry the same name lk, each in its own namespace.
    const QString dev = QStringLiteral("l%1").arg(k);
    if (!ip({QStringLiteral("-n"), left, QStringLiteral("link"), QStringLiteral("add"), dev,
             QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"),
             QStringLiteral("name"), dev, QStringLiteral("netns"), right},
            error))
      return fail();
    // End 1 goes in the left node, end 2 in the right, with duplicate address detection off for
    // IPv6.
    for (int end = 1; end <= 2; ++end) {
      const QString ns = end == 1 ? left : right;
      if (!ip({QStringLiteral("-n"), ns, QStringLiteral("addr"), QStringLiteral("add"),
               linkV4(k, end) + QStringLiteral("/24"), QStringLiteral("dev"), dev},
              error) ||
          !ip({QStringLiteral("-n"), ns, QStringLiteral("-6"), QStringLiteral("addr"),
               QStringLiteral("add"), linkV6(k, end) + QStringLiteral("/64"), QStringLiteral("dev"),
               dev, QStringLiteral("nodad")},
              error) ||
          !ip({QStringLiteral("-n"), ns, QStringLiteral("link"), QStringLiteral("set"), dev,
               QStringLiteral("up")},
              error))
        return fail();
    }
  }

  const auto route = [&](const QString& node, bool v6, const QStringList& rest) {
    QStringList args{QStringLiteral("-n"), nsName(node)};
    if (v6) args << QStringLiteral("-6");
    args << QStringLiteral("route") << QStringLiteral("add") << rest;
    return ip(args, error);
  };
  // Client and routers send everything of the test prefixes onward; routers
  // send the links behind them back; the target sends everything back.
  for (int n = 0; n <= routers; ++n) {
    const QString node = nodes[n];
    if (!route(node, false,
               {QStringLiteral("10.77.0.0/16"), QStringLiteral("via"), linkV4(n, 2)}) ||
        !route(node, true, {QStringLiteral("fd00:77::/32"), QStringLiteral("via"), linkV6(n, 2)}))
      return fail();
    for (int m = 0; m < n - 1; ++m) {
      if (!route(
              node, false,
              {QStringLiteral("10.77.%1.0/24").arg(m), QStringLiteral("via"), linkV4(n - 1, 1)}) ||
          !route(node, true,
                 {QStringLiteral("fd00:77:0:%1::/64").arg(m), QStringLiteral("via"),
                  linkV6(n - 1, 1)}))
        return fail();
    }
    // Only routers forward; the client sends only its own traffic.
    if (n > 0) {
      sysctl(node, QStringLiteral("net.ipv4.ip_forward"), QStringLiteral("1"));
      sysctl(node, QStringLiteral("net.ipv6.conf.all.forwarding"), QStringLiteral("1"));
    }
  }
  // The target reaches everything back through the last router's end of the last link.
  if (!route(QStringLiteral("target"), false,
             {QStringLiteral("10.77.0.0/16"), QStringLiteral("via"), linkV4(routers, 1)}) ||
      !route(QStringLiteral("target"), true,
             {QStringLiteral("fd00:77::/32"), QStringLiteral("via"), linkV6(routers, 1)}))
    return fail();
  // r2 when there are at least 2 routers, r1 with one. The unreachable /24 is more specific than
  // the /16 toward the target, so packets to 10.77.99.x are rejected at that node with an ICMP
  // unreachable.
  const QString rejecting = nodes[std::min(routers, 2)];
  if (!route(rejecting, false, {QStringLiteral("unreachable"), QStringLiteral("10.77.99.0/24")}) ||
      !route(rejecting, true, {QStringLiteral("unreachable"), QStringLiteral("fd00:77:0:99::/64")}))
    return fail();

  // Refuse to go on if anything could lead out.
  for (const QString& node : nodes) {
    for (const char* family : {"-4", "-6"}) {
      QString out;
      if (exec(node,
               {QStringLiteral("ip"), QString::fromLatin1(family), QStringLiteral("route"),
                QStringLiteral("show"), QStringLiteral("default")},
               &out) != 0 ||
          !out.trimmed().isEmpty()) {
        if (error) *error = QStringLiteral("%1 has a default route").arg(node);
        return fail();
      }
    }
  }
  // Resolve the neighbours along the whole path now: on fresh links the
  // first IPv6 neighbour solicitation is often lost, which would cost the
  // first probe of a test about a second or its answer.
  for (const QString& to : {linkV4(routers, 2), linkV6(routers, 2)})
    exec(QStringLiteral("client"),
         {QStringLiteral("ping"), QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-W"),
          QStringLiteral("3"), to});
  // Set only after every step succeeded.
  ready_ = true;
  return true;
}

QString NetnsFixture::address(const QString& node, Family family) const {
  int link = -1, end = 2;
  if (node == QLatin1String("client")) {
    link = 0;
    end = 1;
  } else if (node == QLatin1String("target")) {
    link = routers_;
  } else if (node.startsWith(QLatin1Char('r'))) {
    link = node.mid(1).toInt() - 1;
  }
  if (link < 0) return {};
  return family == Family::V4 ? linkV4(link, end) : linkV6(link, end);
}

QString NetnsFixture::rejectedAddress(Family family) const {
  // Inside the /24 made unreachable at the rejecting router in build.
  return family == Family::V4 ? QStringLiteral("10.77.99.1") : QStringLiteral("fd00:77:0:99::1");
}

// -1 when ip does not start within 10 s, when the command is still running at timeoutMs (it is
// killed) or when it crashes; otherwise its exit code. Output is read only after the command has
// finished.
int NetnsFixture::exec(const QString& node, const QStringList& argv, QString* out, QString* err,
                       int timeoutMs) const {
  QProcess p;
  p.start(QStringLiteral("ip"),
          QStringList{QStringLiteral("netns"), QStringLiteral("exec"), nsName(node)} + argv);
  if (!p.waitForStarted(10000)) return -1;
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished(5000);
    return -1;
  }
  if (out) *out = QString::fromLocal8Bit(p.readAllStandardOutput());
  if (err) *err = QString::fromLocal8Bit(p.readAllStandardError());
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool NetnsFixture::sysctl(const QString& node, const QString& key, const QString& value) const {
  // -q keeps sysctl quiet and -w writes the value; true only on exit code 0.
  return exec(node, {QStringLiteral("sysctl"), QStringLiteral("-qw"),
                     key + QLatin1Char('=') + value}) == 0;
}

bool NetnsFixture::nft(const QString& node, const QString& script) const {
  QProcess p;
  p.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), nsName(node),
                                 QStringLiteral("nft"), QStringLiteral("-f"), QStringLiteral("-")});
  if (!p.waitForStarted(10000)) return false;
  p.write(script.toUtf8());
  p.closeWriteChannel();
  return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool NetnsFixture::ignoreEchoRequests(const QString& node, bool on) const {
  const QString v = on ? QStringLiteral("1") : QStringLiteral("0");
  // IPv4 first; if it fails IPv6 is left unchanged.
  return sysctl(node, QStringLiteral("net.ipv4.icmp_echo_ignore_all"), v) &&
         sysctl(node, QStringLiteral("net.ipv6.icmp.echo_ignore_all"), v);
}

bool NetnsFixture::setTargetLinkUp(bool up) const {
  // Needs a built chain with at least one router, which buildSingle does not give.
  if (!ready_ || routers_ < 1) return false;
  const QString ns = nsName(QStringLiteral("target"));
  const QString dev = QStringLiteral("l%1").arg(routers_);
  // Only the target's end of the last link, l<routers>, goes up or down.
  if (!ip({QStringLiteral("-n"), ns, QStringLiteral("link"), QStringLiteral("set"), dev,
           up ? QStringLiteral("up") : QStringLiteral("down")},
          nullptr))
    return false;
  if (!up) return true;
  // A link going down takes its IPv6 addresses and the routes through it
  // along; a host coming back sets them up again.
  return ip({QStringLiteral("-n"), ns, QStringLiteral("-6"), QStringLiteral("addr"),
             QStringLiteral("replace"), linkV6(routers_, 2) + QStringLiteral("/64"),
             QStringLiteral("dev"), dev, QStringLiteral("nodad")},
            nullptr) &&
         ip({QStringLiteral("-n"), ns, QStringLiteral("route"), QStringLiteral("replace"),
             QStringLiteral("10.77.0.0/16"), QStringLiteral("via"), linkV4(routers_, 1)},
            nullptr) &&
         ip({QStringLiteral("-n"), ns, QStringLiteral("-6"), QStringLiteral("route"),
             QStringLiteral("replace"), QStringLiteral("fd00:77::/32"), QStringLiteral("via"),
             linkV6(routers_, 1)},
            nullptr);
}

// With `on` false every node gets the listed values; with `on` true each key's current value is
// read through /proc/sys of this process's namespace and copied into the node. The first failure
// stops the loop, keys already set stay changed.
bool NetnsFixture::setIcmpRateLimits(const QString& node, bool on) const {
  // Off, a namespace-wide allowance (50 errors, then refilled every 20 ms)
  // no longer silences every fiftieth or so hop of a fast run of rejected
  // hops, besides the per-peer limits. On: the values of the machine's own
  // namespace, which tests leave alone.
  struct Limit {
    const char* key;
    const char* off;
  };
  for (const Limit& l :
       {Limit{"net.ipv4.icmp_ratelimit", "0"}, Limit{"net.ipv4.icmp_ratemask", "0"},
        Limit{"net.ipv6.icmp.ratelimit", "0"}, Limit{"net.ipv4.icmp_msgs_burst", "100000"},
        Limit{"net.ipv4.icmp_msgs_per_sec", "100000"}}) {
    QString value = QString::fromLatin1(l.off);
    if (on) {
      QString path = QStringLiteral("/proc/sys/") + QString::fromLatin1(l.key);
      // net.ipv4.icmp_ratelimit becomes /proc/sys/net/ipv4/icmp_ratelimit.
      path.replace(QLatin1Char('.'), QLatin1Char('/'));
      QFile f(path);
      if (!f.open(QIODevice::ReadOnly)) return false;
      value = QString::fromLatin1(f.readAll().trimmed());
    }
    if (value.isEmpty() || !sysctl(node, QString::fromLatin1(l.key), value)) return false;
  }
  return true;
}

// Rewrites the client's hosts file: the two localhost lines, then one line per entry.
bool NetnsFixture::setClientHosts(const QStringList& lines) {
  if (!ready_) return false;
  QFile f(QStringLiteral("%1/%2/hosts")
              .arg(QString::fromLatin1(kEtcNetns), nsName(QStringLiteral("client"))));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  f.write("127.0.0.1 localhost\n::1 localhost\n");
  for (const QString& line : lines) f.write(line.toUtf8() + '\n');
  return true;
}

// Replaces the client's whole resolv.conf; true only when every byte is written.
bool NetnsFixture::setClientResolver(const QString& resolvConf) {
  if (!ready_) return false;
  QFile f(QStringLiteral("%1/%2/resolv.conf")
              .arg(QString::fromLatin1(kEtcNetns), nsName(QStringLiteral("client"))));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const QByteArray text = resolvConf.toUtf8();
  return f.write(text) == text.size();
}

NetnsFixture::Result NetnsFixture::runInside(const QString& node, const QString& program,
                                             const QStringList& args, bool asNobody,
                                             int timeoutMs) const {
  Result r;
  // Only namespaces this instance created qualify, even with the right prefix shape.
  if (!ready_ || !created_.contains(nsName(node))) {
    r.err = QStringLiteral("refused: the fixture is not ready or the node is not ours");
    return r;
  }
  QString routes;
  // Checked again before every run, so a route added after build stops it.
  if (exec(node,
           {QStringLiteral("ip"), QStringLiteral("route"), QStringLiteral("show"),
            QStringLiteral("default")},
           &routes) != 0 ||
      !routes.trimmed().isEmpty()) {
    r.err = QStringLiteral("refused: %1 has a default route").arg(node);
    return r;
  }
  QString path = program;
  if (asNobody) {
    // The build tree may sit where nobody cannot enter (root's home).
    auto* self = const_cast<NetnsFixture*>(this);
    if (!self->copyDir_) {
      self->copyDir_ =
          std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/snr-XXXXXX"));
      QFile::setPermissions(copyDir_->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                                  QFileDevice::ExeGroup);
    }
    path = copyDir_->filePath(QFileInfo(program).fileName());
    // A copy already there under the same file name is used as it is.
    if (!QFileInfo::exists(path) && !QFile::copy(program, path)) {
      r.err = QStringLiteral("cannot copy %1").arg(program);
      return r;
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                    QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                    QFileDevice::ExeGroup);
  }
  QStringList argv;
  // The program runs as nobody and nogroup, with no supplementary groups and no inheritable
  // capabilities.
  if (asNobody)
    argv << QStringLiteral("setpriv") << QStringLiteral("--reuid=nobody")
         << QStringLiteral("--regid=nogroup") << QStringLiteral("--clear-groups")
         << QStringLiteral("--inh-caps=-all") << QStringLiteral("--");
  // The program always gets "--netns" and the namespace name before the caller's arguments.
  argv << path << QStringLiteral("--netns") << nsName(node) << args;
  r.exitCode = exec(node, argv, &r.out, &r.err, timeoutMs);
  return r;
}

bool NetnsFixture::isolatedHere(QString* why) const {
  // The thread's namespace must be one of this instance's, found by inode among the bind-mount
  // files in /run/netns, and must not be the namespace of pid 1.
  bool ours = false;
  for (const QString& name : created_)
    if (sameInode("/proc/thread-self/ns/net",
                  QStringLiteral("%1/%2").arg(QString::fromLatin1(kNetnsDir), name)))
      ours = true;
  if (!ours || sameInode("/proc/thread-self/ns/net", QStringLiteral("/proc/1/ns/net"))) {
    if (why) *why = QStringLiteral("not inside one of this fixture's namespaces");
    return false;
  }
  QString which;
  if (hasDefaultRoute(&which)) {
    if (why) *why = which;
    return false;
  }
  return true;
}

// Static, so a program given only a namespace name can check itself; the name must have the shape
// nsName produces with a node of lower-case letters and digits.
bool NetnsFixture::isolatedIn(const QString& nsName, QString* why) {
  // Only names this fixture makes.
  static const QRegularExpression ours(QStringLiteral("^snr\\d+-\\d+-[a-z0-9]+$"));
  if (!ours.match(nsName).hasMatch() ||
      !sameInode("/proc/thread-self/ns/net",
                 QStringLiteral("%1/%2").arg(QString::fromLatin1(kNetnsDir), nsName)) ||
      sameInode("/proc/thread-self/ns/net", QStringLiteral("/proc/1/ns/net"))) {
    if (why) *why = QStringLiteral("not inside test namespace %1").arg(nsName);
    return false;
  }
  QString which;
  if (hasDefaultRoute(&which)) {
    if (why) *why = which;
    return false;
  }
  return true;
}

NetnsFixture::Enter::Enter(const NetnsFixture& fixture, const QString& node) {
  if (!fixture.ready()) {
    error_ = QStringLiteral("the fixture is not ready");
    return;
  }
  // Kept so the destructor can return the thread to where it was.
  original_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  const QByteArray path = QFile::encodeName(
      QStringLiteral("%1/%2").arg(QString::fromLatin1(kNetnsDir), fixture.nsName(node)));
  const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC);
  // Any failure leaves ok_ false; if setns failed the thread is still in its own namespace.
  if (original_ < 0 || fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
    error_ = QStringLiteral("cannot enter %1: %2")
                 .arg(fixture.nsName(node), QString::fromLocal8Bit(strerror(errno)));
    if (fd >= 0) close(fd);
    return;
  }
  close(fd);
  // On failure here the thread is already inside; ok_ stays false with the reason in error_, and
  // the destructor still switches back.
  if (!fixture.isolatedHere(&error_)) return;
  ok_ = true;
}

NetnsFixture::Enter::~Enter() {
  // Runs whenever the original namespace was opened, ok_ or not.
  if (original_ >= 0) {
    setns(original_, CLONE_NEWNET);
    close(original_);
  }
}
