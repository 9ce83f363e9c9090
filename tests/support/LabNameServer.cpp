#include "LabNameServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "NetnsFixture.h"

namespace {

// A monotonic clock, in milliseconds, so reply delays are not moved by changes to the wall clock.
int64_t nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

// "10.77.3.2" -> "2.3.77.10.in-addr.arpa"; IPv6 in nibbles under ip6.arpa.
QByteArray reverseName(const QString& address) {
  const QByteArray text = address.toLatin1();
  in_addr v4{};
  // inet_pton stores the address in network order, so b[0] is the first octet written and the name
  // lists them from b[3] back to b[0].
  if (inet_pton(AF_INET, text.constData(), &v4) == 1) {
    const auto* b = reinterpret_cast<const uint8_t*>(&v4);
    return QStringLiteral("%1.%2.%3.%4.in-addr.arpa")
        .arg(b[3])
        .arg(b[2])
        .arg(b[1])
        .arg(b[0])
        .toLatin1();
  }
  in6_addr v6{};
  // Text that is neither IPv4 nor IPv6 gives an empty key, and questionName never yields an empty
  // name, so such an entry is never matched.
  if (inet_pton(AF_INET6, text.constData(), &v6) != 1) return {};
  QByteArray out;
  static const char hex[] = "0123456789abcdef";
  // Bytes from last to first, low nibble before high: a last byte of 0x2f starts the name with
  // "f.2.".
  for (int i = 15; i >= 0; --i) {
    out += hex[v6.s6_addr[i] & 0xf];
    out += '.';
    out += hex[v6.s6_addr[i] >> 4];
    out += '.';
  }
  return out + "ip6.arpa";
}

// The question's name in dotted form, lower case, and where the question
// ends; empty when the packet is not a plain query.
QByteArray questionName(const QByteArray& q, int& end) {
  // A DNS header is 12 bytes and the top bit of byte 2 marks a response, so short packets and
  // responses give no answer.
  if (q.size() < 12 || (static_cast<uint8_t>(q[2]) & 0x80) != 0) return {};
  int i = 12;
  QByteArray name;
  while (i < q.size()) {
    // Each label is a length byte and that many bytes; lengths above 63, which include compression
    // pointers, and labels that run past the packet end reject the packet.
    const int len = static_cast<uint8_t>(q[i]);
    if (len == 0) break;
    if (len > 63 || i + 1 + len > q.size()) return {};
    if (!name.isEmpty()) name += '.';
    name += q.mid(i + 1, len).toLower();
    i += 1 + len;
  }
  // i points at the zero byte ending the name; the two type bytes and two class bytes must follow
  // it. For one label "a": length at 12, 'a' at 13, zero at 14, so end is 19.
  if (i + 5 > q.size()) return {};
  end = i + 5;  // the zero byte, type and class
  return name;
}

QByteArray answerFor(const QByteArray& query, const QHash<QByteArray, QByteArray>& ptr) {
  int end = 0;
  const QByteArray name = questionName(query, end);
  if (name.isEmpty()) return {};
  // The question type, read high byte first from the two bytes after the name's zero byte.
  const int type =
      (static_cast<uint8_t>(query[end - 4]) << 8) | static_cast<uint8_t>(query[end - 3]);
  // The reply starts from the query's header and question only, so anything the query carried
  // after its question is not echoed.
  QByteArray r = query.left(end);
  r[2] = static_cast<char>(0x84 | (query[2] & 0x01));  // a response, authoritative, RD kept
  r[3] = static_cast<char>(0x80);                      // recursion available
  // The question count in bytes 4 and 5 is kept; the answer, authority and additional counts start
  // at 0.
  r[6] = r[7] = r[8] = r[9] = r[10] = r[11] = 0;
  const auto it = ptr.find(name);
  // Anything other than type 12 or a name missing from the table gets the no-such-name reply,
  // still delayed like an answer. The name was lower-cased by questionName and the table keys hold
  // only lower-case hex digits and decimals.
  if (type != 12 || it == ptr.end()) {
    r[3] = static_cast<char>(0x83);  // no such name
    return r;
  }
  r[7] = 1;  // one answer
  QByteArray rdata;
  // The stored name becomes length-prefixed labels ending in a zero byte: "host.lab" becomes 4
  // "host" 4 "lab" 0.
  for (const QByteArray& label : it->split('.')) {
    rdata += static_cast<char>(label.size());
    rdata += label;
  }
  rdata += '\0';
  r += QByteArray::fromHex("c00c000c00010000003c");  // the question's name, PTR, IN, TTL 60
  // The data length, high byte first.
  r += static_cast<char>(rdata.size() >> 8);
  r += static_cast<char>(rdata.size() & 0xff);
  r += rdata;
  return r;
}

}  // namespace

