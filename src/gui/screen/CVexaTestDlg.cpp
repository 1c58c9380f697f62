/*
 * Runs the panel test and shows its latest picture. The constructor loads the setting, fills the
 * row and gives PanelTest its hooks; the render hook draws into View::back, one queued notice
 * calls present(), and that copies the picture to View::front for paintEvent(). Edits go the other
 * way, through SaveSettings() to the test and then to the store. The hooks share ownership of View
 * and ScreenShared, so both stay valid when the window goes before the worker ends.
 */
#include "gui/screen/CVexaTestDlg.h"
#include "gui/app/ToolWindows.h"
#include "gui/screen/ScreenCanvasQt.h"
#include "gui/screen/ScreenShared.h"
#include "gui/widgets/CEditList.h"

#include "core/app/AppCore.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPointer>

#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <thread>

namespace orvix::gui {

namespace {
constexpr const char* kCaption = "VEXA TEST";
// The text field starts at 47 and is 20 high, so it ends at 67 and the picture begins one pixel
// below it.
constexpr int kAreaTop = 68;
constexpr int kAreaLeft = 1;

// The settings row's columns.
using screen::kCut1, screen::kCut2, screen::kData1, screen::kData2, screen::kHeight,
    screen::kLength, screen::kMaxPoint, screen::kPoint, screen::kSensing, screen::kSIndex,
    screen::kThreshod, screen::kWidth, screen::kXCh, screen::kYCh;
constexpr int kColumns = screen::kVexaColumns;
struct ColumnSpec {
    const char* title;
    int width;
    bool choice;
};
// The entries stand in the order of the column indices above. fillList() and SaveSettings() go by
// the same positions, so a column moved here has to move there too.
constexpr ColumnSpec kColumnSpecs[kColumns] = {
    {"sIndex", 50, false},   {"data1", 60, true},    {"data2", 60, true},   {"Point", 50, true},
    {"cut1", 55, false},     {"cut2", 55, false},    {"Y CH", 50, true},    {"X CH", 50, true},
    {"Threshod", 60, false}, {"MaxPoint", 60, true}, {"Width ", 55, false}, {"Height", 55, false},
    {"Sensing", 55, true},   {"Length", 75, false}};

// The size is passed along because a string_view need not end in a null character.
QString q(std::string_view s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}
// Both ends are included: numbers(5, 15) gives 11 entries.
QStringList numbers(int from, int to) {
    QStringList l;
    for (int i = from; i <= to; ++i) {
        l << QString::number(i);
    }
    return l;
}

} // namespace

// The mutex guards both images and the text. pending is atomic instead, so that it can be tested
// and set outside the lock.
struct cVexaTestDlg::View {
    std::mutex mutex;
    QImage back;  // the worker draws here
    QImage front; // what the window shows
    std::string text;
    std::atomic<bool> pending{false};
    QPointer<cVexaTestDlg> window; // UI thread only
};

namespace {
const RegisterToolWindow kRegistration{ToolKind::VexaTest, [](ToolContext& ctx, QWidget* parent) {
                                           return new cVexaTestDlg(ctx.core, parent);
                                       }};
} // namespace

cVexaTestDlg::cVexaTestDlg(AppCore& core, QWidget* parent)
    : QDialog(parent), core_(core), shared_(ScreenShared::forCore(core)) {
    setWindowTitle(QString::fromLatin1(kCaption));
    setAttribute(Qt::WA_DeleteOnClose);
    const screen::VexaSetting setting = screen::VexaSetting::load(core.store);

    settings_ = new CEditList(this);
    settings_->setGeometry(5, 5, 765, 40);
    for (const ColumnSpec& c : kColumnSpecs) {
        // The address comparison finds the Height column, the only centred one; it works because
        // the loop variable is a reference into the table.
        settings_->addColumn(QString::fromLatin1(c.title), c.width,
                             &c == &kColumnSpecs[kHeight] ? Qt::AlignHCenter : Qt::AlignLeft);
    }
    settings_->SetColumnKind([](int column) {
        return column >= 0 && column < kColumns && kColumnSpecs[column].choice
                   ? EditListRules::kChoice
                   : EditListRules::kRowTextField;
    });
    QStringList names;
    for (const auto n : screen::kNodeArrayNames) {
        names << q(n);
    }
    auto& lists = settings_->choiceLists();
    lists[kData1] = names;
    lists[kData2] = names;
    for (const auto n : screen::kPointSourceNames) {
        lists[kPoint] << q(n);
    }
    lists[kYCh] = numbers(5, 15);
    lists[kXCh] = numbers(5, 24);
    lists[kMaxPoint] = numbers(1, 10);
    for (const auto n : screen::kSensingNames) {
        lists[kSensing] << q(n);
    }
    settings_->insertRowText(0, QString());
    fillList(setting);

    initial_ = new QPushButton(QStringLiteral("Initial"), this);
    initial_->setGeometry(780, 5, 80, 40);
    clear_ = new QPushButton(QStringLiteral("Clear"), this);
    clear_->setGeometry(870, 5, 80, 40);
    text_ = new QLineEdit(this);
    text_->setReadOnly(true);
    text_->setGeometry(5, 47, 1015, 20);

    view_ = std::make_shared<View>();
    view_->window = this;
    // Format_RGB32 is what ScreenCanvasQt requires of its image.
    view_->back = QImage(screen::kPanelAreaWidth, screen::kPanelAreaHeight, QImage::Format_RGB32);
    view_->back.fill(Qt::white);
    {
        ScreenCanvasQt c(view_->back);
        c.setPen(graph::rgb(0, 0, 0), 3);
        c.rectangle(0, 0, 1020, 530);
    }
    // A deep copy gives each side its own pixels: drawing into back leaves the shown picture alone
    // until present() copies it.
    view_->front = view_->back.copy();
    resize(screen::kPanelAreaWidth, screen::kPanelAreaHeight + kAreaTop);

    // None of the hooks captures this, because the worker can outlast the window. They hold view_
    // and shared_ by shared pointer and the core by reference.
    screen::PanelTestHooks hooks;
    hooks.portOpen = [&core] { return core.link.port().isOpen(); };
    hooks.chipPoints = [&core] {
        screen::PointTable t;
        for (size_t k = 0; k < t.size(); ++k) {
            const TouchPoint p = core.link.touchTable().point(k);
            t[k] = {static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y)};
        }
        return t;
    };
    hooks.output = [view = view_, shared = shared_, &core](const screen::PanelOutput& o) {
        {
            std::lock_guard lock(view->mutex);
            view->text = o.text;
        }
        // While Screen Draw is visible, the test's bytes go into the touch table as well as to
        // that window, so a later redrawFromTable() starts from them until the table changes
        // again.
        if (shared->drawVisible.load()) {
            TouchPointTable& table = core.link.touchTable();
            for (size_t i = 0; i < o.screenDrawBytes.size(); ++i) {
                table.setByte(i, o.screenDrawBytes[i]);
            }
            shared->postDrawUpdate(o.screenDrawBytes);
        }
    };
    hooks.render = [view = view_](const std::function<void(screen::ScreenCanvas&)>& draw) {
        {
            // The lock is held for the whole drawing, so present() cannot copy a half-drawn
            // picture.
            std::lock_guard lock(view->mutex);
            ScreenCanvasQt canvas(view->back);
            draw(canvas);
        }
        // At most one picture waits for the UI thread; a newer frame replaces it.
        if (!view->pending.exchange(true)) {
            // The notice goes to the application object, since the window may be gone when it
            // runs. The window pointer is looked at only inside it, on the UI thread.
            const std::weak_ptr<View> weak = view;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [weak] {
                    if (const auto v = weak.lock(); v && v->window) {
                        v->window->present();
                    }
                },
                Qt::QueuedConnection);
        }
    };
    test_ = std::make_unique<screen::PanelTest>(setting, std::move(hooks));
    // From here the poll loop's hooks can reach the test.
    shared_->setPanelTest(test_.get());

    connect(settings_, &CEditList::endLabelEdit, this, [this] { SaveSettings(); });
    connect(initial_, &QPushButton::clicked, this, [this] { test_->initial(); });
    connect(clear_, &QPushButton::clicked, this, [this] { test_->clearHistory(); });
    filling_ = false;
    // Started last, when the hooks, the buffers and the connections are all in place.
    test_->start();
}

