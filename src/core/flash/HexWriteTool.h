#pragma once
// The HEX write production tool without its window: Write (optional compile, RingCon check,
// erase, program, verify, PASS/FAIL), RingCal (program the calibration firmware and let the
// bridge calibrate) and RingRead (a look at the calibration bytes). The window and orvix-cli
// drive the same object; it runs one worker at a time.
#include "core/base/LinkHold.h"
#include "core/base/UiSink.h"
#include "core/flash/FlashImage.h"
#include "core/flash/HexWriteSetting.h"
#include "core/flash/IspOperations.h"
#include "core/flash/IspPort.h"
#include "core/link/BridgeLink.h"
#include "core/link/ChipModels.h"
#include "core/production/ProductionRecord.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace orvix {

// Messages (boxes).
inline constexpr const char* kMsgFileOpenError = "File Open Error";
inline constexpr const char* kMsgNotSupport = "Not support!!";
inline constexpr const char* kMsgRingCalReadError = "RingCal read error! ";
inline constexpr const char* kMsgRingCalFailContinue = "RingCal Fail !! \n Continue? ";
inline constexpr const char* kMsgRingCalFailed = "RingCal Fail !!";
inline constexpr const char* kMsgCompileError = "Compile Error!";
inline constexpr const char* kMsgCompileNoComp = "Compile Error!\nCannot find \"comp.sh\"";
inline constexpr const char* kMsgCompileNoLink = "Compile Error!\nCannot find \"link.sh\"";
// Status line texts.
inline constexpr const char* kStatusPowerOffText = "Vorlan7100 OFF";
inline constexpr const char* kStatusRingConCheck = "RingCon Check..";
inline constexpr const char* kStatusWriteSuccess = "Write code success !";
inline constexpr const char* kStatusWriteFail = "Write code fail !";
inline constexpr const char* kStatusAutoRun = "Auto Run !";
inline constexpr const char* kStatusRingCalStart = "RingCal Start!";
inline constexpr const char* kStatusRingCalFinish = "RingCal Finish!";
inline constexpr const char* kStatusRingCalSuccess = "RingCal success !";
inline constexpr const char* kStatusRingCalFail = "RingCal fail !";
inline constexpr const char* kStatusCompiling = " Compile..";
inline constexpr const char* kStatusCompileSuccess = " Compile Success!";
inline constexpr const char* kStatusCompileFail = " Compile Fail!";
inline constexpr const char* kStatusInformationRead = "Information Read!!";
inline constexpr const char* kStatusInfoAddress = " Address 0x%4.4X";
inline constexpr const char* kChecksumText = "CheckSum : 0x%4.4X (0x%4.4X)";
inline constexpr const char* kRingConDetail =
    "(%2X:%2X),(%2X:%2X),(%2X:%2X),(%2X:%2X),(%2X:%2X),(%2X:%2X)";
inline constexpr const char* kRingConPass = "RingCon : 0x%2X, ~0x%2X [PASS]";
inline constexpr const char* kRingConFail = "RingCon : 0x%2X, ~0x%2X [FAIL]";
inline constexpr const char* kRingCalPass = "RingCon : 0x%02X, ~0x%02X [PASS]";
inline constexpr const char* kRingCalFail = "RingCon : 0x%02X, ~0x%02X [FAIL]";
// Result label texts.
inline constexpr const char* kLabelWritePass = "Write PASS";
inline constexpr const char* kLabelWriteFail = "Write FAIL";
inline constexpr const char* kLabelRingCalPass = "RingCal PASS";
inline constexpr const char* kLabelRingCalFail = "Ringcal FAIL";
// The firmware project's build scripts.
inline constexpr const char* kCompileScript = "comp.sh";
inline constexpr const char* kLinkScript = "link.sh";

// The six calibration bytes the RingCon check reads; the sixth must be the complement of the
// fifth.
inline constexpr std::array<uint32_t, 6> kInfoCheckAddresses = {0xFFF2, 0xFFF3, 0xFFF4,
                                                                0xFFF5, 0xFFFE, 0xFFFF};
inline constexpr std::array<uint32_t, 6> kInfoCheckAddresses91 = {0x103A, 0x103B, 0x103C,
                                                                  0x103D, 0x103E, 0x103F};

// Where the file chooser starts: the path without its extension, shortened at its last '/' until
// it names something that exists (empty when nothing does).
std::string openStartFolder(const std::string& path);

enum class HexWriteJob { Write, RingCal, RingRead };
enum class HexWriteResult { NotRun, Pass, Fail };

// What the tool shows besides progress, status line and bar colour. Called on the worker thread
// (and on the caller's thread for ReloadImage and the starts).
class HexWriteView : public FlashObserver {
public:
    virtual void checksumLabel(const std::string&) {}
    virtual void ringConLabel(const std::string&) {}
    virtual void resultLabel(const std::string&) {}
    // The path was changed by the tool (cleared after a refused DM file).
    virtual void pathChanged(const std::string&) {}
    virtual void bringToFront() {}
    // Output of the firmware project's build scripts.
    virtual void compileOutput(const std::string&) {}
    // A job has ended; busy() is false from here on unless a newer job has started meanwhile.
    virtual void finished(HexWriteJob, HexWriteResult) {}
};

