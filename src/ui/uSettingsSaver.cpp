/*
 * Keeps each option's default and current value in one table of descriptors and moves values
 * between three places: Load fills them from the registry, ControlsToValues and ValuesToControls
 * exchange them with the bound Qt controls, and Save writes them back in one batch. Integers and
 * booleans are stored as DWORD values, text as string values and lists as binary values of
 * big-endian 32-bit words. Load picks the stored form from each descriptor's Default, Save from
 * its Value. Until Load runs, every Value is integer 0 as the Add methods set it.
 */
#include "ui/uSettingsSaver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <charconv>
#include <exception>

#include "core/uCommon.h"
#include "platform/registry.h"

// ---- TSettingValue ----

int32_t TSettingValue::AsInteger() const {
  // The variant index: 0 empty, 1 bool, 2 integer, 3 text, 4 list; empty and list both fall to the
  // default and give 0.
  switch (v_.index()) {
    case 1: return std::get<bool>(v_) ? -1 : 0;
    case 2: return std::get<int32_t>(v_);
    case 3: {
      const std::string& s = std::get<std::string>(v_);
      int32_t i = 0;
      // from_chars must use up the whole text: "42" gives 42 and "-7" gives -7, while " 42", "42x"
      // or a number beyond 32 bits gives 0.
      const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), i);
      return ec == std::errc() && end == s.data() + s.size() ? i : 0;
    }
    default: return 0;
  }
}

// Only a list (index 4) returns false, and Out is then left untouched, so AsText gives "" for a
// list.
bool TSettingValue::ToText(std::string& Out) const {
  switch (v_.index()) {
    case 0: Out.clear(); return true;
    case 1: Out = std::get<bool>(v_) ? "True" : "False"; return true;
    case 2: Out = std::to_string(std::get<int32_t>(v_)); return true;
    case 3: Out = std::get<std::string>(v_); return true;
    default: return false;
  }
}

std::string TSettingValue::AsText() const {
  std::string s;
  ToText(s);
  return s;
}

TSettingValue::TIntList TSettingValue::AsIntList() const {
  return IsIntList() ? std::get<TIntList>(v_) : TIntList{};
}

// ---- registry forms ----

namespace {

// Option 12 is stored under the value name "SettID12".
std::string IDValueName(int32_t ID) { return "SettID" + std::to_string(ID); }

std::string ControlName(const QWidget* Control) { return Control->objectName().toStdString(); }

// Only QListWidget controls count as list views; their options are read and written as integer
// lists whatever the default's kind.
bool IsListView(const QWidget* Control) { return qobject_cast<const QListWidget*>(Control) != nullptr; }

// SOFTWARE, Outer, Inner, Settings, one level at a time.
bool OpenLocation(const std::string& Outer, const std::string& Inner, bool Create, platform::RegKey& Key) {
  return platform::RegKey::CurrentUser().OpenKeyPath({"SOFTWARE", Outer, Inner, "Settings"}, Create,
                                                     Key);
}

// Up to 1000 bytes, 4 per integer, most significant first. A count of 0 or one that is not a
// multiple of 4 leaves the default; a string or DWORD value, or a longer one, is a failure.
void ReadIntList(const platform::RegKey& Key, const std::string& Name, TSettingValue& Value) {
  platform::RegValue v;
  // A value that is absent or cannot be queried leaves Value as it was, which Load has set to the
  // default.
  if (!Key.QueryValue(Name, v)) return;
  // String and DWORD values are refused by their type; any other type is taken as raw bytes.
  if (v.Type == platform::REG_SZ || v.Type == platform::REG_EXPAND_SZ || v.Type == platform::REG_DWORD) return;
  // 8 bytes give two integers; 6 bytes, 0 bytes or 1004 bytes give nothing.
  if (v.Data.size() > TSettings::ListBufferSize || v.Data.empty() || v.Data.size() % 4 != 0) return;
  TSettingValue::TIntList list;
  // Each group of four bytes is one big-endian word: 00 00 01 2C gives 300, and FF FF FF FF gives
  // -1 through the cast to int32_t.
  for (size_t i = 0; i < v.Data.size(); i += 4)
    list.push_back(static_cast<int32_t>(static_cast<uint32_t>(v.Data[i]) << 24 | v.Data[i + 1] << 16 |
                                        v.Data[i + 2] << 8 | v.Data[i + 3]));
  // The list replaces the default only after every byte has been decoded.
  Value = std::move(list);
}

void ReadInteger(const platform::RegKey& Key, const std::string& Name, TSettingValue& Value) {
  int32_t i = 0;
  // A missing or unreadable value keeps the default.
  if (Key.ReadDword(Name, i)) Value = i;
}

void ReadText(const platform::RegKey& Key, const std::string& Name, TSettingValue& Value) {
  std::string s;
  if (Key.ReadString(Name, s)) Value = std::move(s);
}

using TValueList = std::vector<std::pair<std::string, platform::RegValue>>;

// Only what the fixed buffer holds is written: the first 250 integers, so that what is stored
// can always be read back.
void AddIntList(TValueList& Out, const std::string& Name, const TSettingValue& Value) {
  // A value of any other kind adds nothing for this option.
  if (!Value.IsIntList()) return;
  const TSettingValue::TIntList list = Value.AsIntList();
  std::vector<uint8_t> bytes;
  // The size is tested before each group of four, so writing stops at exactly 1000 bytes: a list
  // of 300 integers stores its first 250.
  for (size_t i = 0; i < list.size() && bytes.size() < TSettings::ListBufferSize; ++i) {
    const uint32_t u = static_cast<uint32_t>(list[i]);
    bytes.insert(bytes.end(), {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16),
                               static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)});
  }
  // An empty list is written as zero bytes, which ReadIntList turns down, so Load gives the
  // default for it.
  Out.emplace_back(Name, platform::BinaryValue(bytes));
}

