/*
 * Shows the 32 channels as a table of texts beside a painted strip of bars, graph check boxes and
 * colour swatches, with a bounded list of debug lines below. Decoded blocks arrive through
 * showValues and showBars, which change the display and leave the model alone. User choices go the
 * other way, into core_.model, and the graph checks and colours also into core_.store, followed by
 * graphSelectionChanged. The context menu works in two steps: openGraphMenu copies the list
 * selection into selected_ and emits menuCommand, then graphAdd or graphColor acts on that copy
 * and clears it. The strip holds its own row positions, so placeStrip must run whenever the list's
 * geometry changes.
 */
#include "gui/live/LiveDataPanel.h"
#include "core/app/AppCore.h"
#include "core/settings/GraphCheck.h"
#include "core/settings/GraphColorSetting.h"
#include "gui/widgets/ColorRef.h"

#include <QColorDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace orvix::gui {

// Beside each list row: the channel's bar, its two graph check boxes and its colour swatch,
// each on the height of that row. The bars are painted here (one paint for all 32) rather than
// as 32 progress bar widgets, because they change at the display rate.
class ChannelStrip : public QWidget {
public:
    static constexpr int kBarWidth = 80;
    static constexpr int kBoxWidth = 18;
    static constexpr int kSwatchWidth = 12;
    static constexpr int kGap = 3;
    // 80 + 3 + 2 * 18 + 3 + 12 + 3 = 137 pixels. swatchLeft() and the box positions in setRows
    // repeat parts of this sum, so a change to the order of the parts has to be made in all three.
    static constexpr int kWidth = kBarWidth + kGap + 2 * kBoxWidth + kGap + kSwatchWidth + kGap;

    // The boxes are children of the strip, so Qt deletes them with it. They have no useful
    // geometry until setRows is called.
    explicit ChannelStrip(QWidget* parent) : QWidget(parent) {
        setFixedWidth(kWidth);
        for (int g = 0; g < 2; ++g) {
            for (int r = 0; r < kChannelRows; ++r) {
                auto* box = new QCheckBox(this);
                box->setObjectName(QString("graph%1Check%2").arg(g).arg(r));
                box->setFocusPolicy(Qt::NoFocus);
                boxes_[g][r] = box;
            }
        }
        for (int r = 0; r < kChannelRows; ++r) {
            // Gives each bar a colour before the first block arrives; setBar later compares
            // against it.
            colours_[r] = barGroupColour(r);
        }
    }

    QCheckBox* box(int g, int r) const { return boxes_[g][r]; }

    // Row tops and the row height, in this widget's coordinates.
    void setRows(const std::array<int, kChannelRows>& tops, int height) {
        tops_ = tops;
        rowHeight_ = height;
        for (int g = 0; g < 2; ++g) {
            for (int r = 0; r < kChannelRows; ++r) {
                // The first graph's boxes start at x = 83 and the second's at 83 + 18 = 101.
                boxes_[g][r]->setGeometry(kBarWidth + kGap + g * kBoxWidth, tops_[r], kBoxWidth,
                                          rowHeight_);
            }
        }
        update();
    }

