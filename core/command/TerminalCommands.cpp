/*
 * Carries out the program's terminal commands (log in, log out, show status, change settings) and
 * turns each result into a process exit status. The four commands start by building an AppConfig
 * for the chosen profile; those that write then claim the profile's settings, cookie and history
 * files before writing, while the status command takes no claim. Forum work goes through a
 * ForumSession whose answers arrive as signals, so the code starts a request and then runs a local
 * event loop until the session is idle. Status 0 means success, 1 a failure, 2 input that is
 * missing or refused, and 3, from the status command, a login that is gone.
 */
#include "core/command/TerminalCommands.h"

#include "core/command/Notify.h"

#include "core/config/AppConfig.h"
#include "core/files/FileLocks.h"
#include "core/files/PrivateFile.h"
#include "core/forum/Countdown.h"
#include "core/forum/ForumSession.h"
#include "core/history/History.h"
#include "core/net/CodePage.h"
#include "core/net/CookieStore.h"
#include "core/settings/Lists.h"
#include "core/settings/Settings.h"
#include "core/terminal/PictureText.h"
#include "core/terminal/Terminal.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTimeZone>
#include <QUrl>

#include <algorithm>
#include <functional>

#include <cstdio>
#include <unistd.h>

namespace command {
namespace {
// Width handed to shrinkToWidth before a picture is drawn.
constexpr int maxPictureColumns = 100;
// Counts fetched login forms, not wrong codes: a round in which the member asks for another
// picture uses one up too.
constexpr int maxLoginRounds = 5;

// The profile is chosen before the forum settings are applied to the same object. With problems
// left null, whatever applyForumSettings reports is dropped.
AppConfig profileConfig(const QString& profile, QStringList* problems = nullptr)
{
    AppConfig config = AppConfig::defaults();
    config.useProfile(profile);
    const QStringList found = applyForumSettings(config);
    if (problems)
        *problems = found;
    return config;
}

// Path, code page and scramble key travel together, so the reads and writes of one command agree
// on how the file is encoded.
SettingsFile settingsFileOf(const AppConfig& config) { return {config.settingsPath(), config.codePage, config.scrambleKey}; }

// Goes to stderr, apart from the results that showStatus and logOut print on stdout for other
// programs to read.
void printError(const QString& line) { std::fprintf(stderr, "qinghe-checkin: %s\n", qUtf8Printable(line)); }

// The profile's files for this process alone; nullopt when that is so,
// else the exit status after saying why.
std::optional<int> claim(FileLocks& locks)
{
    // The FileLocks object belongs to the caller, which keeps it as a local until the command
    // returns.
    switch (locks.claim()) {
    case FileLocks::Claim::Held:
        return std::nullopt;
    case FileLocks::Claim::SettingsHeld:
        printError(QStringLiteral("这个配置的窗口或签到命令正在运行，请先关闭它"));
        return 1;
    case FileLocks::Claim::FileShared:
        printError(QStringLiteral("另一个正在运行的青禾论坛签到机（使用另一份设置）也在写 %1").arg(locks.sharedFile()));
        return 1;
    case FileLocks::Claim::Unusable:
        printError(locks.problem() + QStringLiteral("，无法确保只有一个副本在写设置和 Cookie"));
        return 1;
    }
    // Each case above returns, so this is reached only for a value outside them; it counts as a
    // refusal, not as a claim.
    return 1;
}

// Runs the event loop until the session has answered everything asked.
void settle(ForumSession& session)
{
    // Needed before the loop: if the session has already gone idle, no further idle signal need
    // come and exec() would not return.
    if (session.isIdle())
        return;
    QEventLoop loop;
    QObject::connect(&session, &ForumSession::idle, &loop, &QEventLoop::quit);
    loop.exec();
}

// Call this right after starting a request. It listens for the signal while the loop runs and
// gives back the last result received, or nullopt when the session went idle without emitting it;
// callers treat nullopt as no answer from the forum.
template <typename Result, typename Signal>
std::optional<Result> awaitResult(ForumSession& session, Signal signal)
{
    std::optional<Result> result;
    const QMetaObject::Connection c = QObject::connect(&session, signal, [&](const Result& r) { result = r; });
    settle(session);
    // The lambda holds a reference to the local result, so a connection left in place would write
    // to a dead variable at the next emission.
    QObject::disconnect(c);
    return result;
}

// Turns the configured code page into the word a ForumChoice carries. Empty stays empty (the
// pages' own declaration decides), "UTF-8" is kept, and any other name becomes "GBK".
QString encodingName(const QString& codePage)
{
    if (codePage.isEmpty())
        return {};
    return codePage == u"UTF-8" ? QStringLiteral("UTF-8") : QStringLiteral("GBK");
}

// The password for scripts: a file descriptor's first line, else the
// environment; never a command-line argument (every process could read it).
std::optional<QString> scriptedPassword(int fd)
{
    // A negative descriptor means none was given, and the environment is tried instead.
    if (fd >= 0) {
        QByteArray bytes;
        char c;
        // Reads byte by byte so that nothing after the newline is taken from the descriptor. End
        // of input or a read error ends the line as well, which can give an empty password; that
        // still counts as supplied, so logIn does not prompt.
        while (::read(fd, &c, 1) == 1 && c != '\n')
            bytes += c;
        // Drops the carriage return of a CRLF line: "abc\r\n" gives "abc".
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        return QString::fromUtf8(bytes);
    }
    // A variable that is set but empty counts as a password; nullopt is left for the case where
    // neither source exists.
    if (qEnvironmentVariableIsSet("QINGHE_PASSWORD"))
        return qEnvironmentVariable("QINGHE_PASSWORD");
    return std::nullopt;
}

// Each named profile has its own folder, so two profiles do not overwrite each other's picture.
// For profile "work" and a PNG the path ends in qinghe-checkin/profiles/work/captcha.png.
QString captchaFilePath(const AppConfig& config, const QByteArray& picture)
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/qinghe-checkin");
    if (!config.profile.isEmpty())
        dir += QStringLiteral("/profiles/") + config.profile;
    // The type is read from the first bytes; whatever is neither GIF nor PNG is called jpg without
    // a check. The hex escape ends at the P, which is not a hex digit.
    const char* suffix = picture.startsWith("GIF8") ? "gif" : picture.startsWith("\x89PNG") ? "png" : "jpg";
    return dir + QStringLiteral("/captcha.") + QString::fromLatin1(suffix);
}

// The picture saved (its path said) and drawn in the terminal.
void showPicture(Terminal& terminal, const AppConfig& config, const QByteArray& picture)
{
    const QString path = captchaFilePath(config, picture);
    QDir().mkpath(QFileInfo(path).path());
    // The path is announced only once the file is written. Drawing below works from the bytes in
    // memory and goes ahead either way.
    if (privatefile::replace(path, picture))
        terminal.say(QStringLiteral("验证码图片：%1").arg(path));
    const auto pixels = picturetext::decode(picture);
    if (!pixels) {
        terminal.say(QStringLiteral("这种图片无法在终端里显示，请打开上面的文件"));
        return;
    }
    for (const QString& line : picturetext::halfBlocks(picturetext::shrinkToWidth(*pixels, maxPictureColumns), terminal.colours()))
        terminal.say(line);
}

// The forum's address: the option's, the profile's, or asked until usable.
std::optional<QString> forumAddress(const LoginArguments& arguments, const AppConfig& config, Terminal& terminal)
{
    // An unusable address in the option ends the command instead of falling back to the profile or
    // a prompt, so a mistyped option cannot log in to a different forum.
    if (!arguments.forum.isEmpty()) {
        if (auto address = forumBaseAddress(arguments.forum))
            return address;
        printError(QStringLiteral("论坛地址不可用：请填写 http:// 或 https:// 开头的论坛地址（不是某个页面）"));
        return std::nullopt;
    }
    // Returned exactly as configured, so logIn finds it equal to config.forumBase and rewrites
    // nothing.
    if (!config.forumBase.isEmpty())
        return config.forumBase;
    // Repeats until an address is accepted; the way out is ask() giving nothing, which logIn turns
    // into status 2.
    for (;;) {
        const auto typed = terminal.ask(QStringLiteral("论坛地址："));
        if (!typed)
            return std::nullopt;
        if (auto address = forumBaseAddress(*typed))
            return address;
        terminal.say(QStringLiteral("论坛地址不可用：请填写 http:// 或 https:// 开头的论坛地址（不是某个页面）"));
    }
}

// The security question and its answer: the option's, or asked (a list,
// numbered) when the member is there to answer.
std::optional<std::pair<int, QString>> securityQuestion(const LoginArguments& arguments, bool scripted, Terminal& terminal)
{
    // Question 0 stands for no security question, and is what a scripted login gets when the
    // option is absent.
    int question = arguments.question.value_or(0);
    const QStringList& questions = securityQuestions();
    if (!arguments.question && !scripted) {
        // Starts at 1 because entry 0 is the "not set" choice, which the member picks by pressing
        // Enter.
        for (int i = 1; i < questions.size(); ++i)
            terminal.say(QStringLiteral("  %1 %2").arg(i).arg(questions[i]));
        for (;;) {
            const auto typed = terminal.ask(QStringLiteral("安全提问（编号，未设置请直接回车）："));
            if (!typed)
                return std::nullopt;
            bool ok = false;
            // toInt gives 0 for text that is no number, the same value as "no question", so ok has
            // to tell them apart: "abc" is asked again, "0" is accepted. Blank input skips toInt
            // and leaves ok false, hence the separate test for it in the condition below.
            question = typed->trimmed().isEmpty() ? 0 : typed->trimmed().toInt(&ok);
            if (typed->trimmed().isEmpty() || (ok && question >= 0 && question < questions.size()))
                break;
            terminal.say(QStringLiteral("请输入 1 到 %1 之间的编号").arg(questions.size() - 1));
        }
    }
    // Catches a number from the option; typed ones have been checked in the loop. With 8 entries,
    // 7 is the highest accepted.
    if (question < 0 || question >= questions.size()) {
        printError(QStringLiteral("安全提问的编号应在 0 到 %1 之间").arg(questions.size() - 1));
        return std::nullopt;
    }
    // Leaves before an answer is looked for, so neither the environment nor a prompt is consulted.
    if (question == 0)
        return std::pair{0, QString()};
    // The environment's answer is used in interactive logins as well. Without it the member is
    // prompted, even when the password came from a script.
    if (qEnvironmentVariableIsSet("QINGHE_ANSWER"))
        return std::pair{question, qEnvironmentVariable("QINGHE_ANSWER")};
    const auto answer = terminal.askSecret(questions[question] + QStringLiteral("："));
    if (!answer)
        return std::nullopt;
    return std::pair{question, *answer};
}

// What one round of the login form came to. Ready carries the code and the answer for submission,
// Again asks logIn for a new round, and Greeted means the forum already knows the login. Failed is
// the default, so a plain "return {}" gives up.
struct CaptchaStep {
    enum Outcome { Ready, Again, Failed, Greeted } outcome = Failed;
    QString code = {};
    QString questionAnswer = {};
};

// One round of the login form: the picture (when it has one) and its code,
// checked with the forum; the forum's own question answered.
CaptchaStep readLoginForm(ForumSession& session, const AppConfig& config, Terminal& terminal)
{
    session.fetchCaptcha();
    const auto form = awaitResult<CaptchaResult>(session, &ForumSession::captchaFetched);
    if (!form)
        return {};
    // Looked at before the errors: a greeted session needs no form, picture or code.
    if (form->greeted)
        return {CaptchaStep::Greeted};
    // A refusal outranks the other two, and an unreachable forum outranks a general error, so one
    // message is printed even when several are set.
    if (form->refused || !form->unreachable.isEmpty() || !form->error.isEmpty()) {
        printError(form->refused ? QStringLiteral("论坛拒绝了这个账号或客户端的登录")
                   : !form->unreachable.isEmpty() ? form->unreachable
                                                  : form->error);
        return {};
    }
    CaptchaStep step{CaptchaStep::Ready};
    // When neither condition holds, no code is asked for and step.code stays empty for the
    // submission.
    const bool needsCode = session.usesCaptchaService() || form->kind == forumcaptcha::Kind::Picture;
    if (needsCode) {
        if (!form->pictureFetched) {
            printError(QStringLiteral("论坛的验证码图片没有取到"));
            return {};
        }
        showPicture(terminal, config, form->picture);
        const auto code = terminal.ask(QStringLiteral("验证码（看不清请直接回车换一张）："));
        if (!code)
            return {};
        // A blank reply is a request for another picture, so nothing is sent for validation.
        if (code->trimmed().isEmpty())
            return {CaptchaStep::Again};
        // The code is tried before the login is submitted. No answer or Rejected leads to a new
        // picture; any other outcome goes on, and the login itself may still answer CaptchaWrong.
        session.validateCaptcha(code->trimmed());
        const auto check = awaitResult<ValidationResult>(session, &ForumSession::captchaValidated);
        if (!check || check->outcome == captcha::Validation::Rejected) {
            terminal.say(QStringLiteral("验证码错误，换一张"));
            return {CaptchaStep::Again};
        }
        step.code = code->trimmed();
    }
    if (form->question) {
        const auto answer = terminal.ask(QStringLiteral("验证问答：%1\n回答：").arg(*form->question));
        if (!answer)
            return {};
        // Passed on as typed, without the trimming that the picture code gets.
        step.questionAnswer = *answer;
    }
    return step;
}

// Empty when the session has no expiry warning, which logIn takes as nothing more to say.
QString loginHeldText(ForumSession& session)
{
    const auto warning = session.loginExpiryWarning();
    return warning ? *warning : QString();
}
} // namespace

