#include "core/settings/IniFile.h"

#include "core/files/PrivateFile.h"

#include "core/net/CodePage.h"

#include <QFile>

#include <algorithm>
#include <climits>

namespace {

const QByteArray utf16Mark("\xFF\xFE", 2);
const QByteArray utf8Mark("\xEF\xBB\xBF", 3);

// Valid UTF-8 that holds something beyond ASCII: a GBK file's Chinese text
// practically never is.
bool looksLikeUtf8(const QByteArray& bytes)
{
    bool beyondAscii = false;
    for (qsizetype i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        int follow = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF)
            follow = 1;
        else if (c >= 0xE0 && c <= 0xEF)
            follow = 2;
        else if (c >= 0xF0 && c <= 0xF4)
            follow = 3;
        else
            return false;
        if (i + follow >= bytes.size())
            return false;
        for (int k = 1; k <= follow; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
                return false;
        beyondAscii = true;
        i += follow + 1;
    }
    return beyondAscii;
}

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

QString trimBlanks(const QString& s)
{
    qsizetype start = 0, end = s.size();
    while (start < end && isBlank(s[start]))
        ++start;
    while (end > start && (isBlank(s[end - 1]) || s[end - 1] == u'\r' || s[end - 1] == u'\n'))
        --end;
    return s.mid(start, end - start);
}

// A line's parts: a section header, a key line, or neither.
struct ParsedLine {
    enum Kind { Other, Section, Key } kind = Other;
    QString name;
    QString value;
};

ParsedLine parse(const QString& line)
{
    ParsedLine p;
    const QString t = trimBlanks(line);
    if (t.startsWith(u'[')) {
        const qsizetype close = t.indexOf(u']');
        p.kind = ParsedLine::Section;
        p.name = trimBlanks(t.mid(1, close < 0 ? -1 : close - 1));
        return p;
    }
    const qsizetype eq = t.indexOf(u'=');
    if (eq <= 0)
        return p;
    p.kind = ParsedLine::Key;
    p.name = trimBlanks(t.left(eq));
    p.value = trimBlanks(t.mid(eq + 1));
    return p;
}

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QString cleanValue(QString v)
{
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v.left(IniFile::maxValueLength);
}

// A value that reading would change is written between quotes: one with
// blanks at an end, or enclosed in a pair of quotes itself (reading drops
// the blanks and one pair of enclosing quotes, as the private-profile
// functions do).
QString quotedIfNeeded(const QString& v)
{
    if (v.isEmpty())
        return v;
    const bool blankEnd = isBlank(v.front()) || isBlank(v.back());
    const bool enclosed = v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front();
    return blankEnd || enclosed ? u'"' + v + u'"' : v;
}

// A value may not break the file's line structure.
QString oneLine(QString v)
{
    v.replace(u'\r', u' ');
    v.replace(u'\n', u' ');
    return v;
}

} // namespace

IniFile::IniFile(const QString& path, const QString& codePage) : path_(path), codePage_(codePage) { load(); }

void IniFile::load()
{
    Content& content = content_;
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
        unreadable_ = QFile::exists(path_);
        return;
    }
    // Only what is there: read(max) would reserve the whole maximum first.
    QByteArray bytes = file.read(std::min<qint64>(file.size(), maxFileBytes));
    content.truncated = file.size() > maxFileBytes;
    content.utf16 = bytes.startsWith(utf16Mark);
    content.utf8 = !content.utf16 && (bytes.startsWith(utf8Mark) || looksLikeUtf8(bytes));
    const qsizetype step = content.utf16 ? 2 : 1;
    qsizetype start = 0;
    for (qsizetype i = 0; i + step <= bytes.size(); i += step) {
        const bool newline = bytes[i] == '\n' && (!content.utf16 || bytes[i + 1] == '\0');
        if (newline) {
            content.lines.push_back(bytes.mid(start, i + step - start));
            start = i + step;
        }
    }
    if (start < bytes.size())
        content.lines.push_back(bytes.mid(start));
}

QString IniFile::decode(const Content& c, const QByteArray& whole) const
{
    // No value is longer than maxValueLength, so a longer line need not be
    // decoded to its end (a huge file must not stall the start-up).
    const QByteArray raw = whole.left(maxLineBytes);
    if (c.utf16) {
        QByteArray body = raw.startsWith(utf16Mark) ? raw.mid(2) : raw;
        return QString(reinterpret_cast<const QChar*>(body.constData()), body.size() / 2);
    }
    if (c.utf8)
        return QString::fromUtf8(raw.startsWith(utf8Mark) ? raw.mid(3) : raw);
    return codepage::toUnicode(raw, codePage_);
}

QByteArray IniFile::encode(const Content& c, const QString& text) const
{
    if (c.utf16)
        return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    if (c.utf8)
        return text.toUtf8();
    return codepage::fromUnicode(text, codePage_);
}

