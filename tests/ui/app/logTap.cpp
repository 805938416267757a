// Loaded into the built program (LD_PRELOAD) by the end-to-end tests: each line the program adds
// to its log window is also appended to the file that VWT_TEST_LOG_FILE names, so that a test
// outside the process can wait for what the program logs. The line then reaches the window as
// before. When VWT_TEST_LOG_ONLY is set, only the lines that start with it are kept, in the file
// and in the window: a test with a large catalogue wants its requests, not a line per site.
// Likewise, when VWT_TEST_LABEL_FILE is set, the text the program gives the label whose object
// name VWT_TEST_LABEL holds is written to that file, the latest text in place of the one before.
#include <dlfcn.h>

#include <QByteArray>
#include <QLabel>
#include <QPlainTextEdit>
#include <QString>
#include <cstdio>
#include <cstdlib>

namespace {

// Only the program itself is tapped: the tools it runs (the driver listing) would otherwise load
// this library, and the widget toolkit with it, too.
__attribute__((constructor)) void KeepThePreloadToThisProcess() { unsetenv("LD_PRELOAD"); }

}  // namespace

void QPlainTextEdit::appendPlainText(const QString& text) {
  using TAppend = void (*)(QPlainTextEdit*, const QString&);
  static const auto next = reinterpret_cast<TAppend>(
      dlsym(RTLD_NEXT, "_ZN14QPlainTextEdit15appendPlainTextERK7QString"));
  static const char* const only = std::getenv("VWT_TEST_LOG_ONLY");
  if (only && !text.startsWith(QString::fromUtf8(only))) return;
  if (const char* path = std::getenv("VWT_TEST_LOG_FILE")) {
    if (FILE* f = std::fopen(path, "a")) {
      const QByteArray line = text.toUtf8() + '\n';
      std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), f);
      std::fclose(f);
    }
  }
  if (next) next(this, text);
}

void QLabel::setText(const QString& text) {
  using TSetText = void (*)(QLabel*, const QString&);
  static const auto next =
      reinterpret_cast<TSetText>(dlsym(RTLD_NEXT, "_ZN6QLabel7setTextERK7QString"));
  static const char* const path = std::getenv("VWT_TEST_LABEL_FILE");
  static const char* const name = std::getenv("VWT_TEST_LABEL");
  if (next) next(this, text);
  if (!path || !name || objectName() != QString::fromUtf8(name)) return;
  // Written beside the file and moved over it, so that a reader sees one text whole.
  const QByteArray temporary = QByteArray(path) + ".new";
  if (FILE* f = std::fopen(temporary.constData(), "w")) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), f);
    std::fclose(f);
    std::rename(temporary.constData(), path);
  }
}
