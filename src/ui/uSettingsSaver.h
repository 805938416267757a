// The option store: a table of options, each bound to a control of the Options dialog (stored under
// the control's name) or numbered (stored as "SettID" and the number), kept in the registry under
// SOFTWARE\<outer>\<inner>\Settings of the current user.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

class QWidget;

// One option value: empty, boolean, 32-bit integer, text (8-bit, the system code page) or a list
// of 32-bit integers.
class TSettingValue {
 public:
  using TIntList = std::vector<int32_t>;

  TSettingValue() = default;
  TSettingValue(bool B) : v_(B) {}
  TSettingValue(int32_t I) : v_(I) {}
  TSettingValue(std::string S) : v_(std::move(S)) {}
  TSettingValue(const char* S) : v_(std::string(S)) {}
  TSettingValue(TIntList L) : v_(std::move(L)) {}

  bool IsEmpty() const { return v_.index() == 0; }
  bool IsBoolean() const { return v_.index() == 1; }
  bool IsInteger() const { return v_.index() == 2; }
  bool IsText() const { return v_.index() == 3; }
  bool IsIntList() const { return v_.index() == 4; }
  bool IsNumeric() const { return IsBoolean() || IsInteger(); }

  // A boolean as an integer is -1 (true) or 0; empty is 0; a text its decimal number, else 0.
  int32_t AsInteger() const;
  // An integer is true when not 0.
  bool AsBoolean() const { return AsInteger() != 0; }
  // An integer as its decimal digits; a boolean "True" or "False"; empty "". False for a list,
  // which has no text.
  bool ToText(std::string& Out) const;
  std::string AsText() const;
  // The list; empty for any other kind.
  TIntList AsIntList() const;

  bool operator==(const TSettingValue&) const = default;

 private:
  std::variant<std::monostate, bool, int32_t, std::string, TIntList> v_;
};

struct RSettingDescriptor {
  TSettingValue Default;  // decides how Load reads the stored value
  int32_t ID = 0;         // positive for a numbered option; 0 for a control-bound one
  TSettingValue Value;    // decides how Save writes it
  QWidget* Control = nullptr;  // referred to, not owned
};

class TSettings {
 public:
  TSettings(const std::string& OuterKeyName, const std::string& InnerKeyName);
  virtual ~TSettings();

  std::string InnerKeyName;
  std::string OuterKeyName;
  std::vector<RSettingDescriptor> Descriptors;

  void AddControlSetting(QWidget* Control, const TSettingValue& Default);
  void AddIDSetting(int32_t ID, const TSettingValue& Default);
  // Every Value from the registry; what cannot be read keeps its default. Reports nothing.
  void Load();
  void Save(bool SaveControls, bool SaveIDs);
  void SaveControlSettings() { Save(true, false); }
  void SaveIDSettings() { Save(false, true); }
  void ControlsToValues();
  void ValuesToControls();
  // The last descriptor bound to the control; integer 0 when none is.
  TSettingValue GetValueByControl(const QWidget* Control) const;
  // The first descriptor with the ID; integer 0 when none has it.
  TSettingValue GetValueByID(int32_t ID) const;
  // Every descriptor with the ID; writes nothing to the registry.
  void SetValueByID(int32_t ID, const TSettingValue& Value);

  // Integer lists are read and written through a buffer of this many bytes (250 integers).
  static constexpr size_t ListBufferSize = 1000;
};
