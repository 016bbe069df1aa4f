// The program's application object. Slots catch exceptions at their entry; one that still
// reaches the event loop from a slot or event handler goes to the application-wide handler
// here, as the last resort, and the event loop goes on.
#pragma once

#include <QApplication>

#include <atomic>

namespace kesto::configurator {

class TKestoApplication : public QApplication {
    Q_OBJECT
public:
    TKestoApplication(int &argc, char **argv);

    // Delivers the event; an exception on the way is handed to HandleException and the
    // event counts as not handled.
    bool notify(QObject *receiver, QEvent *event) override;

    // How many exceptions notify caught: each is a slot or handler that let one out.
    int EscapedExceptions() const { return FEscaped.load(); }

private:
    std::atomic<int> FEscaped = 0;
};

} // namespace kesto::configurator