struct HexWriteHooks {
    // Called at a start while the port is open: end the running connection. The port must be
    // closed when it returns, since the job opens it next and the link is the job's from then.
    std::function<void()> endConnection;
    // Auto Run after a good Write: have the main window connect again.
    std::function<void()> requestReconnect;
    // Every Write, RingCal and RingRead run hands its production record here when it ends (on
    // the worker thread, before finished()). Unset: nothing is recorded.
    production::RecordSink record;
};

class HexWriteTool {
public:
    using ChipIndexFn = std::function<int()>;

    HexWriteTool(BridgeLink& link, IspPort& port, UiSink& ui, HexWriteView& view,
                 ChipIndexFn chipIndex);
    ~HexWriteTool();
    HexWriteTool(const HexWriteTool&) = delete;
    HexWriteTool& operator=(const HexWriteTool&) = delete;

    void setHooks(HexWriteHooks hooks);
    HexWriteSetting setting() const;
    void setSetting(const HexWriteSetting& s);
    void setPath(const std::string& path);

    // Loads the path into the image and shows its checksum; refused while a worker runs.
    bool ReloadImage();

    // The buttons: each refuses to start while a worker runs, clears the labels, ends a running
    // connection and starts the worker. false when nothing was started.
    bool startWrite();
    bool startRingCal();
    bool startRingRead();
    // Stop: the running operation ends at its next block or row and the worker reports FAIL.
    void stop();
    // Closing the window: stop, give the worker a second, then wake any wait on the link and
    // join it. The worker always ends with the port closed. Bounded: every wait of a job,
    // stopping a firmware build included, ends within a few seconds of the stop request.
    void close();
    // Ends a reply wait that a stopped job still sits in, as a disconnect ends it. The window
    // calls it a while after a stop instead of waiting in close().
    void endReplyWait();
    static constexpr std::chrono::milliseconds kCloseGrace{1000};
    // Waits for the workers to end.
    void wait();
    bool busy() const { return busy_.load(std::memory_order_acquire); }

    // The worker bodies, also for callers that run them on their own thread (each is a job of
    // its own, holding the link while it runs). runWrite compiles (when enabled) and reloads the
    // image first; runRingCal expects prepareRingCal() first.
    HexWriteResult runWrite(std::stop_token stop);
    bool prepareRingCal();
    HexWriteResult runRingCal(std::stop_token stop);
    HexWriteResult runRingRead(std::stop_token stop);

    bool CompileProject(std::stop_token stop);
    // 1 to go on, 0 to stop; *judgedPass tells whether the bytes passed.
    int RingConCheck(IspContext& ctx, bool ask, bool compact, bool* judgedPass = nullptr);

    const FlashImage& image() const { return *image_; }
    const ChipModel& chip() const;
    // The embedded calibration program of the chip's family; 0 when there is none.
    static int ringCalResourceId(const ChipModel& chip);

private:
    // One run of Write, RingCal or RingRead. Only the current job ends busy: a job still in its
    // Auto Run tail when the next one starts must not clear the next one's busy flag. The job
    // holds the link until it has closed the port.
    struct Job {
        uint64_t id = 0;
        LinkHold::Scope hold;
    };
    struct Worker {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    std::optional<Job> beginStart();
    Job claimJob();
    // Idempotent: releases the link and, when `job` is still the current one, clears busy.
    void endJob(Job& job);
    void launch(HexWriteJob kind, Job job);
    void reapRetired();
    void joinAll();
    void clearLabels();
    HexWriteResult writeJob(std::stop_token stop, Job& job);
    HexWriteResult ringCalJob(std::stop_token stop);
    HexWriteResult ringReadJob(std::stop_token stop);
    // Opens the port and switches the target off before a RingCal or RingRead job; empty when
    // the port cannot be opened.
    std::optional<IspContext> beginJob(const ChipModel& c, std::stop_token stop);
    IspContext contextFor(const ChipModel& chip, std::stop_token stop);
    bool selectIsp(const ChipModel& chip);
    void finish(const char* status, const char* label, uint32_t colour);
    bool loadImage();
    // The production record of a run: started at the job's start, handed over once its result
    // is known (before an Auto Run tail). `step` names the step that failed.
    struct RunNote {
        HexWriteJob kind = HexWriteJob::Write;
        std::chrono::steady_clock::time_point start;
        std::string_view step;
    };
    RunNote beginNote(HexWriteJob kind);
    void record(const RunNote& note, bool pass, const char* finalStatus);

    // Passes everything on to the front end's sink and keeps what a production record needs:
    // the last message box of the run (why it failed) and the calibration bytes read.
    class RunTap;
    std::unique_ptr<RunTap> tap_;

    BridgeLink& link_;
    IspPort& port_;
    UiSink& ui_;
    HexWriteView& view_;
    ChipIndexFn chipIndex_;
    HexWriteHooks hooks_;
    mutable std::mutex settingMutex_;
    HexWriteSetting setting_;
    std::unique_ptr<FlashImage> image_;

    std::atomic<bool> busy_{false};
    std::mutex idleMutex_;
    std::condition_variable idle_;
    uint64_t jobSeq_ = 0;     // guarded by idleMutex_
    uint64_t currentJob_ = 0; // guarded by idleMutex_
    // The current worker, and earlier ones still in their Auto Run tail: a start never waits
    // for them, closing joins them all.
    Worker worker_;
    std::vector<Worker> retired_;
    // The running job's stop request. Kept apart from worker_ so that stop() may be called from
    // any thread, the worker's own callbacks included, while launch() is still storing worker_.
    std::mutex stopMutex_;
    std::stop_source stopSource_;
};

} // namespace orvix