    // Repaints only the rows that changed.
    void setBar(int r, uint32_t value, uint32_t colour) {
        if (values_[r] == value && colours_[r] == colour) {
            return;
        }
        values_[r] = value;
        colours_[r] = colour;
        // update() only queues the rectangle. Qt merges the queued ones into the region that
        // paintEvent tests, so several changed rows cost one paint.
        update(QRect(0, tops_[r], kBarWidth, rowHeight_));
    }
    void setRange(int r, uint32_t range) {
        if (ranges_[r] != range) {
            ranges_[r] = range;
            update(QRect(0, tops_[r], kBarWidth, rowHeight_));
        }
    }
    void setSwatch(int r, const QColor& c) {
        swatches_[r] = c;
        update(QRect(swatchLeft(), tops_[r], kSwatchWidth, rowHeight_));
    }
    uint32_t value(int r) const { return values_[r]; }
    uint32_t colour(int r) const { return colours_[r]; }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        // Only the bars and swatches in the repainted region (at the display rate, the bars
        // that changed).
        const QRegion& dirty = event->region();
        for (int r = 0; r < kChannelRows; ++r) {
            // One pixel is left free above and below, so that the bars of neighbouring rows do not
            // touch.
            const QRect frame(0, tops_[r] + 1, kBarWidth, rowHeight_ - 2);
            const QRect swatch(swatchLeft(), tops_[r] + 2, kSwatchWidth, rowHeight_ - 4);
            if (dirty.intersects(swatch)) {
                p.fillRect(swatch, swatches_[r]);
                p.setPen(Qt::black);
                // drawRect with a one pixel pen covers one pixel more than the rectangle's width
                // and height, hence the adjustment that keeps the outline inside the swatch.
                p.drawRect(swatch.adjusted(0, 0, -1, -1));
            }
            if (!dirty.intersects(frame)) {
                continue;
            }
            p.fillRect(frame, QColor(0xF0, 0xF0, 0xF0));
            const uint32_t range = ranges_[r];
            // A value above the range draws a full bar instead of running over the frame. A range
            // of 0 forces v to 0, and the test below then skips the division.
            const uint32_t v = std::min(values_[r], range);
            if (range > 0 && v > 0) {
                // The inner width is 80 - 2 = 78 pixels, so 500 in a range of 1000 gives 78 * 500
                // / 1000 = 39. The division rounds down: 1 in 1000 gives width 0 and nothing is
                // filled. The product is taken in 64 bits so that no 32-bit value can wrap it.
                const int w =
                    static_cast<int>(static_cast<uint64_t>(frame.width() - 2) * v / range);
                p.fillRect(QRect(frame.left() + 1, frame.top() + 1, w, frame.height() - 2),
                           fromColorRef(colours_[r]));
            }
            p.setPen(QColor(0xA0, 0xA0, 0xA0));
            p.drawRect(frame.adjusted(0, 0, -1, -1));
        }
    }

private:
    static int swatchLeft() { return kBarWidth + kGap + 2 * kBoxWidth + kGap; }

    std::array<std::array<QCheckBox*, kChannelRows>, 2> boxes_{};
    std::array<int, kChannelRows> tops_{};
    int rowHeight_ = LiveDataPanel::kRowHeight;
    std::array<uint32_t, kChannelRows> values_{};
    std::array<uint32_t, kChannelRows> ranges_{};
    std::array<uint32_t, kChannelRows> colours_{};
    std::array<QColor, kChannelRows> swatches_{};
};

namespace {
// Column indexes, which must match the order of the addColumn calls in the constructor.
constexpr int kColC = 0;
constexpr int kColByte = 1;
constexpr int kColInt = 2;
constexpr int kColRange = 3;
} // namespace

