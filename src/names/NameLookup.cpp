#include "names/NameLookup.h"
#include "net/Clock.h"
#include "net/SocketAddress.h"

#include <arpa/inet.h>
#include <errno.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>
#include <time.h>

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace names {

namespace {

constexpr int64_t kSecond = 1000000000;
constexpr int64_t kForwardTtl = 60 * kSecond;
constexpr int64_t kForwardNegativeTtl = 10 * kSecond;
constexpr int64_t kReverseTtl = 600 * kSecond;
constexpr int64_t kReverseNegativeTtl = 60 * kSecond;
constexpr int kMaxEntries = 4096;

int64_t nowNs() { return net::monotonicNowNs(); }

using WakerList = std::vector<std::weak_ptr<Waker>>;

struct ForwardEntry {
  NameLookup::Forward result;
  int64_t expires = 0;
  WakerList waiters;
};

struct ReverseEntry {
  NameLookup::Reverse result;
  ResolvedAddress address;
  int64_t expires = 0;
  WakerList waiters;
};

class Relay;

// A lookup for a worker: `run` does it; `begins` (lock held) notes when it
// starts, which is where the bound its waiters give it counts from.
struct Job {
  std::function<void()> run;
  std::function<void(int64_t)> begins;
};

// Process-wide state, never destroyed: detached workers may still finish
// while the program exits.
struct Registry {
  std::mutex mu;
  QHash<QString, ForwardEntry> forward;
  QHash<QByteArray, ReverseEntry> reverse;
  std::deque<Job> queue;
  int workers = 0;
  std::multiset<int64_t> running;  // when each lookup under way began
  bool drainPlanned = false;
  Relay* relay = nullptr;
};

Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

// Lives on the user-interface thread (a child of the application object);
// workers post the wakers' calls to it. Its destructor makes workers stop
// posting.
class Relay final : public QObject {
 public:
  using QObject::QObject;
  ~Relay() override {
    std::lock_guard lock(registry().mu);
    registry().relay = nullptr;
  }
};

// Called on the user-interface thread, lock not held.
void ensureRelay() {
  Registry& reg = registry();
  std::lock_guard lock(reg.mu);
  if (reg.relay || !QCoreApplication::instance()) return;
  reg.relay = new Relay(QCoreApplication::instance());
}

// Lock held: hands the waiters' calls to the user-interface thread.
void notifyLocked(Registry& reg, WakerList waiters) {
  if (waiters.empty() || !reg.relay) return;
  QMetaObject::invokeMethod(
      reg.relay,
      [waiters = std::move(waiters)] {
        for (const auto& w : waiters)
          if (auto s = w.lock()) (*s)();
      },
      Qt::QueuedConnection);
}

void addWaiter(WakerList& list, const std::shared_ptr<Waker>& waker) {
  if (!waker) return;
  for (const auto& w : list)
    if (w.lock() == waker) return;
  list.push_back(waker);
}

// Lock held: the lookups under way that have not yet run past the bound of
// a reverse lookup. A lookup stuck longer (the resolver retrying a name
// server that does not answer) no longer counts, so it cannot starve the
// lookups that come after it.
int freshLocked(const Registry& reg, int64_t now) {
  int n = 0;
  for (const int64_t began : reg.running)
    if (now - began < NameLookup::kStuckAfterNs) ++n;
  return n;
}

void runWorker(Job job, int64_t began) {
  Registry& reg = registry();
  for (;;) {
    job.run();
    std::lock_guard lock(reg.mu);
    reg.running.erase(reg.running.find(began));
    if (reg.queue.empty()) {
      --reg.workers;
      return;
    }
    job = std::move(reg.queue.front());
    reg.queue.pop_front();
    began = nowNs();
    reg.running.insert(began);
    job.begins(began);
  }
}

// Lock held: starts the job on a worker of its own when the pool allows.
bool startLocked(Registry& reg, Job& job) {
  const int64_t now = nowNs();
  if (freshLocked(reg, now) >= NameLookup::kMaxWorkers || reg.workers >= NameLookup::kMaxThreads)
    return false;
  try {
    job.begins(now);
    std::thread(runWorker, job, now).detach();
  } catch (const std::system_error&) {
    return false;  // no thread now: queued for a running worker
  }
  ++reg.workers;
  reg.running.insert(now);
  return true;
}

void drainLocked(Registry& reg);

// Lock held: once the oldest lookup under way runs past the bound, the pool
// has room again; the queue is looked at then.
void planDrainLocked(Registry& reg) {
  if (reg.queue.empty() || reg.drainPlanned || !reg.relay || reg.running.empty()) return;
  const int64_t at = *reg.running.begin() + NameLookup::kStuckAfterNs;
  const int ms = static_cast<int>(std::max<int64_t>(at - nowNs(), 0) / 1000000) + 1;
  reg.drainPlanned = true;
  QMetaObject::invokeMethod(
      reg.relay,
      [ms] {
        Registry& r = registry();
        QTimer::singleShot(ms, r.relay, [] {
          Registry& rr = registry();
          std::lock_guard lock(rr.mu);
          rr.drainPlanned = false;
          drainLocked(rr);
        });
      },
      Qt::QueuedConnection);
}

void drainLocked(Registry& reg) {
  while (!reg.queue.empty() && startLocked(reg, reg.queue.front())) reg.queue.pop_front();
  planDrainLocked(reg);
}

// Lock held.
void submitLocked(Registry& reg, Job job) {
  if (reg.queue.empty() && startLocked(reg, job)) return;
  reg.queue.push_back(std::move(job));
  drainLocked(reg);
}

template <typename Map>
void trimLocked(Map& map, int64_t now) {
  if (map.size() < kMaxEntries) return;
  for (auto it = map.begin(); it != map.end();) {
    if (it->expires != 0 && it->expires <= now)
      it = map.erase(it);
    else
      ++it;
  }
}

QByteArray reverseKey(const net::IpAddress& ip, uint32_t scopeId) {
  QByteArray key;
  key.append(static_cast<char>(ip.family));
  key.append(reinterpret_cast<const char*>(ip.bytes.data()), static_cast<int>(ip.size()));
  key.append(reinterpret_cast<const char*>(&scopeId), sizeof scopeId);
  return key;
}

bool isPlainHostName(const QString& name) {
  if (name.isEmpty() || name.size() > 253) return false;
  for (QChar c : name) {
    const ushort u = c.unicode();
    const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                    u == '-' || u == '.' || u == '_';
    if (!ok) return false;
  }
  return true;
}

bool looksLikeHostName(const QString& name) {
  if (name.isEmpty() || name.size() > 254) return false;
  for (QChar c : name)
    if (c.isSpace() || c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('/'))
      return false;
  return true;
}

// Only a text of printable ASCII can be a numeric address; a NUL inside
// would end the text early for the C parsers ("127.0.0.1\0junk").
bool isPrintableAscii(const QString& text) {
  for (QChar c : text)
    if (c.unicode() <= 0x20 || c.unicode() >= 0x7f) return false;
  return true;
}

// The name for a message: control characters as \xHH, so that a NUL or a
// line break inside neither cuts nor breaks the line in the pane or a log.
QString visible(const QString& name) {
  QString out;
  for (QChar c : name) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f)
      out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    else
      out += c;
  }
  return out;
}

