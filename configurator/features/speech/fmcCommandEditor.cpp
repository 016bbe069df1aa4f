/*
 * Builds and runs the command database window. It has a single-selection table of command names
 * backed by TmcCommandListModel, editors for the selected command's details, and add, delete, save
 * and discard buttons. The FLoading counter keeps data flowing one way at a time. While the window
 * fills its controls from the model or changes rows, the change handlers that would write back
 * through EditField do nothing. Selecting a row calls ShowDetails, and user edits in the detail
 * controls go to the model by role. UpdateActions enables saving whenever the event loop goes idle
 * and the database reports changes.
 */
#include "fmcCommandEditor.h"

#include "fmcCommandStyler.h"
#include "fmcMessageBox.h"
#include "umcExceptionHandler.h"

#include <QAbstractEventDispatcher>
#include <QAbstractItemDelegate>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesto::configurator {

namespace {

const QString BoxTitle = QStringLiteral("MyKestoMic");

// Raises the loading counter for one scope.
class TLoading {
public:
    // Raises the counter on construction and lowers it on destruction. Nested guards stack (two
    // give 2), and an exception leaving the scope still lowers it.
    explicit TLoading(int &Counter) : FCounter(Counter) { ++FCounter; }
    ~TLoading() { --FCounter; }
    TLoading(const TLoading &) = delete;
    TLoading &operator=(const TLoading &) = delete;

private:
    int &FCounter;
};

QMessageBox::StandardButton Ask(QWidget *Parent, const QString &Text, QMessageBox::StandardButtons Buttons,
                                QMessageBox::StandardButton Default)
{
    return ShowMessageBox(
        {.Parent = Parent, .Icon = QMessageBox::Question, .Title = BoxTitle, .Text = Text, .Buttons = Buttons, .Default = Default});
}

// A memo's lines joined with the line breaks the commands file keeps (CR LF).
QString MemoText(const QPlainTextEdit *Memo)
{
    // QPlainTextEdit uses bare LF, so "a\nb" becomes "a\r\nb".
    return Memo->toPlainText().replace(QLatin1Char('\n'), QLatin1String("\r\n"));
}

void ShowMemoText(QPlainTextEdit *Memo, const QString &Text)
{
    // The reverse of MemoText: each CR LF pair is shown as one line break.
    Memo->setPlainText(QString(Text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
}

QGroupBox *Group(const QString &Title, QWidget *Content)
{
    auto *Box = new QGroupBox(Title);
    auto *Layout = new QVBoxLayout(Box);
    Layout->addWidget(Content);
    return Box;
}

QWidget *Labelled(const QString &Text, QWidget *Control, QHBoxLayout *Row)
{
    auto *Label = new QLabel(Text);
    Label->setBuddy(Control);
    Row->addWidget(Label);
    Row->addWidget(Control);
    return Label;
}

} // namespace

TfmCommandEditor::TfmCommandEditor(const QString &FileName, QWidget *Parent)
    : QWidget(Parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint),
      FCommands(new TmcCommandListModel(FileName, this))
{
    setObjectName(QStringLiteral("fmCommandEditor"));
    setWindowTitle(QStringLiteral("Command Database"));
    setMinimumSize(500, 400);

    grCommandNames = new QTableView;
    grCommandNames->setObjectName(QStringLiteral("grCommandNames"));
    grCommandNames->setModel(FCommands);
    grCommandNames->horizontalHeader()->setStretchLastSection(true);
    grCommandNames->verticalHeader()->hide();
    grCommandNames->setSelectionMode(QAbstractItemView::SingleSelection);
    grCommandNames->setSelectionBehavior(QAbstractItemView::SelectRows);
    // AnyKeyPressed starts editing a name as soon as the user types on the selected row.
    grCommandNames->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                    | QAbstractItemView::AnyKeyPressed);

    btAddCommand = new QToolButton;
    btAddCommand->setObjectName(QStringLiteral("btAddCommand"));
    btAddCommand->setText(QStringLiteral("+"));
    btAddCommand->setToolTip(QStringLiteral("Add new command"));
    btDeleteCommand = new QToolButton;
    btDeleteCommand->setObjectName(QStringLiteral("btDeleteCommand"));
    btDeleteCommand->setText(QStringLiteral("\u2212"));
    btDeleteCommand->setToolTip(QStringLiteral("Delete selected command"));
    for (QToolButton *Button : {btAddCommand, btDeleteCommand})
        Button->setAccessibleName(Button->toolTip());

    auto *Names = new QWidget;
    auto *NamesLayout = new QHBoxLayout(Names);
    NamesLayout->setContentsMargins(0, 0, 0, 0);
    NamesLayout->addWidget(grCommandNames);
    auto *Tools = new QVBoxLayout;
    Tools->addWidget(btAddCommand);
    Tools->addWidget(btDeleteCommand);
    Tools->addStretch();
    NamesLayout->addLayout(Tools);

    mmCommandText = new QPlainTextEdit;
    mmCommandText->setObjectName(QStringLiteral("mmCommandText"));
    mmCommandText->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont Fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mmCommandText->setFont(Fixed);
    QPalette White = mmCommandText->palette();
    White.setColor(QPalette::Base, Qt::white);
    White.setColor(QPalette::Text, Qt::black);
    mmCommandText->setPalette(White);
    // The styler is parented to the memo's document, which owns it, and it recolours the text as
    // it changes.
    new TCommandTextStyler(mmCommandText->document());

    mmDescription = new QPlainTextEdit;
    mmDescription->setObjectName(QStringLiteral("mmDescription"));

    auto *Memos = new QSplitter(Qt::Vertical);
    Memos->setObjectName(QStringLiteral("spMemos"));
    Memos->addWidget(Group(QStringLiteral("Command Text (if any)"), mmCommandText));
    Memos->addWidget(Group(QStringLiteral("Command Description"), mmDescription));
    Memos->setStretchFactor(0, 3);
    Memos->setStretchFactor(1, 1);

    edCommandID = new QLineEdit;
    edCommandID->setObjectName(QStringLiteral("edCommandID"));
    // About ten digits wide; the field only shows the ID, because ShowDetails keeps it disabled.
    edCommandID->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000000000")));
    cbCommandType = new QComboBox;
    cbCommandType->setObjectName(QStringLiteral("cbCommandType"));
    // Items in the order of the command types, each bound to its type.
    const std::pair<const char *, TDeviceCommandType> Types[] = {
        {"Heardword", ctHeardword}, {"Keystrokes", ctKeystrokes}, {"Script", ctScript}, {"String", ctString}};
    // The item data carries the enum value. ShowDetails finds an item by type with findData, and
    // the change handler reads the type from item data, not from the item's position.
    for (const auto &[Text, Type] : Types)
        cbCommandType->addItem(QLatin1String(Text), int(Type));
    edCommandWindow = new QLineEdit;
    edCommandWindow->setObjectName(QStringLiteral("edCommandWindow"));

    auto *Details = new QHBoxLayout;
    Labelled(QStringLiteral("&ID:"), edCommandID, Details);
    Labelled(QStringLiteral("&Type:"), cbCommandType, Details);
    Labelled(QStringLiteral("&Window:"), edCommandWindow, Details);
    Details->setStretchFactor(edCommandWindow, 1);

    auto *Right = new QWidget;
    auto *RightLayout = new QVBoxLayout(Right);
    RightLayout->setContentsMargins(0, 0, 0, 0);
    RightLayout->addWidget(Memos, 1);
    RightLayout->addLayout(Details);

    auto *Sides = new QSplitter(Qt::Horizontal);
    Sides->setObjectName(QStringLiteral("spSides"));
    Sides->addWidget(Group(QStringLiteral("Command Names"), Names));
    Sides->addWidget(Right);
    Sides->setStretchFactor(0, 2);
    Sides->setStretchFactor(1, 3);
    Sides->setChildrenCollapsible(false);

    btSaveChanges = new QPushButton(QStringLiteral("&Save changes"));
    btSaveChanges->setObjectName(QStringLiteral("btSaveChanges"));
    btDiscardChanges = new QPushButton(QStringLiteral("Discard &changes"));
    btDiscardChanges->setObjectName(QStringLiteral("btDiscardChanges"));
    for (QPushButton *Button : {btSaveChanges, btDiscardChanges})
        Button->setAutoDefault(false);
    auto *Bottom = new QHBoxLayout;
    Bottom->addStretch();
    Bottom->addWidget(btSaveChanges);
    Bottom->addWidget(btDiscardChanges);

    auto *Layout = new QVBoxLayout(this);
    Layout->addWidget(Sides, 1);
    Layout->addLayout(Bottom);

    connect(btAddCommand, &QToolButton::clicked, this, &TfmCommandEditor::AddCommand);
    connect(btDeleteCommand, &QToolButton::clicked, this, &TfmCommandEditor::DeleteCommand);
    connect(btSaveChanges, &QPushButton::clicked, this, &TfmCommandEditor::SaveChanges);
    connect(btDiscardChanges, &QPushButton::clicked, this, &TfmCommandEditor::DiscardChanges);
    // Escape goes to EscapePressed, which offers to discard changes.
    auto *Escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(Escape, &QShortcut::activated, this, &TfmCommandEditor::EscapePressed);

    // Row changes made by the window itself run under FLoading and call ShowDetails directly, so
    // this handler reacts only to the user's moves.
    connect(grCommandNames->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        if (!FLoading)
            ShowDetails();
    });
    // Each detail control writes its field through EditField on every change. EditField drops
    // changes made while FLoading is raised, so filling the controls in ShowDetails writes nothing
    // back.
    connect(mmDescription, &QPlainTextEdit::textChanged, this,
            [this] { EditField(TmcCommandListModel::DescriptionRole, MemoText(mmDescription)); });
    connect(mmCommandText, &QPlainTextEdit::textChanged, this,
            [this] { EditField(TmcCommandListModel::CommandTextRole, MemoText(mmCommandText)); });
    connect(edCommandWindow, &QLineEdit::textChanged, this,
            [this](const QString &Text) { EditField(TmcCommandListModel::CommandWindowRole, Text); });
    connect(cbCommandType, &QComboBox::currentIndexChanged, this, [this](int Index) {
        // Index -1 appears when ShowDetails clears the combo. It maps to ctHeardword, but
        // EditField ignores it then because FLoading is raised.
        EditField(TmcCommandListModel::CommandTypeRole, Index < 0 ? int(ctHeardword) : cbCommandType->itemData(Index).toInt());
    });

