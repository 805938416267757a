// The option store over the registry store.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <string>

#include <sys/inotify.h>
#include <unistd.h>

#include "core/hub.h"
#include "platform/registry.h"
#include "ui/uSettingsSaver.h"

using platform::RegKey;
using platform::RegValue;

namespace {

// Counts the message boxes the store shows.
class TCountingHub : public IHub {
 public:
  // Counts every MsgBox and ShowMessage call; init resets it, and the tests expect it to stay 0,
  // so any box the store shows fails them.
  int Boxes = 0;
  int LogMask() const override { return 0; }
  void AddLogLine(const std::string&) override {}
  // Returns no holder, so nothing posted for later is ever run in these tests.
  TProcedureHolder* PostProcDelayed(intptr_t, std::function<void(intptr_t)>) override { return nullptr; }
  // The comma operator counts the box and then returns 1, so a caller waiting on an answer gets a
  // fixed reply at once.
  int MsgBox(const std::string&, const std::string&, unsigned) override { return ++Boxes, 1; }
  void ShowMessage(const std::string&) override { ++Boxes; }
};

// Opens the settings key under the current user; with create false a missing path leaves the key
// closed, which the tests use to check that nothing was written.
RegKey OpenSettings(bool create) {
  RegKey k;
  RegKey::CurrentUser().OpenKeyPath({"SOFTWARE", "VelmorTracker", "VelmorTracker", "Settings"},
                                    create, k);
  return k;
}

// Narrows each int literal to uint8_t, so expected registry data can be written as short lists.
std::vector<uint8_t> Bytes(std::initializer_list<int> b) { return std::vector<uint8_t>(b.begin(), b.end()); }

// The store as the main window sets it up: five check boxes, then IDs 20000 to 20004.
struct TProgramOptions {
  // Parent that owns and deletes the check boxes; each box's object name becomes its value name in
  // the registry.
  QWidget form;
  QCheckBox* boxes[5];
  // Declared after the form and the boxes, so it is destroyed before the widgets it points to.
  TSettings store{"VelmorTracker", "VelmorTracker"};
  TProgramOptions() {
    const char* names[] = {"cbStayOnTop", "cbPanelAutoStartup", "cbShowBaloonHints", "cbUseShellExecuteOnly",
                           "cbMinimizeToTray"};
    // Defaults by position, matching the names above; the first test repeats this table to check
    // what a first run loads.
    const bool defaults[] = {false, true, true, false, false};
    for (int i = 0; i < 5; ++i) {
      boxes[i] = new QCheckBox(&form);
      boxes[i]->setObjectName(names[i]);
      store.AddControlSetting(boxes[i], defaults[i]);
    }
    // Numbered settings are stored under "SettID" followed by the number, as the first test
    // checks.
    for (int32_t id = 20000; id <= 20004; ++id) store.AddIDSetting(id, 0);
  }
};

}  // namespace