LiveDataPanel::LiveDataPanel(AppCore& core, QWidget* parent)
    : QWidget(parent), core_(core), byteButton_(new QRadioButton("Byte", this)),
      integerButton_(new QRadioButton("Integer", this)), list_(new CEditList(this)),
      strip_(new ChannelStrip(this)), debug_(new QTreeWidget(this)) {
    setObjectName("liveDataPanel");
    setFocusPolicy(Qt::ClickFocus);
    // Held as a replaceable function, so the dialog can be swapped out. An invalid colour is how
    // QColorDialog reports Cancel, and it becomes an empty optional here.
    chooseColour = [this](const QColor& initial) -> std::optional<QColor> {
        const QColor c = QColorDialog::getColor(initial, this);
        if (!c.isValid()) {
            return std::nullopt;
        }
        return c;
    };

    byteButton_->setChecked(true);
    byteButton_->setFocusPolicy(Qt::NoFocus);
    integerButton_->setFocusPolicy(Qt::NoFocus);
    // The two radio buttons share a parent and exclude each other, so listening to this one covers
    // both directions: choosing "Byte" toggles it off.
    connect(integerButton_, &QRadioButton::toggled, this,
            [this](bool on) { core_.controls.integerView = on; });

    list_->setObjectName("channelList");
    list_->setFixedRows(true);
    list_->SetColumnKind([](int) { return EditListRules::kNotEditable; });
    list_->addColumn("C", 25);
    list_->addColumn("Byte", 45);
    list_->addColumn("Int", 45);
    list_->addColumn("Range", 55);
    list_->horizontalHeader()->setStretchLastSection(true);
    list_->setRowHeight(kRowHeight);
    // The list is sized below to show every row, so it needs no scrolling, and the row positions
    // copied to the strip stay valid.
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setShowGrid(true);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setRowCount(kRows);
    for (int r = 0; r < kRows; ++r) {
        list_->setCellText(r, kColC, QString::asprintf("%02d", r));
        list_->setCellText(r, kColByte, "0");
        list_->setCellText(r, kColInt, "0");
    }
    const int listHeight = list_->horizontalHeader()->sizeHint().height() + kRows * kRowHeight +
                           2 * list_->frameWidth();
    // The sum repeats the four column widths given to addColumn and must change with them. The
    // strip gets the same height, and both are aligned to the top, so a y position in the list is
    // the same y in the strip.
    list_->setFixedSize(25 + 45 + 45 + 55 + 2 * list_->frameWidth(), listHeight);
    strip_->setFixedHeight(listHeight);
    connect(list_, &QWidget::customContextMenuRequested, this, &LiveDataPanel::openGraphMenu);

    for (int g = 0; g < 2; ++g) {
        for (int r = 0; r < kRows; ++r) {
            // Runs for a click and for setGraphChecked. Code that changes many boxes blocks this
            // signal and does the model, store and notification steps itself.
            connect(strip_->box(g, r), &QCheckBox::toggled, this, [this, g, r](bool on) {
                core_.model.graphCheck[g][r] = on;
                storeGraphChecks(g);
                emit graphSelectionChanged();
            });
        }
    }

    debug_->setObjectName("debugList");
    debug_->setColumnCount(1);
    debug_->setHeaderLabels({kDebugColumn});
    debug_->setRootIsDecorated(false);
    debug_->setUniformRowHeights(true);
    auto* group = new QGroupBox(this);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(4, 4, 4, 4);
    groupLayout->addWidget(debug_);

    auto* radios = new QHBoxLayout;
    radios->addWidget(byteButton_);
    radios->addWidget(integerButton_);
    radios->addStretch(1);
    auto* channels = new QHBoxLayout;
    channels->setSpacing(2);
    channels->addWidget(list_, 0, Qt::AlignTop);
    channels->addWidget(strip_, 0, Qt::AlignTop);
    channels->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 4);
    layout->setSpacing(2);
    layout->addLayout(radios);
    layout->addLayout(channels);
    layout->addWidget(group, 1);
    setMinimumWidth(list_->width() + ChannelStrip::kWidth + 12);

    // Comes after the connections and the columns: it fills the Range cells and blocks the box
    // signals itself.
    loadFromModel();
}

// Copies the row positions from the list to the strip. rowViewportPosition counts from the
// viewport, which starts below the header, so the viewport's own y is added to get list
// coordinates.
void LiveDataPanel::placeStrip() {
    std::array<int, kRows> tops{};
    const int base = list_->viewport()->y();
    for (int r = 0; r < kRows; ++r) {
        tops[r] = base + list_->rowViewportPosition(r);
    }
    strip_->setRows(tops, kRowHeight);
}

void LiveDataPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeStrip();
}

void LiveDataPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placeStrip();
}

// Handles the second press of a double click like a single press, so two quick clicks count as two
// presses.
void LiveDataPanel::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void LiveDataPanel::loadFromModel() {
    for (int g = 0; g < 2; ++g) {
        for (int r = 0; r < kRows; ++r) {
            QCheckBox* box = strip_->box(g, r);
            // Without the blocker each changed box would save the checks and emit
            // graphSelectionChanged while the rows are still being loaded, and the save would
            // store a half-loaded set.
            const QSignalBlocker block(box);
            box->setChecked(core_.model.graphCheck[g][r]);
        }
    }
    for (int r = 0; r < kRows; ++r) {
        strip_->setSwatch(r, fromColorRef(core_.model.channelColours[r]));
    }
    applyFullScale();
}

