#include "ui/fConfig.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dialogButtons.h"

TfrmConfig* frmConfig = nullptr;

namespace {
QCheckBox* MakeCheckBox(QWidget* parent, QVBoxLayout* lay, const char* name, const char* caption) {
  auto* cb = new QCheckBox(QString::fromUtf8(caption), parent);
  cb->setObjectName(name);
  lay->addWidget(cb);
  return cb;
}
}  // namespace

TfrmConfig::TfrmConfig(QWidget* parent) : QDialog(parent) {
  setObjectName("frmConfig");
  setWindowTitle("Options");
  auto* lay = new QVBoxLayout(this);
  cbStayOnTop = MakeCheckBox(this, lay, "cbStayOnTop", "Keep window on top");
  cbPanelAutoStartup = MakeCheckBox(this, lay, "cbPanelAutoStartup",
                                    "Start Velmor Web Tracker automatically at Windows startup");
  cbShowBaloonHints = MakeCheckBox(this, lay, "cbShowBaloonHints",
                                   "Show balloon hint notifications for lately visited sites");
  cbUseShellExecuteOnly = MakeCheckBox(this, lay, "cbUseShellExecuteOnly",
                                       "Always use default web browser to open links");
  cbMinimizeToTray = MakeCheckBox(this, lay, "cbMinimizeToTray", "Minimize to system tray");
  lay->addLayout(MakeOkCancelRow(this, btOk, btCancel));
  connect(btOk, &QPushButton::clicked, this, [this] { done(1); });
  connect(btCancel, &QPushButton::clicked, this, [this] { done(2); });
}
