// The program's own message box: icons and buttons by flags, results, a second call while it
// shows, where it is placed, and how its message is broken into lines.
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <functional>

#include "ui/fMyMessageBox.h"

namespace {

// Runs `step` once the box has come up (inside its modal loop).
void WhenShown(std::function<void()> step) {
  QTimer::singleShot(0, [step] {
    if (frmMsgBox && frmMsgBox->isVisible())
      step();
    else
      WhenShown(step);
  });
}

QString VisibleIcon() {
  QString name;
  for (QLabel* im : {frmMsgBox->imExclamation, frmMsgBox->imQuestion, frmMsgBox->imInfo, frmMsgBox->imError})
    if (im->isVisible()) name += im->objectName();
  return name;
}

QString VisibleButtons() {
  QStringList names;
  for (QPushButton* b : {frmMsgBox->btOK, frmMsgBox->btOK2, frmMsgBox->btCancel})
    if (b->isVisible()) names << b->objectName() + (b->isDefault() ? "*" : "");
  return names.join(',');
}

TMsgBoxDesktop OneScreen(int w, int h) {
  TMsgBoxDesktop d;
  d.ScreenWidth = d.DesktopWidth = w;
  d.ScreenHeight = d.DesktopHeight = h;
  d.Monitors = {QRect(0, 0, w, h)};
  return d;
}

}  // namespace

class MsgBoxTest : public QObject {
  Q_OBJECT
  QWidget owner_;

 private slots:
  // Owned by the main window, as in the program (a dialog with a parent is otherwise centred on it).
  void initTestCase() {
    owner_.setGeometry(400, 300, 300, 200);
    owner_.show();
    frmMsgBox = new TfrmMsgBox(&owner_);
  }

