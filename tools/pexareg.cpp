// SPDX-License-Identifier: AGPL-3.0-or-later
#include "tools/pexareg.h"

#include <cstdint>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/ascii.h"
#include "platform/core/error.h"
#include "platform/core/little_endian.h"
#include "platform/core/registry.h"

namespace {

using platform::RegistryKey;
using platform::RegistryRoot;

constexpr char kUsage[] =
    "pexareg: reads and writes the registry, in the manner of reg.exe.\n"
    "\n"
    "  pexareg add KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]\n"
    "  pexareg query KEY [/v NAME | /ve] [/s]\n"
    "  pexareg delete KEY [/v NAME | /ve | /va] [/f]\n"
    "\n"
    "  KEY    HKCU\\path or HKLM\\path (also HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE)\n"
    "  /v     the value NAME; /ve the default (unnamed) value; /va every value\n"
    "  /t     REG_SZ (the default), REG_EXPAND_SZ, REG_DWORD, REG_QWORD, REG_BINARY\n"
    "  /d     the data: text for the string types, stored with a terminating NUL;\n"
    "         a decimal or 0x-hexadecimal number for REG_DWORD and REG_QWORD;\n"
    "         pairs of hex digits for REG_BINARY. Without /d: empty, or 0.\n"
    "  /s     query every subkey as well\n"
    "  /f     do not ask. Without /f, add asks before overwriting a value and\n"
    "         delete asks before deleting; the answer is read from standard\n"
    "         input, and no answer (end of input) means No.\n"
    "\n"
    "add without /v or /ve creates the key only. Exit status: 0 when done or\n"
    "declined, 1 after an ERROR line.\n"
    "\n"
    "The registry lives in $PEXA_REGISTRY_DIR (hkcu.db, hklm.db) when that is\n"
    "set; otherwise HKCU in ${XDG_CONFIG_HOME:-~/.config}/pexa/registry/hkcu.db\n"
    "and HKLM in /var/lib/pexa/registry/hklm.db.\n";

constexpr char kSyntax[] = "ERROR: Invalid syntax. Type \"pexareg /?\" for usage.";

// reg.exe shows the system's message for the code that the registry
// answered; these are Windows' words for the causes it has codes of its own
// for, and every other cause is the system's own text.
constexpr char kNotFound[] =
    "ERROR: The system was unable to find the specified registry key or value.";
constexpr char kDenied[] = "ERROR: Access is denied.";
constexpr char kCorrupt[] = "ERROR: The configuration registry database is corrupt.";

// Every failure: one line, exit status 1. A control character that came
// with the user's text (a line break inside an argument) is shown as "?",
// so the line stays one.
int Fail(std::ostream& err, const std::string& message) {
  for (char c : message) err << (static_cast<unsigned char>(c) < 0x20 ? '?' : c);
  err << "\n";
  return 1;
}

// The line for a store call that failed with `error`.
std::string Cause(const platform::Error& error) {
  if (!error.IsSet() || error.IsNotFound()) return kNotFound;
  if (error.IsAccessDenied()) return kDenied;
  if (error.IsCorrupt()) return kCorrupt;
  std::string text = "ERROR: " + error.Describe();
  if (text.back() != '.') text += '.';
  return text;
}

struct KeyName {
  RegistryRoot root = RegistryRoot::kCurrentUser;
  std::string path;     // below the root, without trailing separators
  std::string display;  // as reg.exe shows it: the root's long name, then the path
  size_t levels = 0;    // how many keys deep below the root
};

std::optional<KeyName> ParseKeyName(const std::string& text) {
  const size_t split = text.find('\\');
  const std::string root = platform::AsciiUpperCase(text.substr(0, split));
  KeyName key;
  std::string long_root;
  if (root == "HKCU" || root == "HKEY_CURRENT_USER") {
    key.root = RegistryRoot::kCurrentUser;
    long_root = "HKEY_CURRENT_USER";
  } else if (root == "HKLM" || root == "HKEY_LOCAL_MACHINE") {
    key.root = RegistryRoot::kLocalMachine;
    long_root = "HKEY_LOCAL_MACHINE";
  } else {
    return std::nullopt;
  }
  if (split != std::string::npos) key.path = text.substr(split + 1);
  // Windows' own limits: no name over 255 characters, at most 512 levels.
  if (!platform::IsValidRegistryKeyPath(key.path)) return std::nullopt;
  while (!key.path.empty() && key.path.back() == '\\') key.path.pop_back();
  for (size_t i = 0; i < key.path.size(); ++i) {
    if (key.path[i] != '\\' && (i == 0 || key.path[i - 1] == '\\')) ++key.levels;
  }
  key.display = key.path.empty() ? long_root : long_root + "\\" + key.path;
  return key;
}

struct Command {
  std::string verb;
  KeyName key;
  std::optional<std::string> value;  // set by /v NAME, or "" by /ve
  bool all_values = false;           // /va
  std::optional<std::string> type;
  std::optional<std::string> data;
  bool recurse = false;  // /s
  bool force = false;    // /f
};

bool IsSwitch(const std::string& arg, const char* name) {
  return (arg.size() >= 2 && (arg[0] == '/' || arg[0] == '-')) &&
         platform::AsciiUpperCase(arg.substr(1)) == name;
}

// "pexareg /?" or "pexareg add /?"; further on, "/?" may well be data.
bool WantsHelp(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size() && i < 2; ++i) {
    if (IsSwitch(args[i], "?") || IsSwitch(args[i], "H") || IsSwitch(args[i], "-HELP")) return true;
  }
  return false;
}

