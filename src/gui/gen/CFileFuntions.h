#pragma once
// The "File Funtions" dialog: five conversion buttons, a progress bar and "Exit". Each button asks
// for its input, converts on a worker of its own while the dialog is disabled, and then offers
// the result to be opened with its associated program.
#include "core/gen/FileConversions.h"
#include "gui/gen/WorkerRelay.h"

#include <QDialog>
#include <QProgressBar>
#include <QPushButton>

#include <functional>
#include <optional>
#include <stop_token>

namespace orvix::gui {

class CFileFuntions : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "File Funtions";
    static constexpr const char* kRecFilter = "모든 파일 (*.rec) (*)";
    static constexpr const char* kHexFilter = "모든 파일 (*.hex)";
    static constexpr const char* kResultFilter = "모든 파일 (*.*)";

    // A file chooser: the preset path (empty for none), the filter and the default extension;
    // nothing on Cancel. Tests replace both choosers and the opener.
    using FileChooser = std::function<std::optional<QString>(
        QWidget* parent, const QString& preset, const QString& filter, const QString& suffix)>;

    explicit CFileFuntions(QWidget* parent = nullptr);
    ~CFileFuntions() override;

    FileChooser inputChooser;
    FileChooser resultChooser;
    std::function<void(const QString& path)> openFile;
    // Shows a conversion that failed.
    std::function<void(const QString& text)> showError;

    QPushButton* button(gen::Conversion kind) const;
    QPushButton* exitButton() const { return exit_; }
    QProgressBar* progressBar() const { return progress_; }
    bool converting() const { return converting_; }

signals:
    // A conversion ended (before the result chooser opens); output is empty when none ran.
    void conversionFinished(bool ok, const QString& output);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void start(gen::Conversion kind);
    void finish(const gen::ConversionOutcome& outcome, const QString& output);
    void offerResult(const QString& output);

    QPushButton* buttons_[5] = {};
    QPushButton* exit_;
    QProgressBar* progress_;
    WorkerRelay relay_;
    std::stop_source stop_;
    bool converting_ = false;
};

} // namespace orvix::gui
