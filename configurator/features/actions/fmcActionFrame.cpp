#include "fmcActionFrame.h"

#include "fmcHelp.h"

#include <QAbstractEventDispatcher>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace kesto::configurator {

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
    if (FLoading || !FAction)
        return;
    const QString before = KitText(FAction.Get(), &IkdAction::get_AsString, "AsString");
    ApplyToAction(Sender);
    const QString after = KitText(FAction.Get(), &IkdAction::get_AsString, "AsString");
    if (before != after)
        Q_EMIT modified(this);
}

} // namespace kesto::configurator