// nullopt with `error` set when the command line is wrong in any way.
std::optional<Command> ParseCommand(const std::vector<std::string>& args, std::string& error) {
  error = kSyntax;
  if (args.empty()) return std::nullopt;
  Command command;
  command.verb = platform::AsciiUpperCase(args[0]);
  const bool add = command.verb == "ADD";
  const bool query = command.verb == "QUERY";
  const bool remove = command.verb == "DELETE";
  if (!add && !query && !remove) {
    error = "ERROR: Invalid operation \"" + args[0] + "\".";
    return std::nullopt;
  }
  if (args.size() < 2 || args[1].empty() || args[1][0] == '/' || args[1][0] == '-') {
    error = "ERROR: A key name is required after " + platform::AsciiUpperCase(args[0]) + ".";
    return std::nullopt;
  }
  const auto key = ParseKeyName(args[1]);
  if (!key) {
    error = "ERROR: Invalid key name \"" + args[1] + "\".";
    return std::nullopt;
  }
  command.key = *key;

  bool named = false;
  bool unnamed = false;
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A switch that takes an argument: the next word, which must be there.
    auto operand = [&](std::optional<std::string>& slot) {
      if (slot || i + 1 >= args.size()) return false;
      slot = args[++i];
      return true;
    };
    bool ok = true;
    if (IsSwitch(arg, "V") && !named) {
      named = true;
      std::optional<std::string> name;
      ok = operand(name);
      command.value = name;
    } else if (IsSwitch(arg, "VE") && !unnamed) {
      unnamed = true;
      command.value = std::string();
    } else if (IsSwitch(arg, "VA") && remove && !command.all_values) {
      command.all_values = true;
    } else if (IsSwitch(arg, "T") && add) {
      ok = operand(command.type);
    } else if (IsSwitch(arg, "D") && add) {
      ok = operand(command.data);
    } else if (IsSwitch(arg, "S") && query && !command.recurse) {
      command.recurse = true;
    } else if (IsSwitch(arg, "F") && (add || remove) && !command.force) {
      command.force = true;
    } else {
      error =
          "ERROR: Invalid argument \"" + arg + "\" for " + platform::AsciiUpperCase(args[0]) + ".";
      return std::nullopt;
    }
    if (!ok) {
      error = "ERROR: " + arg + " needs an argument, given once.";
      return std::nullopt;
    }
  }
  if (named && unnamed) {
    error = "ERROR: /v and /ve cannot be used together.";
    return std::nullopt;
  }
  if (command.all_values && (named || unnamed)) {
    error = "ERROR: /va cannot be used with /v or /ve.";
    return std::nullopt;
  }
  if (add && !command.value && (command.type || command.data)) {
    error = "ERROR: /t and /d need a value: give /v NAME or /ve.";
    return std::nullopt;
  }
  if (command.value && command.value->size() > platform::kMaxRegistryValueNameChars) {
    error = "ERROR: The value name is longer than " +
            std::to_string(platform::kMaxRegistryValueNameChars) + " characters.";
    return std::nullopt;
  }
  return command;
}

