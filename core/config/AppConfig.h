#pragma once
#include <QByteArray>
#include <QString>

// The configuration of the build, as one value handed to whoever needs it:
// the program passes the build's values, tests pass their own forum, cookie
// file and settings directory.
struct AppConfig {
    QString forumBase;        // "http://host[:port]", every forum address starts with it
    QString captchaApiBase;   // the captcha service's API base
    QString authorForumBase;  // the author's forum: only there the author's space is visited and linked
    QString authorMemberId;   // the author's member number there
    QString projectPage;      // the project's own page, linked on every other forum
    QString authorBlogUrl;
    QString studioWebAddress;
    QString scrambleKey;
    QString codePage;         // the build's code page ("CP936"): the settings file's, and a page's that declares none
    QByteArray trustedCertificate; // https: the one certificate (PEM) the member trusted for this forum; empty: none
    QString forumCodePage;    // what the tool sends in: a code page, or empty for "as the forum's pages declare"
    QString cookieFile;       // the persistent cookie store (Netscape format)
    QString historyFile;      // every check-in attempt, JSON lines; empty: none kept
    QString settingsDir;      // where "配置文件.ini" lives; empty = beside the executable
    QString profile;          // the account's profile; empty: the default one

    // The build's values.
    static AppConfig defaults();

    QString settingsPath() const;

    // Whether the member's forum is the author's (same scheme, host, port and
    // folder). A member's space page is not visited, nor linked, on a forum
    // where that member number is somebody else.
    bool onAuthorsForum() const;

    // Where the settings file lives: beside the executable when a file is
    // already there (a build-tree or portable copy), otherwise in the user's
    // configuration directory ($XDG_CONFIG_HOME/qinghe-checkin).
    static QString settingsDirFor(const QString& executableDir, const QString& configHome);
    // Where the cookies and the history live: beside the settings file of a
    // portable copy (one that keeps its settings beside the executable),
    // otherwise in the user's data directory ($XDG_DATA_HOME/qinghe-checkin;
    // %APPDATA%\qinghe-checkin on Windows).
    static QString dataDirFor(const QString& executableDir, const QString& dataHome);
    // Creates the settings directory (mode 0700 when it is new). False when it cannot.
    bool ensureSettingsDir() const;

    // A profile name: 1 to 32 of A-Z a-z 0-9 _ -.
    static bool validProfileName(const QString& name);
    // No name, or "default": the default profile.
    static bool isDefaultProfile(const QString& name) { return name.isEmpty() || name == u"default"; }
    // One account per profile: its settings, cookies and history in a folder
    // profiles/NAME/ inside each place the default profile keeps its files.
    // "default" is the default profile itself. The name must be valid.
    void useProfile(const QString& name);
};
