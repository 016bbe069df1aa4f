// The road of a keyboard action end to end, as a new user takes it: a simulated desk
// microphone behind real hidraw nodes, the settings window over the kit loaded through the run
// time as the program loads it, the action bound on the picture's first button with keys
// pressed on the keyboard, the profile saved and written to the device, the device unplugged
// and plugged again, its table read by the built kestoctl, and a press of the button answered
// by what the device ran. The test runs itself again as the command of a kesto-devsim.
#include "DevsimHarness.h"
#include "ActionTexts.h"
#include "ModalAnswer.h"
#include "ModalSteps.h"
#include "fmcActionEditor.h"
#include "fmcConfig.h"
#include "fmcInputBox.h"
#include "fmcProduct.h"
#include "fmcProductFrame.h"
#include "umcConsts.h"
#include "umcExceptionHandler.h"
#include "umcUtils.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <optional>

namespace kesto::configurator::test {
namespace {

// The desk microphone with seven buttons on its picture; kesto-devsim counts them from 0.
constexpr const char *kSerial = "ROADKEYS";

// True in the run under kesto-devsim with that one device; the first run starts that one
// and returns false.
bool inDevsimRun()
{
    if (!e2e::isChildRun()) {
        e2e::runCurrentTestUnderDevsim({QStringLiteral("--device"), QStringLiteral("0x7201,serial=") + QLatin1String(kSerial)});
        return false;
    }
    return e2e::inMockEnvironment() && !qEnvironmentVariableIsEmpty("KESTO_DEVSIM_CONTROL");
}

QString serialOf(const ProductPtr &product)
{
    return product && ProductIsValid(product.Get()) ? KitText(product.Get(), &IkdProduct::get_SerialNumber, "SerialNumber") : QString();
}

// The actions of the list on that object and event, in the list's order.
std::vector<ActionPtr> actionsOn(IkdActions *list, int objectType, int index, int event)
{
    std::vector<ActionPtr> found;
    const LONG count = KitValue(list, &IkdActions::get_Count, "Count");
    for (LONG i = 0; i < count; ++i) {
        ActionPtr action;
        KitCheck(list->get_Item(i, action.Put()), "Item");
        if (int(KitValue(action.Get(), &IkdAction::get_ObjectType, "ObjectType")) == objectType
            && KitValue(action.Get(), &IkdAction::get_ObjectIndex, "ObjectIndex") == index
            && int(KitValue(action.Get(), &IkdAction::get_EventType, "EventType")) == event)
            found.push_back(action);
    }
    return found;
}

// A point of the picture where a click lands on hot spot `index` (and on no other).
std::optional<QPoint> pointOnHotSpot(const TmcHIDProductFrame &picture, int index)
{
    const QRect box = picture.HotSpotShape(index).boundingRect().toAlignedRect();
    const QPoint centre = box.center();
    if (picture.HotSpotAt(centre) == index)
        return centre;
    for (int y = box.top(); y <= box.bottom(); y += 2)
        for (int x = box.left(); x <= box.right(); x += 2)
            if (picture.HotSpotAt(QPoint(x, y)) == index)
                return QPoint(x, y);
    return std::nullopt;
}

// Counts the key events that reach a control.
class KeyEventCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
            ++count;
        return false;
    }
};

