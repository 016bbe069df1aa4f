// Collects the messages of one log category while it lives, at every level.
#pragma once

#include <QLoggingCategory>
#include <QStringList>

#include <cstring>

class TLogCapture {
public:
    // Turns the category on at every level and sends all messages through Handler; Current is one
    // static, so only the newest capture collects.
    explicit TLogCapture(const char *Category) : Name(Category)
    {
        Current = this;
        QLoggingCategory::setFilterRules(QStringLiteral("%1=true").arg(QLatin1String(Category)));
        Previous = qInstallMessageHandler(&TLogCapture::Handler);
    }
    ~TLogCapture()
    {
        qInstallMessageHandler(Previous);
        // This clears every filter rule, not only the one set above.
        QLoggingCategory::setFilterRules(QString());
        Current = nullptr;
    }
    TLogCapture(const TLogCapture &) = delete;
    TLogCapture &operator=(const TLogCapture &) = delete;

    QStringList Lines;

private:
    static void Handler(QtMsgType, const QMessageLogContext &Context, const QString &Message)
    {
        // Messages of other categories are not passed on to Previous; they are dropped.
        if (Current && Context.category && std::strcmp(Context.category, Current->Name) == 0)
            Current->Lines << Message;
    }
    static inline TLogCapture *Current = nullptr;
    const char *Name;
    QtMessageHandler Previous = nullptr;
};
