#pragma once
// The "OGM Generator" dialog: the slave address of the programming-board project and "Make
// Source", which writes the project from the built-in templates into a new dated folder and
// turns a chosen HEX file into its hex.c. The project writer is core's; the dialog asks for the
// folder and the HEX file and shows what went wrong.
#include "core/gen/ConfigSources.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <optional>

namespace orvix {
class AppCore;
}

namespace orvix::gui {

class CMakeSrcDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "OGM Generator";
    static constexpr const char* kFolderTitle = "Select Folder Name";
    static constexpr const char* kHexFilter = "hex.c를 만듭니다.  (*.hex)";

    // A folder (asked for with the title) or a HEX file (filter, default extension); nothing on
    // Cancel. Tests replace both.
    using FolderChooser =
        std::function<std::optional<QString>(QWidget* parent, const QString& title)>;
    using FileChooser = std::function<std::optional<QString>(QWidget* parent, const QString& filter,
                                                             const QString& suffix)>;

    explicit CMakeSrcDialog(AppCore& core, QWidget* parent = nullptr);

    FolderChooser folderChooser;
    FileChooser fileChooser;
    std::function<void(const QString& text)> showMessage;
    // Where the project's templates come from.
    gen::ResourceLookup resources = res::find;

    QLineEdit* slaveField() const { return slave_; }
    QPushButton* makeButton() const { return make_; }
    QPushButton* exitButton() const { return exit_; }

signals:
    // A project folder was written (hex.c included or not).
    void projectWritten(const QString& folder);

private:
    void makeSource();

    AppCore& core_;
    QLineEdit* slave_;
    QPushButton* make_;
    QPushButton* exit_;
};

} // namespace orvix::gui