// setPanelTest(nullptr) takes the mutex under which frames are handed over, so once it returns no
// hook is still inside the test. Only then may the test be moved out and destroyed.
cVexaTestDlg::~cVexaTestDlg() {
    shared_->panelVisible = false;
    shared_->setPanelTest(nullptr);
    // The worker ends within one of its waits; the UI thread does not wait for it. What it
    // may still touch is shared with it, not owned by this window.
    std::thread([test = std::move(test_)]() mutable { test.reset(); }).detach();
}

void cVexaTestDlg::fillList(const screen::VexaSetting& s) {
    // The index is held to 0 to 4, so a stored 7 shows the name at 4 instead of reading past that
    // range.
    const auto name = [](int i) {
        return q(screen::kNodeArrayNames[static_cast<size_t>(std::clamp(i, 0, 4))]);
    };
    // One text per column, in the order of kColumnSpecs.
    const QString cells[kColumns] = {QString::number(s.sIndex),
                                     name(s.data1),
                                     name(s.data2),
                                     q(screen::kPointSourceNames[static_cast<size_t>(s.point)]),
                                     QString::number(s.cut1),
                                     QString::number(s.cut2),
                                     QString::number(s.yCh),
                                     QString::number(s.xCh),
                                     QString::number(s.threshold),
                                     QString::number(s.maxPoint),
                                     QString::number(s.width),
                                     QString::number(s.height),
                                     q(screen::kSensingNames[static_cast<size_t>(s.sensing)]),
                                     QString::number(s.length)};
    for (int c = 0; c < kColumns; ++c) {
        settings_->setCellText(0, c, cells[c]);
    }
}

