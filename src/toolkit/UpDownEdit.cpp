/*
 * Converts between text and magnified integers and builds TUpDownEdit on them. The control keeps
 * its value only as the edit's text and parses it again on each check, step or read. Typing
 * reaches EditChanged through textChanged, which recolours the edit and fires OnChange. SetValText
 * and Normalise raise FUpdating around their own writes, so neither of them fires OnChange. The
 * buttons and the Up and Down keys add or subtract one magnifier unit, and losing focus to another
 * control replaces the text by the clamped value.
 */
#include "toolkit/UpDownEdit.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPalette>
#include <QToolButton>
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

int StrToIntMagnified(const QString& S, int M, bool& Valid) {
  // Only these five magnifiers are accepted; any other throws before Valid is set, so ParsedValue
  // throws as well when SetMagnifier was given another value.
  if (M != 1 && M != 10 && M != 100 && M != 1000 && M != 10000)
    throw std::invalid_argument("StrToInt magnifier out of reach (" + std::to_string(M) + ")");
  Valid = true;
  int64_t acc = 0;
  bool negative = false;
  qsizetype sep = S.size();
  for (qsizetype i = 0; i < S.size(); ++i) {
    if (S[i] == u'.' || S[i] == u',') {
      sep = i;
      break;
    }
  }
  // The integer part, from its last digit to its first.
  int64_t weight = M;
  for (qsizetype i = sep - 1; i >= 0 && Valid; --i) {
    const QChar c = S[i];
    // Read backwards, a '-' is valid only as the text's first character: any character found to
    // its left makes the text invalid.
    if (negative) {
      Valid = false;
    } else if (c >= u'0' && c <= u'9') {
      // The weight cap keeps the integer part below 10^9 at every magnifier, so the sum fits an
      // int: at M 100 at most seven integer digits are read.
      if (weight >= 1000000000) {
        Valid = false;
      } else {
        acc += (c.unicode() - u'0') * weight;
        weight *= 10;
      }
    } else if (c == u'-') {
      negative = true;
    } else {
      Valid = false;
    }
  }
  // The fraction: digits as far as the magnifier reaches; further digits are dropped.
  weight = M;
  // Worked example: "1.256" at M 100 gives 100 from the integer part, then 20 and 5 from the
  // fraction; at the '6' the weight is 0 and the loop ends, giving 125.
  for (qsizetype i = sep + 1; i < S.size() && Valid; ++i) {
    weight /= 10;
    const QChar c = S[i];
    if (c < u'0' || c > u'9') {
      Valid = false;
    } else if (weight == 0) {
      break;
    } else {
      acc += (c.unicode() - u'0') * weight;
    }
  }
  if (!Valid) return 0;
  return static_cast<int>(negative ? -acc : acc);
}

QString IntToStrMagnified(int V, int M) {
  if (M == 0) return QString();
  // The absolute value is taken in 64 bits so that the lowest int still negates. The sign is
  // written separately because a / M drops it when the integer part is 0.
  const int64_t a = V < 0 ? -int64_t{V} : int64_t{V};
  QString text = (V < 0 ? QStringLiteral("-") : QString()) + QString::number(a / M);
  if (M == 1) return text;
  int digits = 0;
  if (M <= 10) digits = 1;
  else if (M <= 100) digits = 2;
  else if (M <= 1000) digits = 3;
  else if (M <= 10000) digits = 4;
  else if (M <= 100000) digits = 5;
  // The locale's separator, unless StrToIntMagnified could not read it back (as the Arabic
  // one): then '.'.
  const QString point = QLocale().decimalPoint();
  text += point == u"," ? point : QStringLiteral(".");
  // The remainder is padded to the fraction width: 125 at M 100 gives "1" and "25", and -5 gives
  // "-0" and "05".
  if (digits > 0) text += QString::number(a % M).rightJustified(digits, u'0');
  return text;
}

// ---- TUpDownEdit ----

TUpDownEdit::TUpDownEdit(QWidget* parent) : QWidget(parent) {
  Edit = new QLineEdit(this);
  Edit->setObjectName("Edit");
  connect(Edit, &QLineEdit::textChanged, this, [this] { EditChanged(); });
  Edit->installEventFilter(this);
  // Read before any check can turn the edit red, so it holds the palette's own base colour.
  FNormalColor = Edit->palette().color(QPalette::Base);
  // The buttons take no focus: the edit's Up and Down keys do what they do.
  auto button = [this](const char* name, Qt::ArrowType arrow, bool up) {
    auto* b = new QToolButton(this);
    b->setObjectName(name);
    b->setArrowType(arrow);
    b->setFocusPolicy(Qt::NoFocus);
    // Holding a button repeats its click, so the value keeps stepping.
    b->setAutoRepeat(true);
    connect(b, &QToolButton::clicked, this, [this, up] { Step(up); });
    return b;
  };
  UpButton = button("UpButton", Qt::UpArrow, true);
  DownButton = button("DownButton", Qt::DownArrow, false);
  setFocusProxy(Edit);
  setFocusPolicy(Qt::StrongFocus);
  resize(150, 21);
  // An empty text parses as 0, so the edit starts as "0".
  Normalise();
}

