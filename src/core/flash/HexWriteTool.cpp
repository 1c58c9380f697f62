/*
 * Runs the HEX write, the ring calibration and the ring read against a chip behind the bridge
 * link. A start method refuses while a job is busy; otherwise it claims the job, which marks the
 * tool busy and holds the link, and launches a worker that does the steps, ends the job and
 * reports to the view. The jobs share image_, so ReloadImage refuses to touch it while one is
 * busy. Messages to the user pass through a tap that remembers what the run's record needs.
 * Closing asks for a stop first and then joins the workers.
 */
#include "core/flash/HexWriteTool.h"

#include "core/base/Interruptible.h"
#include "core/base/WorkerGuard.h"
#include "core/flash/ScriptRunner.h"
#include "core/link/BridgeCommands.h"
#include "core/util/Format.h"
#include <optional>

#include <chrono>
#include <filesystem>
#include <system_error>

namespace orvix {

namespace {

using std::chrono::milliseconds;

constexpr uint32_t kWordDeviceCode = 0x96;
constexpr uint32_t kSmallBlockDeviceCode = 0x91;
constexpr uint32_t kBlockSize = 144;
constexpr uint32_t kSmallBlockSize = 16;
constexpr int kRingConTries = 3;
constexpr milliseconds kAutoRunWait{500};
constexpr milliseconds kCompileSettle{100};
constexpr milliseconds kCompileLook{500};
// Ten looks of up to 500 ms each: without Pause, a build gets about five seconds before it is
// ended.
constexpr int kCompileLooks = 10;
constexpr milliseconds kPauseLook{1000};

// A write switches these modes to Bit10 for its run and puts the user's mode back afterwards.
bool isStreamMode(ProtocolMode m) {
    return m == ProtocolMode::Uart || m == ProtocolMode::Keston || m == ProtocolMode::Orvix;
}

// On an error file_size returns the largest value, which would pass the > 0 test, so the error
// code must be checked last.
bool nonEmptyFile(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec) && std::filesystem::file_size(p, ec) > 0 && !ec;
}

// Deletes the HEX the build must recreate, so that an old one is never taken for the new.
// Nothing else is deleted: listings, objects and whatever else the folder holds are the
// project's own, and its scripts clean them as they need to.
void deleteBuiltHex(const std::filesystem::path& hex) {
    std::error_code ec;
    std::filesystem::remove(hex, ec);
}

} // namespace

// Finds an existing place for a file dialog to start from: the extension goes first, then one path
// part after another until the rest exists. "/work/app/out.hex" becomes "/work/app/out" and, if
// that does not exist, "/work/app". A relative path of which no part exists gives an empty string.
std::string openStartFolder(const std::string& path) {
    std::string p = path;
    const size_t slash = p.rfind('/');
    const size_t dot = p.rfind('.');
    // Only a dot after the last slash starts an extension; the one in "/a.b/file" belongs to a
    // folder name and stays.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        p.erase(dot);
    }
    std::error_code ec;
    while (!p.empty() && !std::filesystem::exists(p, ec)) {
        const size_t cut = p.rfind('/');
        if (cut == std::string::npos) {
            return {};
        }
        p.erase(cut == 0 ? 1 : cut); // "/" itself always exists
    }
    return p;
}

// Forwards each call to the real sink and keeps the last message box text and the ring bytes of
// the current run, which record() reads back. The mutex covers these two fields only.
class HexWriteTool::RunTap final : public UiSink {
public:
    explicit RunTap(UiSink& outer) : outer_(outer) {}

    void messageBar(const std::string& text) override { outer_.messageBar(text); }
    void statusMessage(const std::string& text) override { outer_.statusMessage(text); }
    MessageAnswer messageBox(const std::string& text, MessageButtons buttons) override {
        {
            // The lock ends with this scope, before the box is shown: the box waits for an answer,
            // and lastBox() must not be blocked that long.
            std::lock_guard lock(mutex_);
            lastBox_ = text;
        }
        return outer_.messageBox(text, buttons);
    }
    void debugLine(const std::string& text) override { outer_.debugLine(text); }
    void console(const std::string& text) override { outer_.console(text); }
    std::optional<std::string> chooseFile(const std::string& caption,
                                          const std::string& filter) override {
        return outer_.chooseFile(caption, filter);
    }