    // Enabled states follow the database whenever the event loop has nothing to do.
    connect(QAbstractEventDispatcher::instance(thread()), &QAbstractEventDispatcher::aboutToBlock, this,
            &TfmCommandEditor::UpdateActions);

    {
        // The first load runs under FLoading, so the selection changes it causes do not call
        // ShowDetails; SelectRow does that once afterwards. A load failure is reported by
        // CallHandlingExceptions, and the constructor goes on.
        TLoading Loading(FLoading);
        CallHandlingExceptions([this] { FCommands->LoadFromDisk(); });
    }
    // Row 0 is asked for even on an empty list; SelectRow clamps it and disables the table when
    // there are no commands.
    SelectRow(0);
    UpdateActions();

    resize(640, 480);
    // Centres the window on the primary screen's available area; with no screen, the window keeps
    // its default position.
    if (QScreen *Screen = QGuiApplication::primaryScreen())
        move(Screen->availableGeometry().center() - rect().center());
}

int TfmCommandEditor::CurrentRow() const
{
    // -1 when no row is current.
    return grCommandNames->currentIndex().row();
}

const TDeviceCommand *TfmCommandEditor::SelectedCommand() const
{
    return FCommands->Command(CurrentRow());
}

void TfmCommandEditor::EditField(TmcCommandListModel::Role Field, const QVariant &Value)
{
    // Nothing is written while FLoading is raised or while no command is selected.
    if (!FLoading && SelectedCommand())
        FCommands->setData(FCommands->index(CurrentRow(), 0), Value, Field);
}

