#include "settings/settings_store.h"

#include <algorithm>

#include "platform/little_endian.h"
#include "platform/registry.h"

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
  char buffer[kTextBufferSize] = {};
  // The type is not looked at: whatever bytes are stored read as text.
  const auto info = key ? key->QueryValue(value, buffer, sizeof(buffer), &error) : std::nullopt;
  if (!info) {
    *busy = *busy || error.IsBusy();
    return std::string();
  }
  const char* begin = buffer;
  const char* end = begin + std::min<uint32_t>(info->size, sizeof(buffer));
  return std::string(begin, std::find(begin, end, '\0'));
}

uint32_t ReadNumberAt(const std::string& key_path, const std::string& value, bool* busy) {
  platform::Error error;
  const auto key = RegistryKey::Open(RegistryRoot::kCurrentUser, key_path, &error);
  uint8_t bytes[4] = {};
  if (!key || !key->QueryValue(value, bytes, sizeof(bytes), &error)) {
    *busy = *busy || error.IsBusy();
    return 0;
  }
  // Shorter data fills only the low-order bytes; the rest stay zero.
  return static_cast<uint32_t>(platform::UnpackLittleEndian(bytes, sizeof(bytes)));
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

void WriteSettingText(const std::string& printer, const std::string& value,
                      const std::string& text) {
  auto key = RegistryKey::Create(RegistryRoot::kCurrentUser, SettingsKeyPath(printer));
  if (!key) return;
  key->SetValue(value, platform::kRegSz, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

void WriteSettingNumber(const std::string& printer, const std::string& value, uint32_t number) {
  auto key = RegistryKey::Create(RegistryRoot::kCurrentUser, SettingsKeyPath(printer));
  if (!key) return;
  const std::vector<uint8_t> bytes = platform::PackLittleEndian(number, 4);
  key->SetValue(value, platform::kRegDword, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Goes through Create like the writes do, so a printer without a settings
// key is left with an empty one.
void DeleteSettingValue(const std::string& printer, const std::string& value) {
  auto key = RegistryKey::Create(RegistryRoot::kCurrentUser, SettingsKeyPath(printer));
  if (!key) return;
  key->DeleteValue(value);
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

void SavePluginSettings(const std::string& printer, const PluginSettings& settings) {
  WriteSettingNumber(printer, kUseOtherFolderValue, settings.useOtherFolder ? 1 : 0);
  WriteSettingText(printer, kOtherFolderValue, settings.otherFolder);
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