    // Called as each run begins, so that a record never quotes the box or the ring bytes of the
    // run before.
    void reset() {
        std::lock_guard lock(mutex_);
        lastBox_.clear();
        ringCon_.clear();
    }
    void setRingCon(std::vector<uint8_t> v) {
        std::lock_guard lock(mutex_);
        ringCon_ = std::move(v);
    }
    // Returned as a copy, since a reference would be used after the lock is gone.
    std::string lastBox() const {
        std::lock_guard lock(mutex_);
        return lastBox_;
    }
    std::vector<uint8_t> ringCon() const {
        std::lock_guard lock(mutex_);
        return ringCon_;
    }

private:
    UiSink& outer_;
    mutable std::mutex mutex_;
    std::string lastBox_;
    std::vector<uint8_t> ringCon_;
};

// ui_ is bound to *tap_, so the class must declare tap_ before ui_; members are built in the order
// of declaration, not in the order written here.
HexWriteTool::HexWriteTool(BridgeLink& link, IspPort& port, UiSink& ui, HexWriteView& view,
                           ChipIndexFn chipIndex)
    : tap_(std::make_unique<RunTap>(ui)), link_(link), port_(port), ui_(*tap_), view_(view),
      chipIndex_(std::move(chipIndex)), image_(std::make_unique<FlashImage>()) {}

HexWriteTool::~HexWriteTool() {
    close();
}

// Starts the bookkeeping of one run. The steady clock keeps the duration right even when the
// system time is changed meanwhile.
HexWriteTool::RunNote HexWriteTool::beginNote(HexWriteJob kind) {
    tap_->reset();
    return RunNote{kind, std::chrono::steady_clock::now(), {}};
}

// Builds the production record of a finished run and hands it to the hook. Without a hook it
// returns at once, which also saves hashing the image file.
void HexWriteTool::record(const RunNote& note, bool pass, const char* finalStatus) {
    if (!hooks_.record) {
        return;
    }
    using production::Operation;
    production::ProductionRecord r;
    production::stampNow(r);
    r.durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - note.start)
                       .count();
    r.chip = std::string(chip().name);
    r.operation = note.kind == HexWriteJob::Write     ? Operation::Write
                  : note.kind == HexWriteJob::RingCal ? Operation::RingCal
                                                      : Operation::RingRead;
    // Only a write has an image file to describe; the calibration image comes from a resource and
    // a ring read uses none.
    if (note.kind == HexWriteJob::Write) {
        const std::string path = setting().path;
        const std::filesystem::path file(path);
        r.imageFile = file.filename().string();
        std::error_code ec;
        // A file whose size cannot be read leaves the size field as the record was built.
        if (const auto size = std::filesystem::file_size(file, ec); !ec) {
            r.imageSize = size;
        }
        r.imageSha256 = production::sha256OfFile(path);
    }
    // In the excluded cases the run loaded no image it went on to use, and image_ may still hold
    // an earlier one whose checksum does not belong in this record.
    if (note.kind != HexWriteJob::RingRead && note.step != production::kStepImage &&
        note.step != production::kStepCompile) {
        r.imageChecksum = image_->checksum;
    }
    r.pass = pass;
    r.failedStep = pass ? std::string() : std::string(note.step);
    // A box shown in a run that passed, such as the question whether to continue after a failed
    // ring check, is not quoted; the status line is.
    const std::string box = tap_->lastBox();
    // What the operator was told: the failure's message box, else the status line.
    r.statusText = !pass && !box.empty() ? box : std::string(finalStatus ? finalStatus : "");
    r.ringCon = tap_->ringCon();
    hooks_.record(std::move(r));
}

// The hooks are read by the workers without a lock, so they must be set before the first job
// starts.
void HexWriteTool::setHooks(HexWriteHooks hooks) {
    hooks_ = std::move(hooks);
}

// Gives a copy taken under the lock, so the caller works on one consistent set of options while
// the window may go on changing them.
HexWriteSetting HexWriteTool::setting() const {
    std::lock_guard lock(settingMutex_);
    return setting_;
}

void HexWriteTool::setSetting(const HexWriteSetting& s) {
    std::lock_guard lock(settingMutex_);
    setting_ = s;
}

