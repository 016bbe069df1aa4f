#include "umcActionFrames.h"

#include "fmcActionFrame.h"

namespace kesto::configurator {

const TActionFrameKind &ActionFrameKindFor(int ActionType)
{
    Q_UNUSED(ActionType);
    static const TActionFrameKind none{"TfmActionNone", QStringLiteral("Unknown action"), [](QWidget *parent) {
                                           return new TmcActionFrame(QStringLiteral("fmActionNone"),
                                                                     QStringLiteral("Unknown action"), parent);
                                       }};
    return none;
}

} // namespace kesto::configurator