QString IniFile::encoding() const
{
    return content_.utf16 ? QStringLiteral("UTF-16LE") : content_.utf8 ? QStringLiteral("UTF-8") : codePage_;
}

QByteArray IniFile::lineBreak(const Content& c) const { return encode(c, QStringLiteral("\r\n")); }

QString IniFile::readString(const QString& section, const QString& key) const
{
    return find(section, key).value_or(QString());
}

std::optional<QString> IniFile::find(const QString& section, const QString& key) const
{
    const Content& content = content_;
    bool inSection = false;
    for (const QByteArray& raw : content.lines) {
        const ParsedLine p = parse(decode(content, raw));
        if (p.kind == ParsedLine::Section)
            inSection = sameName(p.name, section);
        else if (inSection && p.kind == ParsedLine::Key && sameName(p.name, key))
            return cleanValue(p.value);
    }
    return std::nullopt;
}

int IniFile::parseInteger(const QString& text, int defaultValue)
{
    QString t = text;
    bool negative = false;
    if (t.startsWith(u'-') || t.startsWith(u'+')) {
        negative = t.startsWith(u'-');
        t = t.mid(1);
    }
    int base = 10;
    if (t.startsWith(u'$')) {
        base = 16;
        t = t.mid(1);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t = t.mid(2);
    }
    if (t.isEmpty())
        return defaultValue;
    for (const QChar c : t) {
        const bool digit = c >= u'0' && c <= u'9';
        const bool hex = (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!digit && !(base == 16 && hex))
            return defaultValue;
    }
    bool ok = false;
    const qlonglong magnitude = t.toLongLong(&ok, base);
    if (!ok)
        return defaultValue;
    const qlonglong value = negative ? -magnitude : magnitude;
    if (base == 16 && !negative && magnitude <= 0xFFFFFFFFLL)
        return static_cast<int>(static_cast<quint32>(magnitude)); // "$FFFFFFFF" reads -1
    if (value < INT_MIN || value > INT_MAX)
        return defaultValue;
    return static_cast<int>(value);
}

int IniFile::readInteger(const QString& section, const QString& key, int defaultValue) const
{
    return parseInteger(readString(section, key), defaultValue);
}

bool IniFile::readBool(const QString& section, const QString& key, bool defaultValue) const
{
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    Content& content = content_;
    const QString newKeyLine = oneLine(key) + u'=' + quotedIfNeeded(oneLine(value));

    qsizetype sectionStart = -1, sectionEnd = -1, keyLine = -1;
    for (qsizetype i = 0; i < static_cast<qsizetype>(content.lines.size()); ++i) {
        const ParsedLine p = parse(decode(content, content.lines[i]));
        if (p.kind == ParsedLine::Section) {
            if (sectionStart >= 0 && sectionEnd < 0)
                sectionEnd = i;
            if (sectionStart < 0 && sameName(p.name, section))
                sectionStart = i;
        } else if (sectionStart >= 0 && sectionEnd < 0 && p.kind == ParsedLine::Key && keyLine < 0
                   && sameName(p.name, key)) {
            keyLine = i;
        }
    }
    auto ensureTerminated = [&](qsizetype index) {
        QByteArray& line = content.lines[index];
        // A UTF-16 file cut in the middle of a character: keep its bytes and
        // realign what follows.
        if (content.utf16 && line.size() % 2 != 0)
            line += '\0';
        if (!line.endsWith(content.utf16 ? QByteArray("\n\0", 2) : QByteArray("\n")))
            line += lineBreak(content);
    };
    const QByteArray eol = lineBreak(content);
    if (keyLine >= 0) {
        QByteArray& line = content.lines[keyLine];
        const QByteArray mark = line.startsWith(utf8Mark) ? utf8Mark : line.startsWith(utf16Mark) ? utf16Mark : QByteArray();
        line = mark + encode(content, newKeyLine) + eol;
    } else if (sectionStart >= 0) {
        if (sectionEnd < 0)
            sectionEnd = static_cast<qsizetype>(content.lines.size());
        // After the section's last non-blank line.
        qsizetype insertAt = sectionEnd;
        while (insertAt > sectionStart + 1 && trimBlanks(decode(content, content.lines[insertAt - 1])).isEmpty())
            --insertAt;
        ensureTerminated(insertAt - 1);
        content.lines.insert(content.lines.begin() + insertAt, encode(content, newKeyLine) + eol);
    } else {
        if (!content.lines.empty())
            ensureTerminated(static_cast<qsizetype>(content.lines.size()) - 1);
        content.lines.push_back(encode(content, u'[' + oneLine(section) + u']') + eol);
        content.lines.push_back(encode(content, newKeyLine) + eol);
    }
}

bool IniFile::save()
{
    if (unreadable_ || content_.truncated)
        return false; // rewriting what we could not read whole would lose it
    QByteArray bytes;
    for (const QByteArray& line : content_.lines)
        bytes += line;
    // The settings hold the (scrambled) password: the file is the owner's only.
    return privatefile::replace(path_, bytes);
}

void IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}
