/*
 * Tests the action editor window in two parts: first the read-only listing of a product's own
 * actions per object, over products the simulator supplies; then profiles and editing, over a fake
 * product whose action table the test builds from raw records. Message boxes and the name box are
 * answered through answerer scopes, so none is shown, and the New Action dialog is replaced
 * through SetNewActionDialog. Each fixture wipes the profiles folder and the last-used profile in
 * SetUp, so a connection meets the device for the first time unless the test writes profiles
 * before connecting. Working lists and profile files are compared by their action texts, files
 * also by raw bytes.
 */
#include "fmcActionEditor.h"

#include "FakeKitProduct.h"
#include "ActionTexts.h"
#include "ModalAnswer.h"
#include "PluggedProducts.h"
#include "fmcActionFrame.h"
#include "fmcHelp.h"
#include "fmcInputBox.h"
#include "umcActions.h"
#include "umcConsts.h"
#include "umcExceptionHandler.h"
#include "umcExceptions.h"
#include "umcProfiles.h"
#include "umcUtils.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kesto;
using namespace kesto::configurator;
using namespace kesto::configurator::test;

namespace {

// kit is declared before editor, so it is built first and outlives the editor that keeps a
// reference to it.
class ActionEditor : public ::testing::Test {
protected:
    // Runs after the fixture's members are built but before each test body touches profiles.
    void SetUp() override { ForgetProfiles(); }
    SimKitObjects kit;
    TfmActionEditor editor{kit};

    QTableView *list() { return editor.findChild<QTableView *>(QStringLiteral("lvActions")); }
    QString caption() { return editor.findChild<QGroupBox *>(QStringLiteral("gbActions"))->title(); }
    // The rows the table shows now, without UIDs, in the same form DeviceActionRows gives.
    std::vector<TActionRow> listed() { return ListedActionRows(*list()->model()); }
};

TEST_F(ActionEditor, EmptyReadOnlyListAtFirst)
{
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("Device Actions"));
    EXPECT_EQ(caption(), QStringLiteral("&Action List"));
    ASSERT_NE(list(), nullptr);
    EXPECT_EQ(list()->model()->rowCount(), 0);
    EXPECT_EQ(list()->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(list()->selectionBehavior(), QAbstractItemView::SelectRows);
    // The first two columns start at 75 pixels each.
    EXPECT_EQ(list()->columnWidth(0), 75);
    EXPECT_EQ(list()->columnWidth(1), 75);
    EXPECT_EQ(editor.CurrentObject(), ot_none);
    EXPECT_EQ(editor.CurrentIndex(), -1);
    // With no product nothing can be modified, so closing is allowed without any question.
    EXPECT_TRUE(editor.ConfirmCloseProfile());
    EXPECT_TRUE(editor.CurrentProfile().isEmpty());
}

TEST_F(ActionEditor, ListsTheDevicesActionsOfTheChosenObject)
{
    // Two products from the simulator, so the listing is checked against each one's own table.
    PluggedProducts plugged(kit, {0x7203, 0x7201});
    ASSERT_EQ(plugged.products.size(), 2u);
    for (const ProductPtr &product : plugged.products) {
        editor.SetProduct(product);
        EXPECT_EQ(editor.Product(), product);
        EXPECT_EQ(list()->model()->rowCount(), 0);   // no object chosen yet

        int shown = 0;
        // Buttons 0 to 2; each list must equal that button's rows read from the device separately,
        // and shown sums them so that all-empty lists cannot pass.
        for (int button = 0; button < 3; ++button) {
            SCOPED_TRACE(button);
            editor.ShowActions(ot_Button, button, QStringLiteral("A button"));
            EXPECT_EQ(listed(), DeviceActionRows(kit, product, ot_Button, button));
            EXPECT_EQ(caption(), QStringLiteral("&Actions for A button"));
            shown += list()->model()->rowCount();
        }
        EXPECT_GT(shown, 0);
        // ot_none with index -1 clears the list and puts back the plain caption.
        editor.ShowActions(ot_none, -1, QString());
        EXPECT_EQ(list()->model()->rowCount(), 0);
        EXPECT_EQ(caption(), QStringLiteral("&Action List"));
    }
}

TEST_F(ActionEditor, ANewProductStartsWithNoObject)
{
    PluggedProducts plugged(kit, {0x7203, 0x7201});
    editor.SetProduct(plugged.products.at(0));
    editor.ShowActions(ot_Button, 0, QStringLiteral("Push Button"));
    ASSERT_GT(list()->model()->rowCount(), 0);

    // Both switching to another product and to a null product reset the object to none and the
    // index to -1.
    for (const ProductPtr &next : {plugged.products.at(1), ProductPtr()}) {
        editor.SetProduct(next);
        EXPECT_EQ(editor.CurrentObject(), ot_none);
        EXPECT_EQ(editor.CurrentIndex(), -1);
        EXPECT_EQ(list()->model()->rowCount(), 0);
        EXPECT_EQ(caption(), QStringLiteral("&Action List"));
    }
    // Without a product there is nothing to list for any object.
    editor.ShowActions(ot_Button, 0, QStringLiteral("Push Button"));
    EXPECT_EQ(list()->model()->rowCount(), 0);
}

// SetProduct keeps no product for this product id, so nothing can be listed for any object.
TEST_F(ActionEditor, NeverKeepsABootloader)
{
    PluggedProducts plugged(kit, {0x7002});
    ASSERT_EQ(plugged.products.size(), 1u);
    editor.SetProduct(plugged.products[0]);
    EXPECT_EQ(editor.Product(), nullptr);
    editor.ShowActions(ot_Button, 0, QStringLiteral("Push Button"));
    EXPECT_EQ(list()->model()->rowCount(), 0);
}

TEST_F(ActionEditor, ReadErrorReachesTheCaller)
{
    // The fake fails its device-actions read; SetProduct must throw an Exception carrying the
    // fake's FailMessage and leave the list empty with the plain caption.
    ComPtr<FakeProduct> product = MakeFakeProduct();
    product->ProductID = 0x7203;
    product->FailMember = QStringLiteral("GetDeviceActionsData");
    try {
        editor.SetProduct(ProductPtr(product.Get()));
        // Reached only when SetProduct returned without throwing.
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), product->FailMessage);
    }
    EXPECT_EQ(list()->model()->rowCount(), 0);
    EXPECT_EQ(caption(), QStringLiteral("&Action List"));
}

