#include "ui/fMyMessageBox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/dialogButtons.h"
#include "ui/fMain.h"

TfrmMsgBox* frmMsgBox = nullptr;

namespace {

// The form is laid out at 120 pixels per inch and scaled to the screen.
double DesignScale() {
  const QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->logicalDotsPerInchY() / 120.0 : 1.0;
}

// A length of the design, in pixels of the screen.
int Scaled(int v) { return static_cast<int>(std::lround(v * DesignScale())); }

// The design's box and message label; the label grows from its design size to hold the message,
// and the box with it.
constexpr int kBoxWidth = 466, kBoxHeight = 130;
constexpr int kLabelLeft = 92, kLabelTop = 28, kLabelWidth = 357, kLabelHeight = 56;
constexpr int kButtonTop = 89;

// The height that Lines lines take: each is a line of the font high, one line spacing below the
// one before.
int LinesHeight(qsizetype Lines, const QFontMetrics& Metrics) {
  return Lines <= 0 ? 0 : static_cast<int>(Lines - 1) * Metrics.lineSpacing() + Metrics.height();
}

QLabel* MakeImage(QWidget* parent, const char* name, QStyle::StandardPixmap icon, int size) {
  auto* im = new QLabel(parent);
  im->setObjectName(name);
  im->setAttribute(Qt::WA_TranslucentBackground);
  im->setPixmap(parent->style()->standardIcon(icon).pixmap(size, size));
  im->resize(size, size);
  im->hide();
  return im;
}

// The monitor that holds the point, else the one closest to it.
QRect NearestMonitor(QPoint p, const std::vector<QRect>& monitors) {
  QRect best;
  int64_t bestDist = -1;
  for (const QRect& m : monitors) {
    const int64_t right = int64_t{m.left()} + m.width(), bottom = int64_t{m.top()} + m.height();
    const int64_t dx = p.x() < m.left() ? m.left() - p.x() : (p.x() >= right ? p.x() - right + 1 : 0);
    const int64_t dy = p.y() < m.top() ? m.top() - p.y() : (p.y() >= bottom ? p.y() - bottom + 1 : 0);
    const int64_t d = dx * dx + dy * dy;
    if (bestDist < 0 || d < bestDist) {
      best = m;
      bestDist = d;
    }
  }
  return best;
}

// A piece of a line and the blanks before it, which a line break takes the place of.
struct TPiece {
  QString Blanks, Text;
};

// The words of a text: the runs between blanks.
std::vector<TPiece> Words(const QString& Text) {
  std::vector<TPiece> words;
  qsizetype at = 0;
  while (at < Text.size()) {
    const qsizetype begin = at;
    while (at < Text.size() && Text[at] == QLatin1Char(' ')) ++at;
    const qsizetype word = at;
    while (at < Text.size() && Text[at] != QLatin1Char(' ')) ++at;
    if (at > word) words.push_back({Text.mid(begin, word - begin), Text.mid(word, at - word)});
  }
  return words;
}

// The pieces a line is made of: the words, where a word that opens a quotation takes the words
// up to the one that closes it ("Two minutes"? is one piece).
std::vector<TPiece> Pieces(const QString& Paragraph) {
  const std::vector<TPiece> words = Words(Paragraph);
  std::vector<TPiece> pieces;
  for (size_t i = 0; i < words.size(); ++i) {
    TPiece piece = words[i];
    if (piece.Text.count(QLatin1Char('"')) % 2 == 1) {
      size_t k = i + 1;
      while (k < words.size() && words[k].Text.count(QLatin1Char('"')) % 2 == 0) ++k;
      if (k < words.size()) {  // an unclosed quotation joins nothing
        for (size_t m = i + 1; m <= k; ++m) piece.Text += words[m].Blanks + words[m].Text;
        i = k;
      }
    }
    pieces.push_back(piece);
  }
  return pieces;
}

// A word longer than a line, cut into lines as full as they go (whole characters, at least one
// a line).
QStringList CutWord(const QString& Word, const QFontMetrics& Metrics, int Width) {
  QStringList parts;
  QTextBoundaryFinder chars(QTextBoundaryFinder::Grapheme, Word);
  qsizetype start = 0, end = 0;  // the part so far
  for (qsizetype at = chars.toNextBoundary(); at > 0; at = chars.toNextBoundary()) {
    if (end > start && Metrics.horizontalAdvance(Word.mid(start, at - start)) > Width) {
      parts << Word.mid(start, end - start);
      start = end;
    }
    end = at;
  }
  if (end > start) parts << Word.mid(start, end - start);
  return parts;
}

}  // namespace

