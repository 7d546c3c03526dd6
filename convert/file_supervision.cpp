// SPDX-License-Identifier: AGPL-3.0-or-later
#include "convert/file_supervision.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace convert {

namespace {

// How a job that ran itself again learns where to go on: the name of the
// variable that hands the note's descriptor to the new image.
constexpr char kResumeVariable[] = "PEXA_RESUME_JOB";

// The note, after the platform's own header: a head rewritten for each
// file, the job's start written once, then the identity of each output as
// it is written.
constexpr uint32_t kNoteMagic = 0x314a5850;  // "PXJ1"
struct NoteHead {
  uint32_t magic = kNoteMagic;
  uint32_t cause = 0;
  uint64_t entries = 0;
  uint64_t index = 0;  // the entry that runs
  int64_t start = 0;   // the steady clock's count when it started; the clock runs on across
  uint64_t outputs = 0;
  uint64_t bodySize = 0;
  uint32_t flags = 0;
  uint32_t reserved = 0;
};
constexpr uint64_t kCauseAt = offsetof(NoteHead, cause);
constexpr uint64_t kIndexAt = offsetof(NoteHead, index);
constexpr uint64_t kOutputsAt = offsetof(NoteHead, outputs);
constexpr uint64_t kFlagsAt = offsetof(NoteHead, flags);
static_assert(offsetof(NoteHead, start) == kIndexAt + sizeof(uint64_t),
              "index and start are one write");

// Said once a job, whatever the number of its images.
constexpr uint32_t kNoWatchdogLogged = 1;

// Where the process cannot run itself again, a file that its bounds could
// not stop within this grace ends the job; where it can, the job's thread
// has this long to do so before the job ends all the same.
constexpr std::chrono::milliseconds kStopGrace(2000);
constexpr std::chrono::milliseconds kRestartGrace(1000);

class NoteWriter {
 public:
  void Bytes(const void* data, size_t size) { out_.append(static_cast<const char*>(data), size); }
  template <typename T>
  void Value(const T& value) {
    Bytes(&value, sizeof value);
  }
  void Text(const std::string& text) {
    Value(static_cast<uint64_t>(text.size()));
    Bytes(text.data(), text.size());
  }
  void Folder(const std::optional<platform::CarriedFolder>& folder) {
    Value(static_cast<uint8_t>(folder.has_value()));
    Value(folder ? *folder : platform::CarriedFolder{});
  }
  const std::string& bytes() const { return out_; }

 private:
  std::string out_;
};

class NoteReader {
 public:
  explicit NoteReader(std::string bytes) : in_(std::move(bytes)) {}
  bool Bytes(void* data, size_t size) {
    if (in_.size() - at_ < size) return false;
    std::memcpy(data, in_.data() + at_, size);
    at_ += size;
    return true;
  }
  template <typename T>
  bool Value(T* value) {
    return Bytes(value, sizeof *value);
  }
  bool Text(std::string* text) {
    uint64_t size = 0;
    if (!Value(&size) || in_.size() - at_ < size) return false;
    text->assign(in_, at_, static_cast<size_t>(size));
    at_ += static_cast<size_t>(size);
    return true;
  }
  bool Folder(std::optional<platform::CarriedFolder>* folder) {
    uint8_t present = 0;
    platform::CarriedFolder carried;
    if (!Value(&present) || !Value(&carried)) return false;
    if (present != 0) *folder = carried;
    return true;
  }
  bool Ids(std::vector<platform::FileId>* ids) {
    uint64_t count = 0;
    if (!Value(&count) || (in_.size() - at_) / sizeof(platform::FileId) < count) return false;
    ids->resize(static_cast<size_t>(count));
    return Bytes(ids->data(), ids->size() * sizeof(platform::FileId));
  }
  bool done() const { return at_ == in_.size(); }