// Runs when an edit of the row ends. The row is applied to the setting the test is using, and the
// result is either refused as a whole or taken into the test and stored.
void cVexaTestDlg::SaveSettings() {
    // While filling_ is set the code itself is writing the cells, which must not count as an edit.
    if (filling_) {
        return;
    }
    screen::VexaRow row;
    for (int c = 0; c < kColumns; ++c) {
        row[static_cast<size_t>(c)] = settings_->cellText(0, c).toStdString();
    }
    const screen::VexaRowEdit edit = test_->setting().withRow(row);
    if (!edit.refused.empty()) {
        // The row goes back to the setting in force, so what it shows is what the test uses.
        filling_ = true;
        fillList(edit.setting);
        filling_ = false;
        core_.sink.messageBar(edit.refused);
        return;
    }
    test_->applySetting(edit.setting);
    edit.setting.save(core_.store);
}

// pending is cleared before the copy. If it were cleared afterwards, a frame drawn in between
// would find it still set and post no notice, and the window would keep the older picture until
// another frame came.
void cVexaTestDlg::present() {
    view_->pending = false;
    {
        std::lock_guard lock(view_->mutex);
        view_->front = view_->back.copy();
        text_->setText(QString::fromStdString(view_->text));
    }
    ++shown_;
    update();
    emit frameShown();
}

// The deep copy is made under the lock, so the caller can keep the image while present() replaces
// front.
QImage cVexaTestDlg::picture() const {
    std::lock_guard lock(view_->mutex);
    return view_->front.copy();
}

void cVexaTestDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    std::lock_guard lock(view_->mutex);
    p.drawImage(kAreaLeft, kAreaTop, view_->front);
}

void cVexaTestDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The poll loop's panelTestVisible hook reports this flag.
    shared_->panelVisible = true;
}

void cVexaTestDlg::hideEvent(QHideEvent* event) {
    shared_->panelVisible = false;
    QDialog::hideEvent(event);
}

// The flag drops already at the close request, ahead of the hide event that follows it.
void cVexaTestDlg::closeEvent(QCloseEvent* event) {
    shared_->panelVisible = false;
    QDialog::closeEvent(event);
}

} // namespace orvix::gui