void LiveDataPanel::applyFullScale() {
    for (int r = 0; r < kRows; ++r) {
        // Only the low 16 bits are shown and used for the bar: 0x12345 gives 0x2345, which is
        // 9029, and 0x10000 gives 0, an empty bar. The model keeps the full value.
        const uint32_t range = core_.model.fullScale[r] & 0xFFFF;
        list_->setCellText(r, kColRange, QString::number(range));
        strip_->setRange(r, range);
    }
}

std::array<std::string, LiveDataPanel::kRows> LiveDataPanel::rangeCells() const {
    std::array<std::string, kRows> cells;
    for (int r = 0; r < kRows; ++r) {
        cells[r] = list_->cellText(r, kColRange).toStdString();
    }
    return cells;
}

// Takes the texts and the numbers as a matching pair; nothing here parses or compares them. The
// text is shown as given, the full number goes to the model and its low 16 bits to the bar.
// Nothing is written to the store.
void LiveDataPanel::applyRanges(const std::array<std::string, kRows>& cells,
                                const std::array<uint32_t, kRows>& fullScale) {
    for (int r = 0; r < kRows; ++r) {
        core_.model.fullScale[r] = fullScale[r];
        list_->setCellText(r, kColRange, QString::fromStdString(cells[r]));
        strip_->setRange(r, fullScale[r] & 0xFFFF);
    }
    clearSelection();
}

void LiveDataPanel::showValues(const DecodedBlock& block) {
    for (int r = 0; r < kRows; ++r) {
        list_->setCellText(r, kColByte, QString::fromStdString(block.byteText[r]));
        list_->setCellText(r, kColInt, QString::fromStdString(block.intText[r]));
    }
}

void LiveDataPanel::showBars(const DecodedBlock& block) {
    for (int r = 0; r < kRows; ++r) {
        strip_->setBar(r, block.bar[r], block.barColour[r]);
    }
}

void LiveDataPanel::appendDebugLines(const QStringList& lines) {
    if (lines.isEmpty()) {
        return;
    }
    QTreeWidgetItem* last = nullptr;
    for (const QString& line : lines) {
        // The test runs before the new row is added, so a full list settles at kMaxDebugRows + 1
        // rows. takeTopLevelItem hands over ownership, which is why the row is deleted here.
        if (debug_->topLevelItemCount() > kMaxDebugRows) {
            delete debug_->takeTopLevelItem(0);
        }
        last = new QTreeWidgetItem(debug_, QStringList{line});
    }
    // Scrolls once for the whole batch. The early return for an empty list guarantees that last is
    // set.
    debug_->scrollToItem(last);
}

bool LiveDataPanel::graphChecked(int graph, int channel) const {
    if (graph < 0 || graph > 1 || channel < 0 || channel >= kRows) {
        return false;
    }
    return strip_->box(graph, channel)->isChecked();
}

void LiveDataPanel::setGraphChecked(int graph, int channel, bool on) {
    if (QCheckBox* box = graphBox(graph, channel)) {
        // Signals stay on, so a real change takes the same path as a click: model, store, then
        // graphSelectionChanged. Setting the state the box already has does nothing.
        box->setChecked(on);
    }
}

QCheckBox* LiveDataPanel::graphBox(int graph, int channel) const {
    if (graph < 0 || graph > 1 || channel < 0 || channel >= kRows) {
        return nullptr;
    }
    return strip_->box(graph, channel);
}

QColor LiveDataPanel::channelColour(int channel) const {
    if (channel < 0 || channel >= kRows) {
        return Qt::black;
    }
    return fromColorRef(core_.model.channelColours[channel]);
}

// Unlike graphChecked and channelColour, this and barColour do not check the row: the caller must
// pass 0 to kRows - 1.
uint32_t LiveDataPanel::barValue(int row) const {
    return strip_->value(row);
}
uint32_t LiveDataPanel::barColour(int row) const {
    return strip_->colour(row);
}

// Reads the boxes, not the model, and saves all rows of one graph together. The boxes must
// therefore be up to date before the call.
void LiveDataPanel::storeGraphChecks(int graph) {
    GraphCheckSetting s;
    for (int r = 0; r < kRows; ++r) {
        s.checked[r] = strip_->box(graph, r)->isChecked();
    }
    s.save(core_.store, graph);
}

