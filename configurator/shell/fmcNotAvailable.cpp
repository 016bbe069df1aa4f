/*
 * Shows the user a modal notice that a function is not yet available, and logs the same fact.
 */
#include "fmcNotAvailable.h"

#include <QLoggingCategory>
#include <QMessageBox>

// Only declares lcApp; its definition lies in another translation unit.
Q_DECLARE_LOGGING_CATEGORY(lcApp)

namespace kesto::configurator {

void ShowNotAvailable(QWidget *Parent, const QString &What)
{
    qCInfo(lcApp).noquote() << What << "is not available in this build";
    QMessageBox Box(QMessageBox::Information, QStringLiteral("MyKestoMic"), QLatin1String(NotAvailableText),
                    QMessageBox::Ok, Parent);
    Box.setObjectName(QStringLiteral("NotAvailableBox"));
    // Blocks until the user closes the box.
    Box.exec();
}

} // namespace kesto::configurator
