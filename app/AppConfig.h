#pragma once
#include <QString>

// The configuration values of the build, read through one object so that
// tests can point the program at their own forum, cookie file and settings
// directory. The running program never changes it.
struct AppConfig {
    QString forumBase;        // "http://host[:port]", every forum address starts with it
    QString captchaApiBase;   // the captcha service's API base
    QString authorMemberId;
    QString authorBlogUrl;
    QString studioWebAddress;
    QString scrambleKey;
    QString codePage;         // the forum's code page, e.g. "CP936"
    QString cookieFile;       // the persistent cookie store (Netscape format)
    QString settingsDir;      // where "配置文件.ini" lives; empty = beside the executable

    static AppConfig defaults();
    static const AppConfig& current();
    static void setCurrent(const AppConfig& config);

    QString settingsPath() const;
};