// Works in a fixed order: claim the files, settle and store the forum, gather name, password and
// security question once, then repeat only the captcha part. What the member typed is kept across
// rounds in one Typed record.
int logIn(const QString& profile, const LoginArguments& arguments, Terminal& terminal)
{
    AppConfig config = profileConfig(profile);
    // Ends the command before any prompt when the settings directory cannot be had.
    if (!config.ensureSettingsDir()) {
        printError(unableToWrite(config.settingsPath()));
        return 1;
    }
    FileLocks locks({config.settingsPath(), config.cookieFile, config.historyFile});
    if (const auto refused = claim(locks))
        return *refused;
    const auto address = forumAddress(arguments, config, terminal);
    if (!address)
        return 2;
    const SettingsFile file = settingsFileOf(config);
    // Has to come before the session is built, since the session is given this config. The choice
    // is stored ahead of the login, so a new address stays in the profile even if the login then
    // fails.
    if (*address != config.forumBase) {
        // A forum new to the profile: its pages say their encoding, as
        // 参数设置 leaves it by default (`--set encoding=` for one that does not).
        config.forumBase = *address;
        // Otherwise the session below would be given the code page chosen for the previous forum.
        config.forumCodePage.clear();
        if (!writeForumChoice(file, {*address, config.captchaApiBase, QString()})) {
            printError(unableToWrite(config.settingsPath()));
            return 1;
        }
    }
    const SettingsRecord stored = readSettings(file);
    CookieStore cookies(config.cookieFile);
    ForumSession session(config, cookies);

    loginsubmit::Typed typed;
    typed.user = arguments.user.isEmpty() ? stored.user : arguments.user;
    // A name of blanks alone, from the option or the settings, is treated as missing and asked
    // for.
    while (typed.user.trimmed().isEmpty()) {
        const auto name = terminal.ask(QStringLiteral("用户名："));
        if (!name)
            return 2;
        typed.user = *name;
    }
    // Whether this has a value matters twice: it replaces the password prompt, and it keeps
    // securityQuestion from showing its list to a script.
    const auto scripted = scriptedPassword(arguments.passwordFd);
    const auto password = scripted ? scripted : terminal.askSecret(QStringLiteral("密码："));
    if (!password)
        return 2;
    typed.password = *password;
    const auto question = securityQuestion(arguments, scripted.has_value(), terminal);
    if (!question)
        return 2;
    typed.questionId = question->first;
    typed.answer = question->second;
    typed.rememberLogin = true;

    // The form is read afresh in each round, so a new attempt works from a new fetch and not from
    // a code already turned down.
    for (int round = 0; round < maxLoginRounds; ++round) {
        const CaptchaStep step = readLoginForm(session, config, terminal);
        if (step.outcome == CaptchaStep::Failed)
            return 1;
        if (step.outcome == CaptchaStep::Again)
            continue;
        if (step.outcome == CaptchaStep::Greeted) {
            terminal.say(QStringLiteral("论坛已经认得这个登录：%1").arg(session.state().nickname));
            return 0;
        }
        typed.captchaAnswer = step.code;
        typed.loginQuestionAnswer = step.questionAnswer;
        // A returned warning ends the command with 2, with no wait for loginFinished.
        if (const auto warning = session.logIn(typed)) {
            printError(*warning);
            return 2;
        }
        const auto result = awaitResult<LoginResult>(session, &ForumSession::loginFinished);
        if (result && result->answer.outcome == loginsubmit::Answer::Welcome) {
            // Runs only after the forum's welcome, so a mistyped name is not remembered. The call
            // is given the trimmed name and a flag, not the password.
            writeRememberedLogin(file, typed.user.trimmed(), true);
            terminal.say(QStringLiteral("登录成功：%1").arg(session.state().nickname));
            if (const QString held = loginHeldText(session); !held.isEmpty())
                terminal.say(held);
            return 0;
        }
        // With no result at all, a refusal is made up with the no-answer text, so the member still
        // sees a reason.
        const LoginRefusal refusal = result ? refusalOf(*result) : LoginRefusal{true, loginsubmit::noAnswerError};
        terminal.say(refusal.text);
        // Only a wrong code is worth another round, because the next form asks for a new one. Any
        // other refusal would meet the same name and password again.
        const bool codeWrong = result && result->answer.outcome == loginsubmit::Answer::CaptchaWrong;
        if (!codeWrong)
            return 1;
    }
    // Reached when all five rounds ended in a skipped picture or a wrong code.
    printError(QStringLiteral("验证码多次未通过，请稍后再试"));
    return 1;
}

