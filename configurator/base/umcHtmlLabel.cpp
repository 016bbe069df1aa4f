/*
 * Turns the program's simple label markup into Qt rich text in one left-to-right pass. Plain text
 * is HTML-escaped, line ends become breaks, entities are decoded and escaped again, and only b, i,
 * u, p, font, a, br and shad tags have effect; font colours and link targets are checked and
 * dropped when they fail. TConverter keeps a stack of open tags, so misnested end tags still give
 * nested output and tags left open are closed at the end.
 */
#include "umcHtmlLabel.h"

#include <QRegularExpression>
#include <QUrl>

#include <optional>
#include <utility>
#include <vector>

namespace kesto::configurator {

namespace {

struct TTag {
    QString Name; // lower case
    bool Closing = false;
    std::vector<std::pair<QString, QString>> Attributes; // names lower case
    qsizetype End = 0;                                    // index after '>'

    // The first attribute of this name wins; a missing one gives an empty string.
    QString Attribute(const QString &name) const
    {
        for (const auto &[key, value] : Attributes) {
            if (key == name)
                return value;
        }
        return {};
    }
};

bool IsNameStart(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsNameChar(QChar c) { return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_'; }

// A tag starting at From ('<'), or nothing when the text there is no tag.
std::optional<TTag> ParseTag(const QString &text, qsizetype from)
{
    TTag tag;
    qsizetype i = from + 1;
    const qsizetype n = text.size();
    if (i < n && text[i] == u'/') {
        tag.Closing = true;
        ++i;
    }
    // A '<' not followed by a letter, after an optional '/', is no tag, so text such as "a < b"
    // stays literal.
    if (i >= n || !IsNameStart(text[i]))
        return std::nullopt;
    const qsizetype nameStart = i;
    while (i < n && IsNameChar(text[i]))
        ++i;
    tag.Name = text.mid(nameStart, i - nameStart).toLower();

    for (;;) {
        while (i < n && text[i].isSpace())
            ++i;
        // Reaching the end before '>' rejects the whole tag, so the caller writes the '<' as text
        // and carries on after it.
        if (i >= n)
            return std::nullopt;
        if (text[i] == u'>') {
            tag.End = i + 1;
            return tag;
        }
        if (text[i] == u'/' && i + 1 < n && text[i + 1] == u'>') {
            tag.End = i + 2;
            return tag;
        }
        if (!IsNameStart(text[i]))
            return std::nullopt;
        const qsizetype keyStart = i;
        while (i < n && IsNameChar(text[i]))
            ++i;
        QString key = text.mid(keyStart, i - keyStart).toLower();
        while (i < n && text[i].isSpace())
            ++i;
        QString value;
        if (i < n && text[i] == u'=') {
            ++i;
            while (i < n && text[i].isSpace())
                ++i;
            if (i >= n)
                return std::nullopt;
            // A quoted value may hold blanks and '>'; an unmatched quote rejects the tag.
            if (text[i] == u'"' || text[i] == u'\'') {
                const QChar quote = text[i];
                const qsizetype close = text.indexOf(quote, i + 1);
                if (close < 0)
                    return std::nullopt;
                value = text.mid(i + 1, close - i - 1);
                i = close + 1;
            } else {
                const qsizetype valueStart = i;
                while (i < n && !text[i].isSpace() && text[i] != u'>')
                    ++i;
                value = text.mid(valueStart, i - valueStart);
            }
        }
        // An attribute without '=' is kept with an empty value.
        tag.Attributes.emplace_back(std::move(key), std::move(value));
    }
}

// The character an entity at From ('&') stands for, and the index after its ';'.
std::optional<std::pair<QString, qsizetype>> ParseEntity(const QString &text, qsizetype from)
{
    const qsizetype semicolon = text.indexOf(u';', from + 1);
    // The ';' must lie at most ten characters past the '&', which bounds the name; in "&amp;" it
    // lies four past.
    if (semicolon < 0 || semicolon - from > 10)
        return std::nullopt;
    const QString name = text.mid(from + 1, semicolon - from - 1);
    const qsizetype end = semicolon + 1;
    if (name.startsWith(u'#')) {
        bool ok = false;
        // An x or X after '#' reads hexadecimal, so "&#x41;" and "&#65;" both give 'A'.
        const uint code = name.size() > 1 && (name[1] == u'x' || name[1] == u'X') ? name.mid(2).toUInt(&ok, 16)
                                                                                  : name.mid(1).toUInt(&ok, 10);
        // Control characters other than white space would only hide text.
        if (!ok || code > 0x10FFFF || (code < 0x20 && code != u'\t' && code != u'\n') || (code >= 0xD800 && code <= 0xDFFF))
            return std::nullopt;
        // Only values that passed the range and surrogate checks reach here, so fromUcs4 gets one
        // whole character.
        const char32_t c = code;
        return std::pair{QString::fromUcs4(&c, 1), end};
    }
    static const std::pair<const char *, char16_t> Named[] = {
        {"amp", u'&'},     {"lt", u'<'},       {"gt", u'>'},       {"quot", u'"'},
        {"apos", u'\''},   {"nbsp", u'\u00A0'}, {"copy", u'\u00A9'}, {"reg", u'\u00AE'},
        {"trade", u'\u2122'}, {"euro", u'\u20AC'}, {"middot", u'\u00B7'}, {"bull", u'\u2022'},
    };
    for (const auto &[entity, c] : Named) {
        // Named entities match in any case, so "&AMP;" works too; an unknown name leaves the '&'
        // as literal text.
        if (name.compare(QLatin1String(entity), Qt::CaseInsensitive) == 0)
            return std::pair{QString(QChar(c)), end};
    }
    return std::nullopt;
}

// "#rgb", "#rrggbb", a colour name, or the same name with the "cl" prefix ("clRed").
std::optional<QString> SafeColour(QString value)
{
    // Hex colours pass unchanged; a name of up to 24 letters loses a "cl" prefix and is
    // lower-cased, so "clRed" gives "red", while "cl" alone stays "cl".
    value = value.trimmed();
    static const QRegularExpression Hex(QStringLiteral("^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$"));
    static const QRegularExpression Name(QStringLiteral("^[a-zA-Z]{1,24}$"));
    if (Hex.match(value).hasMatch())
        return value;
    if (!Name.match(value).hasMatch())
        return std::nullopt;
    if (value.size() > 2 && value.startsWith(QLatin1String("cl"), Qt::CaseInsensitive))
        value = value.mid(2);
    return value.toLower();
}

std::optional<QString> SafeLink(const QString &value)
{
    // StrictMode makes a malformed URL invalid; only http, https and mailto pass, and the result
    // is fully percent-encoded.
    const QUrl url(value.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto")))
        return std::nullopt;
    return url.toString(QUrl::FullyEncoded);
}

QString Escaped(const QString &text) { return text.toHtmlEscaped(); }

class TConverter {
public:
    // Appends to m_out and m_open, so each converter serves one Convert call, as
    // HtmlLabelToRichText does with a temporary.
    QString Convert(const QString &markup)
    {
        qsizetype i = 0;
        while (i < markup.size()) {
            const QChar c = markup[i];
            if (c == u'<') {
                if (std::optional<TTag> tag = ParseTag(markup, i)) {
                    Tag(*tag);
                    i = tag->End;
                    continue;
                }
                // A '<' that starts no tag is written escaped and the scan moves one character on.
                m_out += QStringLiteral("&lt;");
            } else if (c == u'&') {
                if (auto entity = ParseEntity(markup, i)) {
                    // The decoded character is escaped again, so "&lt;" stays visible text rather
                    // than becoming markup.
                    m_out += Escaped(entity->first);
                    i = entity->second;
                    continue;
                }
                m_out += QStringLiteral("&amp;");
            } else if (c == u'\r' || c == u'\n') {
                // CR LF, LF or a lone CR each make one break.
                if (c == u'\r' && i + 1 < markup.size() && markup[i + 1] == u'\n')
                    ++i;
                m_out += QStringLiteral("<br />");
            } else {
                m_out += Escaped(QString(c));
            }
            ++i;
        }
        // Closes whatever the markup left open, innermost first.
        while (!m_open.empty())
            CloseTop();
        return m_out;
    }

private:
    struct TOpen {
        QString Name;    // the markup's tag name
        QString OpenTag; // what was written for it
        QString CloseTag;
    };

    void Tag(const TTag &tag)
    {
        // br opens nothing, so it never enters the stack; a closing br is ignored.
        if (tag.Name == QLatin1String("br")) {
            if (!tag.Closing)
                m_out += QStringLiteral("<br />");
            return;
        }
        if (tag.Closing) {
            Close(tag.Name);
            return;
        }
        if (tag.Name == QLatin1String("b") || tag.Name == QLatin1String("i") || tag.Name == QLatin1String("u")
            || tag.Name == QLatin1String("p")) {
            Open(tag.Name, QLatin1Char('<') + tag.Name + QLatin1Char('>'), QStringLiteral("</") + tag.Name + QLatin1Char('>'));
        } else if (tag.Name == QLatin1String("font")) {
            const std::optional<QString> colour = SafeColour(tag.Attribute(QStringLiteral("color")));
            // A font or a whose attribute fails the check still goes on the stack with empty tags,
            // so its end tag pairs with it instead of closing an outer one.
            Open(tag.Name, colour ? QStringLiteral("<font color=\"%1\">").arg(*colour) : QString(),
                 colour ? QStringLiteral("</font>") : QString());
        } else if (tag.Name == QLatin1String("a")) {
            const std::optional<QString> link = SafeLink(tag.Attribute(QStringLiteral("href")));
            // The link is HTML-escaped before it goes between the attribute's quotes.
            Open(tag.Name, link ? QStringLiteral("<a href=\"%1\">").arg(Escaped(*link)) : QString(),
                 link ? QStringLiteral("</a>") : QString());
        } else if (tag.Name == QLatin1String("shad")) {
            // Tracked so that its end tag closes what was opened inside it.
            Open(tag.Name, QString(), QString());
        }
        // Any other tag is dropped; the text around it stays.
    }

    void Open(const QString &name, const QString &openTag, const QString &closeTag)
    {
        m_out += openTag;
        m_open.push_back({name, openTag, closeTag});
    }

    void CloseTop()
    {
        m_out += m_open.back().CloseTag;
        m_open.pop_back();
    }

    // Closes the innermost open Name; tags opened inside it are closed before it and opened
    // again after it, so that misnested markup still gives nested output.
    void Close(const QString &name)
    {
        // For "<b><i>x</b>y</i>" the search finds b below i, writes "</i></b>" and reopens "<i>";
        // the later end tag closes it, giving "<b><i>x</i></b><i>y</i>".
        qsizetype at = qsizetype(m_open.size()) - 1;
        while (at >= 0 && m_open[size_t(at)].Name != name)
            --at;
        if (at < 0)
            return; // an end tag without its start
        // The tags above the match are copied before closing pops them, so they can be reopened in
        // their first order.
        std::vector<TOpen> inner(m_open.begin() + at + 1, m_open.end());
        while (qsizetype(m_open.size()) > at + 1)
            CloseTop();
        CloseTop();
        for (TOpen &open : inner) {
            m_out += open.OpenTag;
            m_open.push_back(std::move(open));
        }
    }

    QString m_out;
    std::vector<TOpen> m_open;
};

} // namespace

QString HtmlLabelToRichText(const QString &Markup)
{
    return TConverter().Convert(Markup);
}

} // namespace kesto::configurator
