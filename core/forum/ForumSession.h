#pragma once
// The conversation with the forum and its captcha service. Every member
// action is one asynchronous operation: the session takes what it needs from
// its state when the action starts, runs the whole chain of requests on its
// own thread (one exchange at a time, in the order they were asked for), and
// answers with a typed result through a queued signal, after applying to its
// state what the forum said. Nothing here waits on the caller's thread.
#include "core/config/AppConfig.h"
#include "core/forum/Captcha.h"
#include "core/forum/CheckinMechanism.h"
#include "core/forum/CheckinSubmit.h"
#include "core/forum/Clock.h"
#include "core/forum/Countdown.h"
#include "core/forum/ForumState.h"
#include "core/forum/LoginPage.h"
#include "core/forum/LoginSubmit.h"
#include "core/forum/SignPage.h"
#include "core/net/AbortSignal.h"

#include <QDateTime>
#include <QObject>
#include <QThread>
#include <chrono>
#include <memory>
#include <optional>

class CookieStore;
class Exchange;
struct TlsProblem;

// A failure no answer explains (the HTTP client could not be made, a
// picture address of a scheme we do not speak): shown as an error.
struct OperationError {
    QString error;
    // A request of the action found the forum unreachable: the address and
    // why, in plain words ("无法连接论坛 http://...：连接被拒绝").
    QString unreachable;
    // Files the action could not write (a full or read-only disk): the
    // cookie file (the forum's renewed login is lost) or the history.
    QStringList unwritten;
    // 签到方式 自动: the check-in plugin the action's pages found on the
    // forum (the session keeps it until the forum changes).
    std::optional<mechanism::Kind> mechanismFound;
    // https: the connection's fault, when the forum could not be trusted
    // (the certificate it presented, for the member to judge).
    std::shared_ptr<const TlsProblem> tls;
    // The forum's address on https, when the action found the forum moved
    // there (and adopted it; see ForumSession::forumMoved).
    QString movedTo;
    // The forum (a rate limit in front of it) asked to wait this long
    // before the next request.
    std::optional<std::chrono::seconds> retryAfter;
    // Something in front of the forum answered for it (a browser check, a
    // rate limit): the forum may well be there behind it.
    bool front = false;
};

struct ProbeResult : OperationError {
    bool answered = false;                   // the login page came (readable), whoever it greets
    bool greeted = false;                    // the forum greets a logged-in member
    std::optional<signpage::SignPage> record; // read when greeted
    // A forum without the captcha service: the login form, when it was offered.
    std::optional<loginpage::LoginPage> loginForm;
    std::optional<QString> question; // the form's login question, when it asks one
    QDateTime forumDate; // the login page's Date (UTC); invalid when it had none
};

struct CaptchaResult : OperationError {
    bool refused = false;  // the forum refuses this client or account
    bool greeted = false;  // already logged in: no captcha
    std::optional<signpage::SignPage> record;
    bool pictureFetched = false; // a picture address was found and answered
    QByteArray picture;
    loginpage::LoginPage loginPage; // what the login page carried
    captcha::Script script;         // what the challenge script carried
    // A forum without the captcha service.
    forumcaptcha::Kind kind = forumcaptcha::Kind::Unknown;
    std::optional<QString> question; // the forum's login question, when it asks one
};

struct ValidationResult : OperationError {
    QString text; // the answer that was checked
    captcha::Validation::Outcome outcome = captcha::Validation::Rejected;
    QString token; // the service's token for an accepted answer
    // The forum's picture has had all the checks it allows: nothing was sent.
    bool checksSpent = false;
};

struct LoginResult : OperationError {
    loginsubmit::Answer answer;
    bool received = false; // false: the forum did not answer
    QString forumText;     // the answer's words, for one the tool does not recognise
    std::optional<signpage::SignPage> record;
    // The forum's own code was used up by the refused login: a new one is needed.
    bool renewCaptcha = false;
};

// A lapsed login logged in again with the remembered password, unattended.
// Nothing is posted when the login form asks for something no one is there
// to give (`blocked`).
struct RenewalResult : LoginResult {
    enum class Blocked { None, CaptchaService, Picture, LoginQuestion, ClientRefused, NoForm } blocked = Blocked::None;
    bool greeted = false; // the forum greeted the member already: nothing was posted
    bool posted = false;  // the login form was sent
    // Read from the form (nothing posted yet): the keys the post carries.
    QString formhash;
    QString loginhash;
    bool ready() const { return !posted && !greeted && blocked == Blocked::None && !loginhash.isEmpty(); }
};

// What the member is told of a login the forum did not welcome: the
// member's own input to mend (a warning), or the forum's refusal or silence
// (an error), in the forum's words where it gave some.
struct LoginRefusal {
    bool byForum = true;
    QString text;
};
LoginRefusal refusalOf(const LoginResult& result);

