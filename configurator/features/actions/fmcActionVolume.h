// The volume action's editor: what happens to the microphone and, on a product with one, to
// the speaker: mute, unmute, toggle, set a level, or step the volume.
#pragma once

#include "fmcActionFrame.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace kesto::configurator {

class TfmActionVolume : public TmcActionFrame {
    Q_OBJECT
public:
    explicit TfmActionVolume(QWidget *Parent = nullptr);

    void UpdateActions() override;

protected:
    void ApplyToAction(QObject *Sender) override;
    void LoadFromAction() override;
    void PrepareForProduct(IkdProduct *Product) override;

private:
    // One tab: the microphone's or the speaker's controls.
    struct TVolumeTab {
        QWidget *Page = nullptr;
        QComboBox *Action = nullptr;
        QGroupBox *Change = nullptr;
        QRadioButton *ByStep = nullptr;
        QSpinBox *Step = nullptr;
        QLabel *StepUnit = nullptr;
        QRadioButton *ToLevel = nullptr;
        QSpinBox *Level = nullptr;
        QLabel *LevelUnit = nullptr;
    };
    TVolumeTab MakeTab(const QString &Prefix);
    void BindTab(const TVolumeTab &Tab);
    static void UpdateTab(const TVolumeTab &Tab);
    static void ResetTab(const TVolumeTab &Tab);
    bool SpeakerShown() const;

    QTabWidget *pcVolume;
    TVolumeTab FMic;
    TVolumeTab FSpeaker;
};

} // namespace kesto::configurator
