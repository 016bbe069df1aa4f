/*
 * Asks a one-line question in a modal dialog. When an answerer is installed, the request goes to
 * that function instead and no widget is built. The answerer lives in a function-local static.
 * Each TInputBoxAnswererScope swaps its own answerer in and puts the previous one back when
 * destroyed, so scopes have to end in reverse order.
 */
#include "fmcInputBox.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kesto::configurator {

namespace {

TInputBoxAnswerer &answerer()
{
    // Starts empty, which means the real dialog is shown.
    static TInputBoxAnswerer Installed;
    return Installed;
}

} // namespace

TfmInputBox::TfmInputBox(const TInputBoxRequest &Request)
    : QDialog(Request.Parent), lbPrompt(new QLabel(Request.Prompt, this)), edText(new QLineEdit(Request.Text, this))
{
    setObjectName(Request.ObjectName.isEmpty() ? QStringLiteral("InputBox") : Request.ObjectName);
    setWindowTitle(Request.Title);
    lbPrompt->setObjectName(QStringLiteral("lbPrompt"));
    lbPrompt->setTextFormat(Qt::PlainText);
    lbPrompt->setBuddy(edText);
    edText->setObjectName(QStringLiteral("edText"));
    edText->setAccessibleName(Request.Prompt);
    // The proposal is selected so that typing replaces it.
    edText->selectAll();

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("Buttons"));
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lbPrompt);
    layout->addWidget(edText);
    layout->addWidget(buttons);
    // The dialog takes its size from its contents and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // The field is at least 260 pixels wide, or as wide as the prompt if that is wider.
    edText->setMinimumWidth(std::max(lbPrompt->sizeHint().width(), 260));
    edText->setFocus();
}

QString TfmInputBox::Text() const { return edText->text(); }

std::optional<QString> AskText(const TInputBoxRequest &Request)
{
    if (answerer())
        return answerer()(Request);
    TfmInputBox box(Request);
    // Cancel, Escape and closing the window all count as not accepted.
    if (box.exec() != QDialog::Accepted)
        return std::nullopt;
    return box.Text();
}

TInputBoxAnswererScope::TInputBoxAnswererScope(TInputBoxAnswerer Answerer)
    : FOuter(std::exchange(answerer(), std::move(Answerer)))
{
}

TInputBoxAnswererScope::~TInputBoxAnswererScope() { answerer() = std::move(FOuter); }

} // namespace kesto::configurator
