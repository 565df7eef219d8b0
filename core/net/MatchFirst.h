#pragma once
#include <QString>
#include <QStringList>
#include <string>

// The first match of a pattern in a page, with its numbered groups.
struct Match {
    bool found = false;
    QString whole;
    QStringList groups; // groups[0] is group 1; a group that took no part is empty

    explicit operator bool() const { return found; }
    QString group(int n) const { return n >= 1 && n <= groups.size() ? groups[n - 1] : QString(); }
};

// A page converted once to UTF-8, for several searches over it.
class PageText {
public:
    explicit PageText(const QString& page) : utf8_(page.toUtf8().toStdString()) {}
    const std::string& utf8() const { return utf8_; }

private:
    std::string utf8_;
};

// PCRE2 in UTF mode with newline ANY ("." never crosses a line break),
// case-sensitive, an empty match not accepted. Patterns are compiled once
// (JIT where available) and kept. An invalid pattern finds nothing.
// Each search is bounded: a page built to make it run away finds nothing.
Match MatchFirst(const PageText& page, const QString& pattern);
Match MatchFirst(const QString& page, const QString& pattern);

namespace matchfirst {
// Off: every pattern is run by the interpreter, as on a system where PCRE2's
// JIT is unavailable (for tests and benchmarks). Clears the compiled patterns.
void setJitAllowed(bool allowed);
}
