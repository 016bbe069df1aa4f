// The program's one-line text question: a prompt, a field that starts with a proposal, OK and
// Cancel. Asked through here so that tests install an answerer instead of showing it.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace kesto::configurator {

struct TInputBoxRequest {
    QWidget *Parent = nullptr;
    QString Title = {};
    QString Prompt = {};
    QString Text = {};          // the field's text when the box opens
    QString ObjectName = {};
};

// The box itself: the prompt is the field's label and buddy, OK is the default button.
class TfmInputBox : public QDialog {
    Q_OBJECT
public:
    explicit TfmInputBox(const TInputBoxRequest &Request);
    QString Text() const;

private:
    QLabel *lbPrompt;
    QLineEdit *edText;
};

// The text entered, or nothing when the user cancelled.
using TInputBoxAnswerer = std::function<std::optional<QString>(const TInputBoxRequest &)>;

// Shows the box modally; with an answerer installed, returns its answer instead.
std::optional<QString> AskText(const TInputBoxRequest &Request);

// While it lives, questions go to Answerer. Scopes nest.
class TInputBoxAnswererScope {
public:
    explicit TInputBoxAnswererScope(TInputBoxAnswerer Answerer);
    ~TInputBoxAnswererScope();
    TInputBoxAnswererScope(const TInputBoxAnswererScope &) = delete;
    TInputBoxAnswererScope &operator=(const TInputBoxAnswererScope &) = delete;

private:
    TInputBoxAnswerer FOuter;
};

} // namespace kesto::configurator
