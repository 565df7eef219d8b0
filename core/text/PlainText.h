#pragma once
#include <QString>

// The words a forum answer shows its reader: the XML wrapper of an AJAX
// answer, scripts and tags left out, the common entities decoded, blanks
// collapsed, and cut to maxChars characters (a page's text is never trusted
// to be short).
QString readableText(const QString& answer, qsizetype maxChars = 200);
