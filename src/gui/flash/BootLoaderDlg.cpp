#include "gui/flash/BootLoaderDlg.h"
#include "core/util/Format.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/GuiSink.h"
#include "gui/app/ToolWindows.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace orvix::gui {

namespace {

constexpr const char* kFilterHex = "모든 파일 (*.hex)";
constexpr uint32_t kOddRow = 0xDCDCDC;
constexpr uint32_t kReadText = 0x0000FF;
constexpr uint32_t kWriteText = 0xFF0000;
constexpr uint32_t kGrey = 0xC0C0C0;
constexpr int kColumnWidths[4] = {90, 60, 60, 0};

} // namespace

class CBootLoaderDlg::View : public BootloaderView {
public:
    explicit View(CBootLoaderDlg* d) : d_(d) {}
    void status(const std::string& t) override {
        postToWindow(d_,
                     [t](CBootLoaderDlg* d) { d->status_->setText(QString::fromStdString(t)); });
    }
    void progress(int p) override {
        postToWindow(d_, [p](CBootLoaderDlg* d) { d->progress_->setValue(p); });
    }
    void valueField(const std::string& t) override {
        postToWindow(d_, [t](CBootLoaderDlg* d) { d->value_->setText(QString::fromStdString(t)); });
    }
    void runningChanged(bool on) override {
        postToWindow(d_, [on](CBootLoaderDlg* d) { d->showRunning(on); });
    }
    void feedingChanged(bool on) override {
        postToWindow(d_, [on](CBootLoaderDlg* d) { d->showFeeding(on); });
    }
    void sendDataField(const std::string& t) override {
        postToWindow(d_, [t](CBootLoaderDlg* d) {
            d->selectRow(kBootRowSendData);
            d->sendData_->setText(QString::fromStdString(t));
        });
    }

private:
    CBootLoaderDlg* d_;
};

CBootLoaderDlg::CBootLoaderDlg(AppCore& core, GuiSink& sink, std::function<void()> endConnection,
                               QWidget* parent)
    : QDialog(parent), core_(core), sink_(sink) {
    setWindowTitle(kTitle);
    setAttribute(Qt::WA_DeleteOnClose);
    view_ = std::make_unique<View>(this);
    port_ = std::make_unique<ConnectionIspPort>(core);
    tester_ = std::make_unique<BootloaderTester>(core.link, *port_, sink, *view_, core.workers,
                                                 [&core] { return core.link.protocolMode(); });
    tester_->setEndConnection(std::move(endConnection));
    fileChooser = [](QWidget* parent) {
        const QString name = QFileDialog::getOpenFileName(parent, QString(), QString(),
                                                          QString::fromUtf8(kFilterHex));
        return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    };
    buildControls();
    mirrorSelection();
}

CBootLoaderDlg::~CBootLoaderDlg() {
    sink_.abandonQuestions(true);
    tester_.reset();
    sink_.resumeQuestions();
}

void CBootLoaderDlg::buildControls() {
    setStyleSheet(QStringLiteral("QDialog, QPushButton, QGroupBox, QCheckBox { background: %1; }")
                      .arg(rgbText(kGrey)));
    list_ = new QTableWidget(static_cast<int>(BootCommandTable.size()), 4, this);
    list_->setHorizontalHeaderLabels({"State", "Action", "Address", "Data"});
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->verticalHeader()->hide();
    for (int c = 0; c < 4; ++c) {
        if (kColumnWidths[c] > 0) {
            list_->setColumnWidth(c, kColumnWidths[c]);
        }
    }
    list_->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    for (int r = 0; r < static_cast<int>(BootCommandTable.size()); ++r) {
        const BootCommand& c = BootCommandTable[static_cast<size_t>(r)];
        const QString cells[4] = {c.state, c.action,
                                  QString::fromStdString(strFormat("%02X", c.reg)),
                                  QString::fromStdString(strFormat("%02X", c.value))};
        const bool isRead = std::string_view(c.action) == "READ";
        for (int col = 0; col < 4; ++col) {
            auto* item = new QTableWidgetItem(cells[col]);
            item->setBackground(r % 2 == 1 ? QColor::fromRgb(kOddRow) : QColor(Qt::white));
            item->setForeground(QColor::fromRgb(isRead ? kReadText : kWriteText));
            if (col == 3) {
                item->setTextAlignment(Qt::AlignCenter);
            }
            list_->setItem(r, col, item);
        }
    }
    connect(list_, &QTableWidget::itemSelectionChanged, this, &CBootLoaderDlg::mirrorSelection);

    slave_ = new QLineEdit(QStringLiteral("C8"), this);
    state_ = new QLineEdit(this);
    state_->setReadOnly(true);
    register_ = new QLineEdit(this);
    value_ = new QLineEdit(this);
    for (QLineEdit* e : {slave_, register_}) {
        e->setStyleSheet(QStringLiteral("color: black; background: white;"));
    }
    read_ = new QCheckBox(QStringLiteral("Read"), this);
    readWrite_ = new QPushButton(QStringLiteral("Read/Write"), this);
    sendData_ = new QLineEdit(QString::fromLatin1(kBootSampleLine), this);
    hexWrite_ = new QPushButton(QStringLiteral("HEX Write"), this);
    start_ = new QPushButton(QStringLiteral("Start"), this);
    status_ = new QLineEdit(this);
    progress_ = new QProgressBar(this);
    progress_->setRange(0, kProgressRange);
    progress_->setValue(0);
    progress_->setTextVisible(false);

    auto* rw = new QGroupBox(QStringLiteral("Read/Write"), this);
    auto* g = new QGridLayout(rw);
    g->addWidget(new QLabel(QStringLiteral("SlaveAddress"), rw), 0, 0);
    g->addWidget(slave_, 0, 1);
    g->addWidget(state_, 1, 0);
    g->addWidget(register_, 1, 1);
    g->addWidget(value_, 1, 2);
    g->addWidget(read_, 2, 0);
    g->addWidget(readWrite_, 2, 1, 1, 2);
    auto* sd = new QGroupBox(QStringLiteral("SEND DATA"), this);
    auto* sl = new QHBoxLayout(sd);
    sl->addWidget(sendData_, 1);
    sl->addWidget(hexWrite_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 1);
    layout->addWidget(rw);
    layout->addWidget(sd);
    layout->addWidget(progress_);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(status_, 1);
    bottom->addWidget(start_);
    layout->addLayout(bottom);

    readWrite_->setEnabled(false);
    connect(start_, &QPushButton::clicked, this, &CBootLoaderDlg::onStartStop);
    connect(readWrite_, &QPushButton::clicked, this, &CBootLoaderDlg::onReadWrite);
    connect(hexWrite_, &QPushButton::clicked, this, &CBootLoaderDlg::onHexWrite);
    installEventFilter(this);
    for (QWidget* w : findChildren<QWidget*>()) {
        w->installEventFilter(this);
    }
}