enum class CheckinOrigin { Member, Midnight };

struct CheckinRequest {
    CheckinRequest() = default;
    CheckinRequest(checkinsubmit::Choice choice, CheckinOrigin origin = CheckinOrigin::Member, int attempt = 0,
                   QDate forumDay = {})
        : choice(std::move(choice)), origin(origin), attempt(attempt), forumDay(forumDay)
    {
    }
    checkinsubmit::Choice choice;
    CheckinOrigin origin = CheckinOrigin::Member;
    int attempt = 0; // 0: the first attempt; 1..5: the midnight retries
    // The forum day an unattended check-in is for (its calendar date);
    // invalid when not known.
    QDate forumDay;
    // Asked for by the check-in command (the history says so).
    bool byCommand = false;
    // An unattended check-in of a day already under way (at start, after a
    // login, on waking), not the one at the forum's midnight.
    bool catchUp = false;
    // After a success: the member's record is read, as the window shows it
    // (on the author's forum the author's space page is visited first). The command, which shows no record,
    // goes without.
    bool readRecordAfter = true;
};

struct CheckinResult : OperationError {
    enum Outcome {
        Success,         // the forum says so
        ConfirmedByPage, // no readable answer, or "already", but the check-in page shows the day's check-in
        AlreadyDone,
        GroupRefused,
        SentenceRefused,
        Unreadable,      // none of the forum's phrases
        LoginGone,       // the forum no longer knows the member
        Blacklisted,     // the plugin's ban list holds the member
        MoodRefused,     // the forum does not know the mood sent
        FilterRefused,   // the URL filter refused a fresh form hash too
        OutsideHours,    // the plugin's check-in hours are not open
        NoMechanism,     // the forum has none of the check-in plugins (or the chosen one is off)
    };
    // Discuz's daily task, drawn after the check-in when 每日任务 is on.
    struct Task {
        enum Outcome { Drawn, AlreadyDrawn, Unavailable, LoginGone, Unreadable } outcome = Unreadable;
        QString forumText; // the forum's words for an answer the tool does not know
    };
    CheckinRequest request;
    Outcome outcome = Unreadable;
    std::optional<checkinsubmit::Reward> reward;
    QString forumText; // the words of an unreadable answer, when it had some
    QDateTime forumTime; // when the forum answered, on its clock (UTC); this machine's when it gave none
    bool localClock = false;
    std::optional<signpage::SignPage> record;
    std::optional<Task> task; // when the task was asked for
    // The mood sent was not the member's: the forum no longer offers it.
    std::optional<QString> moodFellBackFrom;
    QString moodSent;

    bool succeeded() const { return outcome == Success || outcome == ConfirmedByPage; }
};

// The outcome in the words of the window's status panel ("签到成功!获得
// 青贝 7", "您今日已经签到", the forum's own words, ...).
QString statusOf(const CheckinResult& result);
inline const QString noMechanismStatus =
    QStringLiteral("论坛没有可用的签到插件（dsu_paulsign、k_misign、dc_signin 都不存在或已关闭）");
// The daily task's outcome in the member's words ("每日任务：已领取").
QString statusOf(const CheckinResult::Task& task);

struct LogoutResult : OperationError {
    bool confirmed = false;
    std::optional<QString> renewedFormhash; // from the index page's logout link
};

// The check-in page with the forum's time it was read at: whether today's
// check-in is done, asked of the forum.
struct DayResult : OperationError {
    bool received = false; // the page came (readable)
    QString unreadable;    // why a page that came could not be read
    std::optional<signpage::SignPage> record;
    QDateTime forumDate; // the answer's Date (UTC); invalid when it had none
    // The forum day it is, and whether the page names it as the member's
    // last check-in; loginGone: the page carries no form hash.
    QDate forumDay;
    bool checkedIn = false;
    bool loginGone = false;
    bool noMechanism = false; // the forum has none of the check-in plugins (or the chosen one is off)
};

struct ForumTimeResult : OperationError {
    std::optional<countdown::ServerTime> time;
    QDateTime date; // the whole Date header (UTC); invalid when it was not an HTTP date
};

// One reading of the forum's clock, bracketed by when the question left and
// the answer came back on the caller's clock.
struct ClockSample : OperationError {
    bool staticFile = false; // asked of the static file
    // The question opened a connection: its round trip holds the set-up
    // (TCP, TLS), or a retry after a kept connection the server had closed.
    bool openedConnection = false;
    std::chrono::milliseconds sent{0};
    std::chrono::milliseconds received{0};
    std::optional<countdown::ServerTime> time;
};

