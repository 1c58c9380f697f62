/*
 * Takes one value from a text box, has applyGraphRange work it into the copied range cells of the
 * marked channels, and passes the outcome to the settings store and to the listeners of
 * rangesApplied.
 */
#include "gui/graph/GraphRangeDialog.h"

#include "core/settings/SettingsStore.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace orvix::gui {

GraphRangeDialog::GraphRangeDialog(const std::array<bool, graph::kChannels>& marked,
                                   const std::array<std::string, graph::kChannels>& cells,
                                   SettingsStore& store, QWidget* parent)
    : QDialog(parent), marked_(marked), cells_(cells), store_(store) {
    setWindowTitle(QString::fromLatin1(kCaption));
    setModal(true);
    edit_ = new QLineEdit(QString::fromLatin1(kInitialText), this);
    edit_->setObjectName(QStringLiteral("edit1030"));
    ok_ = new QPushButton(QString::fromUtf8(kOkText), this);
    ok_->setDefault(true);
    auto* row = new QHBoxLayout(this);
    row->addWidget(edit_, 1);
    row->addWidget(ok_);
    connect(ok_, &QPushButton::clicked, this, &GraphRangeDialog::accept);
}

void GraphRangeDialog::accept() {
    // Without an outcome neither the store nor the signal is touched, yet the dialog still closes
    // as accepted. outcome_ is set first, so a slot can already read it.
    outcome_ = graph::applyGraphRange(edit_->text().toStdString(), marked_, cells_);
    if (outcome_) {
        store_.PutSetting(graph::kProgressRangeKey, outcome_->progressRange);
        emit rangesApplied(*outcome_);
    }
    QDialog::accept();
}

} // namespace orvix::gui
