/*
 * Presents one shared, read-only comparison result as two flat tables: the byte-by-byte lines and
 * the list of results. Both models compute text and colours on demand from that result, so
 * replacing it is a full model reset. lineRow links them by turning a row of the result list into
 * a row of the line list, which setSelectedRow can then highlight.
 */
#include "gui/gen/HexCompareModels.h"

namespace orvix::gui {

namespace {
QVariant rowShade(int row) {
    return row % 2 == 1 ? kShadeOdd : QColor(Qt::white);
}
} // namespace

void HexLineModel::setResult(std::shared_ptr<const gen::CompareResult> result) {
    beginResetModel();
    result_ = std::move(result);
    // The old row number means nothing in the new result, so the highlight is dropped inside the
    // same reset.
    selected_ = -1;
    endResetModel();
}

void HexLineModel::setBusy(bool busy) {
    busy_ = busy;
    // An empty table has no last row to build an index from. Otherwise the whole table is
    // announced as changed, since the flag affects the colours of every cell.
    if (rowCount() > 0) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, kColumns - 1));
    }
}

void HexLineModel::setSelectedRow(int row) {
    const int old = selected_;
    selected_ = row;
    // Both the row losing the highlight and the one gaining it need repainting, and only in the
    // "=" column. A value outside the table, such as -1, clears the highlight.
    for (int r : {old, row}) {
        if (r >= 0 && r < rowCount()) {
            emit dataChanged(index(r, kEqualColumn), index(r, kEqualColumn));
        }
    }
}

int HexLineModel::rowCount(const QModelIndex& parent) const {
    // A valid parent means a child of a cell; a flat table has none.
    return parent.isValid() || !result_ ? 0 : static_cast<int>(result_->rows.size());
}

int HexLineModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant HexLineModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !result_ || index.row() >= rowCount()) {
        return {};
    }
    const gen::CompareRow& row = result_->rows[static_cast<size_t>(index.row())];
    const int col = index.column();
    const bool equalCell = col == kEqualColumn;
    // With 21 bytes per side, columns 0 to 20 are side 0, 21 is "=" and 22 to 42 are side 1;
    // column 25 gives byte 25 - 21 - 1 = 3. For "=" itself the byte comes out as -1, so each role
    // below must deal with equalCell before using it.
    const int side = col < kEqualColumn ? 0 : 1;
    const int byte = side == 0 ? col : col - kEqualColumn - 1;
    switch (role) {
    case Qt::DisplayRole:
        if (equalCell) {
            return row.differs ? QStringLiteral("X") : QStringLiteral("O");
        }
        return QString::fromStdString(row.cellText(side, byte));
    case Qt::TextAlignmentRole:
        return Qt::AlignCenter;
    case Qt::BackgroundRole:
        if (busy_) {
            return {};
        }
        if (equalCell) {
            // Equal rows stay blue even when selected; green replaces only the red of a differing
            // row.
            if (!row.differs) {
                return QColor(Qt::blue);
            }
            return index.row() == selected_ ? QColor(Qt::green) : QColor(Qt::red);
        }
        return row.cellMarked(side, byte) ? QVariant(kDiffCell) : rowShade(index.row());
    case Qt::ForegroundRole:
        if (busy_ || !equalCell) {
            return {};
        }
        return QColor(Qt::white);
    default:
        return {};
    }
}

QVariant HexLineModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, o, role);
    }
    if (section == kEqualColumn) {
        return QStringLiteral("=");
    }
    // Same mapping as in data(), so numbering restarts after "=": column 24 is headed "02".
    const int byte = section < kEqualColumn ? section : section - kEqualColumn - 1;
    return QString::asprintf("%02d", byte);
}

void HexResultModel::setResult(std::shared_ptr<const gen::CompareResult> result) {
    beginResetModel();
    result_ = std::move(result);
    endResetModel();
}

int HexResultModel::lineRow(int resultRow) const {
    // The -1 for a missing result or a row out of range can go straight to setSelectedRow, where
    // it means no highlight.
    if (!result_ || resultRow < 0 || resultRow >= rowCount()) {
        return -1;
    }
    return static_cast<int>(result_->results[static_cast<size_t>(resultRow)].row);
}

int HexResultModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !result_ ? 0 : static_cast<int>(result_->results.size());
}

int HexResultModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant HexResultModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !result_ || index.row() >= rowCount()) {
        return {};
    }
    const gen::ResultRow& r = result_->results[static_cast<size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case 0:
            return QString::fromStdString(r.index);
        case 1:
            return QString::fromStdString(r.line);
        default:
            return QString::fromStdString(r.address);
        }
    }
    if (role == Qt::BackgroundRole) {
        return rowShade(index.row());
    }
    return {};
}

QVariant HexResultModel::headerData(int section, Qt::Orientation o, int role) const {
    // Row headers and other roles keep Qt's defaults, which number the rows from 1.
    if (o != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, o, role);
    }
    static const char* const kNames[] = {"Index", "Line", "Address"};
    return section >= 0 && section < 3 ? QString(kNames[section]) : QString();
}

} // namespace orvix::gui