 private:
  std::string in_;
  size_t at_ = 0;
};

std::string Body(const JobStart& job) {
  NoteWriter out;
  out.Text(job.outputFolder);
  out.Text(job.interpreter.dllPath);
  out.Text(job.interpreter.libArg);
  out.Value(job.bounds.maxSeconds);
  out.Value(job.bounds.maxMegabytes);
  out.Folder(job.inputHeld);
  out.Folder(job.outputHeld);
  out.Value(static_cast<uint64_t>(job.inputs.size()));
  out.Bytes(job.inputs.data(), job.inputs.size() * sizeof(platform::FileId));
  return out.bytes();
}

bool ReadBody(NoteReader& in, JobStart* job) {
  return in.Text(&job->outputFolder) && in.Text(&job->interpreter.dllPath) &&
         in.Text(&job->interpreter.libArg) && in.Value(&job->bounds.maxSeconds) &&
         in.Value(&job->bounds.maxMegabytes) && in.Folder(&job->inputHeld) &&
         in.Folder(&job->outputHeld) && in.Ids(&job->inputs) && in.done();
}

uint64_t MaxBytes(const settings::FileBounds& bounds) {
  return static_cast<uint64_t>(bounds.maxMegabytes) * 1024 * 1024;
}

// Whole hundredths of a second as "12.34 s", into `out`; the count of
// characters written.
size_t PutSeconds(char* out, std::chrono::steady_clock::duration elapsed) noexcept {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  long long hundredths = ms < 0 ? 0 : (ms + 5) / 10;
  char digits[24];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + hundredths % 10);
    hundredths /= 10;
  } while (hundredths > 0 || n < 3);
  size_t at = 0;
  for (size_t i = n; i-- > 0;) {
    out[at++] = digits[i];
    if (i == 2) out[at++] = '.';
  }
  out[at++] = ' ';
  out[at++] = 's';
  return at;
}

// The job that `note` holds for a request of `entries` entries, and its
// head; nullopt when it holds none.
std::optional<ResumedJob> ReadNote(const platform::ProcessNote& note, size_t entries,
                                   NoteHead* head) {
  if (!note.ReadAt(0, head, sizeof *head) || head->magic != kNoteMagic ||
      head->entries != entries || head->index >= head->entries || head->cause == 0 ||
      head->cause > static_cast<uint32_t>(CutCause::kPastSize) ||
      head->bodySize >= (uint64_t{1} << 32) ||
      head->outputs >= (uint64_t{1} << 32) / sizeof(platform::FileId)) {
    return std::nullopt;
  }
  std::string body(static_cast<size_t>(head->bodySize), '\0');
  ResumedJob resumed;
  std::vector<platform::FileId> outputs(static_cast<size_t>(head->outputs));
  if (!note.ReadAt(sizeof *head, body.data(), body.size())) return std::nullopt;
  NoteReader in(std::move(body));
  if (!ReadBody(in, &resumed.job) || !note.ReadAt(sizeof *head + head->bodySize, outputs.data(),
                                                  outputs.size() * sizeof(platform::FileId))) {
    return std::nullopt;
  }
  resumed.job.outputs = std::move(outputs);
  resumed.index = static_cast<size_t>(head->index);
  resumed.cause = static_cast<CutCause>(head->cause);
  const std::chrono::steady_clock::time_point start{
      std::chrono::steady_clock::duration(head->start)};
  resumed.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return resumed;
}

}  // namespace

std::string StoppedText(CutCause bound, const settings::FileBounds& bounds) {
  if (bound == CutCause::kPastSize) {
    return "stopped: past the size allowed for one file, " +
           std::string(settings::kMaxMegabytesPerFileValue) + " = " +
           std::to_string(bounds.maxMegabytes);
  }
  return "stopped: past the time allowed for one file, " +
         std::string(settings::kMaxSecondsPerFileValue) + " = " + std::to_string(bounds.maxSeconds);
}

// The file's bounds: its time, and its output's size. Asked from the
// interpreter's messages and from the watchdog's thread.
class FileSupervision::Watch final : public GsRunWatch {
 public:
  Watch(FileSupervision& owner, const platform::StagedFile& output)
      : owner_(owner),
        deadline_(owner.start_ + std::chrono::seconds(owner.bounds_.maxSeconds)),
        max_bytes_(MaxBytes(owner.bounds_)),
        output_(output) {}

  bool Passed() override { return Which() != CutCause::kNone; }

