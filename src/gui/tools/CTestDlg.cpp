/*
 * Builds a page where picking a row in a table of ready-made commands copies its text into a
 * command line, and the send button hands that line to a shared CommandConsole. Status text comes
 * back through postToWindow, so the label changes in a queued call and only while the page exists.
 * A static initializer at the end installs the factory that creates the page and ties it to the
 * enclosing main frame, if there is one.
 */
#include "gui/tools/CTestDlg.h"
#include "core/app/AppCore.h"
#include "gui/app/CMainFrame.h"
#include "gui/live/CSettingDialogBar.h"
#include "gui/settings/CToolSetting.h"
#include "gui/tools/PostToWindow.h"
#include "gui/widgets/CEditList.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

namespace orvix::gui {

namespace {
constexpr int kSendWidth = 300;
} // namespace

CTestDlg::CTestDlg(AppCore& core, std::function<void()> toggleConsole,
                   PollPause::ReadBoxChanged readBox, QWidget* parent)
    : QWidget(parent), core_(core), list_(new CEditList(this)), command_(new QLineEdit(this)),
      status_(new QLabel(this)), console_(new QPushButton("Consol", this)),
      send_(new QPushButton("&Send", this)) {
    setObjectName("testPage");
    // The port opener keeps a bare pointer to core, so core must outlive the worker, which can
    // itself outlive this page.
    worker_ = std::make_shared<CommandConsole>(
        LiveLink{core.link, core.settings, core.controls, core.poll, core.linkConnected,
                 core.workers},
        core.sink, [c = &core] { return c->connection.OpenBridgePort(); });
    worker_->setReadBoxChanged(std::move(readBox));
    const QPointer<CTestDlg> self(this);
    worker_->setStatusLine([self](const std::string& text) {
        postToWindow(self,
                     [t = QString::fromStdString(text)](CTestDlg& w) { w.status_->setText(t); });
    });

    list_->addColumn("Send", kSendWidth, Qt::AlignHCenter);
    list_->addColumn("Comment", 200, Qt::AlignHCenter);
    // The last column takes the remaining width, so the 200 given to "Comment" is only a starting
    // value.
    list_->horizontalHeader()->setStretchLastSection(true);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setShowGrid(true);
    list_->verticalHeader()->hide();
    list_->SetColumnKind([](int column) { return column == 0 ? 1 : EditListRules::kNotEditable; });
    const auto sends = consoleCommandRows();
    const auto comments = consoleCommentRows();
    // Both lists are read with the same index, so consoleCommentRows must return at least as many
    // entries as consoleCommandRows.
    for (size_t i = 0; i < sends.size(); ++i) {
        const int row = list_->insertRowText(static_cast<int>(i), QString::fromStdString(sends[i]));
        list_->setCellText(row, 1, QString::fromStdString(comments[i]));
        const QColor back = row % 2 == 1 ? QColor::fromRgb(kOddRowBack) : QColor(Qt::white);
        for (int c = 0; c < 2; ++c) {
            // item() is not null here because the two text calls above have created both cells.
            list_->item(row, c)->setBackground(back);
        }
    }

    send_->setAutoDefault(false);
    console_->setAutoDefault(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 1);
    layout->addWidget(command_);
    layout->addWidget(status_);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(console_);
    row->addWidget(send_);
    layout->addLayout(row);

    connect(list_, &QTableWidget::itemSelectionChanged, this, &CTestDlg::refreshCommandLine);
    // Editing a cell leaves the selection as it was, so this second signal is needed to bring the
    // new text into the command line.
    connect(list_, &CEditList::endLabelEdit, this, &CTestDlg::refreshCommandLine);
    // Sends what the command line holds at the click, including changes typed there that are not
    // in the table.
    connect(send_, &QPushButton::clicked, this,
            [this] { worker_->send(command_->text().toStdString()); });
    connect(console_, &QPushButton::clicked, this, [toggleConsole] {
        if (toggleConsole) {
            toggleConsole();
        }
    });
}

CTestDlg::~CTestDlg() {
    // A send still waiting for its reply keeps the console alive and ends on its own; its
    // reports find no window and are dropped.
    worker_->setStatusLine({});
    worker_->setReadBoxChanged({});
}

void CTestDlg::refreshCommandLine() {
    const QList<QTableWidgetItem*> selected = list_->selectedItems();
    command_->setText(selected.isEmpty() ? QString() : list_->cellText(selected.front()->row(), 0));
}

namespace {
// The page joins the tool settings window as its "Test " tab.
const bool kRegistered = [] {
    // Runs during static initialization, before any window exists; only the factory is stored and
    // the page is built when it is called.
    CToolSetting::testPageFactory() = [](AppCore& core, QWidget* parent) -> QWidget* {
        CMainFrame* frame = nullptr;
        // Climbs the parent chain to the nearest CMainFrame. Without one, both callbacks stay
        // empty and the page still works.
        for (QWidget* w = parent; w != nullptr && frame == nullptr; w = w->parentWidget()) {
            frame = qobject_cast<CMainFrame*>(w);
        }
        const QPointer<CMainFrame> f(frame);
        std::function<void()> toggle;
        PollPause::ReadBoxChanged readBox;
        if (frame != nullptr) {
            toggle = [f] {
                if (f) {
                    f->toggleConsole();
                }
            };
            const QPointer<CSettingDialogBar> bar(frame->settingBar());
            readBox = [bar](bool on) {
                postToWindow(bar, [on](CSettingDialogBar& b) { b.setReadChecked(on); });
            };
        }
        return new CTestDlg(core, std::move(toggle), std::move(readBox), parent);
    };
    return true;
}();
} // namespace

} // namespace orvix::gui