// Claims the same three files as logIn, so it is refused while another copy holds the profile. Its
// outcome goes to stdout, failures included; a refused claim is reported on stderr.
int logOut(const QString& profile)
{
    const AppConfig config = profileConfig(profile);
    FileLocks locks({config.settingsPath(), config.cookieFile, config.historyFile});
    if (const auto refused = claim(locks))
        return *refused;
    if (config.forumBase.isEmpty()) {
        std::printf("%s\n", qUtf8Printable(QStringLiteral("请在“参数设置”中填写论坛地址")));
        return 1;
    }
    CookieStore cookies(config.cookieFile);
    ForumSession session(config, cookies);
    // Comes before logOut() because this command makes no probe or login of its own that would
    // show the session it is logged in.
    session.trustHeldLogin();
    if (session.logOut())
        return 0;
    const auto result = awaitResult<LogoutResult>(session, &ForumSession::logoutFinished);
    // Counts as done only on a confirmed result; silence and an unreachable forum both give status
    // 1, each with its own text.
    const bool done = result && result->confirmed;
    std::printf("%s\n", qUtf8Printable(done ? QStringLiteral("已注销")
                                            : result && !result->unreachable.isEmpty() ? result->unreachable
                                                                                        : QStringLiteral("注销失败：论坛没有回答")));
    return done ? 0 : 1;
}