QSize TUpDownEdit::sizeHint() const { return QSize(150, Edit->sizeHint().height()); }

QString TUpDownEdit::ValText() const { return Edit->text(); }

void TUpDownEdit::SetValText(const QString& Text) {
  // FUpdating stays raised through setText so that no OnChange fires; Normalise lowers it again.
  FUpdating = true;
  Edit->setText(Text);
  Normalise();
}

void TUpDownEdit::SetMaxVal(int V) {
  FMaxVal = V;
  CheckColor();
}

void TUpDownEdit::SetMinVal(int V) {
  FMinVal = V;
  CheckColor();
}

void TUpDownEdit::SetRangeLowWithZero(bool V) {
  FRangeLowWithZero = V;
  CheckColor();
}

int TUpDownEdit::ParsedValue() const {
  bool valid = false;
  const int v = StrToIntMagnified(Edit->text(), FMagnifier, valid);
  return valid ? v : 0;
}

void TUpDownEdit::Normalise() {
  const int v = ParsedValue();
  FUpdating = true;
  // Writes the text back in its canonical form without firing OnChange: "1,5" at Magnifier 100
  // becomes 150 and then "1.50" in a locale that uses '.'.
  Edit->setText(IntToStrMagnified(v, FMagnifier));
  CheckColor();
  FUpdating = false;
}

void TUpDownEdit::CheckColor() {
  const int v = ParsedValue();
  // With RangeLowWithZero a 0 below MinVal still counts as in range: with MinVal 10, 0 keeps the
  // normal colour and 5 turns red.
  const bool low = v < FMinVal && !(v == 0 && FRangeLowWithZero);
  SetEditColor(v > FMaxVal || low ? QColor(255, 0, 0) : FNormalColor);
}

void TUpDownEdit::SetEditColor(const QColor& C) {
  QPalette pal = Edit->palette();
  if (pal.color(QPalette::Base) == C) return;
  pal.setColor(QPalette::Base, C);
  Edit->setPalette(pal);
}

QColor TUpDownEdit::EditColor() const { return Edit->palette().color(QPalette::Base); }

void TUpDownEdit::EditChanged() {
  if (FUpdating) return;
  CheckColor();
  if (OnChange) OnChange(this);
}

int TUpDownEdit::GetValue() const {
  // MaxVal is applied first, so MinVal wins when it is larger than MaxVal. With 10..100, 500 gives
  // 100 and 5 gives 10, while 0 gives 0 only with RangeLowWithZero.
  const int v = std::min(ParsedValue(), FMaxVal);
  if (v == 0 && FRangeLowWithZero) return 0;
  return std::max(v, FMinVal);
}

void TUpDownEdit::Step(bool Up) {
  // Computed in 64 bits so that a step at either end of int cannot overflow before the clamps.
  int64_t v = int64_t{ParsedValue()} + (Up ? FMagnifier : -int64_t{FMagnifier});
  v = std::min<int64_t>(v, FMaxVal);
  // With MinVal 10 and RangeLowWithZero, stepping down from 10 gives 0, and stepping up from 0
  // gives 10.
  if (v < FMinVal) v = !Up && FRangeLowWithZero ? 0 : FMinVal;
  // FUpdating is not raised here, so the change recolours the edit and fires OnChange.
  Edit->setText(IntToStrMagnified(static_cast<int>(v), FMagnifier));
}

void TUpDownEdit::ExitControl() {
  Edit->setText(IntToStrMagnified(GetValue(), FMagnifier));
  CheckColor();
}

void TUpDownEdit::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  const int w = width(), h = height();
  // The layout is the edit, a one-pixel gap, then a 16-pixel column with the up button over the
  // down one. The down button takes the odd pixel, so a height of 21 gives 10 and 11.
  Edit->setGeometry(0, 0, std::max(0, w - 17), h);
  UpButton->setGeometry(w - 16, 0, 16, h / 2);
  DownButton->setGeometry(w - 16, h / 2, 16, h - h / 2);
}

bool TUpDownEdit::eventFilter(QObject* watched, QEvent* e) {
  if (watched == Edit) {
    if (e->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(e)->key();
      if (key == Qt::Key_Up || key == Qt::Key_Down) {
        Step(key == Qt::Key_Up);
        // Consumed, so the line edit never receives Up or Down.
        return true;
      }
    } else if (e->type() == QEvent::FocusOut) {
      // Only the focus moving to another control counts, not the window losing it.
      const Qt::FocusReason why = static_cast<QFocusEvent*>(e)->reason();
      if (why != Qt::ActiveWindowFocusReason && why != Qt::PopupFocusReason) ExitControl();
    }
  }
  return QWidget::eventFilter(watched, e);
}
