// The kit's registration for the user. An installed program finds the kit beside itself
// without one, but other clients of the kit (scripts, other programs) find it only through
// the registration, so the installed program makes it on its first start.
#pragma once

#include <QString>

namespace kesto::configurator {

enum class TKitRegistration {
    Kept,        // every class of the kit is registered to a file that is there
    Registered,  // made (or remade) from the kit given
    NoKit,       // nothing registered, and no kit where one was looked for
    Failed,      // the kit did not register itself (logged)
};

// True when each of the kit's classes is registered, by its programmatic identifier, to a
// server file that is there.
bool KitRegistered();

// Leaves a registration that names files that are there; otherwise (none yet, or one left
// by a kit that has since been removed) calls KitPath's DllRegisterServer.
TKitRegistration RegisterKitWhenMissing(const QString &KitPath);

// Whether the program in ProgramFolder runs from an install (its data folder is where the
// install puts it), not from a build tree.
bool IsInstalledProgram(const QString &ProgramFolder);

} // namespace kesto::configurator
