// What the end-to-end tests share: a client of kesto-devsim's control socket and a run of
// kesto-devsim as a child process.
#pragma once

#include "ChildLines.h"
#include "EventLoopWait.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>

// Readable QStrings in the failure messages.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace kesto::e2e {

using kesto::test::DefaultWaitMs;
using kesto::test::waitUntil;

// True in a process that runs with the umockdev preload library and a test bed.
bool inMockEnvironment();

// Tests that run themselves again as the command of a kesto-devsim. True in that run
// (KESTO_E2E_CHILD set), which tells its outcome by its exit code (77 for a skip).
bool isChildRun();
// What such a test program returns once its tests have run with this result: the result
// itself, or in that run 77 for a skip and 3 when the filter found no test. Inline, so that
// a program built without kesto-devsim needs nothing else of this harness.
inline int childRunExitCode(int testResult)
{
    if (!std::getenv("KESTO_E2E_CHILD"))
        return testResult;
    const ::testing::UnitTest &unit = *::testing::UnitTest::GetInstance();
    if (unit.test_to_run_count() == 0)
        return 3; // the filter found nothing: not a pass
    if (testResult == 0 && unit.skipped_test_count() > 0)
        return 77;
    return testResult;
}
// In the run that starts it: runs the current test again under a kesto-devsim with these
// arguments and a control socket (KESTO_DEVSIM_CONTROL), and passes, fails or skips as
// that run does.
void runCurrentTestUnderDevsim(const QStringList &devsimArguments);

// The kind ("action") of each action a button command's answer says the device ran, in
// order; any other answer comes back whole as the one item, for the failure message.
QStringList actionsRan(const QString &answer);

// One connection to a control socket: a line out, a line back.
class ControlClient {
public:
    ControlClient() = default;
    ~ControlClient();
    ControlClient(const ControlClient &) = delete;
    ControlClient &operator=(const ControlClient &) = delete;

    // Tries until the socket accepts or timeoutMs pass.
    bool connectTo(const QString &path, int timeoutMs = DefaultWaitMs);
    // The answer without its end of line; "" when none came in time.
    QString send(const QString &command, int timeoutMs = DefaultWaitMs);
    void close();

private:
    int m_fd = -1;
    std::string m_pending;
};

// kesto-devsim with the given arguments, its output kept for the test to read.
class DevsimRun {
public:
    explicit DevsimRun(const QStringList &arguments, const QStringList &extraEnvironment = {});
    ~DevsimRun();

    QProcess &process() { return m_process; }
    // Waits for a line of standard output that contains text; the line, or "" on timeout.
    QString waitForLine(const QString &text, int timeoutMs = DefaultWaitMs);
    // Every complete line of standard output so far.
    QStringList lines();
    void write(const QByteArray &bytes) { m_process.write(bytes); }
    // Waits for the end; its exit code, or -1 when it did not end in time (it is killed).
    int finish(int timeoutMs = DefaultWaitMs);
    QString standardError();

private:
    QProcess m_process;
    test::ChildLines m_out{m_process, QProcess::StandardOutput};
    test::ChildLines m_err{m_process, QProcess::StandardError};
};

} // namespace kesto::e2e
