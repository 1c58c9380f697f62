#pragma once
// The "Hex Generator" window: the configuration items in three editable lists, the HEX image as
// an editable record list, and the buttons that turn the items into the image, .con files,
// template sources or register writes on the target. The generator's model and flows are core's;
// the window shows their state, forwards the user's edits and runs the long operations on the
// generator's worker slot behind the wait popup, never waiting for the worker itself.
#include "core/gen/ConfigSources.h"
#include "gui/gen/WorkerRelay.h"

#include <QDialog>
#include <QPushButton>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace orvix {
class AppCore;
namespace gen {
class ConfigGenerator;
struct ApplyResult;
struct ConfigFlowObserver;
} // namespace gen
} // namespace orvix

namespace orvix::gui {

class CEditList;
class CMessagePopup;
class GuiSink;

class CHexGenerator : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "Hex Generator";
    static constexpr const char* kHexFilter = "hex (*.hex *.HEX)";
    static constexpr const char* kConFilter = "con (*.con *.CON)";
    static constexpr const char* kFolderTitle = "Select Folder Name";
    static constexpr const char* kPopupText = "Please Wait!!";

    // Buttons in the order the window lists them.
    enum Button {
        ConfigErase,
        ClearConfig,
        RefreshHex,
        SaveHex,
        LoadHex,
        Apply, // "<<"
        SaveConf,
        LoadConf,
        GetSource,
        WriteI2c,
        Exit,
        kButtons
    };

    // A file to open: filter, default extension and the folder to start in; nothing on Cancel.
    using FileChooser = std::function<std::optional<QString>(
        QWidget* parent, const QString& filter, const QString& suffix, const QString& start)>;
    // A folder, asked for with the given title; nothing on Cancel.
    using FolderChooser =
        std::function<std::optional<QString>(QWidget* parent, const QString& title)>;

    CHexGenerator(AppCore& core, QWidget* parent = nullptr);
    ~CHexGenerator() override;

    // Tests replace these.
    FileChooser fileChooser;
    FolderChooser folderChooser;
    std::function<void(const QString& text)> showMessage;
    // Where "Get Source" finds its templates.
    gen::ResourceLookup resources = res::find;

    CEditList* hexList() const { return hexList_; }
    CEditList* itemList() const { return itemList_; }
    CEditList* touchList() const { return touchList_; }
    CEditList* ledList() const { return ledList_; }
    QPushButton* button(Button b) const { return buttons_[b]; }
    QPushButton* picture() const { return picture_; }
    CMessagePopup* popup() const { return popup_; }
    // A worker of this window (or of one already closed) still runs in the generator's slot.
    static bool workerActive();
    // The record list is being filled or changed by the generator itself.
    bool busy() const { return busy_; }
    // The model the lists show.
    const gen::ConfigGenerator& model() const { return *gen_; }

signals:
    // A worker's operation ended and its popup is closed.
    void operationFinished();
    // A file or folder was written by Save HEX, Save conf or Get Source.
    void written(const QString& path);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Work for the generator's worker slot; it posts its results through the relay, which
    // drops them once the window is gone.
    using Work = std::function<void(std::stop_token stop, const WorkerRelay::Handle& relay)>;

    void buildLists();
    QLayout* buildButtons();
    void fitFlexibleColumns();
    void fillItemLists();
    void fillHexList();
    void showHexRow(int row);
    void colourHexRow(int row);
    void colourChannelLists();
    void scrollToConfigRows();
    void onHexEdited(int row, int column, const QString& text, bool hasText);
    void onCellEdited(int firstItem, CEditList* list, int row, int column, const QString& text,
                      bool hasText);
    void onHexRowsRemoved(int first, int last);
    void recomputeSelectedChecksums();

    void refreshHex();
    void loadHex();
    void saveHex();
    void apply();
    // "<<" without the message: the rows show the result.
    gen::ApplyResult applyConfiguration();
    void clearConfig();
    void saveConf();
    void loadConf();
    void getSource();
    void writeI2c();
    void configErase();

    // Starts `work` behind the wait popup; false (and nothing happens) while a worker runs.
    bool startWorker(const QString& message, bool showProgress, Work work);
    void finishWorker();
    // The popup's text, progress range and position, from a worker.
    gen::ConfigFlowObserver observerFor(const WorkerRelay::Handle& relay);

    AppCore& core_;
    std::unique_ptr<gen::ConfigGenerator> gen_;
    CEditList* hexList_ = nullptr;
    CEditList* itemList_ = nullptr;
    CEditList* touchList_ = nullptr;
    CEditList* ledList_ = nullptr;
    QPushButton* buttons_[kButtons] = {};
    QPushButton* picture_ = nullptr;
    CMessagePopup* popup_ = nullptr;
    WorkerRelay relay_;
    std::stop_source stop_;
    bool busy_ = false;
    bool filling_ = false; // the window itself rewrites the HEX list's rows
    QString lastPath_;
};

} // namespace orvix::gui
