/*
 * Creates, fills and reads back the journal ring. The recording process appends records by plain
 * copies into the shared mapping, storing each length last; head_ grows with each append, and
 * tail_ moves only when committed() accepts a mark, which is also stored in the header. After a
 * death, orphans() finds journals whose lock is free, and readEvents walks their bytes from the
 * stored mark while sequence numbers follow on and checks match.
 */
#include "history/LiveJournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace history {

namespace {

constexpr quint32 kMagic = 0x4a524e53;  // "SNRJ" read as little-endian bytes
constexpr quint32 kVersion = 1;
constexpr quint32 kHeaderBytes = 64;
constexpr quint32 kMarkOffset = 16;
constexpr quint32 kRecordOverhead = 12;  // length, sequence, check
constexpr quint32 kWrap = 0xffffffff;
constexpr quint32 kMaxPayload = 1u << 16;

quint32 align8(quint32 n) { return (n + 7u) & ~7u; }

quint32 fnv1a(quint32 hash, const void* data, size_t size) {
  const auto* p = static_cast<const uchar*>(data);
  for (size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 16777619u;
  return hash;
}

// The check hashes the length and sequence in their in-memory byte order, then the payload, so a
// header torn by a kill fails it, not only a torn payload.
quint32 checkOf(quint32 length, quint32 sequence, const char* payload) {
  quint32 h = 2166136261u;
  h = fnv1a(h, &length, sizeof length);
  h = fnv1a(h, &sequence, sizeof sequence);
  return fnv1a(h, payload, length);
}

quint32 readU32(const QByteArray& b, qsizetype at) {
  quint32 v = 0;
  std::memcpy(&v, b.constData() + at, sizeof v);
  return v;
}

QString liveName(const QString& dbPath) { return QFileInfo(dbPath).fileName() + "-live-"; }
// The leading dot hides a journal still being made; orphans() looks for both names, so one left by
// a process killed before the rename is also found.
QString newName(const QString& dbPath) { return '.' + QFileInfo(dbPath).fileName() + "-livenew-"; }

}  // namespace

std::unique_ptr<LiveJournal> LiveJournal::create(const QString& dbPath, quint32 capacity,
                                                 QString* error) {
  const auto fail = [&](const char* what) {
    if (error) *error = QStringLiteral("%1: %2").arg(QLatin1String(what), qt_error_string(errno));
    return nullptr;
  };
  capacity = align8(std::max<quint32>(capacity, 4096));
  const QFileInfo db(dbPath);
  const QString suffix = QString::number(::getpid()) + '-' +
                         QString::number(QRandomGenerator::global()->generate64(), 16);
  // Made under a name no reader looks for, locked, then given its name:
  // nobody takes a journal for an orphan between its creation and its lock.
  const QString temp = db.dir().filePath(newName(dbPath) + suffix);
  const QString path = db.dir().filePath(liveName(dbPath) + suffix);
  std::unique_ptr<LiveJournal> j(new LiveJournal);
  j->fd_ = ::open(QFile::encodeName(temp).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (j->fd_ < 0) return fail("the live journal cannot be created");
  const size_t bytes = kHeaderBytes + capacity;
  if (::flock(j->fd_, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(j->fd_, off_t(bytes)) != 0) {
    ::unlink(QFile::encodeName(temp).constData());
    return fail("the live journal cannot be prepared");
  }
  void* map = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, j->fd_, 0);
  if (map == MAP_FAILED) {
    ::unlink(QFile::encodeName(temp).constData());
    return fail("the live journal cannot be mapped");
  }
  j->map_ = static_cast<uchar*>(map);
  j->capacity_ = capacity;
  const quint32 header[3] = {kMagic, kVersion, capacity};
  std::memcpy(j->map_, header, sizeof header);
  // Mark at position 0, sequence 1: a reader of the new file expects the first record at the
  // ring's start.
  j->storeMark(0, 1);
  if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
    ::unlink(QFile::encodeName(temp).constData());
    return fail("the live journal cannot be named");
  }
  j->path_ = path;
  return j;
}

LiveJournal::~LiveJournal() {
  if (map_) ::munmap(map_, kHeaderBytes + capacity_);
  if (fd_ >= 0) {
    if (isClean()) ::unlink(QFile::encodeName(path_).constData());
    ::close(fd_);  // the lock goes with it: a journal left is an orphan now
  }
}

void LiveJournal::storeMark(quint64 position, quint32 sequence) {
  // The position goes modulo the capacity into the high 32 bits and the next sequence into the low
  // ones: position 4112 in a 4096-byte ring is stored as 16.
  const quint64 mark = (quint64(position % capacity_) << 32) | sequence;
  // One aligned store: a kill sees the old mark or the new one.
  __atomic_store_n(reinterpret_cast<quint64*>(map_ + kMarkOffset), mark, __ATOMIC_RELEASE);
}

bool LiveJournal::append(const QByteArray& payload) {
  const auto length = quint32(payload.size());
  if (length > kMaxPayload) return false;
  const quint32 size = align8(kRecordOverhead + length);
  // head_ counts every byte ever written, wraps included, so head_ - tail_ is the room taken and
  // head_ % capacity_ the write offset.
  quint32 at = quint32(head_ % capacity_);
  if (at + size > capacity_) {
    // The rest of the ring is too short: a wrap record, and on from 0.
    if (head_ + (capacity_ - at) + size - tail_ > capacity_) return false;
    uchar* r = map_ + kHeaderBytes + at;
    // Only the sequence and the wrap marker are written; since at and the capacity are both
    // multiples of 8 and at is below the capacity, at least 8 bytes remain for them.
    std::memcpy(r + 4, &sequence_, 4);
    __atomic_store_n(reinterpret_cast<quint32*>(r), kWrap, __ATOMIC_RELEASE);
    head_ += capacity_ - at;
    ++sequence_;
    at = 0;
  }
  if (head_ + size - tail_ > capacity_) return false;
  uchar* r = map_ + kHeaderBytes + at;
  const quint32 check = checkOf(length, sequence_, payload.constData());
  std::memcpy(r + 8, payload.constData(), length);
  std::memcpy(r + 8 + length, &check, 4);
  std::memcpy(r + 4, &sequence_, 4);
  // The length last: until it is stored the record reads as torn.
  __atomic_store_n(reinterpret_cast<quint32*>(r), length, __ATOMIC_RELEASE);
  head_ += size;
  ++sequence_;
  return true;
}

void LiveJournal::committed(Mark mark) {
  // A mark outside [tail_, head_] is ignored, so a stale or repeated mark cannot move the tail
  // backwards or past what was written.
  if (mark.position < tail_ || mark.position > head_) return;
  tail_ = mark.position;
  storeMark(mark.position, mark.sequence);
}

double LiveJournal::fill() const { return double(head_ - tail_) / double(capacity_); }

std::vector<QByteArray> LiveJournal::readEvents(const QByteArray& file) {
  std::vector<QByteArray> events;
  if (file.size() < qsizetype(kHeaderBytes) || readU32(file, 0) != kMagic ||
      readU32(file, 4) != kVersion)
    return events;
  const quint32 capacity = readU32(file, 8);
  // A capacity that is zero, not a multiple of 8, or larger than the bytes read makes the journal
  // read as empty, as does an unaligned or out-of-range mark.
  if (capacity % 8 != 0 || capacity == 0 || qsizetype(capacity) > file.size() - kHeaderBytes)
    return events;
  quint64 mark = 0;
  std::memcpy(&mark, file.constData() + kMarkOffset, sizeof mark);
  quint32 at = quint32(mark >> 32);
  quint32 expected = quint32(mark);
  if (at % 8 != 0 || at >= capacity) return events;
  // At most a lap: whatever the bytes say, the walk ends.
  for (quint64 walked = 0; walked <= capacity;) {
    if (at == capacity) at = 0;
    if (capacity - at < 8) break;
    const qsizetype r = kHeaderBytes + at;
    const quint32 length = readU32(file, r);
    // The sequence is checked before the length is trusted: a record from an older lap, or one not
    // yet stored, ends the walk.
    if (readU32(file, r + 4) != expected) break;
    if (length == kWrap) {
      walked += capacity - at;
      at = 0;
      ++expected;
      continue;
    }
    // A length whose payload and check would run past the ring's end stops the walk before any
    // read beyond the bytes given.
    if (length > kMaxPayload || quint64(length) + kRecordOverhead > capacity - at) break;
    if (readU32(file, r + 8 + length) != checkOf(length, expected, file.constData() + r + 8)) break;
    events.push_back(file.mid(r + 8, length));
    const quint32 size = align8(kRecordOverhead + length);
    at += size;
    walked += size;
    ++expected;
  }
  return events;
}

std::vector<std::unique_ptr<LiveJournal::Orphan>> LiveJournal::orphans(const QString& dbPath) {
  std::vector<std::unique_ptr<Orphan>> found;
  const QFileInfo db(dbPath);
  const QStringList names = db.dir().entryList({liveName(dbPath) + '*', newName(dbPath) + '*'},
                                               QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& name : names) {
    const QString path = db.dir().filePath(name);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    // A lock that can be had means no live process holds this journal; the fd kept open holds that
    // lock until the Orphan is destroyed.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {  // its process is alive
      ::close(fd);
      continue;
    }
    found.push_back(std::make_unique<Orphan>(path, fd));
  }
  return found;
}

LiveJournal::Orphan::~Orphan() {
  if (fd_ >= 0) ::close(fd_);
}

QByteArray LiveJournal::Orphan::read() const {
  QFile f;
  if (!f.open(fd_, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return {};
  f.seek(0);
  // The header and a ring no larger than a writer makes.
  return f.read(kHeaderBytes + (qint64(kMaxPayload) << 8));
}

bool LiveJournal::Orphan::remove() { return ::unlink(QFile::encodeName(path_).constData()) == 0; }

}  // namespace history
