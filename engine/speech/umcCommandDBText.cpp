// The text form of commands.dat: the component text format, restricted to what the database
// writes. The writer is byte-exact; the reader takes the same grammar with any layout.
#include "umcCommandDB.h"

#include "umcExceptions.h"

#include <array>
#include <optional>

namespace kesto::configurator {

namespace {

// Counts characters of the value, not bytes written: a #code such as #233 takes four bytes but
// counts once, so a line of codes can run past 64 bytes.
constexpr int PieceLength = 64; // characters of a string per line, a #code counting as one
constexpr char LineEnd[] = "\r\n";

// The position of each name is the TDeviceCommandType value: the writer indexes this by the type,
// and ReadType returns the position it matched. The order must follow the enum.
constexpr std::array<const char *, 4> TypeNames = {"ctHeardword", "ctKeystrokes", "ctScript", "ctString"};

// ---- writer ----

void writeString(QByteArray &out, const char *name, const QString &value)
{
    // An empty value writes no line at all. The reader then leaves that field at its default empty
    // string, so an empty field and an absent one read back the same.
    if (value.isEmpty())
        return;
    out += "      ";
    out += name;
    out += " = ";
    // A value over 64 characters starts on the next line after " = ", indented by eight spaces, so
    // every piece of it begins in the same column.
    const bool longValue = value.size() > PieceLength;
    if (longValue) {
        out += LineEnd;
        out += "        ";
    }
    bool quoted = false;
    int onLine = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t code = value.at(i).unicode();
        // Printable ASCII other than the quote goes inside a quoted run. Anything else, including
        // the quote itself and any UTF-16 unit above 127, becomes #code with its decimal value.
        // Example: it's is written as 'it'#39's'.
        if (code >= 32 && code < 128 && code != u'\'') {
            if (!quoted)
                out += '\'';
            quoted = true;
            out += char(code);
        } else {
            if (quoted)
                out += '\'';
            quoted = false;
            out += '#';
            out += QByteArray::number(int(code));
        }
        // After 64 characters, with more to come, the open run is closed and " +" continues on a
        // new line. ReadString joins the pieces back. The i + 1 test keeps a trailing + off the
        // last piece: 130 printable characters give pieces of 64, 64 and 2.
        if (++onLine == PieceLength && i + 1 < value.size()) {
            if (quoted)
                out += '\'';
            quoted = false;
            onLine = 0;
            out += " +";
            out += LineEnd;
            out += "        ";
        }
    }
    // Closes the run still open at the end of the value.
    if (quoted)
        out += '\'';
    out += LineEnd;
}

// ---- reader ----

[[noreturn]] void fail(int line, const QString &what)
{
    // Messages carry the line on which the offending token started, or the scanner's current line
    // for errors inside a token.
    throw Exception(QStringLiteral("Line %1: %2").arg(line).arg(what));
}

// A token from the lexer. text is set for Ident and Number, value for String, symbol for Symbol.
// Eof has none of these and comes back on every scan past the end.
struct Token {
    enum Kind { Eof, Ident, Number, String, Symbol } kind = Eof;
    QByteArray text; // identifier or number as written
    QString value;   // a string's characters
    char symbol = 0;
    int line = 1;
};

// ASCII only. An identifier starts with a letter or underscore and may continue with digits.
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Gives one token of lookahead. Peek scans once and caches the token; Next hands it over and
// clears the cache.
class Lexer {
public:
    explicit Lexer(QByteArrayView text) : FText(text) {}

    // The reference points into FAhead, so it is valid only until the next call to Next.
    const Token &Peek()
    {
        if (!FAhead)
            FAhead = Scan();
        return *FAhead;
    }

    Token Next()
    {
        Token token = Peek();
        FAhead.reset();
        return token;
    }

private:
    // Returns '\0' past the end, so looking one or two bytes ahead needs no bounds check. '\0'
    // belongs to no character class, so it stops every loop.
    char At(qsizetype pos) const { return pos < FText.size() ? FText[pos] : '\0'; }

    Token Scan()
    {
        // Only LF advances the line count, so a CR LF pair counts once.
        while (FPos < FText.size() && (FText[FPos] == ' ' || FText[FPos] == '\t' || FText[FPos] == '\r' || FText[FPos] == '\n')) {
            if (FText[FPos] == '\n')
                ++FLine;
            ++FPos;
        }
        Token token;
        token.line = FLine;
        // The end of the text gives an Eof token with the current line, for the messages of
        // callers that expected more.
        if (FPos >= FText.size())
            return token;
        const char c = FText[FPos];
        if (isLetter(c)) {
            const qsizetype start = FPos;
            while (isLetter(At(FPos)) || isDigit(At(FPos)))
                ++FPos;
            token.kind = Token::Ident;
            token.text = FText.sliced(start, FPos - start).toByteArray();
        } else if (isDigit(c) || (c == '-' && isDigit(At(FPos + 1)))) {
            const qsizetype start = FPos++;
            while (isDigit(At(FPos)))
                ++FPos;
            token.kind = Token::Number;
            token.text = FText.sliced(start, FPos - start).toByteArray();
        } else if (c == '\'' || c == '#') {
            token.kind = Token::String;
            token.value = ScanString();
        } else if (c == '=' || c == '<' || c == '>' || c == '+') {
            token.kind = Token::Symbol;
            token.symbol = c;
            ++FPos;
        } else {
            // Any other byte stops the parse, reported as its unsigned value 0 to 255.
            fail(FLine, QStringLiteral("unexpected character #%1").arg(int(static_cast<unsigned char>(c))));
        }
        return token;
    }

