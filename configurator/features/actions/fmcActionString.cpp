/*
 * Edits the string action's text in a four-line plain text box. PrepareForProduct empties the box
 * and derives the character limit from the product's action capacity minus the actions already in
 * use. Each text change runs KeepWithinLimit, which is connected before BindChange, then the bound
 * change handler writes the text back with CR LF line breaks. Loading turns stored CR LF and lone
 * CR back into line feeds.
 */
#include "fmcActionString.h"

#include <QGroupBox>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

namespace kesto::configurator {

namespace {
constexpr int kCharsPerRecord = 8;
}

TfmActionString::TfmActionString(QWidget *Parent)
    : TmcActionFrame(QStringLiteral("fmActionString"), QStringLiteral("String action"), Parent)
{
    QGroupBox *group = AddGroup(QStringLiteral("&String Action"), QStringLiteral("gbString"));
    meText = new QPlainTextEdit(group);
    meText->setObjectName(QStringLiteral("meText"));
    meText->setAccessibleName(QStringLiteral("String Action"));
    meText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    meText->setTabChangesFocus(false);
    meText->setLineWrapMode(QPlainTextEdit::NoWrap);
    meText->setFixedHeight(meText->fontMetrics().lineSpacing() * 4 + 2 * meText->frameWidth() + 8);
    group->setFocusProxy(meText);
    auto *layout = new QVBoxLayout(group);
    layout->addWidget(meText);

    connect(meText, &QPlainTextEdit::textChanged, this, [this] { KeepWithinLimit(); });
    BindChange(meText, &QPlainTextEdit::textChanged);
}

void TfmActionString::PrepareForProduct(IkdProduct *Product)
{
    meText->clear();
    FLastLength = 0;
    const LONG maxCount = KitValue(Product, &IkdProduct::get_MaxActionCount, "MaxActionCount");
    ActionsPtr list;
    KitCheck(Action()->get_Actions(list.Put()), "Actions");
    const LONG used = list ? KitValue(list.Get(), &IkdActions::get_DeviceActionCount, "DeviceActionCount") : 0;
    // With 64 records allowed and 60 in use, the limit is 4 × 8 = 32 characters. More in use than
    // allowed gives 0, not a negative limit.
    FMaxLength = std::max<LONG>(0, maxCount - used) * kCharsPerRecord;
}

void TfmActionString::KeepWithinLimit()
{
    // characterCount includes the document's closing paragraph separator, so an empty box counts
    // 1; subtracting one gives the text's own length.
    const int length = meText->document()->characterCount() - 1;
    // Example: with a limit of 32 and a loaded 40-character text, typing one more gives 41 > 40,
    // so that character is removed again and the length stays at 40.
    const int allowed = std::max(FMaxLength, FLastLength);
    if (!Loading() && length > allowed) {
        // The characters just typed or pasted sit before the cursor.
        QTextCursor cursor = meText->textCursor();
        const int end = cursor.position();
        // Blocking stops the removal from emitting textChanged, so neither this method nor the
        // bound handler runs on the half-trimmed text.
        const QSignalBlocker quiet(meText);
        // Example: allowed 32, length 35, cursor at 20 after a paste, so characters 17–19 are
        // removed. max(0, …) covers a cursor closer to the start than the excess.
        cursor.setPosition(std::max(0, end - (length - allowed)));
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        meText->setTextCursor(cursor);
    }
    FLastLength = meText->document()->characterCount() - 1;
}

void TfmActionString::LoadFromAction()
{
    QString text = KitText(Action(), &IkdAction::get_DataStr, "DataStr");
    // The record keeps a line break as a carriage return alone (a line feed has no key code).
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    meText->setPlainText(text);
}

void TfmActionString::ApplyToAction(QObject *Sender)
{
    Q_UNUSED(Sender);
    QString text = meText->toPlainText();
    // Each line feed becomes CR LF in the record. Loading maps that pair back to one line feed, so
    // a round trip leaves the text unchanged.
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const BStr value(text);
    KitCheck(Action()->put_DataStr(value.Get()), "DataStr");
}

} // namespace kesto::configurator