LabNameServer::LabNameServer(const NetnsFixture& fixture, const QString& node,
                             QHash<QString, QString> names, int delayMs)
    : delayMs_(delayMs) {
  for (auto it = names.cbegin(); it != names.cend(); ++it)
    ptr_.insert(reverseName(it.key()), it.value().toLatin1());
  // Non-blocking and closed on exec; if it cannot be made, serve reports the failure instead of
  // running.
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // `node` is captured by value because the thread outlives this call; `fixture` is captured by
  // reference.
  thread_ = std::thread([this, &fixture, node] { serve(fixture, node); });
  while (state_.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LabNameServer::~LabNameServer() {
  // Set before the wake-up so the loop sees it as soon as poll returns; replies still waiting for
  // their time are dropped.
  stop_ = true;
  const uint64_t one = 1;
  if (wakeFd_ >= 0) {
    [[maybe_unused]] const ssize_t n = write(wakeFd_, &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
  if (wakeFd_ >= 0) close(wakeFd_);
}

bool LabNameServer::ready(QString* why) const {
  // error_ is written before state_ becomes -1, so a caller that sees -1 also sees the reason.
  if (state_.load() == 1) return true;
  if (why) *why = error_;
  return false;
}

void LabNameServer::serve(const NetnsFixture& fixture, const QString& node) {
  // The whole thread stays in the node's namespace, so the loopback address bound below is that
  // namespace's own.
  NetnsFixture::Enter inside(fixture, node);
  const int fd = inside.ok() ? socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0) : -1;
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(53);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || wakeFd_ < 0 || bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    error_ = inside.ok() ? QStringLiteral("cannot listen on 127.0.0.1:53") : inside.error();
    if (fd >= 0) close(fd);
    state_ = -1;
    return;
  }
  state_ = 1;
  struct Due {
    int64_t at;
    QByteArray packet;
    sockaddr_in to;
  };
  std::vector<Due> due;
  while (!stop_) {
    // Waits until the earliest held reply is due, not below 0 ms, or without limit when none is
    // held: a reply due at 1050 with now at 1020 gives 30 ms.
    int64_t next = -1;
    for (const Due& d : due) next = next < 0 ? d.at : std::min(next, d.at);
    const int timeout = next < 0 ? -1 : static_cast<int>(std::max<int64_t>(next - nowMs(), 0));
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    // The eventfd is never read, so once the destructor writes to it every later poll returns at
    // once and the loop ends on stop_.
    poll(fds, 2, timeout);
    if (fds[0].revents & POLLIN) {
      char buf[1500];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n =
          recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
      if (n > 0) {
        // Every datagram counts, even one that gets no reply.
        ++queries_;
        const QByteArray reply = answerFor(QByteArray(buf, static_cast<int>(n)), ptr_);
        // Each reply gets its own send time from its arrival, so replies do not wait for one
        // another; with a negative delay none is ever held.
        if (!reply.isEmpty() && delayMs_ >= 0) due.push_back({nowMs() + delayMs_, reply, from});
      }
    }
    const int64_t now = nowMs();
    // Sends every reply whose time has come and removes it; later ones stay for the next pass.
    for (auto it = due.begin(); it != due.end();) {
      if (it->at > now) {
        ++it;
        continue;
      }
      sendto(fd, it->packet.constData(), static_cast<size_t>(it->packet.size()), 0,
             reinterpret_cast<const sockaddr*>(&it->to), sizeof it->to);
      it = due.erase(it);
    }
  }
  close(fd);
}
