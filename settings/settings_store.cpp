// SPDX-License-Identifier: AGPL-3.0-or-later
#include "settings/settings_store.h"

#include "platform/core/code_page.h"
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

// A value that is missing or does not fit reads as its default; only a
// store that cannot be read at all fails the read, and a value that the
// code page cannot hold: read as its default, it would send the TIFFs
// to the job's folder when the user chose another.
bool StoreUnreadable(const platform::Error& error) {
  return error.IsBusy() || error.IsCorrupt() || error.IsAccessDenied() || error.IsOutsideCodePage();
}

// A printer's name that reached us with a character the code page cannot
// hold ("?") names no key of that printer: every printer of that kind
// would share one.
platform::Expected<std::string> KeyPathOf(const std::string& printer) {
  if (platform::LostInCodePage(printer)) return platform::Error::OutsideCodePage();
  return SettingsKeyPath(printer);
}

// Each read opens the key, as the framework's profile calls do. `expand`
// learns whether the value is stored as REG_EXPAND_SZ.
platform::Expected<std::string> ReadText(const std::string& printer, const std::string& value,
                                         bool* expand) {
  *expand = false;
  const auto path = KeyPathOf(printer);
  if (!path) return path.error();
  const auto key = RegistryKey::Open(RegistryRoot::kCurrentUser, *path);
  if (!key) {
    if (StoreUnreadable(key.error())) return key.error();
    return std::string();
  }
  // Whatever bytes are stored read as text, whatever the type.
  auto read = key->ReadString(value, kTextBufferSize);
  if (!read) {
    if (StoreUnreadable(read.error())) return read.error();
    return std::string();
  }
  // The data must fit the buffer whole, even where its text ends sooner; a
  // text of the buffer's full size without a terminator still reads.
  if (read->stored_size > kTextBufferSize) return std::string();
  *expand = read->stored_type == platform::kRegExpandSz;
  return std::move(read->text);
}

platform::Expected<uint32_t> ReadNumber(const std::string& printer, const std::string& value) {
  const auto path = KeyPathOf(printer);
  if (!path) return path.error();
  const auto key = RegistryKey::Open(RegistryRoot::kCurrentUser, *path);
  if (!key) {
    if (StoreUnreadable(key.error())) return key.error();
    return 0u;
  }
  auto number = key->ReadDword(value);
  if (!number && !StoreUnreadable(number.error())) return 0u;
  return number;
}

// A bound of `key`: 0 when it is missing, or is there as anything but a
// REG_DWORD of 4 bytes, which `not_dwords` then names.
platform::Expected<uint32_t> ReadBound(const RegistryKey& key, const char* value,
                                       std::vector<std::string>* not_dwords) {
  uint8_t bytes[4] = {};
  const auto info = key.QueryValue(value, bytes, sizeof(bytes));
  if (info && info->type == platform::kRegDword && info->size == sizeof(bytes)) {
    return static_cast<uint32_t>(platform::UnpackLittleEndian(bytes, sizeof(bytes)));
  }
  if (!info && StoreUnreadable(info.error())) return info.error();
  // Longer data fails the query, but the value is there all the same.
  if (info || key.QueryValueInfo(value)) not_dwords->push_back(value);
  return 0u;
}

