#pragma once
#include <QString>
#include <QStringList>

// `text` without the bidirectional controls that reorder what stands
// around them (a forum's words could make "A" read as "B" on screen).
QString withoutBidiControls(const QString& text);

// The words a forum answer shows its reader: the XML wrapper of an AJAX
// answer, scripts and tags left out, the common entities decoded, blanks
// collapsed, bidirectional controls dropped, and cut to maxChars characters (a page's text is never trusted
// to be short).
QString readableText(const QString& answer, qsizetype maxChars = 200);

// `text` with every spelling of each secret (as is, percent-encoded,
// percent-decoded) replaced by "***": a forum's error page may echo the
// request it got, cookies and password included.
QString withoutSecrets(const QString& text, const QStringList& secrets);