void HexWriteTool::setPath(const std::string& path) {
    std::lock_guard lock(settingMutex_);
    setting_.path = path;
}

// Without an index function the first chip model is used.
const ChipModel& HexWriteTool::chip() const {
    return chipModelAt(chipIndex_ ? chipIndex_() : 0);
}

// 0 means that the chip's family has no calibration image; prepareRingCal turns that into the "not
// supported" message.
int HexWriteTool::ringCalResourceId(const ChipModel& chip) {
    switch (chip.ringCalFamily) {
    case 1:
        return 213;
    case 2:
        return 212;
    case 3:
        return 269;
    default:
        return 0;
    }
}

bool HexWriteTool::ReloadImage() {
    if (busy()) {
        return false; // the worker reads the image
    }
    return loadImage();
}

// Reads the file named in the setting into image_ and shows its checksum. It runs on the worker
// during a write and on the caller's thread from ReloadImage, whose busy test keeps the two apart.
// An empty path fails without a message.
bool HexWriteTool::loadImage() {
    const std::string path = setting().path;
    if (path.empty()) {
        return false;
    }
    const ChipModel& c = chip();
    HexReadNotes notes;
    // The test is case-sensitive and looks at the whole path: "app.DM" is read as a word file,
    // "app.dm" as HEX text.
    if (path.find(".DM") != std::string::npos) {
        // Word files fit only the word device. For another chip the path is dropped from both the
        // setting and the view, so that they stay equal.
        if (c.deviceCode != kWordDeviceCode) {
            ui_.messageBox(kMsgFileOpenError, MessageButtons::Ok);
            setPath({});
            view_.pathChanged({});
            return false;
        }
        if (!LoadDmFile(path, *image_, c)) {
            ui_.messageBox(kMsgFileOpenError, MessageButtons::Ok);
            return false;
        }
    } else if (!LoadHexFile(path, *image_, c, &notes)) {
        ui_.messageBox(kMsgFileOpenError, MessageButtons::Ok);
        return false;
    }
    const std::string text =
        strFormat(kChecksumText, static_cast<unsigned>(image_->checksum), c.codeSize);
    view_.checksumLabel(text);
    view_.status(text);
    // A doubtful checksum in the file only warns in the message bar; the load still counts as
    // good.
    if (const std::string warning = hexChecksumWarning(notes); !warning.empty()) {
        ui_.messageBar(warning);
    }
    return true;
}

void HexWriteTool::clearLabels() {
    view_.checksumLabel({});
    view_.ringConLabel({});
    view_.resultLabel({});
}

// Marks the tool busy under a new job number and takes the hold on the link. Each claimed job must
// reach endJob, or busy_ stays set and later starts are refused.
HexWriteTool::Job HexWriteTool::claimJob() {
    Job job;
    {
        std::lock_guard lock(idleMutex_);
        job.id = ++jobSeq_;
        currentJob_ = job.id;
        busy_.store(true, std::memory_order_release);
    }
    job.hold = link_.toolHold.take();
    return job;
}

// May be called twice for one job: a write ends its job before the Auto Run tail, and its caller
// ends it again. The id set to 0 makes the second call return early.
void HexWriteTool::endJob(Job& job) {
    job.hold.release();
    if (job.id == 0) {
        return;
    }
    {
        // The flag changes under the mutex close() waits with, so the wake-up cannot fall between
        // its test and its sleep. If job 5 has been claimed meanwhile, ending job 4 leaves busy_
        // set.
        std::lock_guard lock(idleMutex_);
        if (currentJob_ == job.id) {
            busy_.store(false, std::memory_order_release);
        }
    }
    job.id = 0;
    idle_.notify_all();
}

// The common opening of the three start methods. Empty means a job is already running; otherwise
// the caller must launch the job or end it.
std::optional<HexWriteTool::Job> HexWriteTool::beginStart() {
    if (busy()) {
        return std::nullopt;
    }
    clearLabels();
    // The connection ends before the job takes the link: the connection refuses to toggle
    // while the link is held.
    if (link_.port().isOpen() && hooks_.endConnection) {
        hooks_.endConnection();
    }
    return claimJob();
}

