// A numeric spin edit: an edit with an up-down button pair on its right. The value is an integer
// kept as text in the edit and scaled by Magnifier (with Magnifier 100 the text 1.25 stands for
// 125), so the control also edits fixed-point numbers with up to four fraction digits. A value
// out of MinVal..MaxVal turns the edit red; leaving the control writes the clamped value.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>

class QLineEdit;
class QToolButton;

// The integer that the text S stands for at magnifier M (1, 10, 100, 1000 or 10000): '.' or ','
// separates the fraction, further fraction digits are dropped, a '-' may stand before the
// digits. Valid is false (and the result 0) for anything else, blanks included. An empty text
// and a lone "-" are valid and give 0. Another magnifier throws std::invalid_argument.
int StrToIntMagnified(const QString& S, int M, bool& Valid);
// The text of V at magnifier M, with the locale's decimal separator ('.' where the locale's is
// neither '.' nor ',') and M's number of fraction digits; empty for M 0.
QString IntToStrMagnified(int V, int M);

class TUpDownEdit : public QWidget {
  Q_OBJECT
 public:
  explicit TUpDownEdit(QWidget* parent = nullptr);

  QLineEdit* Edit = nullptr;
  // The up and down buttons (the up-down pair).
  QToolButton* UpButton = nullptr;
  QToolButton* DownButton = nullptr;
  // Fired after each change of the text the control does not make itself (typing, the buttons,
  // leaving the control).
  std::function<void(TUpDownEdit* Sender)> OnChange;

  QString ValText() const;
  // Sets the text and normalises it (an unreadable text becomes "0"; the value is not clamped).
  void SetValText(const QString& Text);
  int MaxVal() const { return FMaxVal; }
  int MinVal() const { return FMinVal; }
  bool RangeLowWithZero() const { return FRangeLowWithZero; }
  int Magnifier() const { return FMagnifier; }
  void SetMaxVal(int V);
  void SetMinVal(int V);
  void SetRangeLowWithZero(bool V);
  void SetMagnifier(int V) { FMagnifier = V; }
  // The value clamped to MinVal..MaxVal (0 stays 0 with RangeLowWithZero); unreadable text
  // counts as 0.
  int GetValue() const;
  // The edit's colour when the value is in range.
  QColor NormalColor() const { return FNormalColor; }
  // The edit's current background colour.
  QColor EditColor() const;

  void UpClick() { Step(true); }
  void DownClick() { Step(false); }
  // What leaving the control does: the clamped value replaces the text.
  void ExitControl();

  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  int ParsedValue() const;
  void Normalise();
  void CheckColor();
  void EditChanged();
  void Step(bool Up);
  void SetEditColor(const QColor& C);

  int FMaxVal = 1000000;
  int FMinVal = 0;
  int FMagnifier = 1;
  bool FRangeLowWithZero = false;
  bool FUpdating = false;
  QColor FNormalColor;
};