// A decimal or 0x-prefixed hexadecimal number no larger than `max`.
std::optional<uint64_t> ParseNumber(const std::string& text, uint64_t max) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const size_t start = hex ? 2 : 0;
  const uint64_t base = hex ? 16 : 10;
  if (text.size() == start) return std::nullopt;
  uint64_t number = 0;
  for (size_t i = start; i < text.size(); ++i) {
    const int digit = platform::HexDigitValue(text[i]);
    if (digit < 0 || static_cast<uint64_t>(digit) >= base) return std::nullopt;
    if (number > (max - static_cast<uint64_t>(digit)) / base) return std::nullopt;
    number = number * base + static_cast<uint64_t>(digit);
  }
  return number;
}

struct Encoded {
  uint32_t type = platform::kRegNone;
  std::vector<uint8_t> bytes;
};

// The bytes that `add` stores, from /t and /d; nullopt with `error` set when
// they do not make sense together.
std::optional<Encoded> EncodeData(const Command& command, std::string& error) {
  const std::string type = platform::AsciiUpperCase(command.type.value_or("REG_SZ"));
  const std::string data = command.data.value_or("");
  error = "ERROR: Invalid data \"" + data + "\" for " + type + ".";
  if (type == "REG_SZ" || type == "REG_EXPAND_SZ") {
    std::vector<uint8_t> bytes(data.begin(), data.end());
    bytes.push_back(0);  // reg.exe stores the terminator too
    return Encoded{type == "REG_SZ" ? platform::kRegSz : platform::kRegExpandSz, bytes};
  }
  if (type == "REG_DWORD" || type == "REG_QWORD") {
    const bool dword = type == "REG_DWORD";
    uint64_t number = 0;
    if (command.data) {
      const auto parsed = ParseNumber(data, dword ? UINT32_MAX : UINT64_MAX);
      if (!parsed) return std::nullopt;
      number = *parsed;
    }
    return Encoded{dword ? platform::kRegDword : platform::kRegQword,
                   platform::PackLittleEndian(number, dword ? 4 : 8)};
  }
  if (type == "REG_BINARY") {
    if (data.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < data.size(); i += 2) {
      const int high = platform::HexDigitValue(data[i]);
      const int low = platform::HexDigitValue(data[i + 1]);
      if (high < 0 || low < 0) return std::nullopt;
      bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return Encoded{platform::kRegBinary, bytes};
  }
  error = "ERROR: Unsupported type \"" + *command.type + "\".";
  return std::nullopt;
}

std::string TypeName(uint32_t type) {
  switch (type) {
    case platform::kRegNone:
      return "REG_NONE";
    case platform::kRegSz:
      return "REG_SZ";
    case platform::kRegExpandSz:
      return "REG_EXPAND_SZ";
    case platform::kRegBinary:
      return "REG_BINARY";
    case platform::kRegDword:
      return "REG_DWORD";
    case 5:
      return "REG_DWORD_BIG_ENDIAN";
    case 6:
      return "REG_LINK";
    case 7:
      return "REG_MULTI_SZ";
    case platform::kRegQword:
      return "REG_QWORD";
    default:
      return "REG_TYPE_" + std::to_string(type);
  }
}

std::string HexBytes(const std::vector<uint8_t>& data) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t byte : data) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

std::string ShowData(uint32_t type, const std::vector<uint8_t>& data) {
  const std::string text(data.begin(), data.end());
  switch (type) {
    case platform::kRegSz:
    case platform::kRegExpandSz:
      return text.substr(0, text.find('\0'));
    case 7: {  // REG_MULTI_SZ: the strings joined by "\0", as reg.exe shows them
      std::string shown;
      size_t start = 0;
      while (start < text.size() && text[start] != '\0') {
        size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        if (!shown.empty()) shown += "\\0";
        shown += text.substr(start, end - start);
        start = end + 1;
      }
      return shown;
    }
    case platform::kRegDword:
    case platform::kRegQword:
      if (data.size() == (type == platform::kRegDword ? 4u : 8u)) {
        const uint64_t number = platform::UnpackLittleEndian(data.data(), data.size());
        std::ostringstream shown;
        shown << "0x" << std::hex << number;
        return shown.str();
      }
      return HexBytes(data);
    default:
      return HexBytes(data);
  }
}