// Joins the workers that have set their done flag and keeps the others, so a start never waits for
// an older worker still in its tail.
void HexWriteTool::reapRetired() {
    std::erase_if(retired_, [](Worker& w) {
        if (!w.done->load(std::memory_order_acquire)) {
            return false;
        }
        w.thread.join(); // it has only its last instructions left
        return true;
    });
}

// Gives the new worker its own stop source, puts the previous worker aside and starts the thread.
// The job moves into the thread, which from then on is the one to end it.
void HexWriteTool::launch(HexWriteJob kind, Job job) {
    std::stop_source source;
    {
        std::lock_guard lock(stopMutex_);
        // A worker still in its Auto Run tail ends it without asking for the reconnect.
        stopSource_.request_stop();
        // Copies of a stop source share one state, so stop() reaches the token handed to the
        // worker below.
        stopSource_ = source;
    }
    reapRetired();
    // Assigning over a jthread that is still joinable would join it here and block the caller;
    // moved to retired_, the old worker can finish by itself.
    if (worker_.thread.joinable()) {
        retired_.push_back(std::move(worker_));
    }
    // Shared between the thread and its Worker entry, because the entry may move to retired_ while
    // the thread is still running.
    auto done = std::make_shared<std::atomic<bool>>(false);
    worker_.done = done;
    worker_.thread =
        std::jthread([this, kind, done, job = std::move(job), st = source.get_token()]() mutable {
            HexWriteResult r = HexWriteResult::NotRun;
            // An exception comes back as text instead of ending the program, so the job is still
            // ended and the view still hears of a failure.
            const std::string failure = runCaught([&] {
                switch (kind) {
                case HexWriteJob::Write:
                    r = writeJob(st, job);
                    break;
                case HexWriteJob::RingCal:
                    r = ringCalJob(st);
                    break;
                case HexWriteJob::RingRead:
                    r = ringReadJob(st);
                    break;
                }
            });
            if (!failure.empty()) {
                r = HexWriteResult::Fail;
                reportWorkerFailure(ui_, "HEX write failed: " + failure);
            }
            // The job ends before the view is told, so a view that starts the next job from
            // finished() is not refused by this one.
            endJob(job);
            view_.finished(kind, r);
            // Set last: once it reads true, joining the thread takes next to no time.
            done->store(true, std::memory_order_release);
        });
}

bool HexWriteTool::startWrite() {
    std::optional<Job> job = beginStart();
    if (!job) {
        return false;
    }
    launch(HexWriteJob::Write, std::move(*job));
    return true;
}

// Replaces image_ with the calibration image of the chip's family. A file image loaded before is
// lost by this, but a write reads its file again anyway.
bool HexWriteTool::prepareRingCal() {
    const int id = ringCalResourceId(chip());
    if (id == 0 || !LoadHexResource(id, *image_)) {
        ui_.messageBox(kMsgNotSupport, MessageButtons::Ok);
        return false;
    }
    return true;
}

bool HexWriteTool::startRingCal() {
    std::optional<Job> job = beginStart();
    if (!job) {
        return false;
    }
    // Runs after the job is claimed, so ReloadImage cannot exchange the image between here and the
    // worker.
    if (!prepareRingCal()) {
        endJob(*job);
        return false;
    }
    launch(HexWriteJob::RingCal, std::move(*job));
    return true;
}

bool HexWriteTool::startRingRead() {
    std::optional<Job> job = beginStart();
    if (!job) {
        return false;
    }
    launch(HexWriteJob::RingRead, std::move(*job));
    return true;
}

// Only asks; the worker notices at its next check of the token. The lock is needed because
// launch() replaces the source.
void HexWriteTool::stop() {
    std::lock_guard lock(stopMutex_);
    stopSource_.request_stop();
}

// Waits for every worker without asking any to stop, so wait() lets a job run to its end while
// close() calls stop() first.
void HexWriteTool::joinAll() {
    if (worker_.thread.joinable()) {
        worker_.thread.join();
    }
    for (Worker& w : retired_) {
        if (w.thread.joinable()) {
            w.thread.join();
        }
    }
    retired_.clear();
}