  void PassedHere() override {
    if (owner_.running_.load()) owner_.RestartHere(Which());
  }

  // The bound that the file went past first, or kNone; it stays so.
  CutCause Which() {
    if (passed_.load() == 0) {
      const auto size = output_.Size();
      uint32_t none = 0;
      if (std::chrono::steady_clock::now() > deadline_) {
        passed_.compare_exchange_strong(none, static_cast<uint32_t>(CutCause::kPastTime));
      } else if (size && *size > max_bytes_) {
        passed_.compare_exchange_strong(none, static_cast<uint32_t>(CutCause::kPastSize));
      }
    }
    return static_cast<CutCause>(passed_.load());
  }

 private:
  FileSupervision& owner_;
  std::chrono::steady_clock::time_point deadline_;
  uint64_t max_bytes_;
  const platform::StagedFile& output_;
  std::atomic<uint32_t> passed_{0};
};

FileSupervision::FileSupervision(const std::vector<std::string>* arguments,
                                 const request::PluginRequest& request, const JobLog& log)
    : request_(request),
      log_(log),
      supervised_(arguments != nullptr),
      arguments_(arguments != nullptr ? *arguments : std::vector<std::string>()),
      restart_(platform::ProcessRestart::Unavailable(std::string())) {}

FileSupervision::~FileSupervision() = default;

std::optional<ResumedJob> FileSupervision::TakeResumed() {
  platform::InheritedNote inherited = platform::ProcessNote::Take(kResumeVariable);
  std::string refused = inherited.refused;
  if (inherited.note && supervised_) {
    NoteHead head;
    if (std::optional<ResumedJob> resumed =
            ReadNote(*inherited.note, request_.files.size(), &head)) {
      outputs_ = head.outputs;
      outputs_at_ = sizeof head + head.bodySize;
      flags_ = head.flags;
      note_ = std::move(inherited.note);
      return resumed;
    }
    refused = "it is no note of this job";
  }
  // A job must never skip its entries without a word: a value that this
  // process did not leave names nothing to go on from, and the job starts
  // at its first entry.
  if (!refused.empty()) {
    log_.Write("", std::string("ignored the resume value ") + kResumeVariable + ": " + refused);
  }
  return std::nullopt;
}

void FileSupervision::Begin(const JobStart& job, bool resumed) {
  bounds_ = job.bounds;
  past_time_text_ = StoppedText(CutCause::kPastTime, bounds_);
  past_size_text_ = StoppedText(CutCause::kPastSize, bounds_);
  if (!supervised_) return;
  if (!resumed) {
    if (auto note = platform::ProcessNote::Create()) {
      const std::string body = Body(job);
      NoteHead head;
      head.entries = request_.files.size();
      head.bodySize = body.size();
      if (note->WriteAt(0, &head, sizeof head) &&
          note->WriteAt(sizeof head, body.data(), body.size())) {
        note_ = std::move(*note);
        outputs_at_ = sizeof head + body.size();
      }
    }
  }
  std::vector<uint64_t> kept;
  if (job.inputHeld) kept.push_back(job.inputHeld->handle);
  if (job.outputHeld) kept.push_back(job.outputHeld->handle);
  restart_ = platform::ProcessRestart::Prepare(arguments_, kResumeVariable,
                                               note_ ? &*note_ : nullptr, kept);
  if (!restart_.available() && !restart_.unavailableWhy().empty()) {
    log_.Write("",
               "a file that can only be cut off ends the job here: " + restart_.unavailableWhy());
  }
  // Room for the longest line a job that ends at once may write, made
  // while making it is safe.
  size_t longest = 0;
  for (const std::string& entry : request_.files) longest = std::max(longest, entry.size());
  line_.assign((log_.prefix().size() + longest) * platform::kUserLogTextGrowth +
                   platform::kUtcTimestampChars + 200,
               '\0');
}

