#include "fmcActionFrame.h"

#include "fmcHelp.h"

#include <QAbstractEventDispatcher>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QGroupBox>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <algorithm>

namespace kesto::configurator {

namespace {

// The lower panel of the action editor is short at the window's default size, so an editor's
// help gives way before its controls would have to scroll: the help sign shows only while the
// text has room above it, and the panel needs no more than its caption and a line of text.
class THelpFit final : public QObject {
public:
    explicit THelpFit(TfmHelp *Help) : QObject(Help)
    {
        FGroup = Help->findChild<QGroupBox *>(QStringLiteral("gbHelp"));
        FText = Help->findChild<QLabel *>(QStringLiteral("lbHelp"));
        FSign = Help->findChild<QWidget *>(QStringLiteral("imHelp"));
        if (!FGroup || !FText || !FSign || !FGroup->layout())
            return;
        FSign->hide();
        // The caption and one line: the wrapped text's own minimum is a column of single words.
        FGroup->ensurePolished();
        const QMargins frame = FGroup->contentsMargins();
        const QMargins inner = FGroup->layout()->contentsMargins();
        Help->setMinimumHeight(frame.top() + inner.top() + FText->fontMetrics().lineSpacing() + inner.bottom()
                               + frame.bottom());
        FGroup->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Watched == FGroup && Event->type() == QEvent::Resize)
            Fit();
        return false;
    }

private:
    void Fit()
    {
        // Measured on the group's new size: its layout has not placed the text yet.
        const QMargins margins = FGroup->layout()->contentsMargins();
        const QRect area = FGroup->contentsRect().marginsRemoved(margins);
        const int spacing = std::max(0, FGroup->layout()->spacing());
        const int text = FText->heightForWidth(area.width());
        // The text, the stretch and the sign, a spacing between each.
        FSign->setVisible(area.height() >= text + 2 * spacing + FSign->height());
    }

    QGroupBox *FGroup = nullptr;
    QLabel *FText = nullptr;
    QWidget *FSign = nullptr;
};

} // namespace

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
    new THelpFit(FHelp);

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