void AddText(TValueList& Out, const std::string& Name, const TSettingValue& Value) {
  std::string s;
  // A list fails ToText and so adds nothing here.
  if (Value.ToText(s)) Out.emplace_back(Name, platform::StringValue(s));
}

void AddDword(TValueList& Out, const std::string& Name, const TSettingValue& Value) {
  // AsInteger turns true into -1, false and empty into 0 and text into its number, so a checked
  // box is stored as -1.
  Out.emplace_back(Name, platform::DwordValue(Value.AsInteger()));
}

}  // namespace

// ---- TSettings ----

TSettings::TSettings(const std::string& OuterKeyName_, const std::string& InnerKeyName_)
    : InnerKeyName(InnerKeyName_), OuterKeyName(OuterKeyName_) {}

TSettings::~TSettings() { Descriptors.clear(); }

void TSettings::AddControlSetting(QWidget* Control, const TSettingValue& Default) {
  // ID 0 marks the descriptor as control-bound.
  Descriptors.push_back(RSettingDescriptor{Default, 0, TSettingValue(0), Control});
}

void TSettings::AddIDSetting(int32_t ID, const TSettingValue& Default) {
  // An ID of 0 or below is never loaded or saved, since Load and Save take numbered options only
  // when ID > 0 and the control is null.
  Descriptors.push_back(RSettingDescriptor{Default, ID, TSettingValue(0), nullptr});
}

void TSettings::Load() {
  // Defaults go in first, so every option that is not found below, or whose stored form is
  // refused, ends at its default.
  for (RSettingDescriptor& d : Descriptors) d.Value = d.Default;
  platform::RegKey key;
  // Without the key nothing is read and every default stands.
  if (!OpenLocation(OuterKeyName, InnerKeyName, false, key)) return;
  for (RSettingDescriptor& d : Descriptors) {
    // A numbered option's stored form follows its default: text, list, or otherwise a DWORD, for
    // bool, integer and empty defaults alike.
    if (d.ID > 0) {
      const std::string name = IDValueName(d.ID);
      if (d.Default.IsText())
        ReadText(key, name, d.Value);
      else if (d.Default.IsIntList())
        ReadIntList(key, name, d.Value);
      else
        ReadInteger(key, name, d.Value);
    } else if (d.Control) {
      const std::string name = ControlName(d.Control);
      // A bool default reads a DWORD, so a stored -1 comes back as integer -1, which AsBoolean
      // still turns into true.
      if (IsListView(d.Control))
        ReadIntList(key, name, d.Value);
      else if (d.Default.IsNumeric())
        ReadInteger(key, name, d.Value);
      else
        ReadText(key, name, d.Value);
    }
  }
}

