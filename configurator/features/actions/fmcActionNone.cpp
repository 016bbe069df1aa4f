/*
 * Gives each help-only editor its form name and caption. The shared base hides the control area so
 * the help fills the frame, and the three subclasses differ only in those two strings.
 */
#include "fmcActionNone.h"

namespace kesto::configurator {

TfmActionHelpOnly::TfmActionHelpOnly(const QString &FormName, const QString &Caption, QWidget *Parent)
    : TmcActionFrame(FormName, Caption, Parent)
{
    // Nothing above the help: it takes the whole frame.
    ControlArea()->hide();
}

TfmActionWildCard::TfmActionWildCard(QWidget *Parent)
    : TfmActionHelpOnly(QStringLiteral("fmActionWildCard"), QStringLiteral("Wildcard action"), Parent)
{
}

TfmActionDSP::TfmActionDSP(QWidget *Parent) : TfmActionHelpOnly(QStringLiteral("fmActionDSP"), QStringLiteral("DSP action"), Parent) {}

TfmActionNone::TfmActionNone(QWidget *Parent)
    : TfmActionHelpOnly(QStringLiteral("fmActionNone"), QStringLiteral("Unknown action"), Parent)
{
}

} // namespace kesto::configurator
