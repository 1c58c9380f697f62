#pragma once
// The window application's UiSink: every call may come from a worker thread and is moved onto
// the UI thread. Message boxes and file choices block the calling worker until answered; the
// message bar and the debug list, which arrive at the poll rate, are coalesced to one update per
// display refresh (the last message bar text wins, no debug line is lost).
#include "core/base/UiSink.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace orvix::gui {

class FrameThrottle;

class GuiSink : public QObject, public UiSink {
    Q_OBJECT
public:
    // Presenters run on the UI thread; tests replace them to answer without a dialog.
    using BoxPresenter = std::function<MessageAnswer(const QString& text, MessageButtons)>;
    using FilePresenter =
        std::function<std::optional<QString>(const QString& caption, const QString& filter)>;

    explicit GuiSink(QObject* parent = nullptr);
    ~GuiSink() override;

    void messageBar(const std::string& text) override;
    void statusMessage(const std::string& text) override;
    MessageAnswer messageBox(const std::string& text, MessageButtons buttons) override;
    void debugLine(const std::string& text) override;
    void console(const std::string& text) override;
    std::optional<std::string> chooseFile(const std::string& caption,
                                          const std::string& filter) override;

    BoxPresenter boxPresenter;
    FilePresenter filePresenter;
    // Where the console text goes on the UI thread (the console window, when open).
    std::function<void(const QString&)> consoleWindow;
    // Console text is also written to stdout when the program was started from a terminal.
    bool mirrorConsoleToStdout = false;

    // Answers every question still waiting with its "no" answer and every later one at once:
    // the UI thread is about to wait for the workers that ask.
    void abandonQuestions(bool alsoLater);
    void resumeQuestions();

    // UI thread: what arrived since the last call.
    std::optional<QString> takeMessageBar();
    QStringList takeDebugLines();
    QString lastStatusMessage() const;

    // Requested whenever something coalesced arrived: debug lines, and message bar texts where
    // no throttle of their own is set.
    void setFrameThrottle(FrameThrottle* throttle) { throttle_ = throttle; }
    void setMessageThrottle(FrameThrottle* throttle) { messageThrottle_ = throttle; }

    static MessageAnswer declineAnswer(MessageButtons buttons);

private:
    struct Question;
    // Runs `ask` on the UI thread and waits for its answer (or an abandonment).
    std::shared_ptr<Question> post(MessageButtons buttons, std::function<void(Question&)> ask);
    void wait(Question& q);

    FrameThrottle* throttle_ = nullptr;
    FrameThrottle* messageThrottle_ = nullptr;
    mutable std::mutex mutex_;
    std::optional<QString> message_;
    QStringList debug_;
    QString status_;
    std::condition_variable answered_;
    std::vector<std::weak_ptr<Question>> open_;
    bool declineAll_ = false;
};

} // namespace orvix::gui
