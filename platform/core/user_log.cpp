// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/core/user_log.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <utility>

#include "platform/internal/user_log_support.h"

namespace platform {
namespace {

std::mutex& OverrideLock() {
  static std::mutex lock;
  return lock;
}

std::optional<std::string>& OverrideFolder() {
  static std::optional<std::string> folder;
  return folder;
}

// Floor division, so that times before 1970 fall on the right day.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

void SetUserStateFolderForTesting(const std::optional<std::string>& folder) {
  std::lock_guard<std::mutex> hold(OverrideLock());
  OverrideFolder() = folder;
}

ScopedUserStateFolder::ScopedUserStateFolder(const std::optional<std::string>& folder) {
  std::lock_guard<std::mutex> hold(OverrideLock());
  previous_ = std::exchange(OverrideFolder(), folder);
}

ScopedUserStateFolder::~ScopedUserStateFolder() {
  std::lock_guard<std::mutex> hold(OverrideLock());
  OverrideFolder() = std::move(previous_);
}

std::optional<std::string> UserStateFolderOverride() {
  std::lock_guard<std::mutex> hold(OverrideLock());
  return OverrideFolder();
}

// A terminal that shows the log would act on a control byte of a name (ESC
// starts a sequence that moves the cursor or rewrites a line), so each one
// is written as text.
size_t PutUserLogText(const char* text, size_t size, char* out) noexcept {
  static constexpr char kHex[] = "0123456789abcdef";
  size_t at = 0;
  for (size_t i = 0; i < size; ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n' || c == '\r') {
      out[at++] = ' ';
    } else if (byte < 0x20 || byte == 0x7f) {
      out[at++] = '\\';
      out[at++] = 'x';
      out[at++] = kHex[byte >> 4];
      out[at++] = kHex[byte & 0xf];
    } else {
      out[at++] = c;
    }
  }
  return at;
}

std::string UserLogRecord(const std::string& line) {
  std::string record(line.size() * kUserLogTextGrowth + 1, '\0');
  record.resize(PutUserLogText(line.data(), line.size(), record.data()));
  record += '\n';
  return record;
}

namespace {

// Digits into `out`, most significant first, zero-padded to `width`.
void PutDigits(char* out, int64_t value, int width) noexcept {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

// From the system clock by the civil calendar's arithmetic, so that no
// time zone, locale or C library's static buffer takes part (and a fault's
// handler may call it).
void FormatUtcTimestamp(char (&out)[kUtcTimestampChars + 1]) noexcept {
  const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
  const int64_t days = FloorDiv(seconds, 86400);
  const int64_t in_day = seconds - days * 86400;
  // Days since 1970-01-01 to year, month, day (proleptic Gregorian).
  const int64_t z = days + 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  // Years past 9999 do not fit the form; they are held at its end.
  PutDigits(out, year < 0 ? 0 : (year > 9999 ? 9999 : year), 4);
  out[4] = '-';
  PutDigits(out + 5, month, 2);
  out[7] = '-';
  PutDigits(out + 8, day, 2);
  out[10] = 'T';
  PutDigits(out + 11, in_day / 3600, 2);
  out[13] = ':';
  PutDigits(out + 14, in_day / 60 % 60, 2);
  out[16] = ':';
  PutDigits(out + 17, in_day % 60, 2);
  out[19] = 'Z';
  out[20] = '\0';
}

std::string UtcTimestamp() {
  char text[kUtcTimestampChars + 1];
  FormatUtcTimestamp(text);
  return text;
}

}  // namespace platform