// Shuts down in stages: ask the job to stop, give it kCloseGrace to end, then break off a reply it
// may still be waiting for, and join.
void HexWriteTool::close() {
    if (busy()) {
        stop();
        std::unique_lock lock(idleMutex_);
        if (!idle_.wait_for(lock, kCloseGrace, [this] { return !busy(); })) {
            endReplyWait();
        }
    }
    // Needed even when nothing was busy: a write in its Auto Run tail has already ended its job
    // but still listens to the token.
    stop();
    joinAll();
}

// Flags the reply as complete although none may have come. Nothing is flagged when no job is busy,
// so no stray mark is left for the next exchange.
void HexWriteTool::endReplyWait() {
    if (busy()) {
        link_.replyState().setFlag(kReplyComplete);
    }
}

void HexWriteTool::wait() {
    joinAll();
}

IspContext HexWriteTool::contextFor(const ChipModel& c, std::stop_token stop) {
    return IspContext{link_, port_, ui_, view_, *image_, c, std::move(stop)};
}

bool HexWriteTool::selectIsp(const ChipModel& c) {
    return port_.SelectDevice([this](const std::string& t) { view_.status(t); }, kIspMode3V,
                              c.deviceCode);
}

void HexWriteTool::finish(const char* status, const char* label, uint32_t colour) {
    view_.status(status);
    view_.resultLabel(label);
    view_.barColour(colour);
}

// Reads six information bytes and judges the last two, up to three times. The result says whether
// to go on, not whether the check passed: 0 after a read error or the answer No, otherwise 1. With
// compact off, three failed tries still give 1, so a caller that needs the verdict takes it from
// judgedPass.
int HexWriteTool::RingConCheck(IspContext& ctx, bool ask, bool compact, bool* judgedPass) {
    if (judgedPass) {
        *judgedPass = false;
    }
    // The word device has no bytes read here; being able to select it counts as a pass.
    if (ctx.chip.deviceCode == kWordDeviceCode) {
        if (!selectIsp(ctx.chip)) {
            ui_.messageBox(kMsgRingCalReadError, MessageButtons::Ok);
            return 0;
        }
        if (judgedPass) {
            *judgedPass = true;
        }
        return 1;
    }
    const auto& addresses =
        ctx.chip.deviceCode == kSmallBlockDeviceCode ? kInfoCheckAddresses91 : kInfoCheckAddresses;
    std::string text = kStatusInformationRead;
    view_.status(text);
    MessageAnswer answer = MessageAnswer::Yes;
    // The count drops only after a failed judgement; a pass or a read error leaves the loop from
    // inside. The device is selected anew for each try.
    for (int tries = kRingConTries; tries > 0;) {
        if (!selectIsp(ctx.chip)) {
            ui_.messageBox(kMsgRingCalReadError, MessageButtons::Ok);
            return 0;
        }
        std::array<uint8_t, 6> v{};
        for (size_t i = 0; i < addresses.size(); ++i) {
            // Stays 0xFF when the chip replies without delivering the byte. Two such bytes fail
            // the judgement, as the complement of 0xFF is 0x00.
            v[i] = 0xFF;
            view_.status(text + strFormat(kStatusInfoAddress, addresses[i]));
            const InfoByte r = ReadInfoByte(ctx, addresses[i]);
            if (!r.replied) {
                ui_.messageBox(kMsgRingCalReadError, MessageButtons::Ok);
                return 0;
            }
            if (r.status == kStatusInfoRead) {
                v[i] = r.value;
            }
        }
        // The last byte must be the complement of the one before: 0x5A needs 0xA5. The cast
        // matters, since ~ works on int and gives 0xFFFFFFA5, which no byte equals.
        const bool pass = v[5] == static_cast<uint8_t>(~v[4]);
        tap_->setRingCon({v.begin(), v.end()});
        if (compact) {
            text += pass ? "[PASS]" : "[Fail]";
        } else {
            text = strFormat(kRingConDetail, addresses[0] & 0xFF, v[0], addresses[1] & 0xFF, v[1],
                             addresses[2] & 0xFF, v[2], addresses[3] & 0xFF, v[3],
                             addresses[4] & 0xFF, v[4], addresses[5] & 0xFF, v[5]);
        }
        view_.status(text);
        // The next try's address texts build on this one.
        text = strFormat(pass ? kRingConPass : kRingConFail, v[5], v[4]);
        view_.ringConLabel(text);
        if (pass) {
            if (judgedPass) {
                *judgedPass = true;
            }
            return 1;
        }
        // Only the last failed try of a compact check shows a box. With ask set the operator
        // decides whether to go on; otherwise the box only informs and the result stays 1.
        if (--tries == 0 && compact) {
            if (ask) {
                answer = ui_.messageBox(kMsgRingCalFailContinue, MessageButtons::YesNo);
            } else {
                ui_.messageBox(kMsgRingCalFailed, MessageButtons::Ok);
            }
        }
    }
    return answer == MessageAnswer::No ? 0 : 1;
}