QStringList MsgBoxLines(const QString& Text, const QFontMetrics& Metrics, int Width) {
  QStringList lines;
  const auto fits = [&](const QString& s) { return Metrics.horizontalAdvance(s) <= Width; };
  for (const QString& paragraph : Text.split(QLatin1Char('\n'))) {
    // A piece longer than a line gives its words, and a word longer than a line its parts.
    std::vector<TPiece> parts;
    for (const TPiece& piece : Pieces(paragraph)) {
      if (fits(piece.Text)) {
        parts.push_back(piece);
        continue;
      }
      std::vector<TPiece> words = Words(piece.Text);
      if (!words.empty()) words.front().Blanks = piece.Blanks;
      for (const TPiece& w : words) {
        if (fits(w.Text)) {
          parts.push_back(w);
          continue;
        }
        const QStringList cut = CutWord(w.Text, Metrics, Width);
        for (qsizetype k = 0; k < cut.size(); ++k)
          parts.push_back({k == 0 ? w.Blanks : QString(), cut[k]});
      }
    }
    QString line;
    bool empty = true;
    for (const TPiece& part : parts) {
      if (empty) {
        line = part.Text;
        empty = false;
      } else if (!part.Blanks.isEmpty() && fits(line + part.Blanks + part.Text)) {
        line += part.Blanks + part.Text;
      } else {
        lines << line;  // the break takes the place of the blanks
        line = part.Text;
      }
    }
    lines << line;
  }
  return lines;
}

QStringList MsgBoxShownLines(const QString& Text, const QFontMetrics& Metrics, QSize Area) {
  QStringList lines = MsgBoxLines(Text, Metrics, Area.width());
  qsizetype fit = 0;
  while (fit < lines.size() && LinesHeight(fit + 1, Metrics) <= Area.height()) ++fit;
  if (fit == lines.size()) return lines;
  lines.resize(fit);
  if (!lines.isEmpty()) {
    // The last line shown says that the message goes on.
    const QString more = lines.back() + QStringLiteral(" \u2026");
    lines.back() = Metrics.horizontalAdvance(more) <= Area.width()
                       ? more
                       : Metrics.elidedText(more, Qt::ElideRight, Area.width());
  }
  return lines;
}

namespace {

// The message label: its text in the lines of MsgBoxLines, from its top left corner.
class TMessageLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QRect area = contentsRect();
    const QFontMetrics fm = fontMetrics();
    int y = area.top();
    for (const QString& line : MsgBoxShownLines(text(), fm, area.size())) {
      style()->drawItemText(&p, QRect(area.left(), y, area.width(), fm.height()),
                            Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, palette(),
                            isEnabled(), line, foregroundRole());
      y += fm.lineSpacing();
    }
  }
};

}  // namespace

TMsgBoxDesktop CurrentMsgBoxDesktop() {
  TMsgBoxDesktop d;
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return d;
  d.ScreenWidth = primary->geometry().width();
  d.ScreenHeight = primary->geometry().height();
  const QRect v = primary->virtualGeometry();
  d.DesktopLeft = v.left();
  d.DesktopTop = v.top();
  d.DesktopWidth = v.width();
  d.DesktopHeight = v.height();
  for (const QScreen* s : QGuiApplication::screens()) d.Monitors.push_back(s->geometry());
  return d;
}