void CBootLoaderDlg::selectRow(int row) {
    list_->selectRow(row);
    mirrorSelection();
}

void CBootLoaderDlg::mirrorSelection() {
    const auto selected = list_->selectionModel()->selectedRows();
    const int row = selected.isEmpty() ? -1 : selected.first().row();
    if (row < 0) {
        sendData_->setEnabled(false);
        hexWrite_->setEnabled(false);
        return;
    }
    const BootCommand& c = BootCommandTable[static_cast<size_t>(row)];
    state_->setText(c.state);
    register_->setText(QString::fromStdString(strFormat("%02X", c.reg)));
    const bool sendData = row == kBootRowSendData;
    sendData_->setEnabled(sendData);
    sendData_->setStyleSheet(
        QStringLiteral("background: %1;").arg(sendData ? QStringLiteral("white") : rgbText(kGrey)));
    hexWrite_->setEnabled(sendData && running_ && !feeding_);
    const bool isRead = std::string_view(c.action) == "READ";
    read_->setChecked(isRead);
    value_->setEnabled(!isRead);
    value_->setStyleSheet(QStringLiteral("color: %1; background: white;")
                              .arg(isRead ? QStringLiteral("red") : QStringLiteral("black")));
    if (isRead) {
        value_->clear();
    } else {
        value_->setText(QString::fromStdString(strFormat("%02X", c.value)));
    }
}

void CBootLoaderDlg::onStartStop() {
    if (!running_) {
        if (tester_->start()) {
            showRunning(true);
        }
        return;
    }
    // Stop never waits here: the worker and the feeder report their end.
    tester_->stop();
    start_->setEnabled(false);
}

void CBootLoaderDlg::showRunning(bool running) {
    running_ = running;
    start_->setText(running ? QStringLiteral("&Stop") : QStringLiteral("&Start"));
    start_->setEnabled(true);
    readWrite_->setEnabled(running);
    if (!running) {
        progress_->setValue(0);
        if (closing_ && !feeding_) {
            deleteLater(); // both have reported their end
            return;
        }
    }
    mirrorSelection();
    emit runningChanged(running);
}

void CBootLoaderDlg::showFeeding(bool feeding) {
    feeding_ = feeding;
    // Stop stays usable: a record the bootloader refuses holds the feed until Stop.
    for (QWidget* w :
         std::initializer_list<QWidget*>{readWrite_, hexWrite_, read_, value_, slave_}) {
        w->setEnabled(!feeding);
    }
    if (!feeding) {
        readWrite_->setEnabled(running_);
        mirrorSelection();
        if (closing_ && !running_) {
            deleteLater();
            return;
        }
    }
    emit feedingChanged(feeding);
}

void CBootLoaderDlg::onReadWrite() {
    const std::string slave = slave_->text().toStdString();
    const std::string reg = register_->text().toStdString();
    if (read_->isChecked()) {
        value_->clear();
        tester_->requestRead(slave, reg);
    } else if (state_->text() == BootCommandTable[kBootRowSendData].state) {
        tester_->requestSendData(slave, reg, sendData_->text().toStdString());
    } else {
        tester_->requestWrite(slave, reg, value_->text().toStdString());
    }
}

void CBootLoaderDlg::onHexWrite() {
    if (!running_ || feeding_ || !fileChooser) {
        return;
    }
    const auto path = fileChooser(this);
    if (!path) {
        return;
    }
    tester_->startFeed(path->toStdString(), slave_->text().toStdString());
}

bool CBootLoaderDlg::eventFilter(QObject* watched, QEvent* event) {
    return takeFlashWindowKey(this, event) || QDialog::eventFilter(watched, event);
}

void CBootLoaderDlg::closeEvent(QCloseEvent* event) {
    if (running_ || feeding_) {
        // The worker and the feeder end at their next step; the window goes when they have.
        closing_ = true;
        tester_->stop();
        hide();
        event->ignore();
        return;
    }
    if (QWidget* main = parentWidget()) {
        main->activateWindow();
    }
    QDialog::closeEvent(event);
}

static RegisterToolWindow reg{ToolKind::BootLoader, [](ToolContext& ctx, QWidget* parent) {
                                  AppCore* core = &ctx.core;
                                  return new CBootLoaderDlg(
                                      ctx.core, ctx.sink, [core] { core->endConnectionForTool(); },
                                      parent);
                              }};

} // namespace orvix::gui