// The forum's own mood pictures, fetched after its list changed (only those
// on the forum's own server, of a mood without a bundled picture, bounded
// in bytes and pixels as the captcha picture is).
struct MoodPicturesResult : OperationError {
    struct Picture {
        QString key;
        QByteArray picture; // a GIF, PNG or JPEG as it came
    };
    QList<Picture> pictures; // in the list's order; a mood without one is left out
};

// Which check-in plugin the forum runs, asked of the plugins' own pages.
struct MechanismResult : OperationError {
    mechanism::Detection detection;
    QList<mechanism::Presence> answers; // per page asked, in mechanism::detectionOrder()
};

Q_DECLARE_METATYPE(ProbeResult)
Q_DECLARE_METATYPE(CaptchaResult)
Q_DECLARE_METATYPE(ValidationResult)
Q_DECLARE_METATYPE(LoginResult)
Q_DECLARE_METATYPE(RenewalResult)
Q_DECLARE_METATYPE(CheckinResult)
Q_DECLARE_METATYPE(LogoutResult)
Q_DECLARE_METATYPE(ForumTimeResult)
Q_DECLARE_METATYPE(DayResult)
Q_DECLARE_METATYPE(ClockSample)
Q_DECLARE_METATYPE(MechanismResult)
Q_DECLARE_METATYPE(MoodPicturesResult)

class ForumSession : public QObject {
    Q_OBJECT
public:
    ForumSession(const AppConfig& config, CookieStore& cookies, QObject* parent = nullptr);
    // Aborts the exchange under way and drops the rest.
    ~ForumSession() override;

    const ForumState& state() const { return state_; }
    const AppConfig& config() const { return config_; }
    // The jar every request of the session uses (a login imported goes in).
    CookieStore& cookieStore() { return cookies_; }
    // The login's captcha is the outside service's (as configured), or else
    // what the forum's own login form asks for.
    bool usesCaptchaService() const { return !config_.captchaApiBase.isEmpty(); }

    // A member action is under way (captcha validations do not count).
    bool isBusy() const { return busy_ > 0; }
    // Nothing at all is under way or waiting to be applied.
    bool isIdle() const { return pending_ == 0; }

    void probeLogin();
    void fetchCaptcha();
    // Checks one captcha answer; only the answer for the latest text is
    // applied and reported. An empty text, or no challenge yet, sends nothing.
    void validateCaptcha(const QString& text);
    // Returns the warning of a local check that fails; nothing is sent then.
    std::optional<QString> logIn(const loginsubmit::Typed& typed);
    // Logs in again with what the member remembered (a lapsed login), in two
    // steps: without `formKeys` the login form is only read (ready() when it
    // asks for no code and no question of its own); with the keys it gave,
    // the form is sent. Answers with loginRenewed.
    void renewLogin(const loginsubmit::Typed& typed, const std::optional<std::pair<QString, QString>>& formKeys = {});
    void readRecord();
    // Reads the check-in page for whether the forum day is checked in.
    void readDay();
    // Returns the warning of a guard that fails ("请先登录后获取信息",
    // "请输入签到的语句"); nothing is sent then. Without a form hash the
    // check-in page is read for one first (LoginGone when it has none).
    std::optional<QString> checkIn(const CheckinRequest& request);
    // The login the cookie store holds is taken as the member's until the
    // forum says otherwise (the check-in command, which never logs in).
    void trustHeldLogin() { state_.loggedIn = true; }
    // Returns "您还未登录！" when there is no login; nothing is sent then.
    std::optional<QString> logOut();
    void readForumTime();
    // Asks the check-in plugins' pages in the order they are preferred until
    // one is there (a page answering "插件不存在或已关闭" is not) or a page
    // does not come.
    void detectMechanism();
    // 签到方式: the plugin chosen (nothing: 自动, found on the forum's pages
    // once per forum) and 每日任务.
    void chooseMechanism(std::optional<mechanism::Kind> chosen, bool dailyTask);
    // The settings file's words for them (SettingsRecord::mechanism).
    void chooseMechanism(const QString& settingsName, bool dailyTask);
    // The plugin checked in with: the chosen one, else the one found;
    // nothing while 自动 has not found one yet.
    std::optional<mechanism::Kind> mechanismInUse() const { return chosenMechanism_ ? chosenMechanism_ : foundMechanism_; }
    bool dailyTaskOn() const { return dailyTask_; }
    // The moods the forum's check-in offered on the page read last (empty
    // before one was read, and for a plugin without moods).
    const QList<moods::Mood>& forumMoods() const { return forumMoods_; }
    // The login-expiry warning for the cookie store's login, if it is due.
    std::optional<QString> loginExpiryWarning() const;
    // A HEAD request for the forum's Date, timed on `clock` (not a member
    // action: the window stays free). It runs on a thread of its own, so a
    // check-in never waits behind it, and gives up after clockSampleLimit.
    // `clock` must outlive the session.
    // `staticFile`: asks a static file the forum's web server answers without
    // running a page (its Date is stamped at once); else the forum's page.
    void sampleForumClock(const Clock& clock, bool staticFile = false);
    static constexpr const char* staticClockPath = "/static/image/common/logo.png";
    // A HEAD request for the static file whose answer is not wanted: it
    // keeps the session's connection to the forum open (a server closes one
    // left idle for a few seconds), so the next post finds it ready. On the
    // clock questions' thread.
    void keepConnectionWarm();
    static constexpr long clockSampleLimitMs = 1000;
    // A longer limit for tests whose forum runs on a fake clock: there a
    // question that outlives its limit in real time would move the fake
    // time later, at a moment no test can foresee.
    static void setClockSampleLimitForTesting(long ms);

