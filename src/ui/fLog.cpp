#include "ui/fLog.h"

#include <QFont>
#include <QPlainTextEdit>
#include <QVBoxLayout>

TfrmLog* frmLog = nullptr;

TfrmLog::TfrmLog(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("frmLog");
  setWindowTitle("frmLog");
  resize(554, 407);
  memLogs = new QPlainTextEdit(this);
  memLogs->setObjectName("memLogs");
  QFont f("Courier New");
  f.setStyleHint(QFont::Monospace);
  f.setPixelSize(15);
  memLogs->setFont(f);
  memLogs->setLineWrapMode(QPlainTextEdit::NoWrap);
  memLogs->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memLogs->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(memLogs);
}

void TfrmLog::AddLine(const QString& line) { memLogs->appendPlainText(line); }