QPoint MsgBoxPlacement(bool OverRect, const TMsgBoxRect& R, int W, int H, const TMsgBoxDesktop& D) {
  int64_t Top, Left;
  if (OverRect) {
    // C++ division truncates toward zero.
    Top = (int64_t{R.Top} + R.Bottom - H) / 2;
    Left = (int64_t{R.Left} + R.Right - W) / 2;
    if (D.DesktopHeight - 10 < Top + H) Top = D.DesktopHeight - H - 10;
    if (D.DesktopWidth - 10 < Left + W) Left = D.DesktopWidth - W - 10;
  } else {
    Top = R.Top;
    Left = R.Left;
    int64_t dx = 0, dy = 0;
    const QRect mon = NearestMonitor(QPoint(R.Left, R.Top), D.Monitors);
    if (D.ScreenWidth < Left) dx = mon.width();
    if (D.ScreenHeight < Top) dy = mon.height();
    if (Left < 0) dx = -mon.width();
    if (Top < 0) dy = -mon.height();
    if (D.ScreenHeight + dy < Top + H + 150) Top = D.ScreenHeight + dy - H - 150;
    if (D.ScreenWidth + dx < Left + W + 150) Left = D.ScreenWidth + dx - W - 150;
  }
  if (Top < D.DesktopTop + 100) Top = D.DesktopTop + 100;
  if (Left < D.DesktopLeft + 100) Left = D.DesktopLeft + 100;
  return QPoint(static_cast<int>(Left), static_cast<int>(Top));
}

// ---- TfrmMsgBox ----

TfrmMsgBox::TfrmMsgBox(QWidget* parent)
    : QDialog(parent,
              DialogFrameFlags(Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint)) {
  setObjectName("frmMsgBox");
  const auto S = Scaled;
  setFixedSize(S(kBoxWidth), S(kBoxHeight));
  QFont f = QApplication::font();
  f.setPixelSize(std::max(1, S(14)));
  setFont(f);

  imExclamation = MakeImage(this, "imExclamation", QStyle::SP_MessageBoxWarning, S(48));
  imExclamation->move(S(17), S(20));
  imQuestion = MakeImage(this, "imQuestion", QStyle::SP_MessageBoxQuestion, S(48));
  imInfo = MakeImage(this, "imInfo", QStyle::SP_MessageBoxInformation, S(48));
  imError = MakeImage(this, "imError", QStyle::SP_MessageBoxCritical, S(48));

  lbMessage = new TMessageLabel(this);
  lbMessage->setObjectName("lbMessage");
  lbMessage->setTextFormat(Qt::PlainText);  // a site's address is shown as it is, never as markup
  lbMessage->setWordWrap(true);
  lbMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lbMessage->setGeometry(S(kLabelLeft), S(kLabelTop), S(kLabelWidth), S(kLabelHeight));

  auto button = [&](const char* name, const char* text, int left, int width) {
    auto* b = new QPushButton(QString::fromLatin1(text), this);
    b->setObjectName(name);
    b->setGeometry(S(left), S(kButtonTop), S(width), S(30));
    b->setAutoDefault(false);
    return b;
  };
  btOK = button("btOK", "OK", 172, 123);
  btOK2 = button("btOK2", "OK", 98, 124);
  btCancel = button("btCancel", "Cancel", 246, 123);
  connect(btOK, &QPushButton::clicked, this, &TfrmMsgBox::btOKClick);
  connect(btOK2, &QPushButton::clicked, this, &TfrmMsgBox::btOK2Click);
  connect(btCancel, &QPushButton::clicked, this, &TfrmMsgBox::btCancelClick);
}

QStringList TfrmMsgBox::MessageLines() const {
  return MsgBoxShownLines(lbMessage->text(), lbMessage->fontMetrics(),
                          lbMessage->contentsRect().size());
}

