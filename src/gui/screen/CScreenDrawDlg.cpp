/*
 * Draws reported touch points into a back buffer, image_, and lists their coordinates beside it.
 * The constructor builds the controls by hand, and filling_ keeps the settings handler quiet until
 * they are ready; the window registers with ScreenShared last. From then on raw bytes arrive in
 * Update(), the model draws them through a ScreenCanvasQt on image_, and paintEvent() copies the
 * buffer to the window. A settings edit may go through DrawFrame() as well, which fits model,
 * buffer and window to each other before it redraws.
 */
#include "gui/screen/CScreenDrawDlg.h"
#include "gui/app/ToolWindows.h"
#include "gui/screen/ScreenCanvasQt.h"
#include "gui/screen/ScreenShared.h"
#include "gui/widgets/CEditList.h"

#include <QComboBox>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>

namespace orvix::gui {

namespace {
constexpr const char* kCaption = "Screen Draw";
constexpr QRgb kBackground = 0xFFF0F0F0;

// fromRgb() ignores the alpha byte, so 0x00FF0000 and 0xFFFF0000 both give opaque red.
QColor colour(graph::Argb c) {
    return QColor::fromRgb(c);
}

const RegisterToolWindow kRegistration{ToolKind::ScreenDraw, [](ToolContext& ctx, QWidget* parent) {
                                           return new CScreenDrawDlg(ctx.core, parent);
                                       }};
} // namespace

CScreenDrawDlg::CScreenDrawDlg(AppCore& core, QWidget* parent)
    : QDialog(parent), shared_(ScreenShared::forCore(core)) {
    setWindowTitle(QString::fromLatin1(kCaption));
    setAttribute(Qt::WA_DeleteOnClose);

    mode_ = new QComboBox(this);
    for (const auto name : screen::kDrawModeNames) {
        mode_->addItem(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
    }
    mode_->setGeometry(4, 5, 60, 24);

    settings_ = new CEditList(this);
    settings_->setGeometry(4, 35, 162, 160);
    settings_->addColumn(QStringLiteral("Itme1"), 45);
    settings_->addColumn(QStringLiteral("Data1"), 35);
    settings_->addColumn(QStringLiteral("Itme2"), 45);
    settings_->addColumn(QStringLiteral("Data2"), 35);
    settings_->SetColumnKind([](int column) {
        return column == 1 || column == 3 ? EditListRules::kChoice : EditListRules::kNotEditable;
    });
    QStringList positions;
    for (int i = 0; i < screen::kPositionOff; ++i) {
        positions << QString::number(i);
    }
    // The lists offer 0 to kPositionOff - 1 and then 255. SettingsChange() hands on the cell's
    // text, not its place in the list.
    positions << QStringLiteral("255");
    settings_->choiceLists()[1] = positions;
    settings_->choiceLists()[3] = positions;
    settings_->rules().rowChoice[0] = EditListRules::kRowTextField;
    settings_->rules().rowChoice[1] = EditListRules::kRowTextField;
    const screen::SettingCells cells = screen::ScreenDrawModel::defaultCells();
    for (int r = 0; r < screen::kSettingRows; ++r) {
        settings_->insertRowText(r, QStringLiteral("GRAPHSETTING%1").arg(r));
        for (int c = 0; c < 4; ++c) {
            settings_->setCellText(
                r, c,
                QString::fromStdString(cells[static_cast<size_t>(r)][static_cast<size_t>(c)]));
            QTableWidgetItem* item = settings_->item(r, c);
            // The blue cells are the ones SetColumnKind() above makes choices, so the test for
            // columns 1 and 3 has to stay the same in both places.
            const bool value = c == 1 || c == 3;
            item->setForeground(value ? Qt::white : Qt::black);
            item->setBackground(value ? QColor(0, 0, 255) : QColor(Qt::white));
        }
    }

    points_ = new QTableWidget(screen::kScreenPoints, 3, this);
    points_->setGeometry(4, 205, 162, 145);
    points_->setHorizontalHeaderLabels(
        {QStringLiteral("Item"), QStringLiteral("Data1"), QStringLiteral("Data2")});
    points_->setColumnWidth(0, 50);
    points_->setColumnWidth(1, 55);
    points_->horizontalHeader()->setStretchLastSection(true);
    points_->verticalHeader()->hide();
    points_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int k = 0; k < screen::kScreenPoints; ++k) {
        auto* name = new QTableWidgetItem(QStringLiteral("Point%1").arg(k + 1));
        name->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        points_->setItem(k, 0, name);
        // The starting text stays until Update() finds a change for that point.
        points_->setItem(k, 1, new QTableWidgetItem(QStringLiteral("65535")));
        points_->setItem(k, 2, new QTableWidgetItem(QStringLiteral("65535")));
    }

    clear_ = new QPushButton(QStringLiteral("&Clear"), this);
    clear_->setGeometry(4, 360, 60, 30);
    auto* exit = new QPushButton(QStringLiteral("&Exit"), this);
    exit->setGeometry(66, 360, 55, 30);

    // Connected after the items were added: the first addItem() makes index 0 current and would
    // signal while image_ is still null. Index 1 selects Line, and any other index falls back to
    // Mouse.
    connect(mode_, &QComboBox::currentIndexChanged, this, [this](int index) {
        ScreenCanvasQt canvas(image_);
        model_.ModeChange(index == 1 ? screen::DrawMode::Line : screen::DrawMode::Mouse, &canvas);
        update();
    });
    connect(settings_, &CEditList::endLabelEdit, this, [this] { SettingsChange(); });
    connect(clear_, &QPushButton::clicked, this, [this] {
        // ClearPaths() gets no canvas, so the picture changes only with the DrawFrame() that
        // follows.
        model_.ClearPaths();
        DrawFrame();
    });
    connect(exit, &QPushButton::clicked, this, &QWidget::close);

    resize(screen::kScreenDrawWidth, screen::kScreenDrawHeight);
    // SettingsChange() returns at once while filling_ is set, so the flag drops before this first
    // call, which passes the default cells to the model. DrawFrame() follows outright because
    // SettingsChange() draws only when the model reports a need.
    filling_ = false;
    SettingsChange();
    DrawFrame();
    shared_->setDrawWindow(this);
}

// With the flag down, postDrawUpdate() queues nothing more; updates already queued find no window
// once the pointer is cleared.
CScreenDrawDlg::~CScreenDrawDlg() {
    shared_->drawVisible = false;
    shared_->setDrawWindow(nullptr);
}

// Brings buffer and window to the model's size, keeping the old picture at the top left. From 300
// by 400 to 500 by 400, the 300 old columns are copied and the 200 new ones stay background. No
// canvas may be open on image_ here, since the buffer is replaced and a canvas keeps a pointer to
// its pixels.
void CScreenDrawDlg::fitImage() {
    const QSize want(model_.windowWidth(), model_.windowHeight());
    if (image_.size() != want) {
        QImage next(want, QImage::Format_RGB32);
        next.fill(kBackground);
        if (!image_.isNull()) {
            QPainter p(&next);
            p.drawImage(0, 0, image_);
        }
        image_ = std::move(next);
    }
    if (size() != want) {
        resize(want);
    }
}

// The model never gets less than the fixed minimum size, even if the window is smaller. The canvas
// is made only after fitImage(), because it takes the buffer's pixels and dimensions at
// construction.
void CScreenDrawDlg::DrawFrame() {
    model_.setWindowSize(std::max(width(), screen::kScreenDrawWidth),
                         std::max(height(), screen::kScreenDrawHeight));
    model_.DrawFrame(nullptr); // grows the window first
    fitImage();
    ScreenCanvasQt canvas(image_);
    model_.DrawFrame(&canvas);
    model_.DrawRulers(canvas);
    update();
}

void CScreenDrawDlg::SettingsChange() {
    if (filling_) {
        return;
    }
    screen::SettingCells cells;
    for (int r = 0; r < screen::kSettingRows; ++r) {
        for (int c = 0; c < 4; ++c) {
            cells[static_cast<size_t>(r)][static_cast<size_t>(c)] =
                settings_->cellText(r, c).toStdString();
        }
    }
    if (model_.SettingsChange(cells)) {
        DrawFrame();
    }
    // Refreshed even without a redraw, because the backgrounds come from the model, which has just
    // taken the new cells.
    refreshPointColours();
}

// The text colour is worked out from the cell's own text, so this has to run after new coordinates
// are written.
void CScreenDrawDlg::refreshPointColours() {
    for (int k = 0; k < screen::kScreenPoints; ++k) {
        for (int c = 1; c <= 2; ++c) {
            QTableWidgetItem* item = points_->item(k, c);
            item->setBackground(colour(model_.coordinateBackground(k)));
            item->setForeground(
                colour(screen::ScreenDrawModel::coordinateTextColour(item->text().toStdString())));
        }
    }
}

// Bit k of the returned mask stands for point k: a mask of 5 (binary 101) rewrites the rows Point1
// and Point3 and skips Point2. The count and the signal at the end come with every call, even when
// the mask is 0.
void CScreenDrawDlg::Update(const std::vector<uint8_t>& bytes) {
    ScreenCanvasQt canvas(image_);
    const uint32_t changed = model_.Update(bytes, &canvas);
    for (int k = 0; k < screen::kScreenPoints; ++k) {
        if ((changed & (1u << k)) == 0) {
            continue;
        }
        const screen::ScreenPoint& p = model_.point(k);
        points_->item(k, 1)->setText(
            QString::fromStdString(screen::ScreenDrawModel::coordinateText(p.x)));
        points_->item(k, 2)->setText(
            QString::fromStdString(screen::ScreenDrawModel::coordinateText(p.y)));
    }
    if (changed != 0) {
        refreshPointColours();
    }
    ++updates_;
    update();
    emit updated();
}

void CScreenDrawDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, image_);
}

void CScreenDrawDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // This flag lets postDrawUpdate() queue work and is what the poll loop's hook reports as
    // visible.
    shared_->drawVisible = true;
}

void CScreenDrawDlg::hideEvent(QHideEvent* event) {
    shared_->drawVisible = false;
    QDialog::hideEvent(event);
}

} // namespace orvix::gui
