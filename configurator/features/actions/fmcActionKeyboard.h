// The keyboard action editor: the operation, the key combination as text, and the on-screen
// keyboard. While the key field has the focus, the keys pressed on the real keyboard are the
// combination (nothing is typed into the field).
#pragma once

#include "fmcActionFrame.h"
#include "umcKeyCapture.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QScrollArea;

namespace kesto::configurator {

class TMCTouchKeyboard;

class TfmActionKeyboard : public TmcActionFrame {
    Q_OBJECT
public:
    explicit TfmActionKeyboard(QWidget *Parent = nullptr);
    ~TfmActionKeyboard() override;

    // "Release All" hides and disables the key field and the keyboard.
    void UpdateActions() override;

    const TKeyBoardAction &KeyRecord() const { return FKeys; }
    TMCTouchKeyboard *TouchKeyboard() const { return FTouchKeyboard; }
    // The application's key events pass through the editor (the key field has the focus).
    bool Hooked() const { return FHooked; }

protected:
    void ApplyToAction(QObject *Sender) override;
    void LoadFromAction() override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void SetKeys(const TKeyBoardAction &Keys);
    void ShowKeyText();
    void SetHooked(bool Hooked);
    bool CaptureKeyEvent(QObject *Watched, QEvent *Event);

    QGroupBox *FGroup;
    QLabel *FOperationLabel;
    QComboBox *FOperation;
    QLabel *FKeysLabel;
    QLineEdit *FKeysEdit;
    QScrollArea *FScroll;
    TMCTouchKeyboard *FTouchKeyboard;
    TKeyBoardAction FKeys;
    TKeyCapture FCapture;
    bool FHooked = false;
};

} // namespace kesto::configurator
