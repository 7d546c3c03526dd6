// SPDX-License-Identifier: AGPL-3.0-or-later
#include "settings/settings_store.h"

#include "platform/core/environment.h"
#include "platform/core/little_endian.h"
#include "platform/core/registry.h"

namespace settings {

namespace {

using platform::RegistryKey;
using platform::RegistryRoot;

// A text value reads back only while it fits here, terminator included.
constexpr uint32_t kTextBufferSize = 256;

}  // namespace

std::string SettingsKeyPath(const std::string& printer) {
  return std::string(kHostKeyPath) + "\\" + kPluginSettingsSubkey + "\\" + printer;
}

namespace {

// Why a read of the store failed, when the store itself could not be read;
// a value that is missing or does not fit is no such failure.
class StoreFailure {
 public:
  void Note(const platform::Error& error) {
    if (!failure_.IsSet() && (error.IsBusy() || error.IsCorrupt() || error.IsAccessDenied())) {
      failure_ = error;
    }
  }
  bool IsSet() const { return failure_.IsSet(); }
  // Gives the failure to a caller that asked for it.
  void Report(platform::Error* error) const {
    if (error != nullptr) *error = failure_;
  }

 private:
  platform::Error failure_;
};

// Each read opens the key, as the framework's profile calls do. `failure`
// learns when the store could not be read; every other failure reads as
// the default. `expand`, when given, learns whether the value is stored as
// REG_EXPAND_SZ.
std::string ReadText(const std::string& printer, const std::string& value, StoreFailure* failure,
                     bool* expand = nullptr) {
  platform::Error error;
  const auto key = RegistryKey::Open(RegistryRoot::kCurrentUser, SettingsKeyPath(printer), &error);
  uint32_t stored_size = 0;
  uint32_t stored_type = platform::kRegNone;
  // Whatever bytes are stored read as text, whatever the type.
  const auto text =
      key ? key->ReadString(value, kTextBufferSize, &error, &stored_size, &stored_type)
          : std::nullopt;
  if (expand != nullptr) *expand = text && stored_type == platform::kRegExpandSz;
  if (!text) {
    failure->Note(error);
    return std::string();
  }
  // The data must fit the buffer whole, even where its text ends sooner; a
  // text of the buffer's full size without a terminator still reads.
  if (stored_size > kTextBufferSize) return std::string();
  return *text;
}

uint32_t ReadNumber(const std::string& printer, const std::string& value, StoreFailure* failure) {
  platform::Error error;
  const auto key = RegistryKey::Open(RegistryRoot::kCurrentUser, SettingsKeyPath(printer), &error);
  const auto number = key ? key->ReadDword(value, &error) : std::nullopt;
  if (!number) {
    failure->Note(error);
    return 0;
  }
  return *number;
}

// A bound of `key` (nullopt: a key that is not there): 0 when it is missing,
// or is there as anything but a REG_DWORD of 4 bytes, which `not_dwords`
// then names.
uint32_t ReadBound(const std::optional<RegistryKey>& key, const char* value,
                   std::vector<std::string>* not_dwords, StoreFailure* failure) {
  if (!key) return 0;
  uint8_t bytes[4] = {};
  platform::Error error;
  const auto info = key->QueryValue(value, bytes, sizeof(bytes), &error);
  if (info && info->type == platform::kRegDword && info->size == sizeof(bytes)) {
    return static_cast<uint32_t>(platform::UnpackLittleEndian(bytes, sizeof(bytes)));
  }
  failure->Note(error);
  // Longer data fails the query, but the value is there all the same.
  if (info || (!failure->IsSet() && key->QueryValueInfo(value))) not_dwords->push_back(value);
  return 0;
}

}  // namespace

std::string ReadSettingText(const std::string& printer, const std::string& value) {
  StoreFailure ignored;
  return ReadText(printer, value, &ignored);
}

uint32_t ReadSettingNumber(const std::string& printer, const std::string& value) {
  StoreFailure ignored;
  return ReadNumber(printer, value, &ignored);
}

namespace {

// `keep_expandable`: a value stored as REG_EXPAND_SZ stays one, so that
// saving the dialog does not turn "%USERPROFILE%\Scans" into a folder
// named so literally.
bool WriteText(const std::string& printer, const std::string& value, const std::string& text,
               bool keep_expandable, platform::Error* error) {
  auto key = RegistryKey::Create(RegistryRoot::kCurrentUser, SettingsKeyPath(printer), error);
  if (!key) return false;
  uint32_t type = platform::kRegSz;
  if (keep_expandable) {
    const auto info = key->QueryValueInfo(value);
    if (info && info->type == platform::kRegExpandSz) type = platform::kRegExpandSz;
  }
  return key->SetValue(value, type, text.c_str(), static_cast<uint32_t>(text.size() + 1), error);
}

}  // namespace

bool WriteSettingText(const std::string& printer, const std::string& value, const std::string& text,
                      platform::Error* error) {
  return WriteText(printer, value, text, false, error);
}

bool WriteSettingNumber(const std::string& printer, const std::string& value, uint32_t number,
                        platform::Error* error) {
  auto key = RegistryKey::Create(RegistryRoot::kCurrentUser, SettingsKeyPath(printer), error);
  const std::vector<uint8_t> bytes = platform::PackLittleEndian(number, 4);
  return key && key->SetValue(value, platform::kRegDword, bytes.data(),
                              static_cast<uint32_t>(bytes.size()), error);
}

// Goes through Create like the writes do, so a printer without a settings
// key is left with an empty one.
bool DeleteSettingValue(const std::string& printer, const std::string& value,
                        platform::Error* error) {
  auto key = RegistryKey::Create(RegistryRoot::kCurrentUser, SettingsKeyPath(printer), error);
  if (!key) return false;
  platform::Error why;
  if (key->DeleteValue(value, &why) || why.IsNotFound()) return true;
  if (error != nullptr) *error = why;
  return false;
}

PluginSettings LoadPluginSettings(const std::string& printer) {
  PluginSettings settings;
  settings.useOtherFolder = ReadSettingNumber(printer, kUseOtherFolderValue) != 0;
  settings.otherFolder = ReadSettingText(printer, kOtherFolderValue);
  return settings;
}

std::optional<PluginSettings> ReadPluginSettings(const std::string& printer,
                                                 platform::Error* error) {
  StoreFailure failure;
  PluginSettings settings;
  settings.useOtherFolder = ReadNumber(printer, kUseOtherFolderValue, &failure) != 0;
  bool expand = false;
  settings.otherFolder = ReadText(printer, kOtherFolderValue, &failure, &expand);
  // What the user typed as "%USERPROFILE%\Scans" names the folder only once
  // it is expanded; unexpanded, it is no folder from a root at all.
  if (expand) settings.otherFolder = platform::ExpandEnvironmentText(settings.otherFolder);
  if (failure.IsSet()) {
    failure.Report(error);
    return std::nullopt;
  }
  return settings;
}

bool SavePluginSettings(const std::string& printer, const PluginSettings& settings,
                        platform::Error* error) {
  return WriteSettingNumber(printer, kUseOtherFolderValue, settings.useOtherFolder ? 1 : 0,
                            error) &&
         WriteText(printer, kOtherFolderValue, settings.otherFolder, true, error);
}

std::optional<FileBounds> ReadFileBounds(platform::Error* error) {
  const std::string key_path = std::string(kHostKeyPath) + "\\" + kPluginSettingsSubkey;
  StoreFailure failure;
  platform::Error open_error;
  const auto key = RegistryKey::Open(RegistryRoot::kCurrentUser, key_path, &open_error);
  if (!key) failure.Note(open_error);
  FileBounds bounds;
  if (const uint32_t seconds =
          ReadBound(key, kMaxSecondsPerFileValue, &bounds.notDwords, &failure)) {
    bounds.maxSeconds = seconds;
  }
  if (const uint32_t megabytes =
          ReadBound(key, kMaxMegabytesPerFileValue, &bounds.notDwords, &failure)) {
    bounds.maxMegabytes = megabytes;
  }
  if (failure.IsSet()) {
    failure.Report(error);
    return std::nullopt;
  }
  return bounds;
}

}  // namespace settings