  void placement_data() {
    QTest::addColumn<bool>("over");
    QTest::addColumn<QRect>("place");  // left, top and, when over, right, bottom as x2, y2 of a QRect
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("desktop");  // 0: one 1920x1080 screen; 1: a 1280x1024 screen right of it; 2: left of it
    QTest::addColumn<QPoint>("expect");

    QTest::newRow("centred over a window") << true << QRect(QPoint(100, 100), QPoint(900, 700)) << 400 << 200 << 0
                                           << QPoint(300, 300);
    QTest::newRow("over a window in the lower right corner: 10 px inside")
        << true << QRect(QPoint(1700, 1000), QPoint(1920, 1080)) << 466 << 130 << 0
        << QPoint(1920 - 10 - 466, 1080 - 10 - 130);
    QTest::newRow("over a window above the desktop: 100 px down")
        << true << QRect(QPoint(500, -400), QPoint(900, -100)) << 300 << 100 << 0 << QPoint(550, 100);
    QTest::newRow("halves truncate toward zero") << true << QRect(QPoint(-1001, 200), QPoint(0, 400)) << 0 << 0 << 2
                                                 << QPoint(-500, 300);
    QTest::newRow("point in the lower right corner: 150 px inside")
        << false << QRect(1900, 1060, 0, 0) << 466 << 130 << 0 << QPoint(1920 - 150 - 466, 1080 - 150 - 130);
    QTest::newRow("point at (0, 0): (100, 100)") << false << QRect(0, 0, 0, 0) << 466 << 130 << 0 << QPoint(100, 100);
    QTest::newRow("point in the middle stays") << false << QRect(500, 400, 0, 0) << 466 << 130 << 0
                                               << QPoint(500, 400);
    QTest::newRow("point on the monitor to the right")
        << false << QRect(3100, 1000, 0, 0) << 466 << 130 << 1 << QPoint(1920 + 1280 - 150 - 466, 1080 - 150 - 130);
    QTest::newRow("point on the monitor to the left stays") << false << QRect(-50, 500, 0, 0) << 466 << 130 << 2
                                                            << QPoint(-50, 500);
  }
  void placement() {
    QFETCH(bool, over);
    QFETCH(QRect, place);
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, desktop);
    QFETCH(QPoint, expect);
    TMsgBoxDesktop d = OneScreen(1920, 1080);
    if (desktop == 1) {
      d.DesktopWidth = 3200;
      d.Monitors.push_back(QRect(1920, 0, 1280, 1024));
    } else if (desktop == 2) {
      d.DesktopLeft = -1280;
      d.DesktopWidth = 3200;
      d.Monitors.push_back(QRect(-1280, 0, 1280, 1024));
    }
    const TMsgBoxRect r{place.left(), place.top(), place.right(), place.bottom()};
    QCOMPARE(MsgBoxPlacement(over, r, w, h, d), expect);
  }

  void iconsAndButtons_data() {
    QTest::addColumn<unsigned>("flags");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("buttons");
    QTest::newRow("0x30 exclamation") << 0x30u << "imExclamation" << "btOK*";
    QTest::newRow("0x50 information") << 0x50u << "imInfo" << "btOK*";
    QTest::newRow("0x00 no icon") << 0x00u << "" << "btOK*";
    QTest::newRow("0x10 error") << 0x10u << "imError" << "btOK*";
    QTest::newRow("0x20 question") << 0x20u << "imQuestion" << "btOK*";
    QTest::newRow("3: OK and Cancel") << 3u << "" << "btOK2*,btCancel";
    QTest::newRow("4: OK alone") << 4u << "" << "btOK*";
    QTest::newRow("49: shut down") << 49u << "imExclamation" << "btOK2*,btCancel";
    QTest::newRow("33: delete") << 33u << "imQuestion" << "btOK2*,btCancel";
  }
  void iconsAndButtons() {
    QFETCH(unsigned, flags);
    QFETCH(QString, icon);
    QFETCH(QString, buttons);
    QString seenIcon, seenButtons, seenText, seenCaption;
    WhenShown([&] {
      seenIcon = VisibleIcon();
      seenButtons = VisibleButtons();
      seenText = frmMsgBox->lbMessage->text();
      seenCaption = frmMsgBox->windowTitle();
      frmMsgBox->btOK2->isVisible() ? frmMsgBox->btCancel->click() : frmMsgBox->btOK->click();
    });
    const uint16_t result = MyMessageBox("Really <b>delete</b>?", "Confirm", flags, 300, 300);
    QCOMPARE(seenIcon, icon);
    QCOMPARE(seenButtons, buttons);
    QCOMPARE(seenText, QString("Really <b>delete</b>?"));
    QCOMPARE(seenCaption, QString("Confirm"));
    QCOMPARE(result, uint16_t((flags & 1) ? 2 : 1));
  }

  void results_data() {
    QTest::addColumn<unsigned>("flags");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("result");
    QTest::newRow("OK of OK and Cancel") << 33u << "btOK2" << 1;
    QTest::newRow("Cancel") << 33u << "btCancel" << 2;
    QTest::newRow("Enter with OK and Cancel") << 33u << "Enter" << 1;
    QTest::newRow("Esc with Cancel shown") << 33u << "Esc" << 2;
    QTest::newRow("Esc with only OK") << 0x40u << "Esc" << 1;
    QTest::newRow("closed by the title bar") << 33u << "close" << 2;
    QTest::newRow("closed by the title bar, only OK") << 0x40u << "close" << 2;
  }
  void results() {
    QFETCH(unsigned, flags);
    QFETCH(QString, action);
    QFETCH(int, result);
    WhenShown([action] {
      if (action == "Esc")
        QTest::keyClick(frmMsgBox, Qt::Key_Escape);
      else if (action == "Enter")
        QTest::keyClick(frmMsgBox, Qt::Key_Return);
      else if (action == "close")
        frmMsgBox->close();
      else
        frmMsgBox->findChild<QPushButton*>(action)->click();
    });
    QCOMPARE(int(MyMessageBox("Text", "Caption", flags, 0, 0)), result);
  }

  void secondCallWhileShowingReturnsZero() {
    int inner = -1;
    QString icon, buttons, text, caption;
    WhenShown([&] {
      inner = MyMessageBox("second", "Caption 2", 0x40, 5, 5);
      icon = VisibleIcon();
      buttons = VisibleButtons();
      text = frmMsgBox->lbMessage->text();
      caption = frmMsgBox->windowTitle();
      QTimer::singleShot(0, [] { frmMsgBox->btOK->click(); });
    });
    const int outer = MyMessageBox("first", "Caption 1", 33, 0, 0);
    QCOMPARE(inner, 0);
    QCOMPARE(icon, QString("imInfo"));
    QCOMPARE(buttons, QString("btOK*"));
    QCOMPARE(text, QString("second"));
    QCOMPARE(caption, QString("Caption 2"));
    QCOMPARE(outer, 1);
  }

  // Lines break at blanks: a web address, and a quoted value of a few words, stay whole on a line
  // at every width where they fit on one; only a word longer than a line breaks inside itself.
  // Nothing is lost and no line is wider than the label.
  void messageLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("value");  // kept on one line where it fits on one
    QTest::newRow("a site's address") << "Are you sure to delete web site \"www.Example.org/news/\"?"
                                      << "\"www.Example.org/news/\"?";
    QTest::newRow("a group's name") << "Are you sure to delete the custom Time Group \"Two minutes\"?"
                                    << "\"Two minutes\"?";
    QTest::newRow("shutdown") << "Are you sure to shutdown Velmor Web Tracker, your web activity would not be "
                                 "monitored any more?"
                              << "Tracker,";
    QTest::newRow("an address longer than a line, its blanks kept")
        << "Delete  \"www.example.org/a/very/long/path/to/one/page.html?with=a&query=string\"?"
        << "Delete";
    QTest::newRow("a quotation never closed") << "Delete \"Two minutes?" << "minutes?";
  }
  void messageLines() {
    QFETCH(QString, text);
    QFETCH(QString, value);
    const QFontMetrics fm(frmMsgBox->lbMessage->font());
    // The word of the text around position at.
    const auto wordAt = [&](qsizetype at) {
      const qsizetype begin = text.lastIndexOf(' ', at) + 1;
      const qsizetype end = text.indexOf(' ', at) < 0 ? text.size() : text.indexOf(' ', at);
      return text.mid(begin, end - begin);
    };
    for (int width = fm.horizontalAdvance(QStringLiteral("W")); width <= fm.horizontalAdvance(text) + 4; ++width) {
      const QStringList lines = MsgBoxLines(text, fm, width);
      const QString seen = QString::number(width) + ": " + lines.join('|');
      // The lines are found one after the other in the text, blanks inside them kept; a break
      // takes the place of blanks, or falls inside a word longer than a line.
      qsizetype at = 0, lineStart = 0;
      for (qsizetype i = 0; i < lines.size(); ++i) {
        const qsizetype before = at;
        while (at < text.size() && text[at] == ' ') ++at;
        QVERIFY2(text.mid(at, lines[i].size()) == lines[i], qPrintable(seen));
        QVERIFY2(fm.horizontalAdvance(lines[i]) <= width || lines[i].size() == 1, qPrintable(seen));
        if (i > 0 && at == before) {
          QVERIFY2(fm.horizontalAdvance(wordAt(at)) > width, qPrintable(seen));
        } else if (i > 0) {
          // As full as they go: what starts the line (the value, or a word) would not fit on the
          // line before.
          const QString head = value.contains(' ') && text.mid(at).startsWith(value) ? value : wordAt(at);
          if (fm.horizontalAdvance(head) <= width)
            QVERIFY2(fm.horizontalAdvance(text.mid(lineStart, at + head.size() - lineStart)) > width,
                     qPrintable(seen));
        }
        lineStart = at;
        at += lines[i].size();
      }
      QCOMPARE(at, text.size());
      if (fm.horizontalAdvance(value) <= width)
        QVERIFY2(std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(value); }),
                 qPrintable(seen));
    }
    QCOMPARE(MsgBoxLines(text, fm, 100000), QStringList{text});
  }

  // The box shows the lines the label's own size and font give, and the text as it was given.
  void boxShowsTheMessageInWholeWords() {
    const QString text = "Are you sure to delete web site \"www.Example.org/news/\"?";
    QStringList lines;
    QString label;
    WhenShown([&] {
      lines = frmMsgBox->MessageLines();
      label = frmMsgBox->lbMessage->text();
      frmMsgBox->btCancel->click();
    });
    QCOMPARE(int(MyMessageBox(text, "Delete web site?", 33, 300, 300)), 2);
    QCOMPARE(label, text);
    const QLabel* shownIn = frmMsgBox->lbMessage;
    QCOMPARE(lines, MsgBoxLines(text, shownIn->fontMetrics(), shownIn->contentsRect().width()));
    QVERIFY(std::any_of(lines.begin(), lines.end(),
                        [](const QString& l) { return l.contains("\"www.Example.org/news/\"?"); }));
  }

  // However long the site's address, the box shows the whole question in whole lines, and stays
  // on the screen; a message longer than the screen can hold shows whole lines up to an ellipsis.
  void longMessageShownWhole_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("whole");
    const auto host = [](int length) {  // www.<letters>.example.org, Length characters
      QString letters;
      while (letters.size() < length - 16) letters += "abcdefghijklmnopqrstuvwxyz";
      return "www." + letters.left(length - 16) + ".example.org";
    };
    QTest::newRow("a 100-character host") << host(100) + "/" << true;
    QTest::newRow("a 200-character host and a long path")
        << host(200) + "/news/2024/05/a-long-story-about-something.html?page=2&lang=en" << true;
    QTest::newRow("more than the screen holds") << host(200) + "/" + QString(30000, 'x') << false;
  }
  void longMessageShownWhole() {
    QFETCH(QString, address);
    QFETCH(bool, whole);
    const QString text = "Are you sure to delete web site \"" + address + "\"?";
    QStringList lines;
    QRect label, box, screen, client, buttons;
    WhenShown([&] {
      lines = frmMsgBox->MessageLines();
      label =
          QRect(frmMsgBox->lbMessage->mapTo(frmMsgBox, QPoint(0, 0)), frmMsgBox->lbMessage->size());
      client = frmMsgBox->rect();
      box = frmMsgBox->frameGeometry();
      screen = frmMsgBox->screen()->geometry();
      buttons = frmMsgBox->btOK2->geometry().united(frmMsgBox->btCancel->geometry());
      frmMsgBox->btCancel->click();
    });
    QCOMPARE(int(MyMessageBoxOver(text, "Delete web site?", 33, &owner_)), 2);
    const QFontMetrics fm(frmMsgBox->lbMessage->font());
    const QString seen = lines.join('|');
    // Every line drawn lies whole inside the label, which lies inside the box above its buttons.
    QVERIFY2(!lines.isEmpty(), qPrintable(seen));
    QVERIFY2((lines.size() - 1) * fm.lineSpacing() + fm.height() <= label.height(),
             qPrintable(seen));
    for (const QString& line : lines)
      QVERIFY2(fm.horizontalAdvance(line) <= label.width(), qPrintable(line));
    QVERIFY(client.contains(label));
    QVERIFY(client.contains(buttons));
    QVERIFY(label.bottom() < buttons.top());
    QVERIFY2(screen.contains(box), qPrintable(QString("box %1 x %2 at %3, %4 on a screen of %5 x %6")
                                                  .arg(box.width()).arg(box.height())
                                                  .arg(box.x()).arg(box.y())
                                                  .arg(screen.width()).arg(screen.height())));
    // The lines hold the text (a break takes the place of blanks): all of it, or its start and an
    // ellipsis.
    const QString letters = QString(text).remove(' ');
    if (whole) {
      QCOMPARE(lines.join(QString()).remove(' '), letters);
    } else {
      QVERIFY(lines.back().endsWith(QChar(0x2026)));
      QVERIFY(letters.startsWith(lines.mid(0, lines.size() - 1).join(QString()).remove(' ')));
    }
  }

  // The form places itself by the rules above, with the screens Qt reports.
  void placedOverAWindowThenNearAPointAgain() {
    QWidget window;
    window.setGeometry(120, 140, 500, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect bounds = window.frameGeometry();

    QPoint at, expect;
    WhenShown([&] {
      at = frmMsgBox->pos();
      const QSize size = frmMsgBox->frameGeometry().size();
      const TMsgBoxRect r{bounds.left(), bounds.top(), bounds.left() + bounds.width(), bounds.top() + bounds.height()};
      expect = MsgBoxPlacement(true, r, size.width(), size.height(), CurrentMsgBoxDesktop());
      frmMsgBox->btCancel->click();
    });
    QCOMPARE(int(MyMessageBoxOver("Delete?", "Confirm", 33, &window)), 2);
    QCOMPARE(at, expect);
    QVERIFY(!frmMsgBox->OverRect);

    WhenShown([&] {
      at = frmMsgBox->pos();
      const QSize size = frmMsgBox->frameGeometry().size();
      expect = MsgBoxPlacement(false, TMsgBoxRect{150, 160, 0, 0}, size.width(), size.height(), CurrentMsgBoxDesktop());
      frmMsgBox->btOK->click();
    });
    QCOMPARE(int(MyMessageBox("Info", "Caption", 0x40, 150, 160)), 1);
    QCOMPARE(at, expect);
    QCOMPARE(at, QPoint(150, 160));
  }
};

QTEST_MAIN(MsgBoxTest)
#include "tst_msgbox.moc"
