// The diagnostic log window: one memo, memLogs, to which the program adds its log lines.
#pragma once

#include <QWidget>

class QPlainTextEdit;

class TfrmLog : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmLog(QWidget* parent = nullptr);
  QPlainTextEdit* memLogs = nullptr;
  // Adds one line at the end of the memo (user-interface thread only).
  void AddLine(const QString& line);
};

extern TfrmLog* frmLog;
