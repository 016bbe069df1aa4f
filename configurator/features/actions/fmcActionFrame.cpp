#include "fmcActionFrame.h"

#include "fmcHelp.h"

#include <QAbstractEventDispatcher>
#include <QComboBox>
#include <QLabel>
#include <QGroupBox>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace kesto::configurator {

QLabel *BuddyLabel(const QString &Text, QWidget *Buddy, const QString &Name)
{
    auto *label = new QLabel(Text, Buddy->parentWidget());
    label->setBuddy(Buddy);
    if (!Name.isEmpty())
        label->setObjectName(Name);
    return label;
}

QComboBox *DropDownList(const QString &Name, const QStringList &Items, QWidget *Parent)
{
    auto *list = new QComboBox(Parent);
    list->setObjectName(Name);
    list->setEditable(false);
    list->addItems(Items);
    return list;
}

TmcActionFrame::TmcActionFrame(const QString &FormName, const QString &Caption, QWidget *Parent)
    : QWidget(Parent), FControls(new QWidget(this))
{
    setObjectName(FormName);
    setWindowTitle(Caption);
    FControls->setObjectName(QStringLiteral("pnControls"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FControls);
    FHelp = TfmHelp::PlugIn(this, FormName, this);
    layout->setStretchFactor(FHelp, 1);

    if (auto *dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                HandlingExceptions([this] { UpdateActions(); }));
}

QGroupBox *TmcActionFrame::AddGroup(const QString &Title, const QString &Name)
{
    auto *layout = qobject_cast<QVBoxLayout *>(FControls->layout());
    if (!layout) {
        layout = new QVBoxLayout(FControls);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    auto *group = new QGroupBox(Title, FControls);
    group->setObjectName(Name);
    layout->addWidget(group);
    return group;
}

void TmcActionFrame::SetAction(const ProductPtr &Product, const ActionPtr &Action)
{
    FProduct = Product;
    FAction = Action;
    FLoading = true;
    const auto done = qScopeGuard([this] { FLoading = false; });
    PrepareForProduct(FProduct.Get());
    LoadFromAction();
}

void TmcActionFrame::EditorChanged(QObject *Sender)
{
    // A control that an editor sets while applying (a radio button following a list) is part
    // of the same change: it is neither applied nor reported again.
    if (FLoading || FApplying || !FAction)
        return;
    const QString before = KitText(FAction.Get(), &IkdAction::get_AsString, "AsString");
    {
        FApplying = true;
        const auto done = qScopeGuard([this] { FApplying = false; });
        ApplyToAction(Sender);
    }
    const QString after = KitText(FAction.Get(), &IkdAction::get_AsString, "AsString");
    if (before != after)
        Q_EMIT modified(this);
}

} // namespace kesto::configurator
