// The spin edit (text to value and back, colour, clamping, the buttons, leaving the control) and
// the link label (built URLs, hint, clicks, popup menu, opening through the desktop's handler).
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "support/eventually.h"
#include "support/standinbrowser.h"

#include "toolkit/JDUrlLabel.h"
#include "toolkit/UpDownEdit.h"

// A stand-in xdg-open, found first on the PATH while the object lives, that writes its
// arguments (count first, each followed by '|') to a file.
class TFakeOpener {
 public:
  // The script writes the argument count and then each argument, each followed by '|', into a
  // temporary file and renames it, so the file appears only when complete.
  TFakeOpener() : oldPath_(qgetenv("PATH")) {
    QFile script(dir_.filePath("xdg-open"));
    // When the script cannot be written PATH is left as it was, and Arguments() comes back empty
    // after its wait.
    if (!script.open(QIODevice::WriteOnly)) return;
    script.write(QString("#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'\n")
                     .arg(Output())
                     .toUtf8());
    script.close();
    // Owner read, write and execute, so the shell can run it from PATH.
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Prepended, so this xdg-open is found before any installed one.
    qputenv("PATH", dir_.path().toUtf8() + ":" + oldPath_);
  }
  ~TFakeOpener() { qputenv("PATH", oldPath_); }
  QString Output() const { return dir_.filePath("args"); }
  // What the opener got, once it has run (empty after the bound).
  QString Arguments() const {
    QFile result(Output());
    // Waits up to 2000 x 10 ms, about 20 s, while qWait keeps processing events.
    for (int i = 0; i < 2000 && !result.exists(); ++i) QTest::qWait(10);
    return result.open(QIODevice::ReadOnly) ? QString::fromUtf8(result.readAll()) : QString();
  }

 private:
  QTemporaryDir dir_;
  QByteArray oldPath_;
};

class OwnControlsTest : public QObject {
  Q_OBJECT

 private slots:
  // The C locale makes '.' the separator for the tests that do not set their own.
  void initTestCase() { QLocale::setDefault(QLocale::c()); }
  // A failed comparison leaves its function early: the next starts in the C locale again.
  void cleanup() { QLocale::setDefault(QLocale::c()); }

