#include "echo/NodeHandoff.h"

#include <QCoreApplication>
#include <QTimer>

namespace echo {

namespace {

struct Offer {
  const QObject* giver = nullptr;
  QString name;
  names::ResolvedAddress address;
  quint64 serial = 0;
};

Offer& current() {
  static Offer offer;
  return offer;
}

}  // namespace

void NodeHandoff::offer(const QObject* giver, const QString& name,
                        const names::ResolvedAddress& address) {
  Offer& o = current();
  const quint64 serial = o.serial + 1;
  o = Offer{giver, name, address, serial};
  // Withdrawn when the event loop next runs: the engine it is meant for is
  // told the name before that, by the code that called the giver.
  if (auto* app = QCoreApplication::instance())
    QTimer::singleShot(0, app, [serial] {
      if (current().serial == serial) current().giver = nullptr;
    });
}

std::optional<names::ResolvedAddress> NodeHandoff::take(const QObject* taker, const QString& name) {
  Offer& o = current();
  if (!o.giver || o.giver == taker || o.name != name) return std::nullopt;
  o.giver = nullptr;
  return o.address;
}

void NodeHandoff::withdraw(const QObject* giver) {
  if (current().giver == giver) current().giver = nullptr;
}

}  // namespace echo
