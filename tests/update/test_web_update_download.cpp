// Downloading an update: progress, the size and SHA-256 check before anything is put in
// place, cancel, names that would leave the target folder, and the log.
#include "Ed25519TestKey.h"
#include "LocalHttpServer.h"
#include "UpdateSite.h"
#include "umcUtils.h"
#include "umcWebUpdateClient.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace kesto;
using namespace kesto::test;

namespace {

// One fileProgress event as the fixture records it: the file's name, the bytes received so far and
// the file's full size.
struct Progress {
    QString Name;
    qint64 Pos;
    qint64 Size;
};

// Builds size bytes that cycle through 61 values starting at seed, so bodies are repeatable and
// differ by seed; for example pattern(3, 'A') is "ABC", and byte 61 starts over at seed.
QByteArray pattern(int size, char seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char(seed + i % 61);
    return data;
}

// Gives an empty array when the file cannot be opened, so a missing file never equals a non-empty
// expected body.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test gets its own local HTTP server, an empty temporary target folder and an update client,
// with every status, error and progress event recorded in order.
class WebUpdateDownload : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp ends the test, so no test runs without a usable target folder.
        ASSERT_TRUE(target.isValid());
        update.SetURL(server.url(QStringLiteral("/MyKestoMic/mkesm.inf")));
        update.SetCurVersionInfo(QStringLiteral("1.0.0.0"));
        update.SetPublicKey(siteKey().publicKeyBase64());
        update.IsSystemManaged = [] { return false; };
        // Only non-zero errors are kept, so errors stays empty on a run that does not fail, while
        // statuses keeps the whole sequence.
        QObject::connect(&update, &TmcWebUpdate::statusChanged, [this](const QString &, int Status, int Error) {
            statuses.push_back(Status);
            if (Error)
                errors.push_back(Error);
        });
        QObject::connect(&update, &TmcWebUpdate::fileProgress, [this](const QString &Name, qint64 Pos, qint64 Size) {
            progress.push_back({Name, Pos, Size});
        });
    }

    // Publishes control, connects, and points every file at the test's folder.
    void connect(const SiteControl &control)
    {
        // The control file must be published before StartConnection reads it; TargetDir is
        // overwritten only after connecting, because connecting fills the list with each file's
        // own folder.
        publish(server, QStringLiteral("/MyKestoMic/mkesm.inf"), control);
        ASSERT_EQ(update.StartConnection(), 0);
        for (TWebUpdateFileItem &item : update.FileList())
            item.TargetDir = target.path();
    }

    QStringList targetEntries() const
    {
        // Hidden files are listed too, so a leftover partial download with a hidden name still
        // shows up; sorting by name keeps the comparisons independent of the file system's order.
        return QDir(target.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Members are destroyed in reverse order, so the client goes first while the server and folder
    // it uses still exist.
    LocalHttpServer server;
    QTemporaryDir target;
    TmcWebUpdate update;
    std::vector<int> statuses;
    std::vector<int> errors;
    std::vector<Progress> progress;
};

// A firmware file followed by a data file, so one run covers both kinds; the order checks in the
// first test depend on the firmware file being first.
SiteControl twoFiles()
{
    SiteControl control;
    control.Files = {{QStringLiteral("2E5A7217_0102.kfw"), QStringLiteral("firmware"), pattern(40000, 'A'),
                      QStringLiteral("1.2.2"), 4096},
                     {QStringLiteral("help.dat"), QStringLiteral("data"), pattern(10000, '0'), QStringLiteral("7"), 1000}};
    return control;
}

TEST_F(WebUpdateDownload, TwoFilesWithProgressArePutInPlace)
{
    const SiteControl control = twoFiles();
    connect(control);
    // The fixture's listener was connected first and both fire once per event, so index i here
    // lines up with progress[i].
    std::vector<int> activeDuringProgress;
    // Beside the fixture's listener, which records the events themselves.
    QObject::connect(&update, &TmcWebUpdate::fileProgress,
                     [&](const QString &, qint64, qint64) { activeDuringProgress.push_back(update.ActiveFile()); });

    ASSERT_TRUE(update.DoUpdate());
    EXPECT_EQ(update.LastError(), 0);
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(update.Cancelled());
    // twoFiles leaves Restart at its default, and a successful install reports that the
    // application must restart; with Restart false, DoUpdateConnectsFirstWhenNotConnected expects
    // the opposite.
    EXPECT_TRUE(update.AppNeedsRestart());
    EXPECT_TRUE(update.InstallCommand().isEmpty());
    EXPECT_EQ(targetEntries(), QStringList({QStringLiteral("2E5A7217_0102.kfw"), QStringLiteral("help.dat")}));
    for (const SiteFile &file : control.Files)
        EXPECT_EQ(readFile(QDir(target.path()).filePath(file.Name)), file.Body) << file.Name.toStdString();

    // Each file's events: its own name and size, from 0 up to the size, never backwards.
    for (int index = 0; index < 2; ++index) {
        const SiteFile &file = control.Files.at(index);
        std::vector<qint64> positions;
        for (std::size_t i = 0; i < progress.size(); ++i) {
            if (progress[i].Name != file.Name)
                continue;
            EXPECT_EQ(progress[i].Size, file.Body.size());
            EXPECT_EQ(activeDuringProgress[i], index);
            positions.push_back(progress[i].Pos);
        }
        SCOPED_TRACE(file.Name.toStdString());
        // At least two events per file, the 0 at the start and the full size at the end, even when
        // the body arrives in one piece.
        ASSERT_GE(positions.size(), 2u);
        EXPECT_EQ(positions.front(), 0);
        EXPECT_EQ(positions.back(), file.Body.size());
        // is_sorted lets equal neighbours pass, so a repeated position is fine but any step back
        // fails.
        EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    }
    // The files are fetched in list order: all of the firmware file's events come before
    // help.dat's.
    EXPECT_EQ(progress.front().Name, control.Files.at(0).Name);
    EXPECT_EQ(progress.back().Name, control.Files.at(1).Name);

    // Connecting, connected, then per file downloading and verified, then installed.
    const std::vector<int> expected = {wusConnecting, wusConnected, wusDownloading, wusVerified,
                                       wusDownloading, wusVerified, wusInstalled};
    // Exact equality proves one verified status per file and a single installed status after both,
    // so nothing is put in place until every file has passed.
    EXPECT_EQ(statuses, expected);
}

TEST_F(WebUpdateDownload, ChunkedBodiesAreReadWhole)
{
    SiteControl control;
    control.Files = {{QStringLiteral("help.dat"), QStringLiteral("data"), pattern(5000, 'a')}};
    connect(control);
    LocalHttpServer::Route chunked;
    chunked.Body = control.Files.at(0).Body;
    // With 700-byte pieces, the 5000-byte body goes out as seven full pieces and one of 100 bytes.
    chunked.PieceSize = 700;
    chunked.Chunked = true;
    // Set after connect, so only help.dat's route changes; the control file is already read.
    server.setRoute(QStringLiteral("/MyKestoMic/files/help.dat"), chunked);
    ASSERT_TRUE(update.DoUpdate());
    EXPECT_EQ(readFile(QDir(target.path()).filePath(QStringLiteral("help.dat"))), chunked.Body);
}

TEST_F(WebUpdateDownload, AFileThatDoesNotMatchIsDiscardedAndNothingIsInstalled)
{
    struct Case {
        const char *what;
        QByteArray served; // what the server sends for the second file instead
    };
    // In every case the firmware file before help.dat is served correctly, so the failure of the
    // second file must also drop the first.
    const QByteArray good = twoFiles().Files.at(1).Body;
    QByteArray changed = good;
    // Flipping one bit keeps the length at 10000, so only the digest can catch this case, while
    // the short and long cases also differ in size.
    changed[5000] = char(changed[5000] ^ 0x20);
    const Case cases[] = {
        {"one byte changed", changed},
        {"one byte short", good.left(good.size() - 1)},
        {"one byte more", good + "!"},
        {"twice as long", good + good},
        {"empty", QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // errors is cleared for each case because the fixture only appends; statuses is not, so
        // only its last entry is checked.
        errors.clear();
        connect(twoFiles());
        server.setFile(QStringLiteral("/MyKestoMic/files/help.dat"), c.served, 1000);
        EXPECT_FALSE(update.DoUpdate());
        EXPECT_EQ(update.LastError(), wueDigest);
        // Exactly one error per failed run, and it is the digest error even when the size is
        // wrong.
        EXPECT_EQ(errors, std::vector<int>{wueDigest});
        EXPECT_EQ(statuses.back(), wusError);
        EXPECT_FALSE(update.Cancelled());
        EXPECT_FALSE(update.AppNeedsRestart());
        // Neither the bad file nor the good one before it, nor a temporary file.
        EXPECT_EQ(targetEntries(), QStringList());
    }
}

// An existing help.dat must stay as it was: the new one fails its check before anything would
// replace the old one.
TEST_F(WebUpdateDownload, AnOlderFileIsKeptWhenTheNewOneDoesNotMatch)
{
    connect(twoFiles());
    const QString existing = QDir(target.path()).filePath(QStringLiteral("help.dat"));
    QFile old(existing);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old help");
    old.close();
    // An 8-byte body where 10000 bytes are expected.
    server.setFile(QStringLiteral("/MyKestoMic/files/help.dat"), "tampered");
    EXPECT_FALSE(update.DoUpdate());
    EXPECT_EQ(readFile(existing), QByteArray("old help"));
    EXPECT_EQ(targetEntries(), QStringList{QStringLiteral("help.dat")});
}

TEST_F(WebUpdateDownload, AServerErrorOnAFileIsItsStatus)
{
    for (int status : {404, 500}) {
        SCOPED_TRACE(status);
        connect(twoFiles());
        server.setStatus(QStringLiteral("/MyKestoMic/files/help.dat"), status);
        EXPECT_FALSE(update.DoUpdate());
        // The HTTP status becomes LastError as it is, so 404 and 500 stay apart from the client's
        // own error codes.
        EXPECT_EQ(update.LastError(), status);
        EXPECT_EQ(targetEntries(), QStringList());
    }
}

TEST_F(WebUpdateDownload, CancelBetweenPiecesStopsAndInstallsNothing)
{
    connect(twoFiles());
    // Asked while the second file comes: the first one, already verified, is dropped too.
    int asked = 0;
    // Returns true only while the second file is active, so the first file downloads in full and
    // asked counts at least one poll for each file.
    update.OnProgressCancel = [&] {
        ++asked;
        return update.ActiveFile() == 1;
    };
    int cancelStatuses = 0;
    // Connected after the fixture's listener, so the status is recorded before this handler runs.
    QObject::connect(&update, &TmcWebUpdate::statusChanged, [&](const QString &, int Status, int) {
        // The dialog answers a cancel status by cancelling; that must do no harm.
        if (Status == wusCancelled) {
            ++cancelStatuses;
            // A second cancel while already cancelled; cancelStatuses staying at 1 shows that it
            // emits no further cancelled status.
            update.Cancel();
        }
    });
    EXPECT_FALSE(update.DoUpdate());
    EXPECT_TRUE(update.Cancelled());
    EXPECT_GE(asked, 2);
    EXPECT_EQ(cancelStatuses, 1);
    // A cancel is not an error, so LastError stays 0.
    EXPECT_EQ(update.LastError(), 0);
    EXPECT_FALSE(update.AppNeedsRestart());
    EXPECT_EQ(targetEntries(), QStringList());

    // The next attempt starts afresh.
    update.OnProgressCancel = [] { return false; };
    // The file list from the earlier connect is reused; a successful run clears the cancelled
    // flag.
    EXPECT_TRUE(update.DoUpdate());
    EXPECT_FALSE(update.Cancelled());
}

TEST_F(WebUpdateDownload, CancelCalledDuringTheDownloadStopsIt)
{
    connect(twoFiles());
    QObject::connect(&update, &TmcWebUpdate::fileProgress, [&](const QString &, qint64 Pos, qint64) {
        // Pos > 0 skips the opening zero event, so the cancel comes after part of the first file
        // has arrived.
        if (Pos > 0)
            update.Cancel();
    });
    EXPECT_FALSE(update.DoUpdate());
    EXPECT_TRUE(update.Cancelled());
    EXPECT_EQ(targetEntries(), QStringList());
}

TEST_F(WebUpdateDownload, CancelWhileTheServerSendsNothingStopsIt)
{
    connect(twoFiles());
    LocalHttpServer::Route silent;
    silent.Stall = true;
    const QString second = QStringLiteral("/MyKestoMic/files/help.dat");
    server.setRoute(second, silent);
    // The user cancels once the second file has been asked for and nothing comes.
    update.OnProgressCancel = [&] { return server.requests().contains(second); };
    EXPECT_FALSE(update.DoUpdate());
    EXPECT_TRUE(update.Cancelled());
    EXPECT_EQ(update.LastError(), 0);
    EXPECT_EQ(targetEntries(), QStringList());
}

TEST_F(WebUpdateDownload, NamesThatLeaveTheTargetFolderAreRefused)
{
    SiteControl control;
    control.Files = {{QStringLiteral("help.dat"), QStringLiteral("data"), "help"}};
    // outside lies inside the target folder with inner below it: "../help.dat" from inner would
    // land in outside, which must stay empty.
    const QString outside = QDir(target.path()).filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(QDir(outside).filePath(QStringLiteral("inner"))));
    // "sub/help.dat" stays below inner and is still refused, and ".." names the folder itself
    // rather than a file.
    for (const QString &name : {QStringLiteral("../help.dat"), QStringLiteral(".."), QStringLiteral("sub/help.dat")}) {
        SCOPED_TRACE(name.toStdString());
        connect(control);
        update.FileList()[0].Name = name;
        update.FileList()[0].TargetDir = QDir(outside).filePath(QStringLiteral("inner"));
        // Cleared after connecting, so an empty request list shows the name was refused before any
        // download began.
        server.clearRequests();
        EXPECT_FALSE(update.DoUpdate());
        EXPECT_EQ(update.LastError(), wueTarget);
        EXPECT_TRUE(server.requests().isEmpty());
        EXPECT_EQ(QDir(outside).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // Refused already in the control file.
    serveSigned(server, QStringLiteral("/MyKestoMic/mkesm.inf"),
                controlFileText(control).replace("Name=help.dat", "Name=../../.bashrc"));
    // A control file naming a file outside its folder fails StartConnection with the same error
    // and leaves no files listed.
    EXPECT_EQ(update.StartConnection(), wueTarget);
    EXPECT_TRUE(update.FileList().empty());
}

TEST_F(WebUpdateDownload, AFileAtAnAddressThatIsNotAllowedIsRefused)
{
    SiteControl control;
    control.Files = {{QStringLiteral("help.dat"), QStringLiteral("data"), "help"}};
    // A file URL of its own that points to another host over plain http is refused as wueScheme.
    control.Files[0].URL = QStringLiteral("http://downloads.example.com/help.dat");
    connect(control);
    EXPECT_FALSE(update.DoUpdate());
    EXPECT_EQ(update.LastError(), wueScheme);
    EXPECT_EQ(targetEntries(), QStringList());
}

// connect() is never called here: DoUpdate reads the control file itself, and the data file goes
// to the folder the control file gives it.
TEST_F(WebUpdateDownload, DoUpdateConnectsFirstWhenNotConnected)
{
    SiteControl control;
    control.Restart = false;
    control.Files = {{QStringLiteral("help.dat"), QStringLiteral("data"), "help"}};
    publish(server, QStringLiteral("/MyKestoMic/mkesm.inf"), control);
    ASSERT_TRUE(update.DoUpdate());
    EXPECT_FALSE(update.AppNeedsRestart());
    EXPECT_EQ(readFile(QDir(AppDataFolder(false)).filePath(QStringLiteral("help.dat"))), QByteArray("help"));
    // Removed afterwards, because AppDataFolder is shared by every test in the process.
    QFile::remove(QDir(AppDataFolder(false)).filePath(QStringLiteral("help.dat")));
}

TEST_F(WebUpdateDownload, FirmwareFilesGoToTheFolderTheCallerSets)
{
    SiteControl control;
    control.Files = {{QStringLiteral("2E5A7217_0102.kfw"), QStringLiteral("firmware"), "package"}};
    publish(server, QStringLiteral("/MyKestoMic/mkesm.inf"), control);
    ASSERT_EQ(update.StartConnection(), 0);
    // Before the caller changes it, a firmware file's folder is FirmwareFolder(false).
    EXPECT_EQ(update.FileList()[0].TargetDir, FirmwareFolder(false));
    const QString device = QDir(target.path()).filePath(QStringLiteral("Firmware/2E5A7217"));
    // This folder does not exist yet, so the successful read below shows DoUpdate creates missing
    // target folders.
    update.FileList()[0].TargetDir = device;
    ASSERT_TRUE(update.DoUpdate());
    EXPECT_EQ(readFile(QDir(device).filePath(QStringLiteral("2E5A7217_0102.kfw"))), QByteArray("package"));
}

TEST_F(WebUpdateDownload, TheLogHasOneLinePerStepAndNeverTheKey)
{
    // A fresh key instead of the site key, so its public key text can only reach the log through
    // this test.
    const Ed25519TestKey key;
    const QString publicKey = key.publicKeyBase64();
    const QString log = QDir(target.path()).filePath(QStringLiteral("wupdate.log"));
    update.SetLogging(true);
    update.SetLogFileName(log);
    update.SetPublicKey(publicKey);
    SiteControl control;
    control.Files = {{QStringLiteral("help.dat"), QStringLiteral("data"), "help"}};
    const QByteArray text = publish(server, QStringLiteral("/MyKestoMic/mkesm.inf"), control);
    // The signature is served beside the control file, made with the key set as the client's
    // public key.
    server.setFile(QStringLiteral("/MyKestoMic/mkesm.inf.sig"), key.signatureBase64(text));
    ASSERT_EQ(update.StartConnection(), 0);
    update.FileList()[0].TargetDir = QDir(target.path()).filePath(QStringLiteral("data"));
    ASSERT_TRUE(update.DoUpdate());
    // A failing second connect gives the log a last line that should carry the status 404.
    server.setStatus(QStringLiteral("/MyKestoMic/mkesm.inf"), 404);
    EXPECT_EQ(update.StartConnection(), 404);

    const QString written = QString::fromUtf8(readFile(log));
    const QStringList lines = written.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 6);
    EXPECT_TRUE(lines.front().contains(server.url(QStringLiteral("/MyKestoMic/mkesm.inf"))));
    EXPECT_TRUE(written.contains(server.url(QStringLiteral("/MyKestoMic/files/help.dat"))));
    EXPECT_TRUE(lines.back().contains(QStringLiteral("404")));
    EXPECT_FALSE(written.contains(publicKey));
    // The first 12 characters are checked too, so even a shortened key in the log fails the test.
    EXPECT_FALSE(written.contains(publicKey.left(12)));

    // Logging off: nothing more is written.
    update.SetLogging(false);
    EXPECT_EQ(update.StartConnection(), 404);
    // The file is compared whole, so even one extra line written with logging off fails the test.
    EXPECT_EQ(QString::fromUtf8(readFile(log)), written);
}

TEST_F(WebUpdateDownload, NotEnoughFreeSpaceFetchesNothing)
{
    const SiteControl control = twoFiles();
    const qint64 needed = control.Files.at(0).Body.size() + control.Files.at(1).Body.size();
    connect(control);
    QStringList askedFor;
    update.FreeSpace = [&](const QString &Folder) {
        askedFor << Folder;
        // Exactly the 50000 bytes of the two bodies; the client asks for more than the bodies
        // alone, so this is refused.
        return needed; // the files would fit, the margin would not
    };
    server.clearRequests();
    EXPECT_FALSE(update.DoUpdate());
    EXPECT_EQ(update.LastError(), wueNoSpace);
    EXPECT_EQ(errors, std::vector<int>{wueNoSpace});
    // Both files go to the one target folder, so free space is asked for once, for that folder.
    EXPECT_EQ(askedFor, QStringList{target.path()}) << "one disk, asked once";
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(targetEntries(), QStringList());

    // 1 MiB over the bodies' size, 50000 + 1048576 bytes, is enough.
    update.FreeSpace = [&](const QString &) { return needed + (qint64(1) << 20); };
    EXPECT_TRUE(update.DoUpdate());
}

TEST_F(WebUpdateDownload, AFileThatTricklesIsStoppedAtItsDeadline)
{
    SiteControl control;
    control.Files = {{QStringLiteral("help.dat"), QStringLiteral("data"), pattern(200, 'a')}};
    connect(control);
    LocalHttpServer::Route trickle;
    trickle.Body = control.Files.at(0).Body;
    trickle.PieceSize = 1;
    // One byte every 100 ms takes about 20 seconds for 200 bytes, far longer than the deadlines
    // below allow.
    trickle.PieceDelayMs = 100;
    server.setRoute(QStringLiteral("/MyKestoMic/files/help.dat"), trickle);
    update.SetDeadlines(1000, 500);
    EXPECT_FALSE(update.DoUpdate());
    EXPECT_EQ(update.LastError(), wueDeadline);
    EXPECT_FALSE(update.Cancelled());
    EXPECT_EQ(targetEntries(), QStringList());
}

TEST_F(WebUpdateDownload, SizesThatTheCapsForbidAreRefusedBeforeFetching)
{
    connect(twoFiles());
    // Changed after the control file was read: the download holds to the caps itself.
    update.FileList()[1].Size = MaxUpdateFileSize + 1;
    server.clearRequests();
    EXPECT_FALSE(update.DoUpdate());
    EXPECT_EQ(update.LastError(), wueTooLarge);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(WebUpdateDownload, TwoFilesForOnePlaceAreRefused)
{
    SiteControl control;
    control.Files = {{QStringLiteral("help.dat"), QStringLiteral("data"), "first"},
                     {QStringLiteral("help.dat"), QStringLiteral("data"), "second"}};
    // Only the URL differs, so the two entries still share a name and folder, and that collision
    // is refused before either file is fetched.
    control.Files[1].URL = QStringLiteral("files/help2.dat");
    connect(control);
    server.clearRequests();
    EXPECT_FALSE(update.DoUpdate());
    EXPECT_EQ(update.LastError(), wueTarget);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(targetEntries(), QStringList());
}

} // namespace
