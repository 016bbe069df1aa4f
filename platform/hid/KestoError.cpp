/*
 * Turns errno values into error kinds and readable messages, names each kind for display, and lets
 * callers prefix context onto a message as it travels up. fromErrno pairs kindOfErrno with the
 * system's strerror text. context copies the error and delegates to addContext, so each level's
 * prefix lands in front of the ones added below it.
 */
#include "KestoError.h"

#include <cerrno>
#include <cstring>

namespace kesto {

// Zero is the only value that maps to None, and any errno not listed falls through to IO.
ErrorKind Error::kindOfErrno(int errnum)
{
    switch (errnum) {
    case 0:
        return ErrorKind::None;
    // What hidraw answers once its device is unplugged.
    case ENODEV:
    case ENXIO:
    case ESHUTDOWN:
        return ErrorKind::Gone;
    case EACCES:
    case EPERM:
        return ErrorKind::Denied;
    case EBUSY:
    case EAGAIN:
        return ErrorKind::Busy;
    case EINVAL:
    case EMSGSIZE:
    case EOVERFLOW:
        return ErrorKind::Invalid;
    case ENOENT:
        return ErrorKind::NotFound;
    case EPROTO:
    case EBADMSG:
        return ErrorKind::Protocol;
    default:
        return ErrorKind::IO;
    }
}

Error Error::fromErrno(int errnum, const QString &what)
{
    const QString text = QString::fromLocal8Bit(std::strerror(errnum));
    const ErrorKind kind = kindOfErrno(errnum);
    // An errnum of 0 would classify as None and make the result test false, so it is forced to IO
    // instead. For example, fromErrno(ENODEV, "GET_FEATURE") gives kind Gone with the message
    // "GET_FEATURE: " followed by the strerror text.
    return Error(kind == ErrorKind::None ? ErrorKind::IO : kind, what.isEmpty() ? text : what + QStringLiteral(": ") + text, errnum);
}

QString Error::kindName(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::None:
        return QStringLiteral("none");
    case ErrorKind::Gone:
        return QStringLiteral("gone");
    case ErrorKind::Denied:
        return QStringLiteral("denied");
    case ErrorKind::Busy:
        return QStringLiteral("busy");
    case ErrorKind::Protocol:
        return QStringLiteral("protocol");
    case ErrorKind::IO:
        return QStringLiteral("I/O");
    case ErrorKind::Invalid:
        return QStringLiteral("invalid");
    case ErrorKind::NotFound:
        return QStringLiteral("not found");
    }
    // Reached only for a value outside the listed enumerators, and it yields an empty name.
    return QString();
}

Error Error::context(const QString &what) const
{
    Error e = *this;
    e.addContext(what);
    return e;
}

void Error::addContext(const QString &what)
{
    if (what.isEmpty())
        return;
    // An empty context is ignored. An empty message becomes the context alone, without a dangling
    // ": ".
    m_message = m_message.isEmpty() ? what : what + QStringLiteral(": ") + m_message;
}

} // namespace kesto
