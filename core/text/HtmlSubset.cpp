#include "core/text/HtmlSubset.h"

#include <QStringList>

namespace {

bool isHexColour(const QString& v)
{
    if (v.size() != 7 || v[0] != u'#')
        return false;
    for (int i = 1; i < 7; ++i) {
        const QChar c = v[i];
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

bool isColourName(const QString& v)
{
    if (v.isEmpty() || v.size() > 20)
        return false;
    for (const QChar c : v)
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    return true;
}

// The value of the color attribute inside a font tag's text, or empty.
QString colourAttribute(const QString& tag)
{
    const QString lower = tag.toLower();
    qsizetype at = lower.indexOf(QLatin1String("color"));
    if (at < 0)
        return {};
    at += 5;
    while (at < tag.size() && tag[at].isSpace())
        ++at;
    if (at >= tag.size() || tag[at] != u'=')
        return {};
    ++at;
    while (at < tag.size() && tag[at].isSpace())
        ++at;
    if (at >= tag.size())
        return {};
    QString value;
    if (tag[at] == u'"' || tag[at] == u'\'') {
        const QChar quote = tag[at];
        const qsizetype end = tag.indexOf(quote, at + 1);
        value = tag.mid(at + 1, end < 0 ? -1 : end - at - 1);
    } else {
        qsizetype end = at;
        while (end < tag.size() && !tag[end].isSpace() && tag[end] != u'/')
            ++end;
        value = tag.mid(at, end - at);
    }
    value = value.trimmed();
    return isHexColour(value) || isColourName(value) ? value.toLower() : QString();
}

// A caption is a few lines: more markup than this, or tags nested deeper,
// come only from a page built to stall the window's text layout.
constexpr qsizetype maxMarkupChars = 16 * 1024;
constexpr qsizetype maxDepth = 16;

class Renderer {
public:
    QString run(const QString& whole)
    {
        QString markup = whole.left(maxMarkupChars);
        if (whole.size() > maxMarkupChars) {
            const qsizetype lastTag = markup.lastIndexOf(u'<');
            if (lastTag >= 0 && markup.indexOf(u'>', lastTag) < 0)
                markup.truncate(lastTag); // a tag cut in two is left out
        }
        qsizetype i = 0;
        while (i < markup.size()) {
            if (markup[i] == u'<') {
                const qsizetype end = markup.indexOf(u'>', i + 1);
                if (end < 0) {
                    text(markup.mid(i));
                    break;
                }
                tag(markup.mid(i + 1, end - i - 1));
                i = end + 1;
            } else {
                const qsizetype next = markup.indexOf(u'<', i);
                text(markup.mid(i, next < 0 ? -1 : next - i));
                i = next < 0 ? markup.size() : next;
            }
        }
        while (!open_.isEmpty())
            close(open_.last());
        return QStringLiteral("<span style=\"white-space:pre-wrap\">") + out_ + QStringLiteral("</span>");
    }

private:
    void text(const QString& raw)
    {
        QString t = raw;
        t.remove(u'\r');
        t.remove(u'\n');
        if (t.isEmpty())
            return;
        out_ += t.toHtmlEscaped();
        hasText_ = true;
    }

    void tag(const QString& inner)
    {
        QString body = inner.trimmed();
        const bool closing = body.startsWith(u'/');
        if (closing)
            body = body.mid(1).trimmed();
        qsizetype n = 0;
        while (n < body.size() && body[n].isLetter())
            ++n;
        const QString name = body.left(n).toLower();
        if (closing) {
            if (!dropped_.isEmpty() && dropped_.last() == name)
                dropped_.removeLast();
            else if ((name == u"b" || name == u"font") && open_.contains(name))
                close(name);
            return;
        }
        if ((name == u"b" || name == u"font") && open_.size() >= maxDepth) {
            dropped_.append(name); // too deep: left out, with its closing tag
            return;
        }
        if (name == u"b") {
            out_ += QStringLiteral("<b>");
            open_.append(name);
        } else if (name == u"font") {
            const QString colour = colourAttribute(body);
            out_ += colour.isEmpty() ? QStringLiteral("<span>")
                                     : QStringLiteral("<span style=\"color:%1\">").arg(colour);
            open_.append(name);
        } else if (name == u"p") {
            if (hasText_)
                out_ += QStringLiteral("<br>");
        } else if (name == u"br") {
            out_ += QStringLiteral("<br>");
        }
    }

    void close(const QString& name)
    {
        while (!open_.isEmpty()) {
            const QString top = open_.takeLast();
            out_ += top == u"b" ? QStringLiteral("</b>") : QStringLiteral("</span>");
            if (top == name)
                break;
        }
    }

    QString out_;
    QStringList open_;
    QStringList dropped_;
    bool hasText_ = false;
};

} // namespace

QString renderHtmlSubset(const QString& markup) { return Renderer().run(markup); }