class SettingsTest : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> dir_;
  TCountingHub hub_;

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // Pointing HOME and XDG_CONFIG_HOME into the temporary folder puts the registry file under
    // config, so every slot starts as a first run with no file.
    qputenv("HOME", dir_->path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir_->path() + "/config").toUtf8());
    hub_.Boxes = 0;
    // Any message the store shows during the slot goes to the counting hub.
    InstallHub(&hub_);
  }
  void cleanup() {
    // Removed before the folder is deleted, so nothing reports into a dead test.
    InstallHub(nullptr);
    dir_.reset();
  }

  void firstRunGivesDefaultsAndEachSaveWritesOnlyItsKind() {
    TProgramOptions o;
    o.store.Load();
    // Load alone creates no key.
    QCOMPARE(OpenSettings(false).IsOpen(), false);
    const bool defaults[] = {false, true, true, false, false};
    for (int i = 0; i < 5; ++i) QCOMPARE(o.store.GetValueByControl(o.boxes[i]), TSettingValue(defaults[i]));
    for (int32_t id = 20000; id <= 20004; ++id) QCOMPARE(o.store.GetValueByID(id), TSettingValue(0));

    // Shut-down: only the numbered values, and the first save makes the whole path.
    o.store.SetValueByID(20003, 4);
    // This round trip puts the defaults into the boxes and reads them back with box 0 ticked, so
    // the value in memory changes; the ID save below must still leave it unwritten.
    o.store.ValuesToControls();
    o.boxes[0]->setChecked(true);
    o.store.ControlsToValues();
    o.store.SaveIDSettings();
    RegKey k = OpenSettings(false);
    QVERIFY(k.IsOpen());
    // Exactly five names, all numbered: the ticked box was not written, yet the whole key path now
    // exists.
    QCOMPARE(k.ValueNames(), (std::vector<std::string>{"SettID20000", "SettID20001", "SettID20002", "SettID20003",
                                                       "SettID20004"}));
    int32_t d = 0;
    QVERIFY(k.ReadDword("SettID20003", d));
    QCOMPARE(d, 4);

    // The Options dialog's OK: only the check boxes; a ticked box is all 32 bits set.
    o.store.SetValueByID(20003, 9);
    o.store.SaveControlSettings();
    RegValue v;
    QVERIFY(k.QueryValue("cbStayOnTop", v));
    QCOMPARE(v.Type, uint32_t{platform::REG_DWORD});
    QCOMPARE(v.Data, Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
    QVERIFY(k.ReadDword("cbPanelAutoStartup", d));
    // This box was never ticked by hand; its true default reached the widget through
    // ValuesToControls and came back as true, which is also stored as -1.
    QCOMPARE(d, -1);
    QVERIFY(k.ReadDword("cbUseShellExecuteOnly", d));
    QCOMPARE(d, 0);
    QVERIFY(k.ReadDword("SettID20003", d));
    QCOMPARE(d, 4);
    // Five numbered values plus five check box values.
    QCOMPARE(k.ValueNames().size(), size_t{10});

    // Neither save deletes a value.
    QVERIFY(k.WriteDword("SomethingElse", 1));
    o.store.SaveIDSettings();
    o.store.SaveControlSettings();
    QVERIFY(k.ValueExists("SomethingElse"));

    // A new process reads everything back; a ticked box comes back as an integer that ticks it.
    TProgramOptions again;
    again.store.Load();
    // A stored DWORD loads as the integer -1, not as true, and ValuesToControls still ticks the
    // box from it.
    QCOMPARE(again.store.GetValueByControl(again.boxes[0]), TSettingValue(-1));
    // The 9 reached the file through the second SaveIDSettings call, not through the control save.
    QCOMPARE(again.store.GetValueByID(20003), TSettingValue(9));
    again.store.ValuesToControls();
    QCOMPARE(again.boxes[0]->isChecked(), true);
    QCOMPARE(again.boxes[3]->isChecked(), false);
    QCOMPARE(hub_.Boxes, 0);
  }

  // Each save of the options replaces the registry file once, whatever the number of values: a
  // shut-down stays quick.
  void eachSaveWritesTheRegistryFileOnce() {
    TProgramOptions o;
    o.store.Load();
    // The first save creates the folder; the watch is added after it because inotify_add_watch
    // fails on a missing folder.
    o.store.SaveIDSettings();  // makes the key path and the file
    const QString folder = dir_->path() + "/config/VelmorTracker";
    // Non-blocking, so read returns -1 once the queue is empty, which ends the drain loop.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    // IN_MOVED_TO marks a rename onto the file, which is what is counted; IN_CLOSE_WRITE events
    // are read but not counted.
    QVERIFY(inotify_add_watch(watch, folder.toUtf8().constData(), IN_MOVED_TO | IN_CLOSE_WRITE) >= 0);
    // Replacements of registry.reg seen so far.
    auto replacements = [watch] {
      // Drains every queued event, so each call reports only the replacements since the previous
      // call.
      int n = 0;
      // Aligned so that the casts to inotify_event below are valid.
      alignas(inotify_event) char buf[8192];
      for (;;) {
        const ssize_t got = read(watch, buf, sizeof buf);
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
          const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
          // An event with len 0 carries no name and concerns the folder itself.
          if ((e->mask & IN_MOVED_TO) && e->len && std::string(e->name) == "registry.reg") ++n;
          // Each record is the fixed header followed by len name bytes, padding included.
          at += ssize_t(sizeof(inotify_event) + e->len);
        }
      }
      return n;
    };

    // Values 1 to 5, different from the default 0, so the reload below checks each one.
    for (int32_t id = 20000; id <= 20004; ++id) o.store.SetValueByID(id, id - 19999);
    o.store.SaveIDSettings();
    // Five changed values, yet only one replacement.
    QCOMPARE(replacements(), 1);
    o.boxes[0]->setChecked(true);
    o.store.ControlsToValues();
    o.store.SaveControlSettings();
    QCOMPARE(replacements(), 1);
    // Save with both arguments true also counts as a single replacement.
    o.store.Save(true, true);
    QCOMPARE(replacements(), 1);
    close(watch);

    TProgramOptions again;
    again.store.Load();
    // A new store reads back every value written under the watch.
    for (int32_t id = 20000; id <= 20004; ++id) QCOMPARE(again.store.GetValueByID(id), TSettingValue(id - 19999));
    QCOMPARE(again.store.GetValueByControl(again.boxes[0]), TSettingValue(-1));
    QCOMPARE(hub_.Boxes, 0);
  }

  // What a stored value of each type and length loads as, by the kind of the default.
  void loadByStoredTypeAndDefault() {
    // Each row binds one descriptor, to ID 7 or to control "ctl", optionally stores raw data under
    // its name, and checks the loaded value.
    struct Case {
      const char* what;
      bool numbered;        // else bound to a check box (or a list view, for list defaults)
      TSettingValue def;
      bool stored;
      uint32_t type;
      std::vector<uint8_t> data;
      TSettingValue expect;
    };
    // A one-element list default, so rejected data shows up as {5}.
    const TSettingValue kList = TSettingValue::TIntList{5};
    // 1000 bytes is exactly 250 four-byte integers and is accepted; 1004 bytes is over that and
    // falls back to the default.
    std::vector<uint8_t> b1004(1004, 0), b1000(1000, 0);
    // Setting byte 3 makes the first big-endian integer 1, matching l250[0].
    b1000[3] = 1;
    TSettingValue::TIntList l250(250, 0);
    l250[0] = 1;
    // The rows show that a wrong type or a wrong length loads the default; text is cut at the
    // first NUL; a list needs a non-empty multiple of 4 bytes, 1000 at most, read big-endian; any
    // non-DWORD, non-text type can hold a list.
    const Case cases[] = {
        {"missing", false, true, false, 0, {}, true},
        {"stored 1 ticks", false, false, true, platform::REG_DWORD, Bytes({1, 0, 0, 0}), 1},
        {"stored 0 unticks", false, true, true, platform::REG_DWORD, Bytes({0, 0, 0, 0}), 0},
        {"stored -1", false, false, true, platform::REG_DWORD, Bytes({0xFF, 0xFF, 0xFF, 0xFF}), -1},
        {"text for a numeric default", false, true, true, platform::REG_SZ, Bytes({'1', 0}), true},
        {"short DWORD", false, true, true, platform::REG_DWORD, Bytes({1, 0}), true},
        {"numbered DWORD", true, 0, true, platform::REG_DWORD, Bytes({0x2C, 0x01, 0, 0}), 300},
        {"numbered text for an integer", true, 0, true, platform::REG_SZ, Bytes({'7', 0}), 0},
        {"DWORD for a text default", true, "def", true, platform::REG_DWORD, Bytes({1, 0, 0, 0}), "def"},
        {"text", true, "def", true, platform::REG_SZ, Bytes({'a', 'b', 0}), "ab"},
        {"expandable text cut at NUL", true, "def", true, platform::REG_EXPAND_SZ, Bytes({'x', 0, 'y', 0}), "x"},
        {"list 258 and -2", true, kList, true, platform::REG_BINARY, Bytes({0, 0, 1, 2, 0xFF, 0xFF, 0xFF, 0xFE}),
         TSettingValue::TIntList{258, -2}},
        {"list of 6 bytes", true, kList, true, platform::REG_BINARY, Bytes({0, 0, 1, 2, 0, 0}), kList},
        {"list of 0 bytes", true, kList, true, platform::REG_BINARY, {}, kList},
        {"list of 1004 bytes", true, kList, true, platform::REG_BINARY, b1004, kList},
        {"list of 1000 bytes", true, kList, true, platform::REG_BINARY, b1000, l250},
        {"list stored as DWORD", true, kList, true, platform::REG_DWORD, Bytes({1, 0, 0, 0}), kList},
        {"list stored as text", true, kList, true, platform::REG_SZ, Bytes({'1', '2', '3', 0}), kList},
        {"list of another binary type", true, kList, true, platform::REG_NONE, Bytes({0, 0, 0, 9}),
         TSettingValue::TIntList{9}},
        {"list view", false, kList, true, platform::REG_BINARY, Bytes({0, 0, 1, 2, 0xFF, 0xFF, 0xFF, 0xFE}),
         TSettingValue::TIntList{258, -2}},
    };
    for (const Case& c : cases) {
      // Called by hand so that each row gets its own empty registry and a reset counter; the
      // framework's own init and cleanup still wrap the whole slot.
      init();
      QWidget form;
      // A list default binds to a list widget and any other default to a check box; numbered rows
      // make the control but never bind it.
      QWidget* control = c.def.IsIntList() ? static_cast<QWidget*>(new QListWidget(&form)) : new QCheckBox(&form);
      control->setObjectName("ctl");
      TSettings s("VelmorTracker", "VelmorTracker");
      if (c.numbered)
        s.AddIDSetting(7, c.def);
      else
        s.AddControlSetting(control, c.def);
      // Writes the type and bytes directly, past the store, so Load sees exactly this data.
      if (c.stored) QVERIFY(OpenSettings(true).SetValue(c.numbered ? "SettID7" : "ctl", c.type, c.data));
      s.Load();
      QVERIFY2(s.Descriptors[0].Value == c.expect, c.what);
      cleanup();
    }
  }

  void listViewBinding() {
    QWidget form;
    auto* lv = new QListWidget(&form);
    lv->setObjectName("lvGroups");
    TSettings s("VelmorTracker", "VelmorTracker");
    s.AddControlSetting(lv, TSettingValue::TIntList{});
    // Set through Descriptors directly, with no Load.
    s.Descriptors[0].Value = TSettingValue::TIntList{258, -2};
    s.ValuesToControls();
    QCOMPARE(lv->count(), 2);
    QCOMPARE(lv->item(1)->text(), QString("-2"));
    // Each item keeps the integer under Qt::UserRole and its decimal text as the label.
    QCOMPARE(lv->item(1)->data(Qt::UserRole).toInt(), -2);
    // Overwritten with a non-list, so ControlsToValues must rebuild the value from the items.
    s.Descriptors[0].Value = 0;
    s.ControlsToValues();
    QCOMPARE(s.Descriptors[0].Value, TSettingValue(TSettingValue::TIntList{258, -2}));
    s.SaveControlSettings();
    RegValue v;
    QVERIFY(OpenSettings(false).QueryValue("lvGroups", v));
    QCOMPARE(v.Type, uint32_t{platform::REG_BINARY});
    // Four big-endian bytes per integer: 258 is 00 00 01 02 and -2 is FF FF FF FE.
    QCOMPARE(v.Data, Bytes({0, 0, 1, 2, 0xFF, 0xFF, 0xFF, 0xFE}));

    // An empty list is stored as 0 bytes and loads as the default.
    lv->clear();
    s.ControlsToValues();
    s.SaveControlSettings();
    QVERIFY(OpenSettings(false).QueryValue("lvGroups", v));
    // The value is still written, with zero bytes, rather than deleted.
    QVERIFY(v.Data.empty());
    // With the default changed to {1}, the reload shows the zero-byte value is rejected rather
    // than read as an empty list.
    s.Descriptors[0].Default = TSettingValue::TIntList{1};
    s.Load();
    QCOMPARE(s.Descriptors[0].Value, TSettingValue(TSettingValue::TIntList{1}));

    // More than the buffer holds: the first 250 integers are stored, and they read back.
    TSettingValue::TIntList many(300);
    for (int i = 0; i < 300; ++i) many[i] = i;
    s.Descriptors[0].Value = many;
    s.SaveControlSettings();
    s.Load();
    QCOMPARE(s.Descriptors[0].Value, TSettingValue(TSettingValue::TIntList(many.begin(), many.begin() + 250)));

    // A value that is no list leaves the list view empty.
    s.Descriptors[0].Value = 5;
    s.ValuesToControls();
    QCOMPARE(lv->count(), 0);
  }

  void comboBoxAndEditBinding() {
    QWidget form;
    auto* byText = new QComboBox(&form);
    byText->setObjectName("coText");
    // A text default binds the combo by item text, matched without regard to case, so "BETA"
    // selects "Beta" at index 1.
    byText->addItems({"alpha", "Beta", "gamma"});
    auto* byIndex = new QComboBox(&form);
    byIndex->setObjectName("coIndex");
    byIndex->addItems({"a", "b", "c"});
    auto* ed = new QLineEdit(&form);
    ed->setObjectName("edName");
    TSettings s("VelmorTracker", "VelmorTracker");
    s.AddControlSetting(byText, "alpha");
    // An integer default binds the combo by index.
    s.AddControlSetting(byIndex, 0);
    s.AddControlSetting(ed, "");

    RegKey k = OpenSettings(true);
    QVERIFY(k.WriteString("coText", "BETA"));
    QVERIFY(k.WriteDword("coIndex", 2));
    // Non-ASCII and quote characters come back unchanged in the line edit.
    QVERIFY(k.WriteString("edName", "Zoë \"x\""));
    s.Load();
    s.ValuesToControls();
    QCOMPARE(byText->currentIndex(), 1);
    QCOMPARE(byIndex->currentIndex(), 2);
    QCOMPARE(ed->text(), QString::fromUtf8("Zoë \"x\""));

    QVERIFY(k.WriteString("coText", "delta"));
    QVERIFY(k.WriteDword("coIndex", 7));
    s.Load();
    s.ValuesToControls();
    // Text with no matching item and an out-of-range index both leave nothing selected, so the
    // index is -1.
    QCOMPARE(byText->currentIndex(), -1);
    QCOMPARE(byIndex->currentIndex(), -1);

    byText->setCurrentIndex(2);
    ed->setText("new");
    s.ControlsToValues();
    QCOMPARE(s.GetValueByControl(byText), TSettingValue("gamma"));
    // With nothing selected, the index combo gives -1.
    QCOMPARE(s.GetValueByControl(byIndex), TSettingValue(-1));
    s.SaveControlSettings();
    std::string text;
    QVERIFY(k.ReadString("coText", text));
    QCOMPARE(text, std::string("gamma"));
    QVERIFY(k.ReadString("edName", text));
    QCOMPARE(text, std::string("new"));
  }

  void gettersAndSetterByID() {
    QWidget form;
    auto* cb = new QCheckBox(&form);
    cb->setObjectName("cb");
    TSettings s("VelmorTracker", "VelmorTracker");
    s.AddControlSetting(cb, false);
    s.AddIDSetting(20000, 0);
    // Duplicates are kept: the same ID twice and, below, the same control twice, so there are four
    // descriptors.
    s.AddIDSetting(20000, 0);
    s.AddControlSetting(cb, true);
    s.Load();
    // Lookup by control returns the last match, here the second binding with default true.
    QCOMPARE(s.GetValueByControl(cb), TSettingValue(true));  // the last one bound to it
    // No match returns the integer 0.
    QCOMPARE(s.GetValueByControl(nullptr), TSettingValue(0));
    // Sets every descriptor with that ID.
    s.SetValueByID(20000, 3);
    QCOMPARE(s.Descriptors[1].Value, TSettingValue(3));
    QCOMPARE(s.Descriptors[2].Value, TSettingValue(3));
    s.SetValueByID(12345, 8);
    // An unknown ID changes nothing, and its getter returns 0.
    QCOMPARE(s.GetValueByID(12345), TSettingValue(0));
    QCOMPARE(s.Descriptors[0].Value, TSettingValue(false));
    QCOMPARE(OpenSettings(false).IsOpen(), false);  // setting a value writes nothing
  }

  void unwritableRegistryIsSilent() {
    // The registry file's place is taken by a folder: no key can be created.
    QVERIFY(QDir().mkpath(dir_->path() + "/config/VelmorTracker/registry.reg"));
    TProgramOptions o;
    o.store.Load();
    // Both saves fail without showing any message.
    o.store.SaveIDSettings();
    o.store.SaveControlSettings();
    QCOMPARE(hub_.Boxes, 0);
    // Load falls back to the defaults when nothing can be read.
    QCOMPARE(o.store.GetValueByControl(o.boxes[1]), TSettingValue(true));
  }
};

// QTEST_MAIN creates the QApplication that the widgets need before it runs the slots.
QTEST_MAIN(SettingsTest)
#include "tst_settings.moc"