// Does the write on the caller's thread. Unlike startWrite it neither tests for a busy job nor
// clears the labels nor ends the connection, and the result is returned instead of going to the
// view's finished().
HexWriteResult HexWriteTool::runWrite(std::stop_token stop) {
    Job job = claimJob();
    const HexWriteResult r = writeJob(std::move(stop), job);
    endJob(job);
    return r;
}

// The calibration image must already be in image_: startRingCal prepares it, this method does not.
HexWriteResult HexWriteTool::runRingCal(std::stop_token stop) {
    Job job = claimJob();
    const HexWriteResult r = ringCalJob(std::move(stop));
    endJob(job);
    return r;
}

HexWriteResult HexWriteTool::runRingRead(std::stop_token stop) {
    Job job = claimJob();
    const HexWriteResult r = ringReadJob(std::move(stop));
    endJob(job);
    return r;
}

// Builds if asked, loads the image, then checks, erases, programs and optionally verifies the
// chip. NotRun means the port was never opened; once it is open, no path returns before the power
// is released and the port closed.
HexWriteResult HexWriteTool::writeJob(std::stop_token stop, Job& job) {
    const HexWriteSetting opts = setting();
    RunNote note = beginNote(HexWriteJob::Write);
    if (!CompileProject(stop)) {
        note.step = production::kStepCompile;
        record(note, false, kStatusCompileFail);
        return HexWriteResult::NotRun;
    }
    // Loads even when the build has just done so: CompileProject may have rewritten the file, and
    // with the build switched off nothing has been loaded yet.
    if (!loadImage()) {
        note.step = production::kStepImage;
        record(note, false, kMsgFileOpenError);
        return HexWriteResult::NotRun;
    }
    const ChipModel& c = chip();
    const ProtocolMode savedMode = link_.protocolMode();
    view_.barColour(kBarBlack);
    if (isStreamMode(savedMode)) {
        link_.setProtocolMode(ProtocolMode::Bit10);
    }
    if (!port_.OpenBridgePort()) {
        // The user's mode must come back on this exit too, or the link would stay in Bit10.
        link_.setProtocolMode(savedMode);
        note.step = production::kStepPort;
        record(note, false, kStatusWriteFail);
        return HexWriteResult::NotRun;
    }
    IspContext ctx = contextFor(c, stop);
    view_.status(kStatusPowerOffText);
    port_.PowerOff(true);
    view_.bringToFront();
    view_.status(kStatusRingConCheck);
    // After three failed checks the operator may answer Yes, and the write goes on.
    bool good = RingConCheck(ctx, true, true) != 0;
    note.step = production::kStepRingCon;
    if (good) {
        good = EraseCode(ctx);
        // Here and below the step is named after it has run, and the next one starts only if it
        // was good, so a failure leaves the name of the step that failed.
        note.step = production::kStepErase;
    }
    if (good) {
        good = selectIsp(c);
        view_.bringToFront();
        note.step = production::kStepProgram;
    }
    if (good) {
        if (c.deviceCode == kWordDeviceCode) {
            good = ProgramWordImage(ctx, opts.verify);
        } else {
            const bool programmed = ProgramImage(
                ctx, c.deviceCode == kSmallBlockDeviceCode ? kSmallBlockSize : kBlockSize);
            // Verify also after a failed or stopped programming.
            const bool verified = opts.verify ? VerifyImage(ctx) : true;
            good = programmed && verified;
            // When programming failed as well, the record keeps the program step, the earlier
            // cause.
            if (programmed && !verified) {
                note.step = production::kStepVerify;
            }
        }
    }
    // A stop makes the running step fail, so it replaces that step's name in the record.
    if (!good && stop.stop_requested()) {
        note.step = production::kStepStopped;
    }
    port_.PowerOff(false);
    view_.bringToFront();
    const HexWriteResult result = good ? HexWriteResult::Pass : HexWriteResult::Fail;
    if (good) {
        finish(kStatusWriteSuccess, kLabelWritePass, kBarGreen);
    } else {
        finish(kStatusWriteFail, kLabelWriteFail, kBarRed);
    }
    // Recorded while the job is still held: the next run resets the tap, and the box text and ring
    // bytes of this one would be gone.
    record(note, good, good ? kStatusWriteSuccess : kStatusWriteFail);
    port_.Close();
    // The reconnect runs in the user's own protocol mode. Restored before the job ends: the next
    // job may start during the tail and choose its own mode.
    link_.setProtocolMode(savedMode);
    // The port is closed: the link is free for the next job or the reconnect.
    endJob(job);
    // A run stopped meanwhile (a new start, the window closing) asks for no reconnect: the port
    // may already belong to the next run.
    if (good && opts.autoRun && sleepFor(stop, kAutoRunWait)) {
        if (hooks_.requestReconnect) {
            hooks_.requestReconnect();
        }
        view_.status(kStatusAutoRun);
        sleepFor(stop, kAutoRunWait);
    }
    return result;
}

