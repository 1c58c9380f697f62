#pragma once
// "Screen Draw": the touch points a controller reports, drawn at their coordinates on a
// rectangle that stands for the screen. The model and its pixel rules are core's
// ScreenDrawModel; this window holds the lists, the buttons and the back buffer, and takes every
// Update on the UI thread.
#include "core/screen/ScreenDrawModel.h"

#include <QDialog>
#include <QImage>

#include <memory>
#include <vector>

class QComboBox;
class QPushButton;
class QTableWidget;

namespace orvix {
class AppCore;
}

namespace orvix::gui {

class CEditList;
class ScreenShared;

class CScreenDrawDlg : public QDialog {
    Q_OBJECT
public:
    CScreenDrawDlg(AppCore& core, QWidget* parent = nullptr);
    ~CScreenDrawDlg() override;

    // Reads the points from the raw bytes and draws them.
    void Update(const std::vector<uint8_t>& bytes);

    const screen::ScreenDrawModel& model() const { return model_; }
    const QImage& image() const { return image_; }
    CEditList* settingsList() const { return settings_; }
    QTableWidget* pointList() const { return points_; }
    QComboBox* modeBox() const { return mode_; }
    QPushButton* clearButton() const { return clear_; }
    uint64_t updates() const { return updates_; }

signals:
    void updated();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void SettingsChange();
    void DrawFrame();
    void fitImage();
    void refreshPointColours();

    std::shared_ptr<ScreenShared> shared_;
    screen::ScreenDrawModel model_;
    QImage image_;
    QComboBox* mode_;
    CEditList* settings_;
    QTableWidget* points_;
    QPushButton* clear_;
    uint64_t updates_ = 0;
    bool filling_ = true;
};

} // namespace orvix::gui