    // Quoted runs and #codes written without separators; '' inside a run is one quote.
    QString ScanString()
    {
        QString value;
        for (;;) {
            if (At(FPos) == '\'') {
                QByteArray run;
                for (++FPos;; ++FPos) {
                    // A run cannot cross a line end; long values are split with + instead.
                    if (FPos >= FText.size() || FText[FPos] == '\r' || FText[FPos] == '\n')
                        fail(FLine, QStringLiteral("unterminated string"));
                    // A doubled quote appends the second quote and continues: 'a''b' gives a'b. A
                    // single quote ends the run.
                    if (FText[FPos] == '\'') {
                        if (At(FPos + 1) != '\'')
                            break;
                        ++FPos;
                    }
                    run += FText[FPos];
                }
                ++FPos;
                // Each run is decoded as UTF-8 on its own, while #codes add UTF-16 units directly.
                value += QString::fromUtf8(run);
            } else if (At(FPos) == '#') {
                ++FPos;
                if (!isDigit(At(FPos)))
                    fail(FLine, QStringLiteral("a character code expected after #"));
                int code = 0;
                while (isDigit(At(FPos))) {
                    code = code * 10 + (FText[FPos++] - '0');
                    // Checked after each digit, so a long string of digits fails before the int
                    // can overflow. The limit is one UTF-16 unit: #65 gives A, #70000 fails.
                    if (code > 0xFFFF)
                        fail(FLine, QStringLiteral("character code out of range"));
                }
                value += QChar(char16_t(code));
            } else {
                // Anything else ends the string, whitespace included. So 'a' #66 makes two string
                // tokens, and the second fails where a property name is expected.
                return value;
            }
        }
    }

    QByteArrayView FText;
    qsizetype FPos = 0;
    int FLine = 1;
    std::optional<Token> FAhead;
};

// Matches only identifiers, ignoring case, so keywords and property names can be written in any
// case.
bool isWord(const Token &token, QLatin1StringView word)
{
    return token.kind == Token::Ident && QLatin1StringView(token.text).compare(word, Qt::CaseInsensitive) == 0;
}

class Parser {
public:
    Parser(QByteArrayView text, TDeviceCommands &into) : FLex(text), FInto(into) {}

    void Run()
    {
        // Cleared first so the list never mixes old and new commands. After a failure, it holds
        // the items appended before the error.
        FInto.Clear();
        Token token = FLex.Next();
        if (!isWord(token, QLatin1StringView("object")))
            fail(token.line, QStringLiteral("\"object\" expected"));
        token = FLex.Next();
        if (!isWord(token, QLatin1StringView("TCommandDB")))
            fail(token.line, QStringLiteral("\"TCommandDB\" expected"));
        for (;;) {
            token = FLex.Next();
            if (isWord(token, QLatin1StringView("end")))
                break;
            // A nested object or item here gets the general message, before the unknown-property
            // check.
            if (token.kind != Token::Ident || isWord(token, QLatin1StringView("object")) || isWord(token, QLatin1StringView("item")))
                fail(token.line, QStringLiteral("property name or \"end\" expected"));
            // Commands is the only property the top-level object accepts.
            if (!isWord(token, QLatin1StringView("Commands")))
                fail(token.line, QStringLiteral("unknown property \"%1\"").arg(QLatin1StringView(token.text)));
            ExpectSymbol('=');
            ReadCollection();
        }
        token = FLex.Next();
        if (token.kind != Token::Eof)
            fail(token.line, QStringLiteral("text after the final \"end\""));
    }

private:
    void ExpectSymbol(char symbol)
    {
        const Token token = FLex.Next();
        if (token.kind != Token::Symbol || token.symbol != symbol)
            fail(token.line, QStringLiteral("\"%1\" expected").arg(QLatin1Char(symbol)));
    }

    void ReadCollection()
    {
        ExpectSymbol('<');
        FInto.Clear(); // the property given again replaces the list
        for (;;) {
            const Token token = FLex.Next();
            // The closing > may come straight after <, which reads as an empty list.
            if (token.kind == Token::Symbol && token.symbol == '>')
                return;
            if (!isWord(token, QLatin1StringView("item")))
                fail(token.line, QStringLiteral("\"item\" or \">\" expected"));
            ReadItem();
        }
    }

