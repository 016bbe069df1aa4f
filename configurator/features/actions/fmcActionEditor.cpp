#include "fmcActionEditor.h"

#include "umcActionRows.h"
#include "umcConsts.h"
#include "umcExceptionHandler.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

namespace kesto::configurator {

TfmActionEditor::TfmActionEditor(TKitObjects &kit, QWidget *parent)
    : QWidget(parent), FKit(kit), FCurrentObj(ot_none), FRows(new TmcActionRowsModel(this)),
      gbActions(new QGroupBox(this)), lvActions(new QTableView(gbActions))
{
    setObjectName(QStringLiteral("fmActionEditor"));
    setWindowTitle(QStringLiteral("Device Actions"));

    gbActions->setObjectName(QStringLiteral("gbActions"));
    lvActions->setObjectName(QStringLiteral("lvActions"));
    lvActions->setModel(FRows);
    lvActions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvActions->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvActions->setSelectionMode(QAbstractItemView::SingleSelection);
    lvActions->setShowGrid(true);
    lvActions->setWordWrap(false);
    lvActions->verticalHeader()->hide();
    lvActions->verticalHeader()->setDefaultSectionSize(lvActions->fontMetrics().height() + 8);
    lvActions->horizontalHeader()->setStretchLastSection(true);
    lvActions->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    lvActions->setColumnWidth(0, 75);
    lvActions->setColumnWidth(1, 75);

    auto *groupLayout = new QVBoxLayout(gbActions);
    groupLayout->addWidget(lvActions);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(gbActions);

    CallHandlingExceptions([this] { FActions = FKit.CreateActions(); });
    RebuildList();
}

void TfmActionEditor::SetProduct(const ProductPtr &value)
{
    FProduct = value;
    if (ProductIsValid(FProduct.Get()) && KitBool(FProduct.Get(), &IkdProduct::get_IsBootloader, "IsBootloader"))
        FProduct = nullptr;

    FCurrentObj = ot_none;
    FCurrentIdx = -1;
    FHint.clear();
    RebuildList();
    if (!FActions)
        FActions = FKit.CreateActions();
    KitCheck(FActions->Clear(), "Clear");
    if (ProductIsValid(FProduct.Get())) {
        Variant data;
        KitCheck(FProduct->GetDeviceActionsData(data.Put()), "GetDeviceActionsData");
        KitCheck(FActions->SetRawData(*data.Get()), "SetRawData");
    }
    ShowActions(ot_none, -1, QString());
}

void TfmActionEditor::ShowActions(int AObj, int AIdx, const QString &Hint)
{
    FCurrentObj = AObj;
    FCurrentIdx = AIdx;
    FHint = Hint;
    RebuildList();
}

void TfmActionEditor::RebuildList()
{
    // The caption names the object even when reading its actions fails.
    gbActions->setTitle(ActionListCaption(FCurrentObj, FHint));
    FRows->SetRows({});
    FRows->SetRows(ReadActionRows(FActions.Get(), FCurrentObj, FCurrentIdx));
    lvActions->setColumnWidth(0, 75);
    lvActions->setColumnWidth(1, 75);
}

} // namespace kesto::configurator
