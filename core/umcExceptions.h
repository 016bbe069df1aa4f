// Failures inside the program are exceptions carrying a message text. Beside the message,
// which stays exactly as raised, an exception may carry a detail (kind, errno, and a message
// that gains context as the exception passes the layers) for logs and tools.
#pragma once

#include "KestoError.h"

#include <QString>
#include <exception>
#include <utility>

namespace kesto {

// The general exception class: a message text, and an optional detail.
class Exception : public std::exception {
public:
    explicit Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    Exception(QString message, Error detail) : Exception(std::move(message)) { m_detail = std::move(detail); }
    const QString &Message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

    // What went wrong in more words than the message; when nothing was attached, the message
    // itself with the context gathered on the way.
    Error Detail() const { return m_detail ? m_detail : Error(ErrorKind::IO, m_message); }
    bool HasDetail() const { return bool(m_detail); }
    // For logs: the detail, and the message as raised when the detail says something else.
    QString Describe() const
    {
        return m_detail ? m_detail.message() + QStringLiteral(" (\"") + m_message + QStringLiteral("\")") : m_message;
    }
    void AddContext(const QString &what)
    {
        if (!m_detail)
            m_detail = Error(ErrorKind::IO, m_message);
        m_detail.addContext(what);
    }

private:
    QString m_message;
    QByteArray m_utf8;
    Error m_detail;
};

// Runs Body; an exception of ours that passes gains "What" in front of its detail.
template <class F>
decltype(auto) WithErrorContext(const QString &What, F &&Body)
{
    try {
        return Body();
    } catch (Exception &e) {
        e.AddContext(What);
        throw;
    }
}

// A list operation with an index outside the list.
class EListError : public Exception {
public:
    using Exception::Exception;
    static EListError outOfBounds(qsizetype index)
    {
        return EListError(QStringLiteral("List index out of bounds (%1)").arg(index), Error(ErrorKind::Invalid, QStringLiteral("list index %1 is out of bounds").arg(index)));
    }
};

// File errors: opening, creating, reading or writing a file.
class EFileError : public Exception {
public:
    using Exception::Exception;
};

// The HID transport's exception class.
class EHIDException : public Exception {
public:
    using Exception::Exception;
};

} // namespace kesto
