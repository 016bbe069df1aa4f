// Failures inside the program are exceptions carrying a message text.
#pragma once

#include <QString>
#include <exception>

namespace kesto {

// The general exception class: a message text, nothing else.
class Exception : public std::exception {
public:
    explicit Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &Message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A list operation with an index outside the list.
class EListError : public Exception {
public:
    using Exception::Exception;
    static EListError outOfBounds(qsizetype index)
    {
        return EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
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
