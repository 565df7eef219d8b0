#pragma once
#include <QString>
#include <QStringList>

// The one rule for a forum's text on its way to a person or a program (a
// terminal, a notify command's arguments, the history, the window): C0 and
// C1 controls, DEL, the bidirectional controls and the line and paragraph
// separators are dropped, so no escape sequence reaches a terminal and
// nothing reorders what stands around it. A tab or line break becomes one
// space, so a line stays one line; with LineBreaks::Keep (a text of several
// lines) tabs and line ends stay.
enum class LineBreaks { AsSpace, Keep };
QString withoutControls(const QString& text, LineBreaks breaks = LineBreaks::AsSpace);

// The words a forum answer shows its reader: the XML wrapper of an AJAX
// answer, scripts and tags left out, the common entities decoded, blanks
// collapsed, bidirectional controls dropped, and cut to maxChars characters (a page's text is never trusted
// to be short).
QString readableText(const QString& answer, qsizetype maxChars = 200);

// `text` with every spelling of each secret replaced by "***": a forum's
// error page may echo the request it got, cookies and password included.
// The spellings: as is, percent-decoded, percent-encoded (upper and lower
// case hex), form-encoded as the tool sends it in each of `codePages` (a
// space as "+", "~" encoded), and as HTML entities (&amp; &lt; &gt; &quot;
// &#39;, and every character as &#N; or &#xH;).
QString withoutSecrets(const QString& text, const QStringList& secrets,
                       const QStringList& codePages = {QStringLiteral("UTF-8")});