void forwardJob(QString key, QString name, std::optional<net::Family> family) {
  const QByteArray utf8 = name.toUtf8();
  addrinfo hints{};
  hints.ai_family = !family ? AF_UNSPEC : *family == net::Family::V4 ? AF_INET : AF_INET6;
  hints.ai_socktype = SOCK_DGRAM;
  bool ascii = true;
  for (char c : utf8)
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  if (!ascii) hints.ai_flags |= AI_IDN;
  addrinfo* res = nullptr;
  const int rc = getaddrinfo(utf8.constData(), nullptr, &hints, &res);

  NameLookup::Forward out;
  out.status = NameLookup::Status::NotFound;
  if (rc == 0) {
    for (addrinfo* ai = res; ai; ai = ai->ai_next) {
      if (ai->ai_family == AF_INET) {
        const auto* sin = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
        out.address.ip = net::IpAddress::fromBytes(
            net::Family::V4, reinterpret_cast<const uint8_t*>(&sin->sin_addr));
      } else if (ai->ai_family == AF_INET6) {
        const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(ai->ai_addr);
        out.address.ip = net::IpAddress::fromBytes(net::Family::V6, sin6->sin6_addr.s6_addr);
        out.address.scopeId = NameLookup::takesZone(out.address.ip) ? sin6->sin6_scope_id : 0;
      } else {
        continue;
      }
      out.address.text = NameLookup::formatAddress(out.address.ip, out.address.scopeId);
      out.status = NameLookup::Status::Found;
      break;
    }
    freeaddrinfo(res);
  }
  int64_t ttl = kForwardTtl;
  if (out.status != NameLookup::Status::Found) {
    ttl = kForwardNegativeTtl;
    if (rc == 0 || rc == EAI_NONAME || rc == EAI_NODATA || rc == EAI_ADDRFAMILY) {
      out.code = ENOENT;
      out.message = !family ? QStringLiteral("Unknown host %1.").arg(name)
                            : QStringLiteral("No %1 address found for %2.")
                                  .arg(*family == net::Family::V4 ? QStringLiteral("IPv4")
                                                                  : QStringLiteral("IPv6"),
                                       name);
    } else if (rc == EAI_AGAIN) {
      out.code = EAGAIN;
      out.message = QStringLiteral(
                        "Cannot resolve %1: the name server did not answer; "
                        "try again later.")
                        .arg(name);
    } else {
      out.code = rc == EAI_SYSTEM ? errno : EINVAL;
      out.message = QStringLiteral("Cannot resolve %1: %2.")
                        .arg(name, QString::fromLocal8Bit(gai_strerror(rc)));
    }
  }

  Registry& reg = registry();
  std::lock_guard lock(reg.mu);
  ForwardEntry& e = reg.forward[key];
  e.result = out;
  e.expires = nowNs() + ttl;
  notifyLocked(reg, std::move(e.waiters));
  e.waiters.clear();
}

