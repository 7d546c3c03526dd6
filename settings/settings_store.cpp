// SPDX-License-Identifier: AGPL-3.0-or-later
#include "settings/settings_store.h"

#include "platform/core/little_endian.h"
#include "platform/core/registry.h"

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

// Each read opens the key, as the framework's profile calls do. `busy` is
// set when the store was held by another process; every other failure
// reads as the default.
std::string ReadText(const std::string& printer, const std::string& value, bool* busy) {
  platform::Error error;
  const auto key = RegistryKey::Open(RegistryRoot::kCurrentUser, SettingsKeyPath(printer), &error);
  uint32_t stored_size = 0;
  // The type is not looked at: whatever bytes are stored read as text.
  const auto text =
      key ? key->ReadString(value, kTextBufferSize, &error, &stored_size) : std::nullopt;
  if (!text) {
    *busy = *busy || error.IsBusy();
    return std::string();
  }
  // The data must fit the buffer whole, even where its text ends sooner; a
  // text of the buffer's full size without a terminator still reads.
  if (stored_size > kTextBufferSize) return std::string();
  return *text;
}

uint32_t ReadNumberAt(const std::string& key_path, const std::string& value, bool* busy) {
  platform::Error error;
  const auto key = RegistryKey::Open(RegistryRoot::kCurrentUser, key_path, &error);
  const auto number = key ? key->ReadDword(value, &error) : std::nullopt;
  if (!number) {
    *busy = *busy || error.IsBusy();
    return 0;
  }
  return *number;
}

uint32_t ReadNumber(const std::string& printer, const std::string& value, bool* busy) {
  return ReadNumberAt(SettingsKeyPath(printer), value, busy);
}

}  // namespace

std::string ReadSettingText(const std::string& printer, const std::string& value) {
  bool busy = false;
  return ReadText(printer, value, &busy);
}

uint32_t ReadSettingNumber(const std::string& printer, const std::string& value) {
  bool busy = false;
  return ReadNumber(printer, value, &busy);
}

bool WriteSettingText(const std::string& printer, const std::string& value, const std::string& text,
                      platform::Error* error) {
  auto key = RegistryKey::Create(RegistryRoot::kCurrentUser, SettingsKeyPath(printer), error);
  return key && key->SetValue(value, platform::kRegSz, text.c_str(),
                              static_cast<uint32_t>(text.size() + 1), error);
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

std::optional<PluginSettings> ReadPluginSettings(const std::string& printer) {
  bool busy = false;
  PluginSettings settings;
  settings.useOtherFolder = ReadNumber(printer, kUseOtherFolderValue, &busy) != 0;
  settings.otherFolder = ReadText(printer, kOtherFolderValue, &busy);
  if (busy) return std::nullopt;
  return settings;
}

bool SavePluginSettings(const std::string& printer, const PluginSettings& settings,
                        platform::Error* error) {
  return WriteSettingNumber(printer, kUseOtherFolderValue, settings.useOtherFolder ? 1 : 0,
                            error) &&
         WriteSettingText(printer, kOtherFolderValue, settings.otherFolder, error);
}

std::optional<FileBounds> ReadFileBounds() {
  const std::string key_path = std::string(kHostKeyPath) + "\\" + kPluginSettingsSubkey;
  bool busy = false;
  FileBounds bounds;
  if (const uint32_t seconds = ReadNumberAt(key_path, kMaxSecondsPerFileValue, &busy)) {
    bounds.maxSeconds = seconds;
  }
  if (const uint32_t megabytes = ReadNumberAt(key_path, kMaxMegabytesPerFileValue, &busy)) {
    bounds.maxMegabytes = megabytes;
  }
  if (busy) return std::nullopt;
  return bounds;
}