void TfmCommandEditor::UpdateActions()
{
    // Because this runs on every idle pass, the buttons follow Modified without each edit having
    // to call it.
    const bool Modified = CommandDB().Modified();
    btSaveChanges->setEnabled(Modified);
    btDiscardChanges->setEnabled(Modified);
}

void TfmCommandEditor::SelectRow(int Row)
{
    {
        TLoading Loading(FLoading);
        const int Rows = FCommands->rowCount();
        // qBound keeps the row in 0..Rows-1: Row 4 with 4 rows selects row 3.
        grCommandNames->setCurrentIndex(FCommands->index(qBound(0, Row, Rows - 1), 0));
        // The table takes no input while the model reports no commands.
        grCommandNames->setEnabled(!FCommands->IsEmpty());
    }
    // Called after the guard ends because the currentChanged handler was silenced, and the details
    // must still be refreshed once.
    ShowDetails();
}

void TfmCommandEditor::ShowDetails()
{
    TLoading Loading(FLoading);
    const TDeviceCommand *Command = SelectedCommand();
    const bool Shown = Command != nullptr;
    // The detail controls follow whether a command is selected. The ID field stays disabled in
    // every case because it is only shown, never edited.
    for (QWidget *Control : std::initializer_list<QWidget *>{mmDescription, mmCommandText, cbCommandType, edCommandWindow})
        Control->setEnabled(Shown);
    edCommandID->setEnabled(false);
    btDeleteCommand->setEnabled(Shown);
    ShowMemoText(mmDescription, Shown ? Command->Description : QString());
    edCommandID->setText(Shown ? QString::number(Command->CommandID) : QString());
    ShowMemoText(mmCommandText, Shown ? Command->CommandText : QString());
    edCommandWindow->setText(Shown ? Command->CommandWindow : QString());
    if (Shown) {
        // An unknown type matches no item and shows the first one, Heardword.
        const int Index = cbCommandType->findData(int(Command->CommandType));
        cbCommandType->setCurrentIndex(Index < 0 ? 0 : Index);
    } else {
        // -1 leaves the combo blank; the currentIndexChanged this sends is dropped by EditField
        // under FLoading.
        cbCommandType->setCurrentIndex(-1);
    }
}