namespace {
// Shown in this machine's time zone, which need not be the forum's.
QString localTime(const QDateTime& utc) { return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")); }

// A word missing from the table is returned unchanged, so a history entry with an unfamiliar
// outcome still shows something.
QString outcomeWords(const QString& outcome)
{
    static const QHash<QString, QString> words{
        {QStringLiteral("success"), QStringLiteral("签到成功")},
        {QStringLiteral("confirmed"), QStringLiteral("签到成功（论坛已记录）")},
        {QStringLiteral("already"), QStringLiteral("今日已经签到")},
        {QStringLiteral("group-refused"), QStringLiteral("用户组不允许签到")},
        {QStringLiteral("sentence-refused"), QStringLiteral("签到语句被拒绝")},
        {QStringLiteral("unreadable"), QStringLiteral("签到失败")},
    };
    return words.value(outcome, outcome);
}
} // namespace

// Fills a JSON object and a list of text lines side by side and prints one of them at the end, so
// a new fact has to be added to both. Having no claim to make, it also works while another copy
// holds the profile.
int showStatus(const QString& profile, bool json)
{
    const AppConfig config = profileConfig(profile);
    const SettingsRecord settings = readSettings(settingsFileOf(config));
    QJsonObject o{{QStringLiteral("profile"), config.profile.isEmpty() ? QStringLiteral("default") : config.profile},
                  {QStringLiteral("forum"), config.forumBase},
                  {QStringLiteral("daily"), settings.dailyMidnight}};
    QStringList lines{QStringLiteral("论坛：%1").arg(config.forumBase.isEmpty() ? QStringLiteral("未设置") : config.forumBase)};
    QString state;
    int status = 0;
    if (config.forumBase.isEmpty()) {
        state = QStringLiteral("no-forum");
        status = 1;
    } else {
        // A look only: the cookie file stays as the profile's owner wrote it.
        CookieStore cookies(config.cookieFile, true);
        ForumSession session(config, cookies);
        session.probeLogin();
        const auto probe = awaitResult<ProbeResult>(session, &ForumSession::probeFinished);
        // Taken from the cookies, not from the probe's answer, so the JSON can carry the date even
        // when the forum is unreachable.
        const auto expiry = cookies.loginExpiry(QUrl(config.forumBase).host());
        if (expiry)
            o.insert(QStringLiteral("loginHeldUntil"), QDateTime::fromSecsSinceEpoch(*expiry, Qt::UTC).toString(Qt::ISODate));
        // A page that neither greets the member nor shows a login form proves nothing about the
        // login, so it is reported as unreachable and not as login-gone.
        if (!probe || !probe->unreachable.isEmpty() || (!probe->greeted && !probe->loginForm)) {
            state = QStringLiteral("unreachable");
            status = 1;
            lines << QStringLiteral("会员：无法得知（%1）").arg(probe && !probe->unreachable.isEmpty() ? probe->unreachable
                                                                                                      : QStringLiteral("论坛没有回答"));
        } else if (!probe->greeted) {
            state = QStringLiteral("login-gone");
            status = 3;
            lines << QStringLiteral("会员：未登录（请用 qinghe-checkin --login 登录）");
        } else {
            state = QStringLiteral("ok");
            o.insert(QStringLiteral("member"), session.state().nickname);
            lines << QStringLiteral("会员：%1%2").arg(session.state().nickname,
                                                   expiry ? QStringLiteral("（登录保持到 %1）")
                                                                .arg(localTime(QDateTime::fromSecsSinceEpoch(*expiry, Qt::UTC)))
                                                          : QString());
            // Asked only once the probe has greeted the member. If this second request fails, the
            // day is reported as unknown while state stays "ok" and the status 0.
            session.readDay();
            const auto day = awaitResult<DayResult>(session, &ForumSession::dayRead);
            if (day && day->received && !day->loginGone) {
                o.insert(QStringLiteral("checkedInToday"), day->checkedIn);
                lines << QStringLiteral("今日签到：%1").arg(day->checkedIn ? QStringLiteral("已签到") : QStringLiteral("未签到"));
                // The forum's own date is preferred, so a wrong local clock does not shift the
                // next check-in; the local clock is the fallback.
                const QDateTime now = day->forumDate.isValid() ? day->forumDate : QDateTime::currentDateTimeUtc();
                // The countdown is a distance added to the same instant it was computed from:
                // 3,600,000 ms puts the next forum day one hour after now.
                const QDateTime next = now.addMSecs(countdown::msToNextForumDay(now.toMSecsSinceEpoch()));
                if (settings.dailyMidnight)
                    o.insert(QStringLiteral("nextCheckin"), next.toString(Qt::ISODate));
                lines << (settings.dailyMidnight ? QStringLiteral("零点签到：开，下一次 %1").arg(localTime(next))
                                                 : QStringLiteral("零点签到：关"));
            } else {
                lines << QStringLiteral("今日签到：无法得知");
                lines << (settings.dailyMidnight ? QStringLiteral("零点签到：开") : QStringLiteral("零点签到：关"));
            }
        }
    }
    o.insert(QStringLiteral("state"), state);
    QJsonArray recent;
    // History is read from the last seven days, even when no forum is set or it cannot be reached.
    const auto entries = history::read(config.historyFile, QDateTime::currentDateTimeUtc().addDays(-7));
    if (!entries.empty())
        lines << QStringLiteral("最近的签到：");
    // Begins five from the end: 8 entries start at index 3 and show 3 to 7. The size test comes
    // first because subtracting 5 from a smaller unsigned size would wrap round to a huge number.
    for (size_t i = entries.size() > 5 ? entries.size() - 5 : 0; i < entries.size(); ++i) {
        const HistoryEntry& e = entries[i];
        // JSON keeps the stored outcome word for programs to compare; the text line below
        // translates it and uses local time.
        recent.append(QJsonObject{{QStringLiteral("time"), e.forumTime.toString(Qt::ISODate)},
                                  {QStringLiteral("outcome"), e.outcome},
                                  {QStringLiteral("unattended"), e.unattended},
                                  {QStringLiteral("reward"), e.reward}});
        // The four values go into one arg() call, which fills the places in a single pass, so a
        // "%1" inside a reward is not taken for a placeholder.
        lines << QStringLiteral("  %1 %2%3%4").arg(localTime(e.forumTime), outcomeWords(e.outcome),
                                                  e.reward.isEmpty() ? QString() : QStringLiteral("（%1）").arg(e.reward),
                                                  e.unattended ? QStringLiteral(" [零点]") : QString());
    }
    o.insert(QStringLiteral("recent"), recent);
    // The same number the process returns, for a reader that sees only the output.
    o.insert(QStringLiteral("exitStatus"), status);
    if (json)
        std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    else
        for (const QString& line : lines)
            std::printf("%s\n", qUtf8Printable(line));
    return status;
}

namespace {
// One key that can be set. setValues finds it by any of its names and lets apply change copies
// held in memory, so a refused value leaves the files as they were.
struct Setting {
    QStringList names; // the settings file's word first
    // Checks the value and puts it into the record, the forum choice or the
    // notify command; the refusal's words when it is not usable.
    std::function<std::optional<QString>(const QString&, SettingsRecord&, ForumChoice&, QString&)> apply;
};

// Accepts a number counted from 1, an exact name, or a code in any letter case, tried in that
// order, and returns an index counted from 0: "3" gives 2. Codes must be listed in the same order
// as names, because a match in either list returns its own position.
std::optional<int> indexIn(const QString& value, const QStringList& names, const QStringList& codes = {})
{
    bool number = false;
    const int n = value.toInt(&number);
    if (number && n >= 1 && n <= names.size())
        return n - 1;
    if (const qsizetype i = names.indexOf(value); i >= 0)
        return static_cast<int>(i);
    if (const qsizetype i = codes.indexOf(value.toLower()); i >= 0)
        return static_cast<int>(i);
    return std::nullopt;
}

// Built once, on first use, and handed out by reference. setValues relies on that: it takes
// begin() and end() from separate calls, which must belong to the same vector.
const std::vector<Setting>& settings()
{
    static const std::vector<Setting> all{
        {{QStringLiteral("论坛地址"), QStringLiteral("forum")}, [](const QString& v, auto&, ForumChoice& f, auto&) -> std::optional<QString> {
             const auto address = forumBaseAddress(v);
             if (!address)
                 return QStringLiteral("论坛地址不可用：请填写 http:// 或 https:// 开头的论坛地址（不是某个页面）");
             f.address = *address;
             return std::nullopt;
         }},
        {{QStringLiteral("验证码地址"), QStringLiteral("captcha")}, [](const QString& v, auto&, ForumChoice& f, auto&) -> std::optional<QString> {
             // Blank is a valid choice here and is stored as an empty address. It is wrapped in an
             // optional so that it differs from nullopt, which means unusable.
             const auto address = v.trimmed().isEmpty() ? std::optional<QString>(QString()) : forumBaseAddress(v);
             if (!address)
                 return QStringLiteral("验证码地址不可用：请填写 http:// 或 https:// 开头的地址，或留空");
             f.captchaAddress = *address;
             return std::nullopt;
         }},
        {{QStringLiteral("编码"), QStringLiteral("encoding")}, [](const QString& v, auto&, ForumChoice& f, auto&) -> std::optional<QString> {
             // An empty name comes back for blank input and for an unknown encoding alike; only
             // the second is refused.
             const QString name = codepage::forumCodePage(v);
             if (name.isEmpty() && !v.trimmed().isEmpty())
                 return QStringLiteral("编码只能是 GBK、UTF-8，或留空（按论坛网页的声明）");
             f.encoding = name;
             return std::nullopt;
         }},
        {{QStringLiteral("心情"), QStringLiteral("mood")}, [](const QString& v, SettingsRecord& r, auto&, auto&) -> std::optional<QString> {
             // The record holds the position counted from 0, while the member counts from 1.
             const auto i = indexIn(v.trimmed(), moodCaptions(), checkinsubmit::moodCodes());
             if (!i)
                 return QStringLiteral("心情应为 1 到 %1，或其中之一：%2").arg(moodCaptions().size()).arg(moodCaptions().join(u' '));
             r.mood = *i;
             return std::nullopt;
         }},
        {{QStringLiteral("模式"), QStringLiteral("sentence-mode")}, [](const QString& v, SettingsRecord& r, auto&, auto&) -> std::optional<QString> {
             // Stored as "1" or "2" whichever spelling was given: "Quick" becomes "2".
             const QString mode = v.trimmed().toLower();
             if (mode == u"1" || mode == u"own" || mode == u"自己填写")
                 r.mode = QStringLiteral("1");
             else if (mode == u"2" || mode == u"quick" || mode == u"快速选择")
                 r.mode = QStringLiteral("2");
             else
                 return QStringLiteral("模式应为 own（自己填写）或 quick（快速选择）");
             return std::nullopt;
         }},
        {{QStringLiteral("语句"), QStringLiteral("sentence")}, [](const QString& v, SettingsRecord& r, auto&, auto&) -> std::optional<QString> {
             if (v.trimmed().isEmpty())
                 return checkinsubmit::emptySentenceWarning;
             // Kept exactly as typed; trimming serves only the test for a blank sentence.
             r.sentence = v;
             return std::nullopt;
         }},
        {{QStringLiteral("快速"), QStringLiteral("quick-sentence")}, [](const QString& v, SettingsRecord& r, auto&, auto&) -> std::optional<QString> {
             const auto i = indexIn(v.trimmed(), quickSentences());
             if (!i)
                 return QStringLiteral("快速语句应为 1 到 %1").arg(quickSentences().size());
             r.fast = *i;
             return std::nullopt;
         }},
        {{QStringLiteral("零点签到"), QStringLiteral("daily")}, [](const QString& v, SettingsRecord& r, auto&, auto&) -> std::optional<QString> {
             const QString on = v.trimmed().toLower();
             if (on == u"1" || on == u"on" || on == u"开")
                 r.dailyMidnight = true;
             else if (on == u"0" || on == u"off" || on == u"关")
                 r.dailyMidnight = false;
             else
                 return QStringLiteral("零点签到应为 on 或 off");
             return std::nullopt;
         }},
        {{QStringLiteral("通知命令"), QStringLiteral("notify")}, [](const QString& v, auto&, auto&, QString& notifyCommand) -> std::optional<QString> {
             // Refuses text that yields no words and any odd number of double quotes: one quote in
             // 'say "hi' is refused, two pass. Blank input is accepted and clears the command.
             if ((!v.trimmed().isEmpty() && notify::commandWords(v).isEmpty()) || v.count(u'"') % 2 != 0)
                 return QStringLiteral("通知命令无法读懂：双引号不成对");
             notifyCommand = v.trimmed();
             return std::nullopt;
         }},
    };
    return all;
}
} // namespace

// Each entry joins a setting's names, as in "论坛地址|forum". setValues uses the same list when it
// meets an unknown key.
QStringList settableKeys()
{
    QStringList keys;
    for (const Setting& s : settings())
        keys << s.names.join(u'|');
    return keys;
}

// Applies every assignment in memory before writing, so one bad value means none is saved. When a
// key is given twice, the later value wins.
int setValues(const QString& profile, const QStringList& assignments)
{
    AppConfig config = profileConfig(profile);
    if (!config.ensureSettingsDir()) {
        printError(unableToWrite(config.settingsPath()));
        return 1;
    }
    FileLocks locks({config.settingsPath(), config.cookieFile, config.historyFile});
    if (const auto refused = claim(locks))
        return *refused;
    const SettingsFile file = settingsFileOf(config);
    SettingsRecord record = readSettings(file);
    // Starts from the present values because the forum choice is written as a whole; setting just
    // the encoding must carry the address along.
    ForumChoice forum{config.forumBase, config.captchaApiBase, encodingName(config.forumCodePage)};
    QString notifyCommand = readNotifyCommand(file);
    bool forumTouched = false, notifyTouched = false, dailyTouched = false;
    for (const QString& assignment : assignments) {
        // Splits at the first "=", so a value may hold more of them: "notify=run --a=b" gives the
        // value "run --a=b". Without one, eq is -1 and left() returns the whole text, which the
        // error message then shows.
        const qsizetype eq = assignment.indexOf(u'=');
        const QString key = assignment.left(eq).trimmed();
        const auto setting = std::find_if(settings().begin(), settings().end(),
                                          [&](const Setting& s) { return s.names.contains(key); });
        // The eq test is needed by itself: a bare "daily" is a known name and would otherwise be
        // applied with the whole word as its value.
        if (eq < 0 || setting == settings().end()) {
            printError(QStringLiteral("不认识的设置 '%1'（可以设置：%2）").arg(key.left(40), settableKeys().join(QStringLiteral(", "))));
            return 2;
        }
        if (const auto refusal = setting->apply(assignment.mid(eq + 1), record, forum, notifyCommand)) {
            printError(*refusal);
            return 2;
        }
        // These tests go by the first name in the table above, so renaming an entry there without
        // changing it here would skip its write.
        forumTouched = forumTouched || setting->names.first().startsWith(u"论坛") || setting->names.first() == u"验证码地址"
                       || setting->names.first() == u"编码";
        notifyTouched = notifyTouched || setting->names.first() == u"通知命令";
        // Holds only while this constant equals the first name of the table's daily entry.
        dailyTouched = dailyTouched || setting->names.first() == settingskeys::dailyMidnight;
    }
    // The record is written each time, with the password skipped; the forum choice, notify command
    // and daily switch have writers of their own, run only when assigned. The chain stops at the
    // first failure, and writes already made stay in place.
    const bool written = writeSettings(file, record, PasswordWrite::Skip) && (!forumTouched || writeForumChoice(file, forum))
                         && (!notifyTouched || writeNotifyCommand(file, notifyCommand))
                         && (!dailyTouched || writeDailyMidnight(file, record.dailyMidnight));
    if (!written) {
        printError(unableToWrite(config.settingsPath()));
        return 1;
    }
    return 0;
}

} // namespace command
