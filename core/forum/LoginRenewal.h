#pragma once
// A lapsed login logged in again by itself: with the password remembered
// (参数设置 holds it, and the security question's answer when one is set)
// and a login form that asks for no captcha, the tool logs in as the member
// would, so an unattended night goes on. At most one login is tried per
// forum day, whichever process tries it (the window or the command): the day
// of the last try is kept in the profile's settings file before the form is
// sent, since a forum locks an address out after a few failed logins.
#include "core/forum/ForumSession.h"
#include "core/settings/Settings.h"

#include <QDate>
#include <QObject>
#include <functional>

class LoginRenewal : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Renewed,       // the forum welcomed the member again
        NotRemembered, // no password (or no answer to the security question) is stored
        TriedToday,    // a login was tried already this forum day
        Blocked,       // the form asks for a captcha or a question of its own
        Refused,       // the forum refused the password (or the answer)
        NoAnswer,      // the forum did not answer
        NotWritten,    // the day of the try could not be kept: nothing was tried
    };
    struct Result {
        Outcome outcome = Outcome::NotRemembered;
        QString reason = {}; // why it was not renewed, in the member's words
        std::optional<signpage::SignPage> record = {};
    };
    using Today = std::function<QDate()>;

    // `historyFile`: where a renewal is told (empty: nowhere). `byCommand`:
    // the history marks the renewal as the command's.
    LoginRenewal(ForumSession& session, SettingsFile settings, QString historyFile, bool byCommand = false,
                 QObject* parent = nullptr);

    // The forum day a try counts for (tests give their own).
    void setToday(Today today) { today_ = std::move(today); }

    // The settings allow a renewal (a try made today is answered TriedToday).
    bool remembered() const;
    // The settings allow a renewal and none was tried this forum day.
    bool mayTry() const;
    bool isRunning() const { return running_; }
    // Tries once; answers with finished. A renewal that may not be tried
    // answers at once (queued) with the reason.
    void renew();

    // The lapsed login's words after a renewal that did not come about.
    static QString stoppedText(const Result& result);
    // The history's word for a renewal.
    static inline const QString renewedWords = QStringLiteral("登录已自动更新");
    static inline const QString historyOutcome = QStringLiteral("login-renewed");
    // The settings file's [登录] key for the forum day of the last try.
    static inline const QString lastTryKey = QStringLiteral("自动更新日");

signals:
    void finished(const LoginRenewal::Result& result);

private:
    std::optional<Result> obstacle(const SettingsRecord& settings) const;
    void onRenewed(const RenewalResult& result);
    void finish(const Result& result);

    ForumSession& session_;
    SettingsFile settings_;
    loginsubmit::Typed typed_;
    QString historyFile_;
    bool byCommand_ = false;
    Today today_;
    bool running_ = false;
};

Q_DECLARE_METATYPE(LoginRenewal::Result)