QWidget *TfmCommandEditor::CellEditor() const
{
    QWidget *Editor = QApplication::focusWidget();
    // Only a focused widget inside the table's viewport counts, since cell editors are created
    // there; focus anywhere else gives nullptr.
    return Editor && grCommandNames->viewport()->isAncestorOf(Editor) ? Editor : nullptr;
}

void TfmCommandEditor::EndCellEditing()
{
    if (QWidget *Editor = CellEditor()) {
        QAbstractItemDelegate *Delegate = grCommandNames->itemDelegate();
        // Committing before closing stores the typed name in the model; closing alone would drop
        // it.
        Q_EMIT Delegate->commitData(Editor);
        Q_EMIT Delegate->closeEditor(Editor, QAbstractItemDelegate::NoHint);
    }
}

void TfmCommandEditor::AddCommand()
{
    // A pending name edit is stored first, so it lands on the command it was typed for, not on the
    // new row.
    EndCellEditing();
    int Row = 0;
    {
        TLoading Loading(FLoading);
        // The model returns the row of the new command.
        Row = FCommands->AddCommand();
    }
    SelectRow(Row);
    grCommandNames->setFocus();
    // Opens the name editor on the new row at once.
    grCommandNames->edit(grCommandNames->currentIndex());
}

void TfmCommandEditor::DeleteCommand()
{
    const TDeviceCommand *Command = SelectedCommand();
    if (!Command)
        return;
    // The default is No, so pressing Enter does not delete.
    if (Ask(this, QStringLiteral("Are you sure you want to delete the selected command?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    EndCellEditing();
    // The position is taken from the database after the question and the commit. -1 means the
    // command is no longer listed, and nothing is removed.
    const int Index = CommandDB().Commands().IndexOf(Command);
    if (Index < 0)
        return;
    const int Row = CurrentRow();
    {
        TLoading Loading(FLoading);
        FCommands->removeRow(Index);
    }
    // The same row number is selected again, so the next command moves into it. Deleting the last
    // row selects the new last row through the clamp in SelectRow.
    SelectRow(Row);
}

void TfmCommandEditor::DiscardChanges()
{
    if (Ask(this, QStringLiteral("Are you sure you want to discard all changes to ALL commands?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // The row number is kept across the reload and clamped by SelectRow if the file now holds
    // fewer commands.
    const int Row = CurrentRow();
    {
        TLoading Loading(FLoading);
        // A failed reload is reported by CallHandlingExceptions, and the row is still selected
        // again afterwards.
        CallHandlingExceptions([this] { FCommands->LoadFromDisk(); });
    }
    SelectRow(Row);
}

void TfmCommandEditor::SaveChanges()
{
    // Ends a name edit first, so the typed name is in the model when it is written.
    EndCellEditing();
    CallHandlingExceptions([this] { FCommands->SaveToDisk(); });
}

void TfmCommandEditor::EscapePressed()
{
    // Running UpdateActions first makes the check below use the current Modified state, not the
    // one from the last idle pass.
    UpdateActions();
    // With no changes, Escape does nothing; otherwise it goes through the same confirmation as the
    // Discard button.
    if (btDiscardChanges->isEnabled())
        btDiscardChanges->click();
}

void TfmCommandEditor::closeEvent(QCloseEvent *Event)
{
    // A session that ends is never held up by a question. Closing only hides the window.
    if (qApp->isSavingSession() || !CommandDB().Modified()) {
        Event->accept();
        return;
    }
    // Cancel is the default, so Enter keeps the window open.
    switch (Ask(this, QStringLiteral("Commands were modified. Do you want to save changes?"),
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel)) {
    case QMessageBox::Yes:
        SaveChanges();
        // SaveChanges reports its own errors and returns nothing, so Modified is the only sign of
        // whether the save went through.
        if (CommandDB().Modified())
            Event->ignore(); // the save failed and was reported: the edits stay on screen
        else
            Event->accept();
        break;
    case QMessageBox::No:
        Event->accept();
        break;
    // Cancel or any other answer keeps the window open.
    default:
        Event->ignore();
        break;
    }
}

} // namespace kesto::configurator