// The common opening of the two ring jobs. Empty means that the port did not open, so the caller
// has nothing to power down or close.
std::optional<IspContext> HexWriteTool::beginJob(const ChipModel& c, std::stop_token stop) {
    view_.barColour(kBarBlack);
    if (!port_.OpenBridgePort()) {
        return std::nullopt;
    }
    std::optional<IspContext> ctx(contextFor(c, std::move(stop)));
    view_.status(kStatusPowerOffText);
    port_.PowerOff(true);
    return ctx;
}

// Erases the chip, programs the calibration image, starts it and waits for the two bytes it
// reports. Both the programming and the calibration must succeed for a pass.
HexWriteResult HexWriteTool::ringCalJob(std::stop_token stop) {
    const ChipModel& c = chip();
    RunNote note = beginNote(HexWriteJob::RingCal);
    std::optional<IspContext> started = beginJob(c, stop);
    if (!started) {
        note.step = production::kStepPort;
        record(note, false, kStatusRingCalFail);
        return HexWriteResult::NotRun;
    }
    IspContext& ctx = *started;
    note.step = production::kStepErase;
    bool good = selectIsp(c);
    // Each line runs only if the ones before it were good; a failure in any of the four is
    // recorded as the erase step.
    good = good && EraseCode(ctx);
    good = good && EraseInfo(ctx);
    good = good && selectIsp(c);
    if (good) {
        note.step = production::kStepProgram;
        const bool programmed = ProgramImage(ctx, kBlockSize, true);
        // A stopped run does not go on to the calibration's long wait.
        bool calibrated = false;
        // Calibration is tried even after failed programming, but it cannot turn the run into a
        // pass.
        if (!stop.stop_requested()) {
            view_.status(kStatusRingCalStart);
            if (StartRingCal(ctx)) {
                const RingCalResult r = AwaitRingCalResult(ctx);
                // After failed programming the record goes on naming the program step.
                if (programmed) {
                    note.step = production::kStepRingCal;
                }
                if (r.received) {
                    tap_->setRingCon({r.value, r.complement});
                    view_.ringConLabel(
                        strFormat(r.pass() ? kRingCalPass : kRingCalFail, r.value, r.complement));
                }
                calibrated = r.pass();
            }
            view_.status(kStatusRingCalFinish);
        }
        good = programmed && calibrated;
    }
    if (!good && stop.stop_requested()) {
        note.step = production::kStepStopped;
    }
    port_.PowerOff(false);
    const HexWriteResult result = good ? HexWriteResult::Pass : HexWriteResult::Fail;
    if (good) {
        finish(kStatusRingCalSuccess, kLabelRingCalPass, kBarGreen);
    } else {
        finish(kStatusRingCalFail, kLabelRingCalFail, kBarRed);
    }
    record(note, good, good ? kStatusRingCalSuccess : kStatusRingCalFail);
    port_.Close();
    return result;
}