// Kit objects whose action lists cannot be made until told otherwise.
class NoActionsAtFirst final : public TKitObjects {
public:
    // Manager creation is passed through; only CreateActions fails, and only while fail is true.
    explicit NoActionsAtFirst(TKitObjects &kit) : FKit(kit) {}
    bool fail = true;
    ManagerPtr CreateManager() override { return FKit.CreateManager(); }
    ActionsPtr CreateActions() override
    {
        if (fail)
            throw Exception(QStringLiteral("The device kit is missing."));
        return FKit.CreateActions();
    }

private:
    TKitObjects &FKit;
};

// The editor's constructor asks for an action list; the throw must go to the exception handler as
// exactly one message instead of escaping. Once fail is cleared, SetProduct makes the list, so the
// product's rows show.
TEST(ActionEditorWithoutKit, MissingListGoesToTheHandlerAndIsMadeWithTheProduct)
{
    ForgetProfiles();
    SimKitObjects sim;
    NoActionsAtFirst kit(sim);
    QStringList shown;
    SetExceptionHandler([&](const QString &message) { shown << message; });
    TfmActionEditor editor(kit);
    // The handler is cleared right away so that later errors do not append to the local list after
    // it is gone.
    SetExceptionHandler({});
    EXPECT_EQ(shown, QStringList{QStringLiteral("The device kit is missing.")});

    // Plugged through the simulator directly, since the wrapper only forwards manager creation to
    // it.
    PluggedProducts plugged(sim, {0x7203});
    kit.fail = false;
    editor.SetProduct(plugged.products.at(0));
    editor.ShowActions(ot_Button, 0, QStringLiteral("Push Button"));
    EXPECT_EQ(ListedActionRows(*editor.findChild<QTableView *>()->model()),
              DeviceActionRows(sim, plugged.products.at(0), ot_Button, 0));
}


// ---- profiles and editing ---------------------------------------------------------------

namespace Off = ActionRecOffset;

// Builds one zeroed record of ActionRecSize bytes with the fields set at their ActionRecOffset
// positions: a keyboard action of one key on a button for an event; KeyRecord(1, 5) is button 1
// sending key code 5 on a press.
QByteArray KeyRecord(int button, int key, int event = et_Press)
{
    QByteArray rec(ActionRecSize, '\0');
    rec[Off::ObjectID] = char(ot_Button);
    rec[Off::ObjectIx] = char(button);
    rec[Off::EventID] = char(event);
    rec[Off::ActionType] = char(at_Keyboard);
    // A key count of 1, so only the first byte at KBKeys is used.
    rec[Off::KBLength] = 1;
    rec[Off::KBKeys] = char(key);
    return rec;
}

// A device table: the records, then the closing zero block.
QByteArray Table(const std::vector<QByteArray> &records)
{
    QByteArray data;
    for (const QByteArray &rec : records)
        data += rec;
    // Table({}) is the closing block alone: a device with no actions.
    return data + QByteArray(ActionRecSize, '\0');
}

// Loads a profile file into a fresh list and gives its action texts, for comparing with the
// working list or the device.
QStringList FileTexts(TKitObjects &kit, const QString &path)
{
    ActionsPtr list = kit.CreateActions();
    KitCheck(list->LoadFromFile(BStr(path).Get()), "LoadFromFile");
    return ActionTexts(list.Get());
}

// The device's table as read now, turned into texts the same way as a file.
QStringList DeviceTexts(TKitObjects &kit, IkdProduct *product)
{
    Variant data;
    KitCheck(product->GetDeviceActionsData(data.Put()), "GetDeviceActionsData");
    return ActionTexts(ActionsFromRawData(kit, *data.Get()).Get());
}

QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so a missing file compares as an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The editor over a fake device whose table the test writes, answering the New Action dialog
// with a stand-in.
class ProfileEditor : public ::testing::Test {
protected:
    // Each test starts with no profiles and a fake product of id 0x7203 whose table Connect fills.
    void SetUp() override
    {
        ForgetProfiles();
        device = MakeFakeProduct();
        device->ProductID = 0x7203;
        // The replacement counts its openings, makes the new action a keyboard action and returns
        // newActionOk, so tests can tell whether the dialog was reached and whether it was
        // accepted.
        editor.SetNewActionDialog([this](QWidget *, const ActionPtr &action) {
            ++dialogs;
            KitCheck(action->put_ActionType(KDACTIONTYPE(at_Keyboard)), "ActionType");
            return newActionOk;
        });
    }
    // The table must be set before SetProduct, which reads it and then matches a profile or makes
    // one.
    void Connect(const std::vector<QByteArray> &records)
    {
        device->ActionsData = Table(records);
        editor.SetProduct(ProductPtr(device.Get()));
    }
    // The path of a profile in the folder the editor reads: a fixed prefix for this device's
    // model, the name, then ".kpo".
    QString File(const QString &name) const { return ProfilesFolder(true) + QStringLiteral("2E5A7203") + name + QStringLiteral(".kpo"); }
    // A profile of the device's model holding these records.
    void WriteProfile(const QString &name, const std::vector<QByteArray> &records)
    {
        // The raw table goes through the kit's own list so that the file is saved in the kit's
        // format.
        const ActionsPtr list = ActionsFromRawData(kit, *Variant::FromBytes(Table(records)).Get());
        KitCheck(list->SaveToFile(BStr(File(name)).Get()), "SaveToFile");
    }
    template <class T> T *Child(const char *name) { return editor.findChild<T *>(QLatin1String(name)); }
    QToolButton *Button(const char *name) { return Child<QToolButton>(name); }
    QTableView *List() { return Child<QTableView>("lvActions"); }
    // The editor's own help panel (each type editor has one of its own inside it).
    TfmHelp *Help() { return Child<QWidget>("pnActionFrame")->findChild<TfmHelp *>(QString(), Qt::FindDirectChildrenOnly); }
    std::vector<TActionRow> Listed() { return ListedActionRows(*List()->model()); }
    // Selects the whole row as current, then calls UpdateActions so that the enabled states are
    // recomputed before the test reads them.
    void SelectRow(int row)
    {
        List()->selectionModel()->setCurrentIndex(List()->model()->index(row, 0),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        editor.UpdateActions();
    }
    int SelectedRow()
    {
        const auto rows = List()->selectionModel()->selectedRows();
        // -1 when nothing is selected, else the first selected row.
        return rows.isEmpty() ? -1 : rows.front().row();
    }
    // The editor's state a question answered No must leave alone.
    struct Snapshot {
        QStringList actions;
        QString profile;
        bool modified;
        QStringList profiles;
        QList<QByteArray> files;
        // The defaulted comparison checks every field, so a changed list, current name, modified
        // flag, profile name or file byte fails it.
        friend bool operator==(const Snapshot &, const Snapshot &) = default;
    };
    Snapshot Take()
    {
        // Files are read in Profiles() order, so a profile's index in profiles is also its file's
        // index in files.
        Snapshot shot{ActionTexts(editor.Actions()), editor.CurrentProfile(), editor.Modified(), editor.Profiles(), {}};
        for (const QString &name : editor.Profiles())
            shot.files << FileBytes(File(name));
        return shot;
    }

    SimKitObjects kit;
    ComPtr<FakeProduct> device;
    TfmActionEditor editor{kit};
    // What the replaced New Action dialog answers; false acts as a cancelled dialog.
    bool newActionOk = true;
    int dialogs = 0;
};

// No profiles exist, so the device's table becomes Default: written to a file, made current and
// clean, remembered as last used and shown in the combo box.
TEST_F(ProfileEditor, FirstConnectionMakesTheDefaultProfileFromTheDevice)
{
    Connect({KeyRecord(0, 4), KeyRecord(1, 5)});
    EXPECT_EQ(editor.Profiles(), QStringList{QStringLiteral("Default")});
    ASSERT_TRUE(QFile::exists(File(QStringLiteral("Default"))));
    EXPECT_EQ(FileTexts(kit, File(QStringLiteral("Default"))), DeviceTexts(kit, device.Get()));
    EXPECT_EQ(editor.CurrentProfile(), QStringLiteral("Default"));
    EXPECT_FALSE(editor.Modified());
    EXPECT_EQ(ActionTexts(editor.Actions()), DeviceTexts(kit, device.Get()));
    EXPECT_EQ(MCRegistry().GetLastUsedProfile(0x2E5A, 0x7203), QStringLiteral("Default"));
    EXPECT_EQ(Child<QComboBox>("cbProfiles")->currentText(), QStringLiteral("Default"));
    // Closing asks nothing: the profile is clean.
    EXPECT_FALSE(AnswerMessageBox([&] { EXPECT_TRUE(editor.ConfirmCloseProfile()); }).Seen);
}

// Office matches the device's table exactly, Home only in part though it was used last; Office is
// chosen, so a full match wins over the last-used name, and no Unknown profile is made.
TEST_F(ProfileEditor, SelectsTheProfileHoldingTheDevicesActions)
{
    WriteProfile(QStringLiteral("Default"), {KeyRecord(0, 4)});
    WriteProfile(QStringLiteral("Office"), {KeyRecord(0, 7), KeyRecord(2, 8)});
    WriteProfile(QStringLiteral("Home"), {KeyRecord(0, 7)});
    MCRegistry().SetLastUsedProfile(0x2E5A, 0x7203, QStringLiteral("Home"));
    Connect({KeyRecord(0, 7), KeyRecord(2, 8)});
    EXPECT_EQ(editor.CurrentProfile(), QStringLiteral("Office"));
    EXPECT_FALSE(editor.Modified());
    EXPECT_EQ(editor.Profiles().size(), 3);
    EXPECT_FALSE(QFile::exists(File(QStringLiteral("Unknown"))));
}

// A table no profile matches gets a new profile named Unknown, or Unknown1 when Unknown exists,
// written with the device's actions but marked modified; the question's wording differs between
// the two cases.
TEST_F(ProfileEditor, UnmatchedDeviceGetsAnUnknownProfileToBeSaved)
{
    struct Case {
        QStringList existing;
        QString made;
        QString question;
    };
    const Case cases[] = {
        {{QStringLiteral("Default")}, QStringLiteral("Unknown"),
         QStringLiteral("Profile \"Unknown\" has not been saved.\nDo you want to save it?")},
        {{QStringLiteral("Default"), QStringLiteral("Unknown")}, QStringLiteral("Unknown1"),
         QStringLiteral("Profile \"Unknown1\" has been modified.\nDo you want to save changes?")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.made.toStdString());
        ForgetProfiles();
        for (const QString &name : c.existing)
            WriteProfile(name, {KeyRecord(0, 4)});
        Connect({KeyRecord(1, 9)});
        EXPECT_EQ(editor.CurrentProfile(), c.made);
        EXPECT_TRUE(editor.Modified());
        EXPECT_EQ(FileTexts(kit, File(c.made)), DeviceTexts(kit, device.Get()));
        EXPECT_EQ(editor.Profiles().size(), c.existing.size() + 1);

        // Cancel refuses the close and keeps the profile modified.
        const TSeenBox box = AnswerMessageBox([&] { EXPECT_FALSE(editor.ConfirmCloseProfile()); }, QMessageBox::Cancel);
        EXPECT_EQ(box.Text, c.question);
        EXPECT_EQ(box.Buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        EXPECT_EQ(box.Default, QMessageBox::Cancel);
        EXPECT_EQ(box.Icon, QMessageBox::Question);
        EXPECT_TRUE(editor.Modified());
        // No: nothing is saved, and closing may go on.
        EXPECT_TRUE(AnswerMessageBox([&] { EXPECT_TRUE(editor.ConfirmCloseProfile()); }, QMessageBox::No).Seen);
        EXPECT_TRUE(editor.Modified());
    }
}

// Yes on the close question asks for a name; a cancelled name refuses the close and keeps
// Unknown's file, while a given name saves under it, deletes Unknown's file and makes the new name
// current and clean.
TEST_F(ProfileEditor, SavingTheUnknownProfileAsksItsNameAndReplacesIt)
{
    WriteProfile(QStringLiteral("Default"), {KeyRecord(0, 4)});
    Connect({KeyRecord(1, 9)});
    ASSERT_EQ(editor.CurrentProfile(), QStringLiteral("Unknown"));

    // Cancelling the name keeps everything, and the window open.
    {
        // std::nullopt is a cancelled name box; the scope ends with the block, so the next
        // answerer governs the later calls.
        const TInputBoxAnswererScope none([](const TInputBoxRequest &) { return std::nullopt; });
        AnswerMessageBox([&] { EXPECT_FALSE(editor.ConfirmCloseProfile()); }, QMessageBox::Yes);
    }
    EXPECT_TRUE(editor.Modified());
    EXPECT_TRUE(QFile::exists(File(QStringLiteral("Unknown"))));

    std::vector<TInputBoxRequest> asked;
    const TInputBoxAnswererScope office([&](const TInputBoxRequest &r) {
        asked.push_back(r);
        return std::optional<QString>(QStringLiteral("Office"));
    });
    AnswerMessageBox([&] { EXPECT_TRUE(editor.ConfirmCloseProfile()); }, QMessageBox::Yes);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Title, QStringLiteral("New Profile"));
    EXPECT_EQ(asked[0].Prompt, QStringLiteral("Select the name for the new profile"));
    // Profile1 is proposed because only Default and Unknown exist.
    EXPECT_EQ(asked[0].Text, QStringLiteral("Profile1"));
    EXPECT_EQ(FileTexts(kit, File(QStringLiteral("Office"))), DeviceTexts(kit, device.Get()));
    EXPECT_FALSE(QFile::exists(File(QStringLiteral("Unknown"))));
    EXPECT_EQ(editor.CurrentProfile(), QStringLiteral("Office"));
    EXPECT_FALSE(editor.Modified());
    EXPECT_EQ(IndexOfProfile(editor.Profiles(), QStringLiteral("Unknown")), -1);
    EXPECT_EQ(Child<QComboBox>("cbProfiles")->currentText(), QStringLiteral("Office"));
}

// Profile1 and Profile3 exist, so the first free ProfileN offered is Profile2. "2nd" starts with a
// digit, "my profile" has a space and the empty name has nothing, all refused as invalid;
// "profile3" is refused as existing though only Profile3 exists, so names are compared without
// case; "_x1" is accepted.
TEST_F(ProfileEditor, NameQuestionProposesTheFirstFreeNameAndRejectsBadOnes)
{
    WriteProfile(QStringLiteral("Default"), {KeyRecord(0, 4)});
    for (const char *name : {"Profile1", "Profile3"})
        WriteProfile(QLatin1String(name), {KeyRecord(0, 5)});
    MCRegistry().SetLastUsedProfile(0x2E5A, 0x7203, QStringLiteral("Default"));
    Connect({KeyRecord(0, 4)});
    ASSERT_EQ(editor.CurrentProfile(), QStringLiteral("Default"));

    // Each answer, and the message it gets (none: accepted).
    const std::pair<QString, QString> answers[] = {
        {QStringLiteral("2nd"), QStringLiteral("Invalid profile name. Use only alphanumeric characters.")},
        {QStringLiteral("my profile"), QStringLiteral("Invalid profile name. Use only alphanumeric characters.")},
        {QString(), QStringLiteral("Invalid profile name. Use only alphanumeric characters.")},
        {QStringLiteral("profile3"), QStringLiteral("A profile with name \"profile3\" already exists.")},
        {QStringLiteral("_x1"), QString()},
    };
    std::vector<QString> offered;
    size_t next = 0;
    const TInputBoxAnswererScope names([&](const TInputBoxRequest &r) {
        offered.push_back(r.Text);
        return std::optional<QString>(answers[next++].first);
    });
    QStringList messages;
    // Every refusal must be a warning answered Ok, after which the name box is asked again.
    const TMessageBoxAnswererScope boxes([&](const TMessageBoxRequest &box) {
        messages << box.Text;
        EXPECT_EQ(box.Icon, QMessageBox::Warning);
        return QMessageBox::Ok;
    });
    // A new profile copies the current profile's actions, so _x1's file must equal Default's.
    Button("btNewProfile")->click();

    // All five answers were used: the last one was accepted and no further name box was asked.
    ASSERT_EQ(next, std::size(answers));
    EXPECT_EQ(offered.front(), QStringLiteral("Profile2"));
    // The box comes back with what the user typed.
    for (size_t i = 1; i < offered.size(); ++i)
        EXPECT_EQ(offered[i], answers[i - 1].first);
    QStringList expected;
    for (const auto &answer : answers)
        if (!answer.second.isEmpty())
            expected << answer.second;
    EXPECT_EQ(messages, expected);
    EXPECT_EQ(editor.CurrentProfile(), QStringLiteral("_x1"));
    EXPECT_EQ(FileTexts(kit, File(QStringLiteral("_x1"))), FileTexts(kit, File(QStringLiteral("Default"))));
    EXPECT_FALSE(editor.Modified());
}

// A cancelled name box leaves the list, name, flag, profile names and files as they were.
TEST_F(ProfileEditor, CancelledNewProfileMakesNothing)
{
    Connect({KeyRecord(0, 4)});
    const Snapshot before = Take();
    const TInputBoxAnswererScope none([](const TInputBoxRequest &) { return std::nullopt; });
    Button("btNewProfile")->click();
    EXPECT_EQ(Take(), before);
}

// Only the exact name Default cannot be deleted; default1 differs only by a digit and can. Each
// case writes Default with a different record and the named profile matching the device, so the
// named one becomes current.
TEST_F(ProfileEditor, DefaultCannotBeDeletedOtherNamesCan)
{
    const std::pair<const char *, bool> cases[] = {{"Default", false}, {"default1", true}, {"Office", true}};
    for (const auto &[name, deletable] : cases) {
        SCOPED_TRACE(name);
        ForgetProfiles();
        WriteProfile(QStringLiteral("Default"), {KeyRecord(0, 5)});
        WriteProfile(QLatin1String(name), {KeyRecord(0, 4)});
        Connect({KeyRecord(0, 4)});
        ASSERT_EQ(editor.CurrentProfile(), QLatin1String(name));
        // UpdateActions recomputes the enabled states before the button is read.
        editor.UpdateActions();
        EXPECT_EQ(Button("btDeleteProfile")->isEnabled(), deletable);
    }
}

// No leaves the snapshot unchanged; Yes removes the file and falls back to Default, loading its
// actions.
TEST_F(ProfileEditor, DeleteAskedNoKeepsAllYesFallsBackToDefault)
{
    WriteProfile(QStringLiteral("Default"), {KeyRecord(0, 5)});
    WriteProfile(QStringLiteral("Office"), {KeyRecord(0, 4)});
    Connect({KeyRecord(0, 4)});
    ASSERT_EQ(editor.CurrentProfile(), QStringLiteral("Office"));
    const Snapshot before = Take();
    TSeenBox box = AnswerMessageBox([&] { Button("btDeleteProfile")->click(); }, QMessageBox::No);
    EXPECT_EQ(box.Text, QStringLiteral("Are you sure you want to delete profile \"Office\"?"));
    EXPECT_EQ(box.Buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.Default, QMessageBox::No);
    EXPECT_EQ(Take(), before);

    AnswerMessageBox([&] { Button("btDeleteProfile")->click(); }, QMessageBox::Yes);
    EXPECT_FALSE(QFile::exists(File(QStringLiteral("Office"))));
    EXPECT_EQ(editor.Profiles(), QStringList{QStringLiteral("Default")});
    EXPECT_EQ(editor.CurrentProfile(), QStringLiteral("Default"));
    EXPECT_EQ(ActionTexts(editor.Actions()), FileTexts(kit, File(QStringLiteral("Default"))));
}

// Modified by removing the first action of button 0.
void RemoveFirstAction(ProfileEditor *, TfmActionEditor &editor, QTableView *list)
{
    // Shows button 0, selects its first row and answers the removal question Yes, so the working
    // list is modified.
    editor.ShowActions(ot_Button, 0, QStringLiteral("Push Button"));
    list->selectRow(0);
    AnswerMessageBox([&] { editor.RemoveAction(); }, QMessageBox::Yes);
}

// The device's three records match no profile, so Unknown is current; after one removal it is
// modified and row 0 is selected, which enables all four buttons, and each question answered No
// must leave the snapshot untouched.
TEST_F(ProfileEditor, QuestionsAnsweredNoLeaveEverythingAsItWas)
{
    struct Case {
        const char *button;
        QString question;
    };
    const Case cases[] = {
        {"btDiscardChanges", QStringLiteral("Are you sure you want to discard current changes and reload profile?")},
        {"btLoadFromDevice", QStringLiteral("Do you want to discard current configuration and load the settings from device?")},
        {"btDeleteProfile", QStringLiteral("Are you sure you want to delete profile \"Unknown\"?")},
        {"btDeleteAction", QStringLiteral("Remove selected action?")},
    };
    WriteProfile(QStringLiteral("Default"), {KeyRecord(0, 5)});
    Connect({KeyRecord(0, 4), KeyRecord(0, 6), KeyRecord(1, 7)});
    RemoveFirstAction(this, editor, List());
    ASSERT_TRUE(editor.Modified());
    SelectRow(0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        const Snapshot before = Take();
        // Recomputed first, since each case needs its button enabled before clicking it.
        editor.UpdateActions();
        ASSERT_TRUE(Button(c.button)->isEnabled());
        const TSeenBox box = AnswerMessageBox([&] { Button(c.button)->click(); }, QMessageBox::No);
        EXPECT_EQ(box.Text, c.question);
        EXPECT_EQ(box.Default, QMessageBox::No);
        EXPECT_EQ(box.Icon, QMessageBox::Question);
        EXPECT_EQ(Take(), before);
    }
}

// Discard answered Yes reloads the saved profile: its texts come back, clean, with both rows. Load
// from device answered Yes copies the changed device table into the working list as an unsaved
// change, keeping the current name and its file.
TEST_F(ProfileEditor, DiscardAndLoadFromDeviceAnsweredYes)
{
    Connect({KeyRecord(0, 4), KeyRecord(0, 6)});
    const QStringList saved = ActionTexts(editor.Actions());
    RemoveFirstAction(this, editor, List());
    AnswerMessageBox([&] { Button("btDiscardChanges")->click(); }, QMessageBox::Yes);
    EXPECT_EQ(ActionTexts(editor.Actions()), saved);
    EXPECT_FALSE(editor.Modified());
    EXPECT_EQ(Listed().size(), 2u);

    RemoveFirstAction(this, editor, List());
    device->ActionsData = Table({KeyRecord(0, 9)});
    AnswerMessageBox([&] { Button("btLoadFromDevice")->click(); }, QMessageBox::Yes);
    EXPECT_EQ(ActionTexts(editor.Actions()), DeviceTexts(kit, device.Get()));
    EXPECT_TRUE(editor.Modified());
    EXPECT_EQ(editor.CurrentProfile(), QStringLiteral("Default"));
    EXPECT_EQ(FileTexts(kit, File(QStringLiteral("Default"))), saved);
}

// The working list has two of the three actions after the removal; the device gets exactly those,
// and the profile stays modified because its file is not saved.
TEST_F(ProfileEditor, SaveToDeviceWritesTheWorkingList)
{
    Connect({KeyRecord(0, 4), KeyRecord(0, 6), KeyRecord(1, 7)});
    RemoveFirstAction(this, editor, List());
    const TSeenBox box = AnswerMessageBox([&] { Button("btSaveToDevice")->click(); });
    EXPECT_EQ(box.Text, QStringLiteral("Device updated."));
    EXPECT_EQ(box.Icon, QMessageBox::Information);
    EXPECT_EQ(DeviceTexts(kit, device.Get()), ActionTexts(editor.Actions()));
    EXPECT_EQ(DeviceTexts(kit, device.Get()).size(), 2);
    EXPECT_TRUE(editor.Modified());
}

// The limit is 532 actions: with 532 records Add warns and neither opens the dialog nor changes
// the count; with 531 the dialog opens once and the count grows by one. Records spread over
// buttons 0 to 2 with key codes 4 to 23.
TEST_F(ProfileEditor, AddingStopsAtTheDevicesLimit)
{
    struct Case {
        int records;
        bool added;
    };
    for (const Case c : {Case{532, false}, Case{531, true}}) {
        SCOPED_TRACE(c.records);
        ForgetProfiles();
        std::vector<QByteArray> records;
        for (int i = 0; i < c.records; ++i)
            records.push_back(KeyRecord(i % 3, 4 + i % 20));
        Connect(records);
        editor.ShowActions(ot_Button, 1, QStringLiteral("Button 2"));
        // Counts only this click's dialog.
        dialogs = 0;
        const LONG before = KitValue(editor.Actions(), &IkdActions::get_Count, "Count");
        const TSeenBox box = AnswerMessageBox([&] { Button("btAddAction")->click(); });
        EXPECT_EQ(box.Seen, !c.added);
        if (!c.added) {
            EXPECT_EQ(box.Text, QStringLiteral("Cannot insert new action. Maximum limit: 532 items."));
            EXPECT_EQ(box.Icon, QMessageBox::Warning);
        }
        EXPECT_EQ(dialogs, c.added ? 1 : 0);
        EXPECT_EQ(KitValue(editor.Actions(), &IkdActions::get_Count, "Count"), before + (c.added ? 1 : 0));
        EXPECT_EQ(editor.Modified(), c.added);
    }
}

// A dialog answered false leaves the list equal to the device's and clean; answered true the
// action is added, selected and marks the profile modified.
TEST_F(ProfileEditor, NewActionIsKeptOnlyOnOk)
{
    Connect({KeyRecord(0, 4), KeyRecord(1, 6)});
    editor.ShowActions(ot_Button, 1, QStringLiteral("Button 2"));
    newActionOk = false;
    Button("btAddAction")->click();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(ActionTexts(editor.Actions()), DeviceTexts(kit, device.Get()));
    EXPECT_FALSE(editor.Modified());

    newActionOk = true;
    Button("btAddAction")->click();
    ASSERT_EQ(Listed().size(), 2u);
    EXPECT_EQ(SelectedRow(), 1);   // the new action, selected
    EXPECT_TRUE(editor.Modified());
    ActionPtr added;
    // Index 2 of the whole list: the two existing actions are 0 and 1, so the new one is appended
    // after them and takes the shown object's type and index.
    KitCheck(editor.Actions()->get_Item(2, added.Put()), "Item");
    EXPECT_EQ(KitValue(added.Get(), &IkdAction::get_ObjectIndex, "ObjectIndex"), 1);
    EXPECT_EQ(int(KitValue(added.Get(), &IkdAction::get_ObjectType, "ObjectType")), int(ot_Button));
}

// In the whole list, positions 0, 2 and 4 are button 0's and 1 and 3 button 1's. Moving row 0 down
// swaps positions 0 and 2 only, leaving button 1's at 1: start[2], start[1], start[0]. Row 2
// (start[4] at position 4) moved up then swaps with start[0] at position 2.
TEST_F(ProfileEditor, MovesSwapOnlyTheTwoShownActions)
{
    // Button 0's actions with button 1's between them.
    Connect({KeyRecord(0, 4), KeyRecord(1, 5), KeyRecord(0, 6), KeyRecord(1, 7), KeyRecord(0, 8)});
    const QStringList start = ActionTexts(editor.Actions());
    editor.ShowActions(ot_Button, 0, QStringLiteral("Push Button"));
    SelectRow(0);
    // The first row cannot go up and the last cannot go down.
    EXPECT_FALSE(Button("btActionUp")->isEnabled());
    EXPECT_TRUE(Button("btActionDown")->isEnabled());

    Button("btActionDown")->click();
    EXPECT_EQ(ActionTexts(editor.Actions()), (QStringList{start[2], start[1], start[0], start[3], start[4]}));
    EXPECT_EQ(SelectedRow(), 1);   // the moved action stays selected
    EXPECT_TRUE(editor.Modified());

    SelectRow(2);
    EXPECT_FALSE(Button("btActionDown")->isEnabled());
    Button("btActionUp")->click();
    EXPECT_EQ(ActionTexts(editor.Actions()), (QStringList{start[2], start[1], start[4], start[3], start[0]}));
    EXPECT_EQ(SelectedRow(), 1);
}

// With rows r0, r1, r2, removing row 1 keeps row 1 selected (now r2); removing again leaves only
// r0, and the selection falls back to row 0.
TEST_F(ProfileEditor, RemovingKeepsThePositionSelected)
{
    Connect({KeyRecord(0, 4), KeyRecord(0, 5), KeyRecord(0, 6)});
    editor.ShowActions(ot_Button, 0, QStringLiteral("Push Button"));
    const std::vector<TActionRow> rows = Listed();
    SelectRow(1);
    AnswerMessageBox([&] { Button("btDeleteAction")->click(); }, QMessageBox::Yes);
    EXPECT_EQ(Listed(), (std::vector<TActionRow>{rows[0], rows[2]}));
    EXPECT_EQ(SelectedRow(), 1);
    AnswerMessageBox([&] { Button("btDeleteAction")->click(); }, QMessageBox::Yes);
    EXPECT_EQ(Listed(), std::vector<TActionRow>{rows[0]});
    EXPECT_EQ(SelectedRow(), 0);   // no row at that position: the first
}

TEST_F(ProfileEditor, EnabledStatesFollowTheProfileAndTheSelection)
{
    using Enabled = std::map<std::string, bool>;
    // Recomputes the states, then reads each button, the combo box and whether the help panel
    // would be visible.
    const auto states = [&] {
        editor.UpdateActions();
        Enabled now;
        for (const char *name : {"btNewProfile", "btSaveProfile", "btDiscardChanges", "btDeleteProfile", "btLoadFromDevice",
                                 "btSaveToDevice", "btAddAction", "btDeleteAction", "btActionUp", "btActionDown"})
            now[name] = Button(name)->isEnabled();
        now["cbProfiles"] = Child<QComboBox>("cbProfiles")->isEnabled();
        now["help"] = Help()->isVisibleTo(&editor);
        return now;
    };
    // Copies base and overrides only the named entries.
    const auto with = [](Enabled base, std::initializer_list<std::pair<const std::string, bool>> changes) {
        for (const auto &[name, on] : changes)
            base[name] = on;
        return base;
    };
    const Enabled none{{"btNewProfile", false},   {"btSaveProfile", false}, {"btDiscardChanges", false}, {"btDeleteProfile", false},
                       {"btLoadFromDevice", false}, {"btSaveToDevice", false}, {"btAddAction", false},     {"btDeleteAction", false},
                       {"btActionUp", false},     {"btActionDown", false},  {"cbProfiles", false},       {"help", false}};
    // With no product every control is off and the help panel hidden.
    EXPECT_EQ(states(), none);

    Connect({KeyRecord(0, 4), KeyRecord(0, 5)});
    // A connected, clean profile enables the profile and device buttons, the combo box and help,
    // but not save or discard.
    const Enabled clean = with(none, {{"btNewProfile", true}, {"btLoadFromDevice", true}, {"btSaveToDevice", true},
                                      {"cbProfiles", true}, {"help", true}});
    EXPECT_EQ(states(), clean);

    editor.ShowActions(ot_Button, 0, QStringLiteral("Push Button"));
    const Enabled object = with(clean, {{"btAddAction", true}});
    EXPECT_EQ(states(), object);
    SelectRow(0);
    // Row 0 can only move down; once a row is selected the type editor takes the help panel's
    // place.
    EXPECT_EQ(states(), with(object, {{"btDeleteAction", true}, {"btActionDown", true}, {"help", false}}));
    SelectRow(1);
    EXPECT_EQ(states(), with(object, {{"btDeleteAction", true}, {"btActionUp", true}, {"help", false}}));
    Button("btActionUp")->click();
    // After the move up the moved action is row 0, so only down is enabled, and the profile is
    // modified, which enables save and discard.
    EXPECT_EQ(states(), with(object, {{"btDeleteAction", true}, {"btActionDown", true}, {"help", false},
                                      {"btSaveProfile", true}, {"btDiscardChanges", true}}));
}

// No type editor exists until a row is selected; the editor shown holds the list's own first
// action, as the UIDs show. Selecting another keyboard action reuses the same frame, and an edit
// reported by the frame refreshes that row's texts and marks the profile modified.
TEST_F(ProfileEditor, TypeEditorFollowsTheSelectedRowAndReportsEdits)
{
    Connect({KeyRecord(0, 4), KeyRecord(0, 5)});
    editor.ShowActions(ot_Button, 0, QStringLiteral("Push Button"));
    EXPECT_EQ(editor.ActionFrame(), nullptr);
    SelectRow(0);
    TmcActionFrame *frame = editor.ActionFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisibleTo(&editor));
    EXPECT_FALSE(Help()->isVisibleTo(&editor));
    ActionPtr first;
    KitCheck(editor.Actions()->get_Item(0, first.Put()), "Item");
    EXPECT_EQ(KitValue(frame->Action(), &IkdAction::get_UID, "UID"), KitValue(first.Get(), &IkdAction::get_UID, "UID"));

