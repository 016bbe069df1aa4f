/*
 * Checks that a file named as a firmware package is a 64-bit little-endian ELF shared object for
 * this machine, before the firmware handle loads any of it. packageFileProblem reads only the ELF
 * header and returns the first reason the file fails. openPackage calls it first, then wraps
 * OpenFirmwareFile in a temporary Qt message handler that keeps the firmware category's messages.
 * It throws a Failure whose cause is those messages.
 */
#include "PackageFile.h"

#include "ElfExports.h"
#include "Kit.h"
#include "umcFirmware.h"
#include "umcFirmwareLog.h"

#include <QFile>
#include <QFileInfo>

#include <elf.h>

#include <cstring>
#include <iterator>

namespace kestoctl {

namespace {

using kesto::automation::NativeMachine;

// A machine number missing from the table is shown as "ELF machine" followed by the number itself.
QString machineName(unsigned machine)
{
    static const struct {
        unsigned machine;
        const char *name;
    } names[] = {{EM_386, "x86 (32-bit)"}, {EM_ARM, "ARM (32-bit)"}, {EM_X86_64, "x86-64"}, {EM_AARCH64, "AArch64"},
                 {EM_RISCV, "RISC-V"},     {EM_PPC64, "PowerPC 64"}, {EM_PPC, "PowerPC"},   {EM_MIPS, "MIPS"}};
    for (const auto &n : names)
        if (n.machine == machine)
            return QLatin1String(n.name);
    return QStringLiteral("ELF machine %1").arg(machine);
}

// The package handle tells its refusals to the log; while one opens, they are kept here.
QStringList *s_refusals = nullptr;
QtMessageHandler s_previousHandler = nullptr;

// While s_refusals is set, firmware-category messages are kept and not passed on; every other
// message goes to the handler that was installed before.
void keepFirmwareMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (s_refusals && context.category && std::strcmp(context.category, lcKestoFirmware().categoryName()) == 0) {
        s_refusals->append(message);
        return;
    }
    s_previousHandler(type, context, message);
}

} // namespace

QString packageFileProblem(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("there is no such file");
    if (!info.isFile())
        return QStringLiteral("it is not a file");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("it cannot be read: %1").arg(file.errorString());
    Elf64_Ehdr header{};
    const QByteArray bytes = file.read(sizeof header);
    // Fewer bytes than the identification block, or a wrong magic, means the file is not ELF at
    // all; a full identification block but a short header means the file is cut short.
    if (bytes.size() < EI_NIDENT || std::memcmp(bytes.constData(), ELFMAG, SELFMAG) != 0)
        return QStringLiteral("it is not a firmware package (no ELF shared object)");
    if (bytes.size() < qsizetype(sizeof header))
        return QStringLiteral("it is not a firmware package (its ELF header is cut short)");
    std::memcpy(&header, bytes.constData(), sizeof header);
    // Class and byte order first: the machine field is only meaningful in a 64-bit
    // little-endian header.
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB)
        return QStringLiteral("it is built for another architecture (%1-bit, %2-endian), not for this %3 machine")
            .arg(header.e_ident[EI_CLASS] == ELFCLASS32 ? 32 : 64)
            .arg(header.e_ident[EI_DATA] == ELFDATA2MSB ? QStringLiteral("big") : QStringLiteral("little"), machineName(NativeMachine));
    if (header.e_machine != NativeMachine)
        return QStringLiteral("it is built for another architecture (%1), not for this %2 machine")
            .arg(machineName(header.e_machine), machineName(NativeMachine));
    // The type is checked last, so an executable for this machine gets the "no shared object"
    // reason rather than an architecture one.
    if (header.e_type != ET_DYN)
        return QStringLiteral("it is not a firmware package (an ELF file, but no shared object)");
    return {};
}

void openPackage(kesto::TmcFirmware &firmware, const QString &path)
{
    // A file that fails the header check never reaches OpenFirmwareFile.
    const QString problem = packageFileProblem(path);
    if (!problem.isEmpty())
        fail(QStringLiteral("cannot use %1: %2").arg(path, problem));
    // The list lives on this stack frame, so s_refusals must be cleared before the function
    // returns; the handler is put back first so that later messages reach the earlier handler
    // again.
    QStringList refusals;
    s_refusals = &refusals;
    s_previousHandler = qInstallMessageHandler(keepFirmwareMessages);
    const bool opened = firmware.OpenFirmwareFile(path);
    qInstallMessageHandler(s_previousHandler);
    s_refusals = nullptr;
    // The kept messages become the Failure's cause, joined with "; ", and the cause is empty when
    // the handle logged none.
    if (!opened)
        throw Failure{ExitFailure, QStringLiteral("cannot use %1: it does not open as a firmware package").arg(path), refusals.join(QStringLiteral("; "))};
}

} // namespace kestoctl