    void ReadItem()
    {
        // Each item starts from the defaults: identifier 0, empty strings and ctHeardword. A
        // missing property keeps its default, and a repeated one keeps its last value.
        TDeviceCommand command;
        for (;;) {
            const Token token = FLex.Next();
            if (isWord(token, QLatin1StringView("end")))
                break;
            if (token.kind != Token::Ident || isWord(token, QLatin1StringView("item")) || isWord(token, QLatin1StringView("object")))
                fail(token.line, QStringLiteral("property name or \"end\" expected"));
            const QLatin1StringView name(token.text);
            auto is = [&name](const char *property) { return name.compare(QLatin1StringView(property), Qt::CaseInsensitive) == 0; };
            ExpectSymbol('=');
            if (is("CommandName"))
                command.CommandName = ReadString();
            else if (is("CommandID"))
                command.CommandID = ReadInteger();
            else if (is("Description"))
                command.Description = ReadString();
            else if (is("CommandText"))
                command.CommandText = ReadString();
            else if (is("CommandWindow"))
                command.CommandWindow = ReadString();
            else if (is("CommandType"))
                command.CommandType = ReadType();
            else
                fail(token.line, QStringLiteral("unknown property \"%1\"").arg(name));
        }
        FInto.Append(command); // not Add: its identifier walk would make a long file quadratic
    }

    // Strings joined by + across lines.
    QString ReadString()
    {
        Token token = FLex.Next();
        if (token.kind != Token::String)
            fail(token.line, QStringLiteral("string expected"));
        QString value = token.value;
        // Peek looks for + without taking the token that follows when it is not a +. Every + must
        // be followed by a string.
        while (FLex.Peek().kind == Token::Symbol && FLex.Peek().symbol == '+') {
            FLex.Next();
            token = FLex.Next();
            if (token.kind != Token::String)
                fail(token.line, QStringLiteral("string expected after +"));
            value += token.value;
        }
        return value;
    }

    qint32 ReadInteger()
    {
        const Token token = FLex.Next();
        if (token.kind != Token::Number)
            fail(token.line, QStringLiteral("integer expected"));
        bool ok = false;
        // Base-10 toInt fails outside the qint32 range: 2147483648 reports out of range, while
        // -2147483648 is accepted.
        const int value = token.text.toInt(&ok, 10);
        if (!ok)
            fail(token.line, QStringLiteral("integer out of range"));
        return value;
    }

    // A type is a name matched without case against TypeNames, and its position becomes the value:
    // ctscript gives 2. A number is not accepted.
    TDeviceCommandType ReadType()
    {
        const Token token = FLex.Next();
        if (token.kind == Token::Ident)
            for (std::size_t i = 0; i < TypeNames.size(); ++i)
                if (isWord(token, QLatin1StringView(TypeNames[i])))
                    return TDeviceCommandType(i);
        fail(token.line, QStringLiteral("command type expected"));
    }

    Lexer FLex;
    TDeviceCommands &FInto;
};

} // namespace

// Fixed layout with CR LF line ends and indents of two, four, six and eight spaces. An empty list
// is written as <> on one line, and the last item closes with end>. CommandID and CommandType are
// always written, but strings only when they are not empty.
QByteArray WriteCommandDB(const TDeviceCommands &commands)
{
    QByteArray out;
    out += "object TCommandDB";
    out += LineEnd;
    if (commands.Count() == 0) {
        out += "  Commands = <>";
        out += LineEnd;
    } else {
        out += "  Commands = <";
        out += LineEnd;
        for (int i = 0; i < commands.Count(); ++i) {
            const TDeviceCommand &command = *commands.GetItem(i);
            out += "    item";
            out += LineEnd;
            writeString(out, "CommandName", command.CommandName);
            out += "      CommandID = ";
            out += QByteArray::number(command.CommandID);
            out += LineEnd;
            writeString(out, "Description", command.Description);
            writeString(out, "CommandText", command.CommandText);
            writeString(out, "CommandWindow", command.CommandWindow);
            out += "      CommandType = ";
            const int type = int(command.CommandType);
            // An out-of-range type is written as ctHeardword, so the file can always be read back.
            out += type >= 0 && type < int(TypeNames.size()) ? TypeNames[std::size_t(type)] : TypeNames[0];
            out += LineEnd;
            out += i + 1 < commands.Count() ? "    end" : "    end>";
            out += LineEnd;
        }
    }
    out += "end";
    out += LineEnd;
    return out;
}

void ReadCommandDB(QByteArrayView text, TDeviceCommands &into)
{
    Parser(text, into).Run();
}

} // namespace kesto::configurator
