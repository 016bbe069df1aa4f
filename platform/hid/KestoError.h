// One error value from the HID platform up to the tools: what kind of failure it was, the
// errno where the operating system gave one, and a message that gains context on its way
// up ("reading the action table: device 2E5A:7203 on /dev/hidraw3: GET_FEATURE: No such
// device"). Callers decide by kind, people read the message.
#pragma once

#include <QString>

namespace kesto {

enum class ErrorKind {
    None,     // no error
    Gone,     // the device left the bus
    Denied,   // the node exists but may not be opened (permissions)
    Busy,     // the device or node is in use or kept answering busy
    Protocol, // the device answered, but not as the protocol says
    IO,       // the request failed on the way
    Invalid,  // a bad argument or record
    NotFound, // no such device, node, file or item
};

class Error {
public:
    Error() = default;
    Error(ErrorKind kind, QString message, int errnum = 0) : m_kind(kind), m_errnum(errnum), m_message(std::move(message)) {}

    // The kind an errno stands for; "what" names the failed operation, the errno's text follows.
    static Error fromErrno(int errnum, const QString &what);
    static ErrorKind kindOfErrno(int errnum);
    // "gone", "denied", ...
    static QString kindName(ErrorKind kind);

    ErrorKind kind() const { return m_kind; }
    int errnum() const { return m_errnum; }
    const QString &message() const { return m_message; }
    explicit operator bool() const { return m_kind != ErrorKind::None; }
    bool is(ErrorKind kind) const { return m_kind == kind; }

    // The same error seen from one level up: "what: message".
    Error context(const QString &what) const;
    void addContext(const QString &what);

private:
    ErrorKind m_kind = ErrorKind::None;
    int m_errnum = 0;
    QString m_message;
};

} // namespace kesto