void TfrmMsgBox::FitMessage() {
  const QFontMetrics fm = lbMessage->fontMetrics();
  const QString text = lbMessage->text();
  // The room the box has on the screen: its placement keeps it at least 100 pixels from the
  // desktop's left and top and up to 150 from the screen's right and bottom.
  const TMsgBoxDesktop desktop = CurrentMsgBoxDesktop();
  const QSize around = QSize(Scaled(kBoxWidth - kLabelWidth), Scaled(kBoxHeight - kLabelHeight))
                           .grownBy(ExpectedFrameMargins(this));
  const int minWidth = Scaled(kLabelWidth), minHeight = Scaled(kLabelHeight);
  const int maxWidth = std::max(minWidth, desktop.ScreenWidth - 250 - around.width());
  const int maxHeight = std::max(minHeight, desktop.ScreenHeight - 250 - around.height());
  const auto heightAt = [&](int width) {
    return LinesHeight(MsgBoxLines(text, fm, width).size(), fm);
  };
  // As wide as the design while the lines fit below each other, else wider, up to the room.
  int width = minWidth;
  if (heightAt(width) > maxHeight) {
    int narrow = minWidth, wide = maxWidth;  // the lines do not fit at narrow
    while (wide - narrow > 1) {
      const int mid = narrow + (wide - narrow) / 2;
      (heightAt(mid) > maxHeight ? narrow : wide) = mid;
    }
    width = wide;
  }
  const int height = std::clamp(heightAt(width), minHeight, maxHeight);
  lbMessage->resize(width, height);
  const QSize grown(width - minWidth, height - minHeight);
  setFixedSize(QSize(Scaled(kBoxWidth), Scaled(kBoxHeight)) + grown);
  for (QPushButton* b : {btOK, btOK2, btCancel})
    b->move(b->x(), Scaled(kButtonTop) + grown.height());  // anchored to the bottom
}

void TfrmMsgBox::btOKClick() { done(1); }
void TfrmMsgBox::btOK2Click() { done(1); }
void TfrmMsgBox::btCancelClick() { done(2); }

void TfrmMsgBox::reject() { done(2); }

void TfrmMsgBox::showEvent(QShowEvent* e) {
  FormShow();
  QDialog::showEvent(e);
}

void TfrmMsgBox::FormShow() {
  if (!IconsStacked) {
    IconsStacked = true;
    for (QLabel* im : {imInfo, imError, imQuestion}) im->move(imExclamation->pos());
  }
  // W and H with the frame, also at the first showing, before the window manager has framed it.
  const QMargins frame = ExpectedFrameMargins(this);
  const QSize outer = size().grownBy(frame);
  MoveFrameTo(this,
              MsgBoxPlacement(OverRect, PlaceRect, outer.width(), outer.height(),
                              CurrentMsgBoxDesktop()),
              frame);
}

uint16_t MyMessageBox(const QString& Text, const QString& Caption, unsigned Flags, int X, int Y) {
  if (!frmMsgBox) frmMsgBox = new TfrmMsgBox();
  TfrmMsgBox& f = *frmMsgBox;

  for (QLabel* im : {f.imExclamation, f.imQuestion, f.imInfo, f.imError}) im->hide();
  if ((Flags & 0x30) == 0x30)
    f.imExclamation->show();
  else if (Flags & 0x20)
    f.imQuestion->show();
  else if (Flags & 0x40)
    f.imInfo->show();
  else if (Flags & 0x10)
    f.imError->show();

  for (QPushButton* b : {f.btOK, f.btOK2, f.btCancel}) b->hide();
  if (Flags & 0x01) {
    f.btOK2->show();
    f.btCancel->show();
    KeepButtonRoles(&f, f.btOK2, f.btCancel);
  } else {
    f.btOK->show();
    KeepButtonRoles(&f, f.btOK, f.btOK);
  }

  f.lbMessage->setText(Text);
  f.FitMessage();
  f.setWindowTitle(Caption);
  if (!f.OverRect) {
    f.PlaceRect.Left = X;
    f.PlaceRect.Top = Y;
  }

  int result = 0;
  if (f.isVisible()) {
    f.raise();
    f.activateWindow();
  } else {
    // Owned by the window it serves, so that it stands above it.
    QWidget* owner = frmMain ? frmMain->MsgBoxOwner() : nullptr;
    if (owner && owner != f.parentWidget()) f.setParent(owner, f.windowFlags());
    result = f.exec();
  }
  f.OverRect = false;
  return static_cast<uint16_t>(result);
}

uint16_t MyMessageBoxOver(const QString& Text, const QString& Caption, unsigned Flags, QWidget* Control) {
  if (!frmMsgBox) frmMsgBox = new TfrmMsgBox();
  frmMsgBox->OverRect = true;
  if (Control) {
    const QRect r = Control->isWindow() ? Control->frameGeometry()
                                        : QRect(Control->mapToGlobal(QPoint(0, 0)), Control->size());
    frmMsgBox->PlaceRect = TMsgBoxRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  }
  return MyMessageBox(Text, Caption, Flags, 0, 0);
}