void LiveDataPanel::selectChannelsFromList() {
    selected_.fill(false);
    // selectedRows() returns only rows whose cells are all selected.
    for (const QModelIndex& i : list_->selectionModel()->selectedRows()) {
        if (i.row() >= 0 && i.row() < kRows) {
            selected_[i.row()] = true;
        }
    }
}

void LiveDataPanel::clearSelection() {
    selected_.fill(false);
    list_->clearSelection();
}

void LiveDataPanel::openGraphMenu(const QPoint& listPos) {
    // The copy is taken before the menu opens, so the command works on the rows that were selected
    // at that moment.
    selectChannelsFromList();
    QMenu menu(kMenuTitle, this);
    const std::array<std::pair<const char*, int>, 5> items = {{
        {"Graph Range", kCmdGraphRange},
        {"Graph 1 Add", kCmdGraph1Add},
        {"Graph 2 Add", kCmdGraph2Add},
        {"Graph All Remove", kCmdGraphAllRemove},
        {"Graph Color", kCmdGraphColor},
    }};
    for (const auto& [text, id] : items) {
        QAction* a = menu.addAction(text);
        // cmd = id makes a copy by name, because a structured binding cannot be captured directly
        // before C++20.
        connect(a, &QAction::triggered, this, [this, cmd = id] { emit menuCommand(cmd); });
    }
    // For a scroll area Qt reports the menu position in viewport coordinates, so the viewport does
    // the mapping. exec() blocks until the menu closes, which lets the menu live on the stack
    // while menuCommand is emitted.
    menu.exec(list_->viewport()->mapToGlobal(listPos));
}

// Adds the selected channels to one graph and leaves the others as they are: with 3 and 7 selected
// and 1 already checked, the result is 1, 3 and 7.
void LiveDataPanel::graphAdd(int graph) {
    if (graph < 0 || graph > 1) {
        return;
    }
    for (int r = 0; r < kRows; ++r) {
        if (selected_[r]) {
            QCheckBox* box = strip_->box(graph, r);
            // Blocked so that several channels cause one notification and one save after the loop,
            // instead of one of each per box.
            const QSignalBlocker block(box);
            box->setChecked(true);
            core_.model.graphCheck[graph][r] = true;
        }
    }
    clearSelection();
    emit graphSelectionChanged();
    storeGraphChecks(graph);
}

// Clears both graphs whatever is selected, so both sets have to be saved.
void LiveDataPanel::graphAllRemove() {
    for (int g = 0; g < 2; ++g) {
        for (int r = 0; r < kRows; ++r) {
            QCheckBox* box = strip_->box(g, r);
            const QSignalBlocker block(box);
            box->setChecked(false);
            core_.model.graphCheck[g][r] = false;
        }
    }
    clearSelection();
    emit graphSelectionChanged();
    storeGraphChecks(0);
    storeGraphChecks(1);
}

void LiveDataPanel::graphColor() {
    QColor initial = Qt::black;
    for (int r = 0; r < kRows; ++r) {
        if (selected_[r]) {
            // The dialog starts from the topmost selected channel's colour, or black when nothing
            // is selected.
            initial = channelColour(r);
            break;
        }
    }
    // An empty chooseColour counts as Cancel. Cancel returns before anything changes, and the
    // selection is kept.
    const std::optional<QColor> chosen = chooseColour ? chooseColour(initial) : std::nullopt;
    if (!chosen) {
        return;
    }
    const uint32_t ref = toColorRef(*chosen);
    for (int r = 0; r < kRows; ++r) {
        if (selected_[r]) {
            core_.model.channelColours[r] = ref;
        }
    }
    for (int r = 0; r < kRows; ++r) {
        strip_->setSwatch(r, fromColorRef(core_.model.channelColours[r]));
    }
    clearSelection();
    emit graphSelectionChanged();
    GraphColorSetting s;
    // The colours are saved as one complete set, including the channels that did not change.
    s.colours = core_.model.channelColours;
    s.save(core_.store);
}

} // namespace orvix::gui