  // The text is read as value times magnifier, so a magnifier of 100 keeps two fraction digits:
  // "1.234" gives 123, and the dropped digit is never checked, so "1.234x" is still valid.
  void strToIntMagnified_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("magnifier");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("valid");
    QTest::newRow("comma separator") << "12,5" << 10 << 125 << true;
    QTest::newRow("point separator") << "1.25" << 100 << 125 << true;
    QTest::newRow("third fraction digit dropped") << "1.234" << 100 << 123 << true;
    QTest::newRow("dropped digits are not read") << "1.234x" << 100 << 123 << true;
    QTest::newRow("letter within the fraction") << "1.2x" << 100 << 0 << false;
    QTest::newRow("no fraction digits at magnifier 1") << "7.9" << 1 << 7 << true;
    QTest::newRow("letter after the point at magnifier 1") << "7.x" << 1 << 0 << false;
    QTest::newRow("short fraction") << "3" << 100 << 300 << true;
    QTest::newRow("negative") << "-5" << 1 << -5 << true;
    QTest::newRow("negative fraction") << "-0.05" << 100 << -5 << true;
    QTest::newRow("blank before") << " 5" << 1 << 0 << false;
    QTest::newRow("blank after") << "5 " << 1 << 0 << false;
    QTest::newRow("minus after a digit") << "5-" << 1 << 0 << false;
    QTest::newRow("two minus signs") << "--5" << 1 << 0 << false;
    QTest::newRow("letters") << "abc" << 1 << 0 << false;
    QTest::newRow("second separator") << "1.2.3" << 100 << 0 << false;
    // Empty text and a lone minus both read as a valid 0.
    QTest::newRow("empty") << "" << 1 << 0 << true;
    QTest::newRow("lone minus") << "-" << 10 << 0 << true;
    // Nine digits are the most: ten fail even with leading zeros, and at magnifier 10 "100000000"
    // would need ten.
    QTest::newRow("nine digits") << "999999999" << 1 << 999999999 << true;
    QTest::newRow("ten digits") << "1000000000" << 1 << 0 << false;
    QTest::newRow("leading zeros count") << "0000000001" << 1 << 0 << false;
    QTest::newRow("eight digits at 10") << "99999999.9" << 10 << 999999999 << true;
    QTest::newRow("nine digits at 10") << "100000000" << 10 << 0 << false;
    QTest::newRow("four fraction digits at 10000") << "2.0001" << 10000 << 20001 << true;
  }
  void strToIntMagnified() {
    QFETCH(QString, text);
    QFETCH(int, magnifier);
    QFETCH(int, value);
    QFETCH(bool, valid);
    // Starting from the opposite of the expected flag proves the call writes it.
    bool isValid = !valid;
    QCOMPARE(StrToIntMagnified(text, magnifier, isValid), value);
    QCOMPARE(isValid, valid);
  }

  void strToIntMagnifiedRefusesOtherMagnifiers() {
    // Magnifiers other than the powers of ten accepted in the table above throw, with the
    // magnifier in the message.
    for (int m : {0, 5, 100000, -10}) {
      bool valid = true;
      try {
        StrToIntMagnified("1", m, valid);
        QFAIL("no exception");
      } catch (const std::invalid_argument& e) {
        QCOMPARE(QString(e.what()), QString("StrToInt magnifier out of reach (%1)").arg(m));
      }
    }
  }

  void intToStrMagnified_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("magnifier");
    QTest::addColumn<QString>("text");
    QTest::newRow("fraction") << 125 << 100 << "1.25";
    QTest::newRow("negative below one") << -5 << 100 << "-0.05";
    QTest::newRow("zeros kept") << 300 << 100 << "3.00";
    QTest::newRow("magnifier 1") << -42 << 1 << "-42";
    QTest::newRow("magnifier 10") << 7 << 10 << "0.7";
    QTest::newRow("magnifier 1000") << 1005 << 1000 << "1.005";
    QTest::newRow("magnifier 10000") << 20001 << 10000 << "2.0001";
    QTest::newRow("magnifier 100000") << 123456 << 100000 << "1.23456";
    // Above 100000 the text keeps the integer part and the separator with no fraction digits.
    QTest::newRow("larger magnifier: no fraction") << 2500000 << 1000000 << "2.";
    QTest::newRow("magnifier 0") << 5 << 0 << "";
    // INT_MIN, whose negation does not fit in an int, must still print in full.
    QTest::newRow("smallest integer") << INT_MIN << 1 << "-2147483648";
  }
  void intToStrMagnified() {
    QFETCH(int, value);
    QFETCH(int, magnifier);
    QFETCH(QString, text);
    QCOMPARE(IntToStrMagnified(value, magnifier), text);
  }

  // The locale's separator, as long as the text reads back: a separator other than '.' or ','
  // (the Arabic one) gives way to '.'.
  void intToStrMagnifiedUsesTheLocaleSeparator_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("text");
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << "-1,25";
    QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates) << "-1.25";
    QTest::newRow("Arabic") << QLocale(QLocale::Arabic, QLocale::Egypt) << "-1.25";
    QTest::newRow("Persian") << QLocale(QLocale::Persian, QLocale::Iran) << "-1.25";
  }
  void intToStrMagnifiedUsesTheLocaleSeparator() {
    QFETCH(QLocale, locale);
    QFETCH(QString, text);
    // cleanup() puts the C locale back even when a comparison here fails.
    QLocale::setDefault(locale);
    QCOMPARE(IntToStrMagnified(-125, 100), text);
    bool valid = false;
    QCOMPARE(StrToIntMagnified(IntToStrMagnified(-125, 100), 100, valid), -125);
    QVERIFY(valid);
    // The control's own text reads back too: a step goes on from the value.
    TUpDownEdit ud;
    ud.SetMagnifier(100);
    ud.SetMinVal(-1000);
    // -1.25 is -125 at magnifier 100; one step up adds a whole unit, 100, giving -25.
    ud.SetValText("-1.25");
    ud.UpClick();
    QCOMPARE(ud.GetValue(), -25);
  }

  // MaxVal defaults to 1000000, and empty or unreadable text is shown as "0".
  void upDownEditStartsAtZero() {
    TUpDownEdit ud;
    QCOMPARE(ud.ValText(), QString("0"));
    QCOMPARE(ud.MaxVal(), 1000000);
    QCOMPARE(ud.GetValue(), 0);
    ud.SetValText("");
    QCOMPARE(ud.ValText(), QString("0"));
    ud.SetValText("garbage");
    QCOMPARE(ud.ValText(), QString("0"));
  }

  void upDownEditColourValueAndLeaving() {
    QWidget form;
    TUpDownEdit ud(&form);
    QLineEdit other(&form);
    ud.SetMaxVal(1000);
    int changes = 0;
    ud.OnChange = [&](TUpDownEdit* s) {
      QCOMPARE(s, &ud);
      ++changes;
    };
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    ud.Edit->setFocus();
    // Text typed into the edit counts as a user change: OnChange runs once, 2000 above MaxVal
    // turns red, and GetValue clamps it to 1000.
    ud.Edit->setText("2000");
    QCOMPARE(changes, 1);
    QCOMPARE(ud.EditColor(), QColor(255, 0, 0));
    QCOMPARE(ud.GetValue(), 1000);
    // Writing ValText is the control's own change: no notification, not clamped.
    ud.SetValText("3000");
    QCOMPARE(changes, 1);
    QCOMPARE(ud.ValText(), QString("3000"));
    QCOMPARE(ud.EditColor(), QColor(255, 0, 0));
    // Leaving the control writes the clamped value.
    other.setFocus();
    QTRY_COMPARE(ud.ValText(), QString("1000"));
    QCOMPARE(ud.EditColor(), ud.NormalColor());
    QCOMPARE(changes, 2);
    // Letters are not red and count as 0; leaving writes 0.
    ud.Edit->setFocus();
    ud.Edit->setText("abc");
    QCOMPARE(ud.EditColor(), ud.NormalColor());
    QCOMPARE(ud.GetValue(), 0);
    other.setFocus();
    QTRY_COMPARE(ud.ValText(), QString("0"));
  }

  void upDownEditButtonsAndLowZero() {
    TUpDownEdit ud;
    ud.SetMinVal(5);
    ud.SetMaxVal(7);
    // Without RangeLowWithZero 0 is below the range.
    QCOMPARE(ud.EditColor(), QColor(255, 0, 0));
    QCOMPARE(ud.GetValue(), 5);
    ud.SetRangeLowWithZero(true);
    QCOMPARE(ud.EditColor(), ud.NormalColor());  // "0" is accepted now
    QCOMPARE(ud.GetValue(), 0);
    // 0 + 1 is 1, below MinVal, so it is raised to 5.
    QTest::mouseClick(ud.UpButton, Qt::LeftButton);  // 1, clamped up to MinVal
    QCOMPARE(ud.ValText(), QString("5"));
    ud.UpClick();
    ud.UpClick();
    ud.UpClick();  // 8, clamped down to MaxVal
    QCOMPARE(ud.ValText(), QString("7"));
    ud.SetValText("5");
    // With RangeLowWithZero a step below MinVal lands on 0, not on MinVal.
    QTest::mouseClick(ud.DownButton, Qt::LeftButton);  // 4: below MinVal goes to 0
    QCOMPARE(ud.ValText(), QString("0"));
    // Without RangeLowWithZero the down button stops at MinVal.
    ud.SetRangeLowWithZero(false);
    ud.SetValText("5");
    ud.DownClick();
    QCOMPARE(ud.ValText(), QString("5"));
    // The edit's Up and Down keys work the buttons.
    QTest::keyClick(ud.Edit, Qt::Key_Up);
    QCOMPARE(ud.ValText(), QString("6"));
    QTest::keyClick(ud.Edit, Qt::Key_Down);
    QCOMPARE(ud.ValText(), QString("5"));
  }

  // A step is one whole unit, that is, the magnifier: 125 + 100 = 225.
  void upDownEditStepsWholeUnitsOfTheMagnifier() {
    TUpDownEdit ud;
    ud.SetMagnifier(100);
    ud.SetValText("1.25");
    QCOMPARE(ud.GetValue(), 125);
    ud.UpClick();
    QCOMPARE(ud.ValText(), QString("2.25"));
  }

  void buildUrl_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("url");
    // CustomURLType is used only for utCustom; "//" follows the scheme only for file, ftp, gopher,
    // http and https.
    QTest::newRow("custom") << int(utCustom) << "myscheme:host/x";
    QTest::newRow("file") << int(utFile) << "file://host/x";
    QTest::newRow("ftp") << int(utFtp) << "ftp://host/x";
    QTest::newRow("gopher") << int(utGopher) << "gopher://host/x";
    QTest::newRow("http") << int(utHttp) << "http://host/x";
    QTest::newRow("https") << int(utHttps) << "https://host/x";
    QTest::newRow("mail") << int(utMail) << "mailto:host/x";
    QTest::newRow("news") << int(utNews) << "news:host/x";
    QTest::newRow("telnet") << int(utTelnet) << "telnet:host/x";
    QTest::newRow("wais") << int(utWais) << "wais:host/x";
  }
  void buildUrl() {
    QFETCH(int, kind);
    QFETCH(QString, url);
    TJDUrlLabel l;
    l.CustomURLType = "myscheme:";
    l.SetURL("host/x");
    l.SetURLType(static_cast<TUrlType>(kind));
    QCOMPARE(l.BuildUrl(), url);
    QCOMPARE(l.toolTip(), url);  // the hint follows
  }

  void buildMailUrl_data() {
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QStringList>("body");
    QTest::addColumn<QString>("bcc");
    QTest::addColumn<QString>("cc");
    QTest::addColumn<QString>("url");
    // Fields come in the order Subject, Body, Bcc, Cc, the first after '?' and the rest after '&';
    // body lines are joined by %0D%0A.
    QTest::newRow("address only") << "" << QStringList{} << "" << "" << "mailto:a@example.org";
    QTest::newRow("body only") << "" << QStringList{"Hello", "there"} << "" << ""
                               << "mailto:a@example.org?Body=Hello%0D%0Athere";
    QTest::newRow("subject and copy") << "Hi" << QStringList{} << "" << "c@example.org"
                                      << "mailto:a@example.org?Subject=Hi&Cc=c@example.org";
    QTest::newRow("every field") << "S" << QStringList{"B"} << "b@example.org" << "c@example.org"
                                 << "mailto:a@example.org?Subject=S&Body=B&Bcc=b@example.org"
                                    "&Cc=c@example.org";
    // Subject and body values are percent-encoded: '&' as %26, space %20, '=' %3D, '%' %25, '#'
    // %23.
    QTest::newRow("values encoded") << "Q&A = 100% #1" << QStringList{"a b", "c&d"} << "" << ""
                                    << "mailto:a@example.org?Subject=Q%26A%20%3D%20100%25%20%231"
                                       "&Body=a%20b%0D%0Ac%26d";
    QTest::newRow("blind copy first") << "" << QStringList{} << "b@example.org" << ""
                                      << "mailto:a@example.org?Bcc=b@example.org";
  }
  void buildMailUrl() {
    QFETCH(QString, subject);
    QFETCH(QStringList, body);
    QFETCH(QString, bcc);
    QFETCH(QString, cc);
    QFETCH(QString, url);
    TJDUrlLabel l;
    l.SetURLType(utMail);
    l.SetURL("a@example.org");
    l.SetMailSubject(subject);
    l.SetMailBody(body);
    l.SetBcc(bcc);
    l.SetCc(cc);
    QCOMPARE(l.BuildUrl(), url);
  }

  void hintFollowsTheUrlOnlyWhileAsked() {
    TJDUrlLabel l;
    l.SetURL("x");
    QCOMPARE(l.toolTip(), QString("x"));
    l.SetShowUrlHint(false);
    // The hint is cleared only because it still held the URL.
    QCOMPARE(l.toolTip(), QString());  // it was the URL: cleared
    l.setToolTip("my own hint");
    // A hint set by hand is not replaced by a later SetURL while the URL hint is off.
    l.SetShowUrlHint(false);
    l.SetURL("y");
    QCOMPARE(l.toolTip(), QString("my own hint"));
  }

  void lookFollowsTheMouse() {
    QWidget form;
    TJDUrlLabel l(&form);
    l.setText("link");
    // Navy (0, 0, 128) without underline at rest; blue with underline while the mouse is over the
    // link.
    QCOMPARE(l.palette().color(QPalette::WindowText), QColor(0, 0, 128));
    QVERIFY(!l.font().underline());
    // The enter event is sent directly, so no real pointer movement is needed.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&l, &enter);
    QCOMPARE(l.palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QVERIFY(l.font().underline());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&l, &leave);
    QCOMPARE(l.palette().color(QPalette::WindowText), QColor(0, 0, 128));
    QVERIFY(!l.font().underline());
    l.SetDetectMouse(false);  // a plain link is always underlined
    QVERIFY(l.font().underline());
    QApplication::sendEvent(&l, &enter);
    // With mouse detection off hovering keeps the navy colour.
    QCOMPARE(l.palette().color(QPalette::WindowText), QColor(0, 0, 128));
  }

  void manualLaunchFiresOnClickAndMenuOpensOnAnyPress() {
    QWidget form;
    TJDUrlLabel l(&form);
    l.setText("link");
    l.resize(60, 20);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    int clicks = 0;
    l.OnClick = [&](TJDUrlLabel*) { ++clicks; };
    // With WillLaunchManualy a click only calls OnClick instead of opening the URL.
    l.WillLaunchManualy = true;
    QTest::mouseClick(&l, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(clicks, 1);
    QTest::keyClick(&l, Qt::Key_Space);  // reachable by the keyboard too
    QCOMPARE(clicks, 2);

    QMenu menu;
    menu.addAction("item");
    l.PopupMenu = &menu;
    // The menu opens on the press, before any release.
    QTest::mousePress(&l, Qt::RightButton, {}, QPoint(5, 5));
    QTRY_VERIFY(menu.isVisible());
    QCOMPARE(clicks, 2);  // the menu, never OnClick
    menu.hide();
    QTest::mouseRelease(&l, Qt::RightButton, {}, QPoint(5, 5));
    // Once PopupMenu is set a left click also opens the menu instead of calling OnClick.
    QTest::mouseClick(&l, Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_VERIFY(menu.isVisible());
    menu.hide();
    QCOMPARE(clicks, 2);
  }

  // The URL goes to xdg-open as its one argument, never through a shell.
  void openUrlRunsTheDesktopHandlerWithoutAShell() {
    TFakeOpener opener;
    TJDUrlLabel l;
    l.SetURLType(utMail);
    l.SetURL("a@example.org");
    l.SetMailSubject("x; rm -rf $HOME");  // a shell would act on this
    l.OpenUrl();
    // The count 1 shows a single argument; ';' and '$' reach it unchanged, and only the spaces are
    // encoded.
    QCOMPARE(opener.Arguments(), QString("1|mailto:a@example.org?Subject=x;%20rm%20-rf%20$HOME|"));
  }

  // The desktop's handler gets standard input, output and error and no other descriptor of the
  // program (here a file it holds open across exec, as a capture socket would be).
  void openUrlPassesNoOtherDescriptor() {
    testsupport::TTempDir dir("linkfds");
    QVERIFY(dir.Made());
    const QByteArray path = qgetenv("PATH");
    testsupport::TStandinPrograms standins(dir.Path(), VWT_STANDIN_BROWSER);
    standins.InstallXdgOpen();
    // Opened without O_CLOEXEC, so it survives exec unless the launcher closes it.
    const int held = open((dir.Path() + "/held").c_str(), O_RDWR | O_CREAT, 0600);
    // Above 2, so it is an extra descriptor beside standard input, output and error.
    QVERIFY(held > 2);
    TJDUrlLabel l;
    l.SetURLType(utMail);
    l.SetURL("a@example.org");
    l.OpenUrl();
    const bool started = testsupport::Eventually([&] { return !standins.Records().empty(); });
    // The file is closed and PATH restored before any check, because a failed QVERIFY leaves the
    // function at once.
    close(held);
    qputenv("PATH", path);
    QVERIFY(started);
    const std::vector<std::string> got = standins.Descriptors();
    // Exactly one run is expected, holding only descriptors 0, 1 and 2; the failure message shows
    // the first record.
    QVERIFY2(got == std::vector<std::string>{"0 1 2"}, got.empty() ? "none" : got[0].c_str());
  }

  // Without a menu and without WillLaunchManualy, a click opens the URL.
  void clickWithoutMenuOpensTheUrl() {
    TFakeOpener opener;
    QWidget form;
    TJDUrlLabel l(&form);
    l.setText("link");
    l.resize(60, 20);
    l.SetURLType(utHttps);
    l.SetURL("www.example.com/");
    int clicks = 0;
    l.OnClick = [&](TJDUrlLabel*) { ++clicks; };
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(&l, Qt::LeftButton, {}, QPoint(5, 5));
    // The click alone opens the URL, and OnClick is not called.
    QCOMPARE(opener.Arguments(), QString("1|https://www.example.com/|"));
    QCOMPARE(clicks, 0);
  }
};

QTEST_MAIN(OwnControlsTest)
#include "tst_owncontrols.moc"