    // Talks to another forum from now on: its address, captcha address and
    // code page; what the old forum said is forgotten (its cookies stay with
    // its host and are never sent to the new one).
    void changeForum(const AppConfig& config);

    // https: trusts this one certificate (PEM) for the forum from now on;
    // empty: the machine's authorities again.
    void trustCertificate(const QByteArray& certificatePem);
    // A redirect of the forum's address to the same one on https is taken as
    // the forum's new address and written to the settings file (on by
    // default; off for a caller that only reads the profile's files).
    void setAdoptsMoves(bool adopts) { adoptsMoves_ = adopts; }

    // Ends every exchange at once and refuses new ones (quitting).
    void abort() { abort_.abort(); }

signals:
    void busyChanged(bool busy);
    void idle();
    void probeFinished(const ProbeResult& result);
    void captchaFetched(const CaptchaResult& result);
    void captchaValidated(const ValidationResult& result);
    void loginFinished(const LoginResult& result);
    void loginRenewed(const RenewalResult& result);
    void recordRead(const signpage::SignPage& record);
    void recordUnreachable(const QString& why); // the record could not be read: the forum is away
    void checkInFinished(const CheckinResult& result);
    void logoutFinished(const LogoutResult& result);
    void forumTimeRead(const ForumTimeResult& result);
    void dayRead(const DayResult& result);
    void forumClockSampled(const ClockSample& sample);
    // changeForum(): nothing asked of the old forum is answered from now on.
    void forumChanged();
    // The forum moved to https: its new address, in use from now on (said
    // once; `words` as the member reads them, "论坛已改用 https://…，地址已更新").
    void forumMoved(const QString& address, const QString& words);
    void mechanismDetected(const MechanismResult& result);
    // The forum's moods changed (a page read offered another list).
    void forumMoodsChanged(const QList<moods::Mood>& moods);
    // The pictures of the forum's moods in use, once they came.
    void moodPicturesFetched(const MoodPicturesResult& result);
    // The cookie file or the history could not be written after an action.
    void fileNotWritten(const QString& path);

private:
    // Where work runs: the forum's conversation, or the clock questions.
    enum class Lane { Forum, Clock };
    template <typename Result, typename Work, typename Done>
    void run(bool memberAction, Work work, Done done, Lane lane = Lane::Forum);
    void applyRecord(const std::optional<signpage::SignPage>& record);
    void applyLoginForm(const loginpage::LoginPage& form);
    void validateForumCode(const QString& text, quint64 serial);
    // The code page values go in, as far as known now: the configured one,
    // else the one the forum's pages declared; empty before any page came.
    QString knownCodePage() const;
    void reportValidation(const ValidationResult& result);

    AppConfig config_;
    CookieStore& cookies_;
    ForumState state_;
    AbortSignal abort_;
    std::unique_ptr<Exchange> exchange_; // used on the worker thread only
    QThread thread_;
    QObject* worker_ = nullptr;
    std::unique_ptr<Exchange> clockExchange_; // used on the clock thread only
    QThread clockThread_;
    QObject* clockWorker_ = nullptr;
    int pending_ = 0;
    int busy_ = 0;
    quint64 validationSerial_ = 0;
    // Changed with the forum: an answer for an operation started before is
    // dropped, so nothing of the old forum reaches the state or the views.
    quint64 forumGeneration_ = 0;
    std::optional<mechanism::Kind> chosenMechanism_;
    std::optional<mechanism::Kind> foundMechanism_;
    bool dailyTask_ = false;
    bool adoptsMoves_ = true;
    void adoptMove(const QString& from, const QString& address);
    QList<moods::Mood> forumMoods_;
    void applyMoods(const QList<moods::Mood>& moods);
    void fetchMoodPictures();
};
