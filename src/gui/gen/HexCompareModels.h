#pragma once
// The two lists of the compare window as table models over one comparison's rows: the line list
// (21 byte cells of file 1, "=", 21 of file 2) and the result list (Index, Line, Address).
#include "core/gen/HexCompare.h"

#include <QAbstractTableModel>
#include <QColor>

#include <memory>

namespace orvix::gui {

inline const QColor kShadeOdd{0xDC, 0xDC, 0xDC};
inline const QColor kDiffCell{0xC8, 0x64, 0x64};

class HexLineModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kEqualColumn = gen::kSlotBytes;
    static constexpr int kColumns = 2 * gen::kSlotBytes + 1;

    explicit HexLineModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    void setResult(std::shared_ptr<const gen::CompareResult> result);
    // No colours while a worker fills the tables.
    void setBusy(bool busy);
    // The row whose "X" turns green.
    void setSelectedRow(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

private:
    std::shared_ptr<const gen::CompareResult> result_;
    bool busy_ = false;
    int selected_ = -1;
};

class HexResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit HexResultModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    void setResult(std::shared_ptr<const gen::CompareResult> result);
    // The line-list row a result row names, or -1.
    int lineRow(int resultRow) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

private:
    std::shared_ptr<const gen::CompareResult> result_;
};

} // namespace orvix::gui
