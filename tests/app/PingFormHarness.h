#pragma once

#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

#include "ScriptedEchoEngine.h"
#include "ScriptedPathTransport.h"
#include "app/PingForm.h"
#include "window/MessageBox.h"
#include "window/OutputPane.h"

// A main window on scripted engines and a store in a temporary folder;
// message boxes are recorded instead of shown. Engines do not play runs
// by themselves: tests drive them with the emit*() helpers.
struct PingFormHarness {
  using Setup = std::function<void(ScriptedEchoEngine&)>;

  // settingsText: the settings file the window starts with (none when null).
  explicit PingFormHarness(const Setup& setup = {}, const QByteArray& settingsText = {}) {
    sonarello::setMessageBoxHandler(
        [this](const sonarello::MessageBoxCall& call) { boxes.push_back(call); });
    // Questions (closing a running route watch) are recorded and answered Yes.
    sonarello::setQuestionHandler([this](const sonarello::MessageBoxCall& call) {
      questions.push_back(call);
      return true;
    });
    sonarello::PingFormDeps deps;
    deps.engineFactory = [this, setup](QObject* parent) -> EchoEngine* {
      auto* engine = new ScriptedEchoEngine(parent);
      engine->setAutoPlay(false);
      if (setup) setup(*engine);
      engines.push_back(engine);
      return engine;
    };
    deps.settingsPath = dir.filePath(QStringLiteral("Sonarello.ini"));
    if (!settingsText.isNull()) {
      QFile file(deps.settingsPath);
      if (file.open(QIODevice::WriteOnly)) file.write(settingsText);
    }
    form = std::make_unique<sonarello::PingForm>(deps);
    // Route watches probe a scripted path: the target itself, at hop 1.
    form->watchWindows()->setCoreFactory([] {
      auto core = std::make_unique<probe::ProbeCore>();
      ScriptedPathTransport::Node target;
      target.address = net::IpAddress::v4(127, 0, 0, 1);
      core->setTransport(probe::TransportKind::Icmp,
                         std::make_unique<ScriptedPathTransport>(
                             std::vector<ScriptedPathTransport::Node>{target}));
      return core;
    });
  }
  ~PingFormHarness() {
    sonarello::setMessageBoxHandler({});
    sonarello::setQuestionHandler({});
  }

  ScriptedEchoEngine& ping1() { return *engines.at(0); }
  ScriptedEchoEngine& ping2() { return *engines.at(1); }
  ScriptedEchoEngine& ping3() { return *engines.at(2); }
  QString pane() const { return form->PingOutput()->text(); }
  void setHost(const QString& text) { form->PingHostname()->setEditText(text); }
  void clickPing() { form->Command1()->click(); }
  QStringList history() const {
    QStringList items;
    for (int i = 0; i < form->PingHostname()->count(); ++i) {
      items << form->PingHostname()->itemText(i);
    }
    return items;
  }

  QTemporaryDir dir;
  std::vector<ScriptedEchoEngine*> engines;
  std::vector<sonarello::MessageBoxCall> boxes;
  std::vector<sonarello::MessageBoxCall> questions;
  std::unique_ptr<sonarello::PingForm> form;
};