    // The same kind of editor is reused for the next row.
    SelectRow(1);
    EXPECT_EQ(editor.ActionFrame(), frame);

    // An edit: the row's texts follow the action, and the profile is modified.
    ActionPtr second;
    KitCheck(editor.Actions()->get_Item(1, second.Put()), "Item");
    KitCheck(second->put_ActionType(KDACTIONTYPE(at_Led)), "ActionType");
    // Emitting modified by hand is how the frame reports an edit made inside it.
    Q_EMIT frame->modified(frame);
    EXPECT_TRUE(editor.Modified());
    EXPECT_EQ(Listed()[1].Action, KitText(second.Get(), &IkdAction::get_ActionDesc, "ActionDesc"));
    EXPECT_EQ(Listed()[1].Detail, KitText(second.Get(), &IkdAction::get_ActionDetail, "ActionDetail"));

    // Clearing the object hides the type editor and shows the help panel again.
    editor.ShowActions(ot_none, -1, QString());
    EXPECT_FALSE(frame->isVisibleTo(&editor));
    EXPECT_TRUE(Help()->isVisibleTo(&editor));
}

// Default is modified when Office is chosen. Cancel keeps everything and puts the combo box back
// on Default; No loads Office without saving, selects the shown object's first row and remembers
// Office as last used.
TEST_F(ProfileEditor, ChoosingAnotherProfileAsksFirst)
{
    WriteProfile(QStringLiteral("Default"), {KeyRecord(0, 4)});
    WriteProfile(QStringLiteral("Office"), {KeyRecord(0, 7), KeyRecord(0, 8)});
    Connect({KeyRecord(0, 4)});
    RemoveFirstAction(this, editor, List());
    auto *combo = Child<QComboBox>("cbProfiles");
    const int office = IndexOfProfile(editor.Profiles(), QStringLiteral("Office"));
    const Snapshot before = Take();
    const TSeenBox box = AnswerMessageBox([&] { editor.ProfileChosen(office); }, QMessageBox::Cancel);
    EXPECT_EQ(box.Text, QStringLiteral("Profile \"Default\" has been modified.\nDo you want to save changes?"));
    EXPECT_EQ(Take(), before);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Default"));

    AnswerMessageBox([&] { editor.ProfileChosen(office); }, QMessageBox::No);
    EXPECT_EQ(editor.CurrentProfile(), QStringLiteral("Office"));
    EXPECT_EQ(combo->currentText(), QStringLiteral("Office"));
    EXPECT_EQ(ActionTexts(editor.Actions()), FileTexts(kit, File(QStringLiteral("Office"))));
    EXPECT_EQ(SelectedRow(), 0);   // the first row of the object shown
    EXPECT_EQ(MCRegistry().GetLastUsedProfile(0x2E5A, 0x7203), QStringLiteral("Office"));
    // No: the other profile's file was left as it was.
    EXPECT_EQ(before.files[IndexOfProfile(before.profiles, QStringLiteral("Default"))], FileBytes(File(QStringLiteral("Default"))));
}