// Only reads and judges the ring bytes; nothing on the chip is erased or programmed.
HexWriteResult HexWriteTool::ringReadJob(std::stop_token stop) {
    const ChipModel& c = chip();
    RunNote note = beginNote(HexWriteJob::RingRead);
    std::optional<IspContext> started = beginJob(c, stop);
    if (!started) {
        note.step = production::kStepPort;
        record(note, false, kStatusRingConCheck);
        return HexWriteResult::NotRun;
    }
    IspContext& ctx = *started;
    view_.status(kStatusRingConCheck);
    bool judged = false;
    // The returned value is ignored, because it is 1 even after three failed tries; judged holds
    // the verdict.
    RingConCheck(ctx, true, false, &judged);
    port_.PowerOff(false);
    port_.Close();
    note.step = stop.stop_requested() ? production::kStepStopped : production::kStepRingCon;
    const auto values = tap_->ringCon();
    std::string shown = kStatusRingConCheck;
    // There are six bytes only if a try read them all. For the word device, or when the first try
    // breaks off, the plain status text is recorded.
    if (values.size() == 6) {
        shown = strFormat(judged ? kRingConPass : kRingConFail, values[5], values[4]);
    }
    record(note, judged, shown.c_str());
    return judged ? HexWriteResult::Pass : HexWriteResult::Fail;
}

// Runs the project's compile and link scripts in the HEX file's folder and succeeds once a new HEX
// has been found and loaded. With the option off it succeeds at once and touches nothing.
bool HexWriteTool::CompileProject(std::stop_token stop) {
    const HexWriteSetting opts = setting();
    if (!opts.compileEnable) {
        return true;
    }
    const auto fail = [this](const char* message) {
        ui_.messageBox(message, MessageButtons::Ok);
        view_.status(kStatusCompileFail);
        return false;
    };
    if (opts.path.empty()) {
        return fail(kMsgCompileError);
    }
    view_.status(kStatusCompiling);
    const std::filesystem::path hex(opts.path);
    // A bare file name such as "app.hex" has no parent, so the current folder is used.
    const std::filesystem::path folder = hex.has_parent_path() ? hex.parent_path() : ".";
    std::error_code ec;
    // Both scripts are looked for before the old HEX is deleted, so a folder that cannot build
    // keeps the file it has.
    if (!std::filesystem::exists(folder / kCompileScript, ec)) {
        return fail(kMsgCompileNoComp);
    }
    if (!std::filesystem::exists(folder / kLinkScript, ec)) {
        return fail(kMsgCompileNoLink);
    }
    deleteBuiltHex(hex);

    ScriptRunner runner;
    runner.start(folder, {kCompileScript, kLinkScript},
                 [this](const std::string& text) { view_.compileOutput(text); });
    if (opts.compilePause) {
        // Wait for the build however long it takes; its output is passed on as it comes and a
        // stop ends the wait at once, however much the build prints.
        while (!runner.waitFor(stop, kPauseLook) && !stop.stop_requested()) {
        }
    }
    sleepFor(stop, kCompileSettle);
    // The HEX counts only once the scripts are done with it: a file still being written would
    // load half an image.
    bool found = false;
    for (int look = 0; look < kCompileLooks && !stop.stop_requested(); ++look) {
        if (runner.poll(stop) && nonEmptyFile(hex)) {
            found = true;
            break;
        }
        // With the scripts finished there is nothing left to wait for, so a plain sleep spaces the
        // looks while the file may still appear.
        if (runner.finished()) {
            sleepFor(stop, kCompileLook);
        } else {
            runner.waitFor(stop, kCompileLook);
        }
    }
    // A build still running now has had its time: it ends here with all it started.
    runner.terminate();
    if (stop.stop_requested()) {
        view_.status(kStatusCompileFail); // stopped: no message, as every stopped operation
        return false;
    }
    // HEX text carries 16-bit addresses: an image with data above 0xFFFF would come back folded
    // onto the bottom of the image, so such a build is used as it was written.
    if (found && loadImage() &&
        (HoldsDataAbove16BitAddresses(*image_) || WriteImageHex(*image_, hex))) {
        view_.status(kStatusCompileSuccess);
        return true;
    }
    // One message covers a HEX that never appeared, one that does not load and one that cannot be
    // written back.
    return fail(kMsgCompileError);
}

} // namespace orvix