CutCause FileSupervision::Run(size_t index, platform::StagedFile& staged,
                              const std::function<void(GsRunWatch&)>& run) {
  index_ = index;
  start_ = std::chrono::steady_clock::now();
  staged_ = &staged;
  cause_.store(0);
  passed_at_.reset();
  WriteHead();
  Watch watch(*this, staged);
  watch_ = &watch;
  const platform::ScopedFileSizeLimit size_limit(MaxBytes(bounds_) + 1);
  std::optional<platform::ScopedFaultHandler> faults;
  if (supervised_) {
    raw_log_ = platform::PreparedUserLog::Open();
    faults.emplace(&FileSupervision::OnFault, this);
    watchdog_ = FileWatchdog::Start([this] { Tick(); });
    if (!watchdog_) {
      LogOnce(kNoWatchdogLogged,
              "no thread could be started to watch the files: a file's bounds are then "
              "checked only when the interpreter reports or polls");
    }
  }
  running_.store(true);
  run(watch);
  running_.store(false);
  watchdog_.reset();
  faults.reset();
  raw_log_.reset();
  watch_ = nullptr;
  staged_ = nullptr;
  return watch.Which();
}

void FileSupervision::AddOutput(const platform::FileId& id) {
  if (!note_) return;
  if (note_->WriteAt(outputs_at_ + outputs_ * sizeof id, &id, sizeof id)) {
    ++outputs_;
    static_cast<void>(note_->WriteAt(kOutputsAt, &outputs_, sizeof outputs_));
  }
}

void FileSupervision::WriteHead() noexcept {
  if (!note_) return;
  const uint64_t at[2] = {index_, static_cast<uint64_t>(start_.time_since_epoch().count())};
  const uint32_t none = 0;
  static_cast<void>(note_->WriteAt(kCauseAt, &none, sizeof none));
  static_cast<void>(note_->WriteAt(kIndexAt, at, sizeof at));
}

void FileSupervision::LogOnce(uint32_t flag, const std::string& what) {
  if ((flags_ & flag) != 0) return;
  flags_ |= flag;
  if (note_) static_cast<void>(note_->WriteAt(kFlagsAt, &flags_, sizeof flags_));
  log_.Write("", what);
}

void FileSupervision::OnFault(platform::Fault fault, void* context) {
  auto* self = static_cast<FileSupervision*>(context);
  switch (fault) {
    case platform::Fault::kInterrupt:
      // Only the watchdog's own request counts; a signal from outside, or
      // one that comes after the file's run, is no reason to cut it off.
      if (self->running_.load() && self->cause_.load() != 0) {
        self->RestartHere(static_cast<CutCause>(self->cause_.load()));
      }
      return;
    case platform::Fault::kCrash:
      // Where the job must end and a watchdog can end it, the thread that
      // broke only says so and waits: it may have no stack left for a call.
      if (!self->restart_.available() && self->watchdog_ != nullptr) {
        uint32_t none = 0;
        self->cause_.compare_exchange_strong(none, static_cast<uint32_t>(CutCause::kCrash));
        for (;;) static_cast<void>(self->cause_.load(std::memory_order_relaxed));
      }
      self->Stop(CutCause::kCrash);
      return;
    case platform::Fault::kExit:
      if (self->running_.load()) self->Stop(CutCause::kExit);
      return;
  }
}

// On the watchdog's thread, ten times a second and whenever woken.
void FileSupervision::Tick() noexcept {
  if (!running_.load()) return;
  // Handed over by a thread that broke where no restart can be had (Stop,
  // OnFault): the job ends from here. With a restart, a cause set is the
  // job's own thread's to act on.
  const uint32_t handed = cause_.load();
  if (handed != 0 && !restart_.available()) EndInOrder(static_cast<CutCause>(handed));
  const CutCause bound = watch_ != nullptr ? watch_->Which() : CutCause::kNone;
  if (bound == CutCause::kNone) return;
  const auto now = std::chrono::steady_clock::now();
  if (!passed_at_) {
    passed_at_ = now;
    // The watchdog tells; the job's own thread restarts.
    if (restart_.available()) {
      uint32_t none = 0;
      cause_.compare_exchange_strong(none, static_cast<uint32_t>(bound));
      platform::ScopedFaultHandler::InterruptOwner();
    }
  }
  // Without a restart the interpreter gets the grace to leave by itself
  // (a poll, a page's message); past it, only ending the job stops it.
  if (now - *passed_at_ >= (restart_.available() ? kRestartGrace : kStopGrace)) {
    EndInOrder(bound);
  }
}