void reverseJob(const QByteArray& key, const ResolvedAddress& address) {
  const net::SocketAddress sa = net::socketAddress(address.ip, 0, address.scopeId);
  char host[NI_MAXHOST] = {};
  // NI_NAMEREQD: a failure must not come back as the number (we format
  // that ourselves when no name comes in time).
  const int rc = getnameinfo(sa.get(), sa.length, host, sizeof host, nullptr, 0, NI_NAMEREQD);
  NameLookup::Reverse out;
  out.status = NameLookup::Status::NotFound;
  if (rc == 0) {
    QString name = QString::fromUtf8(host);
    if (name.endsWith(QLatin1Char('.'))) name.chop(1);
    if (NameLookup::isUsableReverseName(name)) {
      out.status = NameLookup::Status::Found;
      out.name = name;
    }
  }

  Registry& reg = registry();
  std::lock_guard lock(reg.mu);
  ReverseEntry& e = reg.reverse[key];
  e.result = out;
  const int64_t now = nowNs();
  e.expires = now + (out.status == NameLookup::Status::Found ? kReverseTtl : kReverseNegativeTtl);
  notifyLocked(reg, std::move(e.waiters));
  e.waiters.clear();
}

}  // namespace

std::optional<ResolvedAddress> NameLookup::parseNumeric(const QString& input) {
  QString text = input;
  if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')))
    text = text.mid(1, text.size() - 2);
  if (text.isEmpty() || text.size() > 128 || !isPrintableAscii(text)) return std::nullopt;
  const QByteArray latin = text.toLatin1();
  ResolvedAddress r;
  if (!text.contains(QLatin1Char(':'))) {
    in_addr a{};
    // Strict dotted quads only: forms such as "127.1" go through the
    // resolver like any other name.
    if (inet_pton(AF_INET, latin.constData(), &a) != 1) return std::nullopt;
    r.ip = net::IpAddress::fromBytes(net::Family::V4, reinterpret_cast<const uint8_t*>(&a));
  } else {
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* res = nullptr;
    if (getaddrinfo(latin.constData(), nullptr, &hints, &res) != 0 || !res) return std::nullopt;
    const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(res->ai_addr);
    r.ip = net::IpAddress::fromBytes(net::Family::V6, sin6->sin6_addr.s6_addr);
    // The resolver takes a numeric zone on any address, but the system
    // uses it only where the address needs one; elsewhere it is dropped,
    // so the text shown is the address pinged and is accepted again.
    r.scopeId = takesZone(r.ip) ? sin6->sin6_scope_id : 0;
    freeaddrinfo(res);
  }
  r.text = formatAddress(r.ip, r.scopeId);
  return r;
}

bool NameLookup::takesZone(const net::IpAddress& ip) {
  if (ip.family != net::Family::V6) return false;
  const uint8_t* b = ip.bytes.data();
  const bool linkLocal = b[0] == 0xfe && (b[1] & 0xc0) == 0x80;
  // Multicast scopes 1 (interface-local) and 2 (link-local).
  const bool localMulticast = b[0] == 0xff && ((b[1] & 0x0f) == 1 || (b[1] & 0x0f) == 2);
  return linkLocal || localMulticast;
}

