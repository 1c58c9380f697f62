#pragma once
// The "Production Log" window: the station's latest production records with filters, the day's
// counts and first-pass yield, and the yield per hour. It asks the log off the UI thread and
// asks again whenever the log says it stored records, so it follows a running station.
#include "core/production/ProductionLog.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <memory>
#include <optional>
#include <vector>

namespace orvix {
class SettingsStore;
}

namespace orvix::gui {

class LogNotices;
class StationLog;

// One bar per hour: the share of the hour's first tries that passed.
class YieldChart : public QWidget {
    Q_OBJECT
public:
    struct Bar {
        QString hour; // local hour, "HH"
        double yield = 0;
        qint64 units = 0;
    };
    explicit YieldChart(QWidget* parent = nullptr);
    void setBars(std::vector<Bar> bars);
    const std::vector<Bar>& bars() const { return bars_; }
    QSize sizeHint() const override { return {480, 160}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Bar> bars_;
};

class CProductionLogDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "Production Log";
    // Records asked for per refresh; the result and serial filters pick from these.
    static constexpr size_t kFetchLimit = 1000;

    CProductionLogDlg(StationLog& station, SettingsStore& store, QWidget* parent = nullptr);
    ~CProductionLogDlg() override;

    // Asks the log again (at once when no question is on its way, else when it is answered).
    void refresh();
    // A question to the log is on its way; once it is not, the window shows the current filters.
    bool asking() const { return asking_; }

    QTableWidget* table() const { return table_; }
    QLineEdit* stationFilter() const { return station_; }
    QLineEdit* chipFilter() const { return chip_; }
    QComboBox* resultFilter() const { return result_; }
    QComboBox* spanFilter() const { return span_; }
    QLineEdit* serialFilter() const { return serial_; }
    QLabel* countsLabel() const { return counts_; }
    QLabel* whereLabel() const { return where_; }
    YieldChart* chart() const { return chart_; }
    QLineEdit* stationNameEdit() const { return stationName_; }
    QLineEdit* databaseEdit() const { return database_; }
    QPushButton* applyButton() const { return apply_; }

    // Columns of the table.
    enum Column {
        ColTime,
        ColStation,
        ColChip,
        ColOperation,
        ColSerial,
        ColResult,
        ColTries,
        ColFailedStep,
        ColStatus,
        ColImage,
        ColDuration,
        ColCount
    };

signals:
    // The table, counts and chart show a fresh answer.
    void refreshed();

private:
    struct Answer;
    void buildControls();
    void bindLog();
    void show(Answer answer);
    void applySettings();
    production::ProductionFilter tableFilter() const;

    StationLog& stationLog_;
    SettingsStore& store_;
    std::unique_ptr<LogNotices> notices_;
    bool asking_ = false;
    bool askAgain_ = false;

    QTableWidget* table_ = nullptr;
    QLineEdit* station_ = nullptr;
    QLineEdit* chip_ = nullptr;
    QComboBox* result_ = nullptr;
    QComboBox* span_ = nullptr;
    QLineEdit* serial_ = nullptr;
    QLabel* counts_ = nullptr;
    QLabel* where_ = nullptr;
    YieldChart* chart_ = nullptr;
    QLineEdit* stationName_ = nullptr;
    QLineEdit* database_ = nullptr;
    QPushButton* apply_ = nullptr;
};

} // namespace orvix::gui