void PrintValue(std::ostream& out, const platform::RegistryValue& value) {
  out << "    " << (value.name.empty() ? "(Default)" : value.name) << "    " << TypeName(value.type)
      << "    " << ShowData(value.type, value.data) << "\n";
}

std::optional<platform::RegistryValue> FindValue(const RegistryKey& key, const std::string& name) {
  for (auto& value : key.Values()) {
    if (platform::EqualsIgnoringAsciiCase(value.name, name)) return value;
  }
  return std::nullopt;
}

// Asks until the answer is yes or no; end of input is No.
bool Confirm(std::ostream& out, std::istream& in, const std::string& question) {
  for (;;) {
    out << question << " (Yes/No)? " << std::flush;
    std::string answer;
    if (!std::getline(in, answer)) {
      out << "\n";
      return false;
    }
    answer = platform::AsciiUpperCase(answer);
    if (answer == "Y" || answer == "YES") return true;
    if (answer == "N" || answer == "NO") return false;
  }
}

// Prints one key found by query /s; with a value name, only a key that
// holds it. Returns whether it printed anything.
bool PrintQueried(std::ostream& out, const RegistryKey& key, const std::string& display,
                  const std::optional<std::string>& only) {
  if (only) {
    const auto value = FindValue(key, *only);
    if (!value) return false;
    out << display << "\n";
    PrintValue(out, *value);
    out << "\n";
    return true;
  }
  out << display << "\n";
  for (const auto& value : key.Values()) PrintValue(out, value);
  out << "\n";
  return true;
}

// Prints the key `levels` deep below its hive and every key below it,
// depth first in name order. Another program may have written a store
// deeper than the 512 levels any path can name, or one whose keys loop: the
// walk keeps its own stack, so neither can exhaust the process's, and it
// gives up (nullopt) rather than go past 512 levels. Otherwise returns how
// many keys it printed.
std::optional<int> QueryTree(std::ostream& out, RegistryKey top, const std::string& display,
                             size_t levels, const std::optional<std::string>& only) {
  struct Level {
    RegistryKey key;
    std::string display;
    std::vector<std::string> names;  // its subkeys, in order
    size_t next = 0;                 // the first subkey not yet walked
  };
  int printed = PrintQueried(out, top, display, only) ? 1 : 0;
  std::vector<Level> stack;
  std::vector<std::string> names = top.SubkeyNames();
  stack.push_back(Level{std::move(top), display, std::move(names)});
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.names.size()) {
      stack.pop_back();
      continue;
    }
    const std::string& name = level.names[level.next++];
    // Each subkey is opened from its parent, so a deep tree costs no more
    // than what it prints.
    auto subkey = level.key.OpenSubkey(name);
    if (!subkey) continue;
    if (levels + stack.size() > platform::kMaxRegistryKeyDepth) return std::nullopt;
    std::string shown = level.display + "\\" + name;
    if (PrintQueried(out, *subkey, shown, only)) ++printed;
    names = subkey->SubkeyNames();
    // `level` is not used past this point: the push may move it.
    stack.push_back(Level{std::move(*subkey), std::move(shown), std::move(names)});
  }
  return printed;
}

int Query(const Command& command, std::ostream& out, std::ostream& err) {
  const KeyName& name = command.key;
  auto key = RegistryKey::Open(name.root, name.path);
  if (!key) return Fail(err, Cause(key.error()));
  if (command.recurse) {
    std::ostringstream found;
    const auto printed =
        QueryTree(found, std::move(*key), name.display, name.levels, command.value);
    if (!printed) {
      return Fail(err, "ERROR: The keys below " + name.display + " go deeper than " +
                           std::to_string(platform::kMaxRegistryKeyDepth) + " levels.");
    }
    if (*printed == 0) return Fail(err, kNotFound);
    out << "\n" << found.str();
    return 0;
  }
  if (command.value) {
    const auto value = FindValue(*key, *command.value);
    if (!value) return Fail(err, kNotFound);
    out << "\n" << name.display << "\n";
    PrintValue(out, *value);
    out << "\n";
    return 0;
  }
  out << "\n" << name.display << "\n";
  for (const auto& value : key->Values()) PrintValue(out, value);
  out << "\n";
  for (const auto& subkey : key->SubkeyNames()) out << name.display << "\\" << subkey << "\n";
  return 0;
}

