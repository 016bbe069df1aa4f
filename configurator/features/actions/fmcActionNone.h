// The editors without fields: wildcard and DSP actions, and any action type without an
// editor of its own. They show only their help.
#pragma once

#include "fmcActionFrame.h"

namespace kesto::configurator {

class TfmActionHelpOnly : public TmcActionFrame {
    Q_OBJECT
public:
    TfmActionHelpOnly(const QString &FormName, const QString &Caption, QWidget *Parent);
};

class TfmActionWildCard : public TfmActionHelpOnly {
    Q_OBJECT
public:
    explicit TfmActionWildCard(QWidget *Parent = nullptr);
};

class TfmActionDSP : public TfmActionHelpOnly {
    Q_OBJECT
public:
    explicit TfmActionDSP(QWidget *Parent = nullptr);
};

class TfmActionNone : public TfmActionHelpOnly {
    Q_OBJECT
public:
    explicit TfmActionNone(QWidget *Parent = nullptr);
};

} // namespace kesto::configurator