// Office is spoiled three ways: cut short by 7 bytes, rewritten with a record for button 9, or
// deleted. Each gives a critical box naming the path, and the working list stays as it was and
// unmodified.
TEST_F(ProfileEditor, UnreadableProfileLeavesTheWorkingListAndProfile)
{
    struct Case {
        const char *what;
        std::function<void(const QString &)> spoil;
        QString message;
    };
    // %1 is filled with the profile's full path through arg.
    const QString damaged = QStringLiteral("Profile \"Office\" cannot be loaded: the file \"%1\" is damaged or is not a profile of this device.");
    const Case cases[] = {
        {"cut short", [](const QString &path) { QFile::resize(path, QFileInfo(path).size() - 7); }, damaged},
        {"another model's", [this](const QString &) { WriteProfile(QStringLiteral("Office"), {KeyRecord(9, 4)}); }, damaged},
        {"vanished", [](const QString &path) { QFile::remove(path); }, QStringLiteral("File not found: \"%1\"")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ForgetProfiles();
        WriteProfile(QStringLiteral("Default"), {KeyRecord(0, 4)});
        WriteProfile(QStringLiteral("Office"), {KeyRecord(0, 7)});
        Connect({KeyRecord(0, 4)});
        ASSERT_EQ(editor.CurrentProfile(), QStringLiteral("Default"));
        const QStringList working = ActionTexts(editor.Actions());
        c.spoil(File(QStringLiteral("Office")));
        const TSeenBox box = AnswerMessageBox([&] { editor.ProfileChosen(IndexOfProfile(editor.Profiles(), QStringLiteral("Office"))); });
        EXPECT_EQ(box.Text, c.message.arg(File(QStringLiteral("Office"))));
        EXPECT_EQ(box.Icon, QMessageBox::Critical);
        EXPECT_EQ(ActionTexts(editor.Actions()), working);
        // A vanished file's name becomes current (it is saved again from the list); a damaged
        // one is never made current, so saving cannot write over it by mistake.
        EXPECT_EQ(editor.CurrentProfile(), QLatin1String(std::string_view(c.what) == "vanished" ? "Office" : "Default"));
        EXPECT_FALSE(editor.Modified());
    }
}

// Default is cut to its header plus 5 bytes, so it cannot match; Unknown is made from the device,
// and the damaged file's size shows it was not rewritten.
TEST_F(ProfileEditor, DamagedProfilesAreNotMatched)
{
    WriteProfile(QStringLiteral("Default"), {KeyRecord(0, 4)});
    QFile::resize(File(QStringLiteral("Default")), ProfileFile::HeaderSize + 5);
    Connect({KeyRecord(0, 4)});
    EXPECT_EQ(editor.CurrentProfile(), QStringLiteral("Unknown"));
    EXPECT_EQ(ActionTexts(editor.Actions()), DeviceTexts(kit, device.Get()));
    EXPECT_EQ(QFileInfo(File(QStringLiteral("Default"))).size(), ProfileFile::HeaderSize + 5);
}

// The save fails, so the handler gets exactly one message and the profile stays modified. Yes on
// the close question tries the save again, which fails with a second message and refuses the
// close.
TEST_F(ProfileEditor, FailedSaveKeepsTheChangesAndTheWindowOpen)
{
    Connect({KeyRecord(0, 4), KeyRecord(0, 5)});
    RemoveFirstAction(this, editor, List());
    // Nothing can be written where a folder has taken the file's place.
    ASSERT_TRUE(QFile::remove(File(QStringLiteral("Default"))));
    ASSERT_TRUE(QDir().mkdir(File(QStringLiteral("Default"))));
    QStringList handled;
    SetExceptionHandler([&](const QString &message) { handled << message; });
    Button("btSaveProfile")->click();
    EXPECT_EQ(handled.size(), 1);
    EXPECT_TRUE(editor.Modified());

    AnswerMessageBox([&] { EXPECT_FALSE(editor.ConfirmCloseProfile()); }, QMessageBox::Yes);
    // Cleared while handled still exists, so no later error appends to it.
    SetExceptionHandler({});
    EXPECT_EQ(handled.size(), 2);
    EXPECT_TRUE(editor.Modified());
}

// No changes nothing and keeps the product.
TEST_F(ProfileEditor, RestoreAskedNoChangesNothing)
{
    Connect({KeyRecord(0, 4)});
    const Snapshot before = Take();
    const TSeenBox box = AnswerMessageBox([&] { editor.RestoreProfile(); }, QMessageBox::No);
    EXPECT_EQ(box.Text, QStringLiteral("Are you sure you want to restore profile \"Default\" to factory settings?"));
    EXPECT_EQ(box.Default, QMessageBox::No);
    EXPECT_EQ(Take(), before);
    EXPECT_EQ(editor.Product(), ProductPtr(device.Get()));
}

// The device goes back to its factory table and the list shows it; the profile's file keeps
// what it held until the user saves or discards.
TEST_F(ProfileEditor, RestoreYesShowsTheFactoryActionsAsAnUnsavedChange)
{
    Connect({KeyRecord(0, 4)});
    editor.ShowActions(ot_Button, 0, QStringLiteral("Button"));
    const QByteArray file = FileBytes(File(QStringLiteral("Default")));
    // Set before the restore: one action for button 0 and one for button 1, so button 0 shows one
    // row afterwards.
    device->FactoryData = Table({KeyRecord(0, 5), KeyRecord(1, 6)});
    const QStringList factory = ActionTexts(ActionsFromRawData(kit, *Variant::FromBytes(device->FactoryData).Get()).Get());

    AnswerMessageBox([&] { editor.RestoreProfile(); }, QMessageBox::Yes);
    EXPECT_EQ(device->ActionsData, device->FactoryData);
    EXPECT_EQ(ActionTexts(editor.Actions()), factory);
    EXPECT_EQ(Listed().size(), 1u) << "button 0's factory action is listed";
    EXPECT_TRUE(editor.Modified());
    EXPECT_EQ(editor.CurrentProfile(), QStringLiteral("Default"));
    // The file's bytes are unchanged until the user saves or discards.
    EXPECT_EQ(FileBytes(File(QStringLiteral("Default"))), file);
}

// The profile label's buddy is the combo box, so its mnemonic focuses it; each tool button's
// tooltip and accessible name are its hint, and each has an icon and takes Tab focus.
TEST_F(ProfileEditor, ControlsAreNamedAndLabelled)
{
    auto *label = Child<QLabel>("lbProfiles");
    EXPECT_EQ(label->text(), QStringLiteral(" &Profile:"));
    EXPECT_EQ(label->buddy(), Child<QComboBox>("cbProfiles"));
    const std::pair<const char *, const char *> hints[] = {
        {"btNewProfile", "Create new profile"},       {"btSaveProfile", "Save current profile"},
        {"btDiscardChanges", "Discard changes"},      {"btDeleteProfile", "Delete current profile"},
        {"btLoadFromDevice", "Load actions from device"}, {"btSaveToDevice", "Save actions to device"},
        {"btAddAction", "Add new action"},            {"btDeleteAction", "Remove selected action"},
        {"btActionUp", "Move action up"},             {"btActionDown", "Move action down"},
    };
    for (const auto &[name, hint] : hints) {
        SCOPED_TRACE(name);
        QToolButton *button = Button(name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolTip(), QLatin1String(hint));
        EXPECT_EQ(button->accessibleName(), QLatin1String(hint));
        EXPECT_FALSE(button->icon().isNull());
        // The bitwise test passes for any focus policy that includes Tab focus.
        EXPECT_NE(button->focusPolicy() & Qt::TabFocus, 0);
    }
    EXPECT_GE(Child<QWidget>("pnProfiles")->minimumWidth(), 425);
    EXPECT_EQ(List()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Event"));
}

// A command action with only its object, event and type set, next to a keyboard action; the first
// two columns must fit every row's event and action text at the list's font and never be narrower
// than 75 pixels.
TEST_F(ProfileEditor, ColumnsAreWideEnoughForTheirTexts)
{
    QByteArray voice(ActionRecSize, '\0');
    voice[Off::ObjectID] = char(ot_Button);
    voice[Off::EventID] = char(et_Press);
    voice[Off::ActionType] = char(at_Command);
    Connect({voice, KeyRecord(0, 4)});
    editor.ShowActions(ot_Button, 0, QStringLiteral("Push Button"));
    const QFontMetrics metrics(List()->font());
    for (const TActionRow &row : Listed()) {
        EXPECT_GE(List()->columnWidth(0), metrics.horizontalAdvance(row.Event));
        EXPECT_GE(List()->columnWidth(1), metrics.horizontalAdvance(row.Action));
    }
    EXPECT_GE(List()->columnWidth(0), 75);
    EXPECT_GE(List()->columnWidth(1), 75);
}

// The prompt is the field's buddy and Ok is the default button, so Enter accepts; Text() reads
// what the field holds now.
TEST(InputBox, PromptLabelsTheFieldAndOkIsTheDefault)
{
    TfmInputBox box({.Title = QStringLiteral("New Profile"), .Prompt = QStringLiteral("Select the name for the new profile"),
                     .Text = QStringLiteral("Profile2")});
    EXPECT_EQ(box.windowTitle(), QStringLiteral("New Profile"));
    auto *prompt = box.findChild<QLabel *>(QStringLiteral("lbPrompt"));
    auto *field = box.findChild<QLineEdit *>(QStringLiteral("edText"));
    ASSERT_NE(prompt, nullptr);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(prompt->text(), QStringLiteral("Select the name for the new profile"));
    EXPECT_EQ(prompt->buddy(), field);
    EXPECT_EQ(field->text(), QStringLiteral("Profile2"));
    auto *buttons = box.findChild<QDialogButtonBox *>();
    ASSERT_NE(buttons, nullptr);
    EXPECT_TRUE(buttons->button(QDialogButtonBox::Ok)->isDefault());
    field->setText(QStringLiteral("Office"));
    EXPECT_EQ(box.Text(), QStringLiteral("Office"));
}

} // namespace
