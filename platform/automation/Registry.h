// Per-user registration store: the INI file that the program's settings use
// ("$XDG_CONFIG_HOME/Vantrel Speech/registry.conf", QSettings' INI format). Key paths here
// are relative to the classes root "Software\Classes" and separate their segments by
// backslashes ("CLSID\{...}\InprocServer32"); each segment is an INI group. Segments and value
// names match without regard to case; a write reuses the spelling already in the file. A
// key's default value is stored under the value name "@". Values are strings. Every write
// replaces the file atomically.
#pragma once

#include "ComTypes.h"

#include <QString>

#include <optional>

#define KESTO_AUTOMATION_EXPORT __attribute__((visibility("default")))

namespace kesto::automation {

// The value name under which a key's default value is kept.
inline constexpr char16_t kRegDefaultValueName[] = u"@";

KESTO_AUTOMATION_EXPORT QString RegistryFilePath();

// valueName empty: the key's default value. S_OK, or E_FAIL when the file cannot be written
// or a segment is empty or holds a '/'.
KESTO_AUTOMATION_EXPORT HRESULT RegSetStringValue(const QString &keyPath, const QString &valueName, const QString &value);
// No value when the key or the value does not exist.
KESTO_AUTOMATION_EXPORT std::optional<QString> RegGetStringValue(const QString &keyPath, const QString &valueName);
// True when the key has a value or a subkey.
KESTO_AUTOMATION_EXPORT bool RegKeyExists(const QString &keyPath);
// Removes the key with its values and subkeys: S_OK, S_FALSE when there was no such key,
// E_FAIL when the file cannot be written.
KESTO_AUTOMATION_EXPORT HRESULT RegDeleteKeyTree(const QString &keyPath);

} // namespace kesto::automation