// `keep_expandable`: a value stored as REG_EXPAND_SZ stays one, so that
// saving the dialog does not turn "%USERPROFILE%\Scans" into a folder
// named so literally.
platform::Expected<void> WriteText(const std::string& printer, const std::string& value,
                                   const std::string& text, bool keep_expandable) {
  // Never a look-alike stored: a "?" stands where the code page could not
  // hold a character, and no folder's name holds one.
  if (platform::LostInCodePage(text)) return platform::Error::OutsideCodePage();
  const auto path = KeyPathOf(printer);
  if (!path) return path.error();
  auto key = RegistryKey::Create(RegistryRoot::kCurrentUser, *path);
  if (!key) return key.error();
  uint32_t type = platform::kRegSz;
  if (keep_expandable) {
    const auto info = key->QueryValueInfo(value);
    if (info && info->type == platform::kRegExpandSz) type = platform::kRegExpandSz;
  }
  return key->SetValue(value, type, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

}  // namespace

platform::Expected<void> WriteSettingText(const std::string& printer, const std::string& value,
                                          const std::string& text) {
  return WriteText(printer, value, text, false);
}

platform::Expected<void> WriteSettingNumber(const std::string& printer, const std::string& value,
                                            uint32_t number) {
  const auto path = KeyPathOf(printer);
  if (!path) return path.error();
  auto key = RegistryKey::Create(RegistryRoot::kCurrentUser, *path);
  if (!key) return key.error();
  const std::vector<uint8_t> bytes = platform::PackLittleEndian(number, 4);
  return key->SetValue(value, platform::kRegDword, bytes.data(),
                       static_cast<uint32_t>(bytes.size()));
}

// Goes through Create like the writes do, so a printer without a settings
// key is left with an empty one.
platform::Expected<void> DeleteSettingValue(const std::string& printer, const std::string& value) {
  const auto path = KeyPathOf(printer);
  if (!path) return path.error();
  auto key = RegistryKey::Create(RegistryRoot::kCurrentUser, *path);
  if (!key) return key.error();
  auto deleted = key->DeleteValue(value);
  if (deleted || deleted.error().IsNotFound()) return {};
  return deleted;
}

platform::Expected<PluginSettings> ReadPluginSettings(const std::string& printer) {
  PluginSettings settings;
  const auto number = ReadNumber(printer, kUseOtherFolderValue);
  if (!number) return number.error();
  settings.useOtherFolder = *number != 0;
  bool expand = false;
  auto text = ReadText(printer, kOtherFolderValue, &expand);
  // What the user typed as "%USERPROFILE%\Scans" names the folder only once
  // it is expanded; unexpanded, it is no folder from a root at all.
  if (text && expand) {
    auto expanded = platform::ExpandEnvironmentText(*text);
    if (expanded) {
      *text = std::move(*expanded);
    } else {
      text = platform::Error::OutsideCodePage();
    }
  }
  // A folder that the code page cannot hold counts only where it is used:
  // unused, it reads as none, so that the dialog can still choose another.
  if (!text && text.error().IsOutsideCodePage() && !settings.useOtherFolder) text = std::string();
  if (!text) return text.error();
  settings.otherFolder = std::move(*text);
  return settings;
}

platform::Expected<void> SavePluginSettings(const std::string& printer,
                                            const PluginSettings& settings) {
  // Checked before anything is written: half a save is not had.
  if (platform::LostInCodePage(settings.otherFolder)) return platform::Error::OutsideCodePage();
  auto number = WriteSettingNumber(printer, kUseOtherFolderValue, settings.useOtherFolder ? 1 : 0);
  if (!number) return number;
  return WriteText(printer, kOtherFolderValue, settings.otherFolder, true);
}

namespace {

platform::Expected<FileBounds> ReadFileBounds() {
  const std::string key_path = std::string(kHostKeyPath) + "\\" + kPluginSettingsSubkey;
  FileBounds bounds;
  const auto key = RegistryKey::Open(RegistryRoot::kCurrentUser, key_path);
  if (!key) {
    if (StoreUnreadable(key.error())) return key.error();
    return bounds;
  }
  const auto seconds = ReadBound(*key, kMaxSecondsPerFileValue, &bounds.notDwords);
  if (!seconds) return seconds.error();
  if (*seconds != 0) bounds.maxSeconds = *seconds;
  const auto megabytes = ReadBound(*key, kMaxMegabytesPerFileValue, &bounds.notDwords);
  if (!megabytes) return megabytes.error();
  if (*megabytes != 0) bounds.maxMegabytes = *megabytes;
  return bounds;
}

}  // namespace

platform::Expected<JobSettings> ReadJobSettings(const std::string& printer) {
  auto output = ReadPluginSettings(printer);
  if (!output) return output.error();
  auto bounds = ReadFileBounds();
  if (!bounds) return bounds.error();
  JobSettings settings;
  settings.output = std::move(*output);
  settings.bounds = std::move(*bounds);
  return settings;
}

}  // namespace settings