int Add(const Command& command, std::ostream& out, std::ostream& err, std::istream& in) {
  const KeyName& name = command.key;
  std::string error;
  std::optional<Encoded> encoded = Encoded{};
  // Checked before anything is touched: bad data changes nothing.
  if (command.value) encoded = EncodeData(command, error);
  if (!encoded) return Fail(err, error);
  if (!command.value) {
    const auto made = RegistryKey::Create(name.root, name.path);
    if (!made) return Fail(err, Cause(made.error()));
    out << "The operation completed successfully.\n";
    return 0;
  }
  if (!command.force) {
    const auto existing = RegistryKey::Open(name.root, name.path);
    if (existing && existing->QueryValueInfo(*command.value)) {
      const std::string shown = command.value->empty() ? "(Default)" : *command.value;
      if (!Confirm(out, in, "Value " + shown + " exists, overwrite")) {
        out << "The operation was cancelled.\n";
        return 0;
      }
    }
  }
  auto key = RegistryKey::Create(name.root, name.path);
  if (!key) return Fail(err, Cause(key.error()));
  const auto set = key->SetValue(*command.value, encoded->type, encoded->bytes.data(),
                                 static_cast<uint32_t>(encoded->bytes.size()));
  if (!set) return Fail(err, Cause(set.error()));
  out << "The operation completed successfully.\n";
  return 0;
}

int Delete(const Command& command, std::ostream& out, std::ostream& err, std::istream& in) {
  const KeyName& name = command.key;
  // The hive itself stays, as with reg.exe.
  if (name.path.empty() && !command.value && !command.all_values) {
    return Fail(err, "ERROR: Invalid key name \"" + name.display + "\": a hive cannot be deleted.");
  }
  const auto existing = RegistryKey::Open(name.root, name.path);
  if (!existing) return Fail(err, Cause(existing.error()));
  if (command.value && !existing->QueryValueInfo(*command.value)) return Fail(err, kNotFound);

  if (!command.force) {
    std::string question;
    if (command.value) {
      question = "Delete the registry value " +
                 (command.value->empty() ? std::string("(Default)") : *command.value);
    } else if (command.all_values) {
      question = "Delete all values under the registry key " + name.display;
    } else {
      question = "Permanently delete the registry key " + name.display;
    }
    if (!Confirm(out, in, question)) {
      out << "The operation was cancelled.\n";
      return 0;
    }
  }

  platform::Expected<void> done;
  if (!command.value && !command.all_values) {
    done = RegistryKey::DeleteTree(name.root, name.path);
  } else {
    // The key exists, so this opens it for writing without making anything.
    auto key = RegistryKey::Create(name.root, name.path);
    if (!key) return Fail(err, Cause(key.error()));
    if (command.value) {
      done = key->DeleteValue(*command.value);
    } else {
      // Every value is tried; the first failure is the one told.
      for (const auto& value : existing->Values()) {
        auto this_one = key->DeleteValue(value.name);
        if (!this_one && done) done = std::move(this_one);
      }
    }
  }
  if (!done) return Fail(err, Cause(done.error()));
  out << "The operation completed successfully.\n";
  return 0;
}

}  // namespace

int RunPexaReg(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               std::istream& in) {
  if (WantsHelp(args)) {
    out << kUsage;
    return 0;
  }
  std::string error;
  const auto command = ParseCommand(args, error);
  if (!command) return Fail(err, error);
  if (command->verb == "QUERY") return Query(*command, out, err);
  if (command->verb == "ADD") return Add(*command, out, err, in);
  return Delete(*command, out, err, in);
}

int RunPexaReg(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunPexaReg(args, out, err, std::cin);
}