struct CtlRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// The built kestoctl in this test bed (it inherits the preload library and UMOCKDEV_DIR).
CtlRun kestoctl(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TSAN_OPTIONS"), QStringLiteral("suppressions=" KESTOCTL_TSAN_SUPPRESSIONS));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KESTOCTL_PATH), arguments);
    CtlRun run;
    if (!process.waitForStarted() || !process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QString show(const CtlRun &run) { return QStringLiteral("exit %1\nstdout:\n%2stderr:\n%3").arg(run.exitCode).arg(run.out, run.err); }

TEST(ActionRoad, AKeyboardActionBoundInTheWindowIsKeptAcrossAReplugAndRunByAPress)
{
    if (!inDevsimRun()) {
        if (e2e::isChildRun())
            GTEST_SKIP() << "not running under kesto-devsim";
        return;
    }
    const QString serial = QLatin1String(kSerial);
    // A new user: the test's own data folder, no profile yet.
    ASSERT_TRUE(ProfilesFolder(false).startsWith(qEnvironmentVariable("XDG_DATA_HOME") + QLatin1Char('/')));
    ASSERT_TRUE(QDir(ProfilesFolder(false)).isEmpty());
    QStringList handled;
    SetExceptionHandler([&](const QString &message) { handled << message; });
    const auto noHandler = qScopeGuard([] { SetExceptionHandler({}); });

    TKitRunTimeObjects kit;
    // The kit's arrivals and removals, heard as the settings window hears them.
    ManagerPtr watcher = kit.CreateManager();
    TKitEvents events(watcher);
    QStringList arrived;
    int removals = 0;
    QObject::connect(&events, &TKitEvents::productAdded, [&](const ProductPtr &p) { arrived << serialOf(p); });
    QObject::connect(&events, &TKitEvents::productRemoved, [&](const ProductPtr &) { ++removals; });

    TfmConfig window(kit);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    TfmProduct *product = window.ProductWindow();
    ASSERT_NE(product, nullptr);
    ASSERT_EQ(serialOf(product->Product()), serial);
    auto *editor = product->findChild<TfmActionEditor *>();
    ASSERT_NE(editor, nullptr);
    const auto button = [&](const char *name) { return editor->findChild<QToolButton *>(QLatin1String(name)); };
    auto *profiles = editor->findChild<QComboBox *>(QStringLiteral("cbProfiles"));
    auto *list = editor->findChild<QTableView *>(QStringLiteral("lvActions"));

    // The first connection keeps the device's actions as "Default".
    EXPECT_EQ(editor->Profiles(), QStringList{QStringLiteral("Default")});
    EXPECT_EQ(editor->CurrentProfile(), QStringLiteral("Default"));
    EXPECT_FALSE(editor->Modified());
    const QStringList factory = ActionTexts(editor->Actions());

    // Button 1 on the picture: hot spot "button1", the device's button 0.
    TmcHIDProductFrame *picture = product->Picture();
    ASSERT_NE(picture, nullptr);
    int spot = -1;
    for (int i = 0; i < int(picture->HotSpots().size()); ++i)
        if (picture->HotSpots()[size_t(i)].Name == QLatin1String("button1"))
            spot = i;
    ASSERT_GE(spot, 0);
    const std::optional<QPoint> at = pointOnHotSpot(*picture, spot);
    ASSERT_TRUE(at.has_value());
    QTest::mouseClick(picture, Qt::LeftButton, {}, *at);
    ASSERT_EQ(editor->CurrentObject(), int(ot_Button));
    ASSERT_EQ(editor->CurrentIndex(), 0);
    EXPECT_EQ(editor->findChild<QGroupBox *>(QStringLiteral("gbActions"))->title(),
              QStringLiteral("&Actions for ") + picture->HotSpots()[size_t(spot)].Hint);
    const int rowsBefore = list->model()->rowCount();

    // A new action through the New Action dialog: Press, Keyboard, OK.
    bool dialogSeen = false;
    const size_t steps = RunWithModalSteps([&] { button("btAddAction")->click(); }, {[&](QWidget *dialog) {
        dialogSeen = dialog->objectName() == QLatin1String("fmNewAction");
        auto *eventList = dialog->findChild<QListWidget *>(QStringLiteral("lbEvents"));
        auto *typeList = dialog->findChild<QListWidget *>(QStringLiteral("lbActions"));
        if (!eventList || !typeList)
            return false;
        const auto press = eventList->findItems(QStringLiteral("Press"), Qt::MatchExactly);
        const auto keyboard = typeList->findItems(QStringLiteral("Keyboard"), Qt::MatchExactly);
        if (press.size() != 1 || keyboard.size() != 1)
            return false;
        eventList->setCurrentItem(press.front());
        typeList->setCurrentItem(keyboard.front());
        dialog->findChild<QPushButton *>(QStringLiteral("btOK"))->click();
        return true;
    }});
    ASSERT_EQ(steps, 1u);
    EXPECT_TRUE(dialogSeen);
    ASSERT_EQ(list->model()->rowCount(), rowsBefore + 1);
    EXPECT_TRUE(editor->Modified());

    // Ctrl+Shift+F5 pressed on the real keyboard while the key field has the focus.
    auto *keys = editor->findChild<QLineEdit *>(QStringLiteral("edKeys"));
    ASSERT_NE(keys, nullptr);
    ASSERT_TRUE(keys->isVisible());
    // Without a window manager nothing gives the window the focus back when the dialog closes.
    if (!window.isActiveWindow()) {
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    keys->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), keys);
    KeyEventCounter reached;
    keys->installEventFilter(&reached);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier);
    keys->removeEventFilter(&reached);
    EXPECT_EQ(keys->text(), QStringLiteral("LCtrl+LShift+F5"));
    EXPECT_EQ(reached.count, 0) << "a key event reached the field: something was typed";
    EXPECT_EQ(QApplication::focusWidget(), keys);
    // The device's own actions on that press stay; the new one comes after them.
    const std::vector<ActionPtr> onPress = actionsOn(editor->Actions(), ot_Button, 0, et_Press);
    ASSERT_FALSE(onPress.empty());
    const ActionPtr bound = onPress.back();
    EXPECT_EQ(int(KitValue(bound.Get(), &IkdAction::get_ActionType, "ActionType")), int(at_Keyboard));
    const QString boundText = KitText(bound.Get(), &IkdAction::get_AsString, "AsString");

    // Saved as the new profile "Office".
    std::vector<TInputBoxRequest> asked;
    {
        const TInputBoxAnswererScope office([&](const TInputBoxRequest &request) {
            asked.push_back(request);
            return std::optional<QString>(QStringLiteral("Office"));
        });
        const TSeenBox box = AnswerMessageBox([&] { button("btNewProfile")->click(); });
        EXPECT_FALSE(box.Seen) << box.Text.toStdString();
    }
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Title, QStringLiteral("New Profile"));
    EXPECT_EQ(editor->CurrentProfile(), QStringLiteral("Office"));
    EXPECT_EQ(profiles->currentText(), QStringLiteral("Office"));
    EXPECT_FALSE(editor->Modified());
    EXPECT_TRUE(editor->Profiles().contains(QStringLiteral("Default")));
    const QStringList office = ActionTexts(editor->Actions());
    ASSERT_EQ(office.size(), factory.size() + 1);
    EXPECT_TRUE(office.contains(boundText));

    // Written to the device.
    const TSeenBox saved = AnswerMessageBox([&] { button("btSaveToDevice")->click(); });
    EXPECT_EQ(saved.Text, QStringLiteral("Device updated."));
    EXPECT_EQ(saved.Icon, QMessageBox::Information);
    EXPECT_EQ(saved.Count, 1);

    // Unplugged and plugged again: the window gets the device anew and finds its profile.
    e2e::ControlClient control;
    ASSERT_TRUE(control.connectTo(qEnvironmentVariable("KESTO_DEVSIM_CONTROL")));
    ASSERT_EQ(control.send(QStringLiteral("unplug ") + serial), QStringLiteral("ok"));
    ASSERT_TRUE(e2e::waitUntil([&] { return removals == 1 && !ProductIsValid(product->Product().Get()); })) << removals;
    EXPECT_TRUE(editor->Product() == nullptr || !ProductIsValid(editor->Product().Get()));
    const QString plugged = control.send(QStringLiteral("plug ") + serial);
    ASSERT_TRUE(plugged.startsWith(QLatin1String("ok "))) << plugged.toStdString();
    ASSERT_TRUE(e2e::waitUntil([&] { return arrived.contains(serial) && serialOf(product->Product()) == serial; }))
        << arrived.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(editor->Product(), product->Product());
    EXPECT_EQ(editor->CurrentProfile(), QStringLiteral("Office"));
    EXPECT_EQ(profiles->currentText(), QStringLiteral("Office"));
    EXPECT_FALSE(editor->Modified());
    EXPECT_EQ(ActionTexts(editor->Actions()), office);
    // The device comes back with nothing chosen; a click on button 1 lists its actions again,
    // the new one among them.
    ASSERT_EQ(product->Picture(), picture);
    EXPECT_EQ(editor->CurrentObject(), int(ot_none));
    EXPECT_FALSE(picture->HotSpots()[size_t(spot)].Selected) << "button 1 looks chosen while no object is listed";
    QTest::mouseClick(picture, Qt::LeftButton, {}, *at);
    EXPECT_EQ(editor->CurrentObject(), int(ot_Button));
    EXPECT_EQ(editor->CurrentIndex(), 0);
    EXPECT_EQ(list->model()->rowCount(), rowsBefore + 1);

    // kestoctl reads the same table from the device, the keyboard action on button 1's press
    // with its keys.
    const CtlRun json = kestoctl({QStringLiteral("actions"), serial, QStringLiteral("--json")});
    ASSERT_EQ(json.exitCode, 0) << show(json).toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(json.out.toUtf8()).array();
    QStringList raws;
    for (const QJsonValue &row : rows)
        raws << row[QStringLiteral("raw")].toString();
    EXPECT_EQ(raws, office) << json.out.toStdString();
    QJsonObject keyRow;
    for (const QJsonValue &row : rows)
        if (row[QStringLiteral("raw")].toString() == boundText)
            keyRow = row.toObject();
    ASSERT_FALSE(keyRow.isEmpty()) << json.out.toStdString();
    EXPECT_EQ(keyRow[QStringLiteral("object")].toString(), KitText(bound.Get(), &IkdAction::get_ObjectName, "ObjectName"));
    EXPECT_EQ(keyRow[QStringLiteral("event")].toString(), KitText(bound.Get(), &IkdAction::get_EventDesc, "EventDesc"));
    EXPECT_EQ(keyRow[QStringLiteral("keys")].toArray(), (QJsonArray{QStringLiteral("LCtrl"), QStringLiteral("LShift"), QStringLiteral("F5")}));
    EXPECT_EQ(keyRow[QStringLiteral("usages")].toArray(), (QJsonArray{224, 225, 62}));

    const CtlRun text = kestoctl({QStringLiteral("actions"), serial});
    ASSERT_EQ(text.exitCode, 0) << show(text).toStdString();
    const QStringList keyLines = text.out.split(QLatin1Char('\n')).filter(QStringLiteral("LCtrl+LShift+F5"));
    ASSERT_EQ(keyLines.size(), 1) << text.out.toStdString();
    for (const QString &part : {keyRow[QStringLiteral("object")].toString(), keyRow[QStringLiteral("event")].toString(), boundText})
        EXPECT_TRUE(keyLines[0].contains(part)) << part.toStdString() << " in " << keyLines[0].toStdString();

    // A press of button 1 (kesto-devsim's button 0) runs the action: the keys it sends.
    const QString answer = control.send(QStringLiteral("press ") + serial + QStringLiteral(" 0"));
    ASSERT_TRUE(answer.startsWith(QLatin1String("ok ["))) << answer.toStdString();
    // Every action on that press runs, the keyboard action last, as the table lists them.
    const QJsonArray ran = QJsonDocument::fromJson(answer.mid(3).toUtf8()).array();
    ASSERT_EQ(ran.size(), qsizetype(onPress.size())) << answer.toStdString();
    EXPECT_EQ(e2e::actionsRan(answer).count(QStringLiteral("keyboard")), 1) << answer.toStdString();
    const QJsonObject keyboard = ran.last().toObject();
    EXPECT_EQ(keyboard[QStringLiteral("action")].toString(), QStringLiteral("keyboard"));
    EXPECT_EQ(keyboard[QStringLiteral("event")].toString(), QStringLiteral("press"));
    EXPECT_EQ(keyboard[QStringLiteral("operation")].toString(), QStringLiteral("click"));
    EXPECT_EQ(keyboard[QStringLiteral("keys")].toArray(), (QJsonArray{QStringLiteral("LCtrl"), QStringLiteral("LShift"), QStringLiteral("F5")}));
    EXPECT_EQ(keyboard[QStringLiteral("usages")].toArray(), (QJsonArray{224, 225, 62}));

    EXPECT_TRUE(handled.isEmpty()) << handled.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace kesto::configurator::test