// The one path that cuts a file off, from whichever thread found it had to
// be: the job's own thread restarts; any other asks it to. Where no
// restart can be had, the job ends, on the watchdog's thread where there
// is one: the thread that broke may have no stack left, or hold the lock
// of the heap.
void FileSupervision::Stop(CutCause cause) noexcept {
  uint32_t none = 0;
  cause_.compare_exchange_strong(none, static_cast<uint32_t>(cause));
  const auto first = static_cast<CutCause>(cause_.load());
  if (restart_.available()) {
    if (platform::ScopedFaultHandler::OnOwner()) {
      RestartHere(first);
    } else if (platform::ScopedFaultHandler::InterruptOwner()) {
      platform::PauseThisThread(kRestartGrace);
    }
    // The job's thread could not restart: the job ends here.
  } else if (watchdog_ && !watchdog_->OnThread()) {
    watchdog_->Wake();
    platform::PauseThisThread(kStopGrace + kStopGrace);
  }
  EndInOrder(first);
}

void FileSupervision::RestartHere(CutCause cause) noexcept {
  if (!restart_.available() || !platform::ScopedFaultHandler::OnOwner()) return;
  const auto value = static_cast<uint32_t>(cause);
  if (note_) static_cast<void>(note_->WriteAt(kCauseAt, &value, sizeof value));
  restart_.Now();
}

// The file's line and one for each entry after it, then the end. Only what
// was readied before the file ran: the raw log, the lines' heads, a buffer.
void FileSupervision::EndInOrder(CutCause cause) noexcept {
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    // Another thread is ending the job already.
    for (;;) platform::PauseThisThread(kStopGrace);
  }
  // Nothing of the file may go on growing while the lines are written.
  platform::ScopedFaultHandler::HoldOthers();
  if (staged_ != nullptr) staged_->DropNow();
  if (index_ < request_.files.size()) {
    WriteLine(index_, CutText(cause), true);
    for (size_t i = index_ + 1; i < request_.files.size(); ++i) WriteLine(i, kJobEndedText, false);
  }
  // Once more at the very end: a writer on another of the interpreter's
  // threads, which nothing here can stop, may have written on meanwhile.
  if (staged_ != nullptr) staged_->DropNow();
  platform::EndProcessNow(cause == CutCause::kCrash ? platform::kCrashExitCode : 1);
}

const char* FileSupervision::CutText(CutCause cause) const noexcept {
  switch (cause) {
    case CutCause::kCrash:
      return kCrashedText;
    case CutCause::kExit:
      return kExitedText;
    case CutCause::kPastSize:
      return past_size_text_.c_str();
    case CutCause::kPastTime:
    case CutCause::kNone:
      break;
  }
  return past_time_text_.c_str();
}

void FileSupervision::WriteLine(size_t index, const char* text, bool with_seconds) noexcept {
  if (!raw_log_ || line_.empty()) return;
  char* out = line_.data();
  char stamp[platform::kUtcTimestampChars + 1];
  platform::FormatUtcTimestamp(stamp);
  std::memcpy(out, stamp, platform::kUtcTimestampChars);
  size_t at = platform::kUtcTimestampChars;
  out[at++] = ' ';
  const std::string& prefix = log_.prefix();
  at += platform::PutUserLogText(prefix.data(), prefix.size(), out + at);
  const std::string& entry = request_.files[index];
  at += platform::PutUserLogText(entry.data(), entry.size(), out + at);
  static constexpr char kAfterEntry[] = "\": ";
  std::memcpy(out + at, kAfterEntry, sizeof kAfterEntry - 1);
  at += sizeof kAfterEntry - 1;
  const size_t text_size = std::strlen(text);
  std::memcpy(out + at, text, text_size);
  at += text_size;
  if (with_seconds) {
    out[at++] = ' ';
    out[at++] = '(';
    at += PutSeconds(out + at, std::chrono::steady_clock::now() - start_);
    out[at++] = ')';
  }
  out[at++] = '\n';
  raw_log_->Write(out, at);
}

}  // namespace convert