void TSettings::Save(bool SaveControls, bool SaveIDs) {
  platform::RegKey key;
  // Without the key nothing is written and nothing is reported.
  if (!OpenLocation(OuterKeyName, InnerKeyName, true, key)) return;
  // Every value goes into one write of the store; the store keeps why a write failed for the
  // caller to say.
  try {
    TValueList values;
    for (const RSettingDescriptor& d : Descriptors) {
      // The control test comes first: with both flags set, a descriptor that has a control is
      // saved under its control name and never under its ID.
      if (SaveControls && d.Control) {
        const std::string name = ControlName(d.Control);
        // The form follows the current Value, not the default: a checkbox's bool goes out as a
        // DWORD and a line edit's text as a string.
        if (IsListView(d.Control))
          AddIntList(values, name, d.Value);
        else if (d.Value.IsNumeric())
          AddDword(values, name, d.Value);
        else
          AddText(values, name, d.Value);
      } else if (SaveIDs && d.ID > 0) {
        const std::string name = IDValueName(d.ID);
        if (d.Value.IsText())
          AddText(values, name, d.Value);
        else if (d.Value.IsIntList())
          AddIntList(values, name, d.Value);
        else
          AddDword(values, name, d.Value);
      }
    }
    // Nothing is written when no descriptor matched the flags.
    if (!values.empty()) key.SetValues(values);
  } catch (const std::exception&) {
    // An exception thrown while collecting the values stops the save before SetValues runs.
    ShowError("Save settings to registry failed");
  }
}

void TSettings::ControlsToValues() {
  for (RSettingDescriptor& d : Descriptors) {
    // qobject_cast of a null control gives null, so numbered descriptors match no branch and keep
    // their Value.
    if (const auto* cb = qobject_cast<const QCheckBox*>(d.Control)) {
      d.Value = cb->isChecked();
    } else if (const auto* ed = qobject_cast<const QLineEdit*>(d.Control)) {
      d.Value = ed->text().toStdString();
    } else if (const auto* co = qobject_cast<const QComboBox*>(d.Control)) {
      // A numeric default stores the combo's index (-1 with nothing chosen); any other default
      // stores the shown text.
      if (d.Default.IsNumeric())
        d.Value = static_cast<int32_t>(co->currentIndex());
      else
        d.Value = co->currentText().toStdString();
    } else if (const auto* lv = qobject_cast<const QListWidget*>(d.Control)) {
      TSettingValue::TIntList list;
      // The numbers come from each item's UserRole data, as ValuesToControls put them there, not
      // from the item text; data that is not an integer gives 0.
      for (int i = 0; i < lv->count(); ++i) list.push_back(lv->item(i)->data(Qt::UserRole).toInt());
      d.Value = std::move(list);
    }
  }
}

void TSettings::ValuesToControls() {
  for (const RSettingDescriptor& d : Descriptors) {
    if (auto* cb = qobject_cast<QCheckBox*>(d.Control)) {
      cb->setChecked(d.Value.AsBoolean());
    } else if (auto* ed = qobject_cast<QLineEdit*>(d.Control)) {
      ed->setText(QString::fromStdString(d.Value.AsText()));
    } else if (auto* co = qobject_cast<QComboBox*>(d.Control)) {
      if (d.Default.IsNumeric()) {
        const int i = d.Value.AsInteger();
        // An index outside the items, such as 5 in a box of 3 items or a stored -1, clears the
        // choice.
        co->setCurrentIndex(i >= 0 && i < co->count() ? i : -1);
      } else {
        // Text is matched ignoring case; text that is in no item makes findText give -1, which
        // clears the choice.
        co->setCurrentIndex(co->findText(QString::fromStdString(d.Value.AsText()), Qt::MatchFixedString));
      }
    } else if (auto* lv = qobject_cast<QListWidget*>(d.Control)) {
      // A value that is not a list leaves the list empty.
      lv->clear();
      for (int32_t element : d.Value.AsIntList()) {
        // Each element is shown as its decimal text and kept as UserRole data for
        // ControlsToValues.
        auto* item = new QListWidgetItem(QString::number(element), lv);
        item->setData(Qt::UserRole, element);
      }
    }
  }
}

TSettingValue TSettings::GetValueByControl(const QWidget* Control) const {
  // Searching from the end gives the last descriptor added for the control; a null control skips
  // the loop.
  for (auto it = Descriptors.rbegin(); Control && it != Descriptors.rend(); ++it)
    if (it->Control == Control) return it->Value;
  return TSettingValue(0);
}

TSettingValue TSettings::GetValueByID(int32_t ID) const {
  // The first match wins here; ID 0 matches the first control-bound descriptor.
  for (const RSettingDescriptor& d : Descriptors)
    if (d.ID == ID) return d.Value;
  return TSettingValue(0);
}

void TSettings::SetValueByID(int32_t ID, const TSettingValue& Value) {
  // The loop goes on past the first match and sets every descriptor with the ID.
  for (RSettingDescriptor& d : Descriptors)
    if (d.ID == ID) d.Value = Value;
}
