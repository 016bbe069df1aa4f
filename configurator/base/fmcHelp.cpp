/*
 * Builds the help panel: a group box holding a rich-text label and a painted help sign. The
 * constructor takes the caption from the owner form's title and installs an event filter on the
 * form, so title changes keep the caption in step until SetCaption fixes it. The text is
 * HelpLabelText for the form's section and folder, passed through HtmlLabelToRichText; it is read
 * at construction and again on each LoadText. PlugIn places the panel in its host's layout, making
 * one when there is none.
 */
#include "fmcHelp.h"

#include "umcHelpText.h"
#include "umcHtmlLabel.h"
#include "umcWebLinks.h"

#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace kesto::configurator {

namespace {

// A round help sign: a blue disc with a question mark, drawn so it scales without images.
class THelpGlyph final : public QWidget {
public:
    explicit THelpGlyph(QWidget *parent) : QWidget(parent) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 2-pixel inset keeps the 1.5-pixel outline inside the widget.
        const QRectF disc = QRectF(rect()).adjusted(2, 2, -2, -2);
        // The highlight sits up and to the left of the centre. For the 36-pixel disc it is offset
        // 7.2 px on each axis with a radius of 25.2 px.
        QRadialGradient fill(disc.center() - QPointF(disc.width() / 5, disc.height() / 5), disc.width() * 0.7);
        fill.setColorAt(0, QColor(0x8f, 0xc4, 0xff));
        fill.setColorAt(1, QColor(0x1f, 0x5f, 0xb8));
        p.setPen(QPen(QColor(0x17, 0x47, 0x8a), 1.5));
        p.setBrush(fill);
        p.drawEllipse(disc);
        QFont font = p.font();
        font.setBold(true);
        // A 36-pixel disc gives a 25-pixel question mark.
        font.setPixelSize(int(disc.height() * 0.7));
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(disc, Qt::AlignCenter, QStringLiteral("?"));
    }
};

QString HelpCaption(const QString &caption)
{
    return QStringLiteral("%1 Help").arg(caption);
}

} // namespace

TfmHelp::TfmHelp(QWidget *Form, const QString &FormName, const QString &HelpFolder, QWidget *Parent)
    : QWidget(Parent), FOwnerForm(Form), FFormName(FormName), FHelpFolder(HelpFolder)
{
    setObjectName(QStringLiteral("fmcHelp"));
    setWindowTitle(QStringLiteral("fmcHelp"));
    setMinimumSize(200, 140);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    gbHelp = new QGroupBox(this);
    gbHelp->setObjectName(QStringLiteral("gbHelp"));
    lbHelp = new QLabel(gbHelp);
    lbHelp->setObjectName(QStringLiteral("lbHelp"));
    lbHelp->setTextFormat(Qt::RichText);
    lbHelp->setWordWrap(true);
    lbHelp->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbHelp->setOpenExternalLinks(true);
    // Links can be activated by mouse or keyboard, but the text cannot be selected.
    lbHelp->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    lbHelp->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto *glyph = new THelpGlyph(gbHelp);
    glyph->setObjectName(QStringLiteral("imHelp"));

    auto *inner = new QVBoxLayout(gbHelp);
    inner->addWidget(lbHelp);
    // The stretch pushes the help sign to the bottom even when the text is short.
    inner->addStretch(1);
    inner->addWidget(glyph, 0, Qt::AlignLeft | Qt::AlignBottom);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(gbHelp);

    // Without a Form the title stays empty and nothing is watched.
    if (Form) {
        gbHelp->setTitle(HelpCaption(Form->windowTitle()));
        // FOwnerForm is a QPointer, so once the form is destroyed it reads null and the filter no
        // longer matches.
        Form->installEventFilter(this);
    }
    LoadText();
}

TfmHelp *TfmHelp::PlugIn(QWidget *Form, const QString &FormName, QWidget *Container, const QString &HelpFolder)
{
    // When both Container and Form are null, the panel has no parent and shows as a window of its
    // own.
    QWidget *host = Container ? Container : Form;
    auto *panel = new TfmHelp(Form, FormName, HelpFolder, host);
    if (host) {
        QLayout *layout = host->layout();
        if (!layout) {
            layout = new QVBoxLayout(host);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        layout->addWidget(panel);
    }
    panel->show();
    return panel;
}

TfmHelp *TfmHelp::PlugIn(QWidget *Form, const QString &FormName, const QString &FormCaption)
{
    // SetCaption runs after construction, so the fixed caption replaces the title-based one and
    // stops the following.
    TfmHelp *panel = PlugIn(Form, FormName);
    panel->SetCaption(FormCaption);
    return panel;
}

QString TfmHelp::DefaultFolder()
{
    // The program's folder; an installed program keeps its help.dat with its documents.
    const QString path = FindDocument(QStringLiteral("help.dat"));
    // absolutePath is the folder holding help.dat. When no help.dat is found, the fallback folder
    // is used.
    return path.isEmpty() ? DefaultHelpFolder() : QFileInfo(path).absolutePath();
}

void TfmHelp::SetCaption(const QString &Caption)
{
    // Cleared first so that eventFilter no longer overwrites the fixed caption on a later title
    // change.
    FFollowTitle = false;
    gbHelp->setTitle(HelpCaption(Caption));
}

void TfmHelp::LoadText()
{
    lbHelp->setText(HtmlLabelToRichText(HelpLabelText(FFormName, FHelpFolder)));
}

bool TfmHelp::eventFilter(QObject *Watched, QEvent *Event)
{
    if (FFollowTitle && Watched == FOwnerForm && Event->type() == QEvent::WindowTitleChange)
        gbHelp->setTitle(HelpCaption(FOwnerForm->windowTitle()));
    // The event is passed on, never swallowed.
    return QWidget::eventFilter(Watched, Event);
}

} // namespace kesto::configurator
