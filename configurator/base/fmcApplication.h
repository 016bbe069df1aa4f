// The program's application object: an exception thrown in a slot or event handler goes to
// the application-wide handler and the event loop goes on.
#pragma once

#include <QApplication>

namespace kesto::configurator {

class TKestoApplication : public QApplication {
    Q_OBJECT
public:
    TKestoApplication(int &argc, char **argv);

    // Delivers the event; an exception on the way is handed to HandleException and the
    // event counts as not handled.
    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace kesto::configurator
