// How a failed kit member reports: the error HRESULT, error information with the exact
// message as description, and the detail for clients that ask for IkdErrorDetail; the
// detail also goes to the kit's log.
#pragma once

#include "ComTypes.h"
#include "KestoError.h"

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcKestoKit)

namespace kesto::kdk {

using namespace kesto::automation;

// Sets the thread's error information; returns Code.
HRESULT SetMemberError(HRESULT Code, const QString &Message, const Error &Detail, const char16_t *Source) noexcept;

} // namespace kesto::kdk