QString NameLookup::formatAddress(const net::IpAddress& ip, uint32_t scopeId) {
  QString text = QString::fromStdString(ip.toString());
  if (scopeId == 0 || !takesZone(ip)) return text;
  // The interface's name where it reads back as the same interface (the
  // resolver takes names on exactly these addresses), else the number.
  char name[IF_NAMESIZE + 1] = {};
  bool named = if_indextoname(scopeId, name) != nullptr && if_nametoindex(name) == scopeId;
  // A name of digits would read back as an index.
  bool digitsOnly = true;
  for (const char* c = name; named && *c; ++c) {
    const auto u = static_cast<unsigned char>(*c);
    if (u <= 0x20 || u >= 0x7f || u == '%' || u == ']') named = false;
    if (u < '0' || u > '9') digitsOnly = false;
  }
  if (digitsOnly) named = false;
  text += QLatin1Char('%');
  text += named ? QString::fromLatin1(name) : QString::number(scopeId);
  return text;
}

NameLookup::Forward NameLookup::resolve(const QString& name, const std::shared_ptr<Waker>& waker,
                                        std::optional<net::Family> family) {
  if (!looksLikeHostName(name)) {
    Forward f;
    f.status = Status::NotFound;
    f.code = name.isEmpty() ? EDESTADDRREQ : EINVAL;
    f.message = name.isEmpty()
                    ? QStringLiteral("No host name given.")
                    : QStringLiteral("\"%1\" is not a valid host name.").arg(visible(name));
    return f;
  }
  ensureRelay();
  Registry& reg = registry();
  // A line break never is in a valid name, so the family's mark cannot
  // make one name's key another's.
  QString key = name.toLower();
  if (family) key += *family == net::Family::V4 ? QStringLiteral("\n4") : QStringLiteral("\n6");
  std::lock_guard lock(reg.mu);
  const int64_t now = nowNs();
  auto it = reg.forward.find(key);
  if (it != reg.forward.end()) {
    if (it->result.status == Status::Pending) {
      addWaiter(it->waiters, waker);
      return it->result;
    }
    if (it->expires > now) return it->result;
  }
  trimLocked(reg.forward, now);
  ForwardEntry& e = reg.forward[key];
  e.result = Forward{};
  e.result.startedNs = now;
  e.expires = 0;
  addWaiter(e.waiters, waker);
  submitLocked(
      reg, Job{[key, name, family] { forwardJob(key, name, family); },
               [key](int64_t began) {
                 auto found = registry().forward.find(key);
                 if (found != registry().forward.end() && found->result.status == Status::Pending)
                   found->result.startedNs = began;
               }});
  return reg.forward[key].result;
}

NameLookup::Reverse NameLookup::reverse(const net::IpAddress& ip, uint32_t scopeId,
                                        const std::shared_ptr<Waker>& waker) {
  ensureRelay();
  Registry& reg = registry();
  const QByteArray key = reverseKey(ip, scopeId);
  std::lock_guard lock(reg.mu);
  const int64_t now = nowNs();
  auto it = reg.reverse.find(key);
  if (it != reg.reverse.end()) {
    if (it->result.status == Status::Pending) {
      addWaiter(it->waiters, waker);
      return it->result;
    }
    if (it->expires > now) return it->result;
  }
  trimLocked(reg.reverse, now);
  ReverseEntry& e = reg.reverse[key];
  e.result = Reverse{};
  e.result.startedNs = now;
  e.expires = 0;
  e.address.ip = ip;
  e.address.scopeId = scopeId;
  e.address.text = formatAddress(ip, scopeId);
  addWaiter(e.waiters, waker);
  submitLocked(
      reg, Job{[key, address = e.address] { reverseJob(key, address); },
               [key](int64_t began) {
                 auto found = registry().reverse.find(key);
                 if (found != registry().reverse.end() && found->result.status == Status::Pending)
                   found->result.startedNs = began;
               }});
  return reg.reverse[key].result;
}

bool NameLookup::isUsableReverseName(const QString& name) {
  // What a resolver hands back as a name is not always a plain host name;
  // only those are shown.
  if (!isPlainHostName(name)) return false;
  // Nor one that reads as an address, in any form the resolver itself
  // would take as one ("8.8.8.8", "127.1", "2130706433"): shown as the
  // node's name it would pass for another node's address.
  in_addr a{};
  const QByteArray latin = name.toLatin1();
  return inet_aton(latin.constData(), &a) == 0 && !parseNumeric(name);
}

void NameLookup::clearCaches() {
  Registry& reg = registry();
  std::lock_guard lock(reg.mu);
  // Lookups under way keep their entries so their waiters still hear back.
  for (auto it = reg.forward.begin(); it != reg.forward.end();)
    it = it->result.status == Status::Pending ? std::next(it) : reg.forward.erase(it);
  for (auto it = reg.reverse.begin(); it != reg.reverse.end();)
    it = it->result.status == Status::Pending ? std::next(it) : reg.reverse.erase(it);
}

}  // namespace names
