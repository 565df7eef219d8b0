#pragma once
// 从浏览器导入登录: the forum's login cookies gathered from where the member
// names (a browser, a file, a pasted string), only those of the forum's
// host, the login among them and not expired.
#include "core/browser/BrowserStores.h"

namespace loginimport {

struct Source {
    enum class Kind { Browser, File, Text } kind = Kind::Text;
    browserstores::Browser browser = browserstores::Browser::Firefox;
    QString path;     // Kind::File
    QByteArray text;  // Kind::Text: a pasted string or a cookies.txt's content
};

// A command line's SOURCE: a browser's name, "-" (standard input: the text
// given), or a file's path.
Source sourceNamed(const QString& word, const QByteArray& standardInput = {});

struct Found {
    QList<BrowserCookie> cookies; // the forum host's, the login among them
    QString error;                // why none could be taken
    qint64 loginExpiry = 0;       // as the browser had it (0: a session's)
};

// The login for `host`: a browser's stores are tried in turn (the default
// profile first) until one holds it.
Found collect(const Source& source, const QString& host, qint64 now,
              const browserstores::KeyringPassword& keyring = browserstores::desktopKeyringPassword);

inline const QString notGreetedError =
    QStringLiteral("论坛没有认出导入的登录（Cookie 可能已失效，或不是这个论坛的），没有保存");

} // namespace loginimport
