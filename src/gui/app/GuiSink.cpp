#include "gui/app/GuiSink.h"
#include "gui/app/FrameThrottle.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include <cstdio>

namespace orvix::gui {

namespace {

constexpr int kMaxPendingDebugLines = 101; // the list keeps no more than this

bool onUiThread() {
    return QCoreApplication::instance() != nullptr &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

MessageAnswer showBox(const QString& text, MessageButtons buttons) {
    QMessageBox box(QApplication::activeWindow());
    box.setText(text);
    box.setWindowTitle(QApplication::applicationDisplayName());
    switch (buttons) {
    case MessageButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MessageButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case MessageButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case MessageButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Cancel:
        return MessageAnswer::Cancel;
    case QMessageBox::Yes:
        return MessageAnswer::Yes;
    case QMessageBox::No:
        return MessageAnswer::No;
    default:
        return buttons == MessageButtons::Ok ? MessageAnswer::Ok : GuiSink::declineAnswer(buttons);
    }
}

// "Text (*.a)|*.a|All (*.*)|*.*||" as Qt's "Text (*.a);;All (*.*)".
QString qtFilter(const QString& filter) {
    if (!filter.contains('|')) {
        return filter;
    }
    const QStringList parts = filter.split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) {
            break;
        }
        QString entry = parts[i];
        if (!entry.contains('(')) {
            entry += " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
        }
        out << entry;
    }
    return out.join(";;");
}

} // namespace

struct GuiSink::Question {
    bool done = false;
    MessageAnswer answer = MessageAnswer::Cancel;
    std::optional<std::string> file;
    MessageButtons buttons = MessageButtons::Ok;
};

GuiSink::GuiSink(QObject* parent) : QObject(parent) {
    boxPresenter = showBox;
    filePresenter = [](const QString& caption, const QString& filter) -> std::optional<QString> {
        const QString f = QFileDialog::getOpenFileName(QApplication::activeWindow(), caption,
                                                       QString(), qtFilter(filter));
        if (f.isEmpty()) {
            return std::nullopt;
        }
        return f;
    };
}

GuiSink::~GuiSink() {
    abandonQuestions(true);
}

MessageAnswer GuiSink::declineAnswer(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::Ok:
        return MessageAnswer::Ok;
    case MessageButtons::YesNo:
        return MessageAnswer::No;
    default:
        return MessageAnswer::Cancel;
    }
}

void GuiSink::messageBar(const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        message_ = QString::fromStdString(text);
    }
    if (FrameThrottle* t = messageThrottle_ != nullptr ? messageThrottle_ : throttle_) {
        t->request();
    }
}

void GuiSink::statusMessage(const std::string& text) {
    std::lock_guard lock(mutex_);
    status_ = QString::fromStdString(text);
}

QString GuiSink::lastStatusMessage() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void GuiSink::debugLine(const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        debug_.append(QString::fromStdString(text));
        while (debug_.size() > kMaxPendingDebugLines) {
            debug_.removeFirst();
        }
    }
    if (throttle_ != nullptr) {
        throttle_->request();
    }
}

std::optional<QString> GuiSink::takeMessageBar() {
    std::lock_guard lock(mutex_);
    std::optional<QString> out;
    out.swap(message_);
    return out;
}

QStringList GuiSink::takeDebugLines() {
    std::lock_guard lock(mutex_);
    QStringList out;
    out.swap(debug_);
    return out;
}

void GuiSink::console(const std::string& text) {
    if (mirrorConsoleToStdout) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    QMetaObject::invokeMethod(
        this,
        [this, t = QString::fromStdString(text)] {
            if (consoleWindow) {
                consoleWindow(t);
            }
        },
        Qt::QueuedConnection);
}

std::shared_ptr<GuiSink::Question> GuiSink::post(MessageButtons buttons,
                                                 std::function<void(Question&)> ask) {
    auto q = std::make_shared<Question>();
    q->buttons = buttons;
    q->answer = declineAnswer(buttons);
    {
        std::lock_guard lock(mutex_);
        if (declineAll_) {
            q->done = true;
            return q;
        }
        open_.push_back(q);
    }
    QMetaObject::invokeMethod(
        this,
        [this, q, ask = std::move(ask)] {
            {
                std::lock_guard lock(mutex_);
                if (q->done) {
                    return; // abandoned before the UI thread got to it
                }
            }
            Question local = *q;
            ask(local);
            std::lock_guard lock(mutex_);
            if (!q->done) {
                q->answer = local.answer;
                q->file = local.file;
                q->done = true;
            }
            answered_.notify_all();
        },
        Qt::QueuedConnection);
    return q;
}

void GuiSink::wait(Question& q) {
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [&] { return q.done; });
}

MessageAnswer GuiSink::messageBox(const std::string& text, MessageButtons buttons) {
    const QString t = QString::fromStdString(text);
    if (onUiThread()) {
        return boxPresenter ? boxPresenter(t, buttons) : declineAnswer(buttons);
    }
    auto q = post(buttons, [this, t, buttons](Question& local) {
        local.answer = boxPresenter ? boxPresenter(t, buttons) : declineAnswer(buttons);
    });
    wait(*q);
    std::lock_guard lock(mutex_);
    return q->answer;
}

std::optional<std::string> GuiSink::chooseFile(const std::string& caption,
                                               const std::string& filter) {
    const QString c = QString::fromStdString(caption);
    const QString f = QString::fromStdString(filter);
    const auto run = [this](const QString& c, const QString& f) -> std::optional<std::string> {
        if (!filePresenter) {
            return std::nullopt;
        }
        const auto chosen = filePresenter(c, f);
        if (!chosen) {
            return std::nullopt;
        }
        return chosen->toStdString();
    };
    if (onUiThread()) {
        return run(c, f);
    }
    auto q = post(MessageButtons::Ok, [c, f, run](Question& local) { local.file = run(c, f); });
    wait(*q);
    std::lock_guard lock(mutex_);
    return q->file;
}

void GuiSink::abandonQuestions(bool alsoLater) {
    std::lock_guard lock(mutex_);
    for (auto& weak : open_) {
        if (auto q = weak.lock()) {
            if (!q->done) {
                q->answer = declineAnswer(q->buttons);
                q->file.reset();
                q->done = true;
            }
        }
    }
    open_.clear();
    if (alsoLater) {
        declineAll_ = true;
    }
    answered_.notify_all();
}

void GuiSink::resumeQuestions() {
    std::lock_guard lock(mutex_);
    declineAll_ = false;
}

} // namespace orvix::gui
