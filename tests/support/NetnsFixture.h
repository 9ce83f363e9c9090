#pragma once

// Network namespaces for tests that send real packets without ever touching
// the machine's own network.
//
// build(n) makes a chain  client - r1 - ... - rn - target  of namespaces
// joined by veth pairs; buildSingle() makes a lone "client" namespace with
// only loopback. Link k (0 = client-r1) is 10.77.k.0/24 and fd00:77:0:k::/64,
// its left end .1 / ::1, its right end .2 / ::2. Routers forward, answer at
// once (ICMP error rate limits off) and route 10.77.0.0/16 and fd00:77::/32
// onward; nobody has a default route. The neighbours along the path are
// resolved before build() returns (one ping from the client to the target,
// each family). Behind r2 (or r1 with one router) the
// prefixes 10.77.99.0/24 and fd00:77:0:99::/64 end in an "unreachable"
// route, for tests of rejected traffic. One limit stays: IPv4 errors about
// rejected routes come in a burst of about 5, then about one a second per
// sender (net.ipv4.route.error_burst and error_cost exist only in the
// machine's own namespace, which tests leave alone).
//
// Everything is removed by the destructor, also after a failed check, and
// leftovers of crashed runs (namespaces of processes that no longer exist)
// are removed when the next fixture starts. Names are unique per process
// and fixture. Needs root; available() says why not.
//
// Safety: runInside() and Enter refuse to act unless the namespace is one
// of this fixture's and has no default route (isolatedHere()).

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "probe/icmp/IcmpSocket.h"

class QTemporaryDir;

class NetnsFixture {
 public:
  enum class Family { V4, V6 };

  NetnsFixture();
  ~NetnsFixture();
  NetnsFixture(const NetnsFixture&) = delete;
  NetnsFixture& operator=(const NetnsFixture&) = delete;

  // Root, the ip command and namespace support; otherwise false and why.
  static bool available(QString* why);

  // The chain with `routers` routers (1..8). False with a reason when any
  // step failed; the fixture is then unusable (and still cleans up).
  bool build(int routers, QString* error);
  // A single namespace "client" with loopback up.
  bool buildSingle(QString* error);
  bool ready() const { return ready_; }

  int routers() const { return routers_; }
  // Node names: "client", "r1".. "rN", "target".
  QString nsName(const QString& node) const;
  // The address a node answers from toward the client (for a router its
  // client-side interface; for the target its only one).
  QString address(const QString& node, Family family) const;
  // An address behind the rejecting route.
  QString rejectedAddress(Family family) const;

  // Runs a command inside a node's namespace as root. Returns the exit
  // code (-1 on timeout or failure to start); stdout and stderr captured.
  int exec(const QString& node, const QStringList& argv, QString* out = nullptr,
           QString* err = nullptr, int timeoutMs = 30000) const;
  bool sysctl(const QString& node, const QString& key, const QString& value) const;
  // Applies an nft script in a node.
  bool nft(const QString& node, const QString& script) const;

  // Failing paths. A node that ignores echo requests (IPv4 and IPv6) still
  // sends its errors, so a router so set answers hop probes only.
  bool ignoreEchoRequests(const QString& node, bool on) const;
  // The target's only link, taken down or brought back up at its end: the
  // last router's neighbour lookups for it fail while it is down, as when
  // a host reboots.
  bool setTargetLinkUp(bool up) const;
  // A node's ICMP error rate limits: on, as the machine's own namespace
  // has them (the kernel's defaults), or off, as the fixture builds them.
  bool setIcmpRateLimits(const QString& node, bool on) const;

  // Names for reverse lookups seen from the client: writes the client's own
  // hosts file (and a resolver setup that reaches nothing) used by programs
  // started through runInside().
  bool setClientHosts(const QStringList& lines);
  // The client's resolver setup (resolv.conf text) for such programs.
  bool setClientResolver(const QString& resolvConf);

  // The kind of ICMP socket a lab suite's programs probe with: one row of
  // the lab matrix. Raw: as root, with the client's ping_group_range
  // closed. Datagram: as nobody without capabilities, ping_group_range
  // open, the way most users run.
  enum class Sockets { Raw, Datagram };
  // The kind this run of a lab suite tests, from SONARELLO_LAB_SOCKETS
  // ("raw" or "datagram", set by each row of the test matrix); none, with
  // the reason, when it is unset or unknown: a lab suite never picks a
  // kind silently.
  static std::optional<Sockets> labSockets(QString* why);
  static QString socketsName(Sockets kind);
  // Sets the client up for the row's kind (labSockets()) and says which in
  // the test's output; runProbing() then runs programs that way.
  bool useLabSockets(QString* why);
  bool useSockets(Sockets kind);
  Sockets sockets() const { return sockets_; }
  // For programs run through run_in_netns (started as root, which drops to
  // nobody itself): its option for the row's kind.
  QStringList probingRunnerArgs() const {
    return sockets_ == Sockets::Datagram ? QStringList{QStringLiteral("--as-nobody")}
                                         : QStringList{};
  }
  // Lets nobody use a folder of the test's (a configuration folder).
  static bool openToNobody(const QString& dir);
  // What an in-process probing core of this row opens.
  icmp::SocketPreference socketPreference() const {
    return sockets_ == Sockets::Raw ? icmp::SocketPreference::RawOnly
                                    : icmp::SocketPreference::DatagramOnly;
  }

  struct Result {
    int exitCode = -1;
    QString out;
    QString err;
  };
  // Runs `program` inside a node's namespace (with its private hosts and
  // resolver files). asNobody drops to nobody/nogroup and no capabilities
  // with setpriv; the program is then copied where that user can run it.
  Result runInside(const QString& node, const QString& program, const QStringList& args,
                   bool asNobody, int timeoutMs = 120000) const;
  // runInside() as the row's kind asks: as nobody for datagram sockets, as
  // root for raw ones.
  Result runProbing(const QString& node, const QString& program, const QStringList& args,
                    int timeoutMs = 120000) const {
    return runInside(node, program, args, sockets_ == Sockets::Datagram, timeoutMs);
  }

  // True when the calling thread is in one of this fixture's namespaces
  // and that namespace has no default route.
  bool isolatedHere(QString* why) const;
  // For programs started by runInside() (which passes "--netns NAME"):
  // true when the calling thread is in the namespace called nsName, that
  // namespace is not the machine's own, and it has no default route.
  static bool isolatedIn(const QString& nsName, QString* why);

  // Moves the calling thread into a node's namespace until destroyed.
  // Sockets opened meanwhile stay in that namespace. Use numeric
  // addresses only: name lookups in-process still read the host's files.
  class Enter {
   public:
    Enter(const NetnsFixture& fixture, const QString& node);
    ~Enter();
    bool ok() const { return ok_; }
    QString error() const { return error_; }

   private:
    int original_ = -1;
    bool ok_ = false;
    QString error_;
  };

 private:
  bool ip(const QStringList& args, QString* error) const;
  bool addNode(const QString& node, QString* error);
  void removeAll();
  static void removeStale();

  QString prefix_;
  QStringList created_;
  int routers_ = 0;
  bool ready_ = false;
  Sockets sockets_ = Sockets::Raw;
  std::unique_ptr<QTemporaryDir> copyDir_;
};
