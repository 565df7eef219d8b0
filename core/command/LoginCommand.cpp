#include "core/command/TerminalCommands.h"

#include "core/command/CheckinCommand.h"
#include "core/command/CommandMain.h"
#include "core/command/ProfileAccess.h"
#include "core/forum/CertificateTrust.h"
#include "core/files/PrivateFile.h"
#include "core/net/CookieStore.h"
#include "core/settings/Lists.h"
#include "core/terminal/PictureText.h"
#include "core/terminal/Terminal.h"
#include "core/text/PlainText.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>
#include <unistd.h>

namespace command {
namespace {
using namespace command::profile;

constexpr int maxPictureColumns = 100;
constexpr int maxLoginRounds = 5;

// The password for scripts: a file descriptor's first line, else the
// environment; never a command-line argument (every process could read it).
std::optional<QString> scriptedPassword(int fd)
{
    if (fd >= 0) {
        QByteArray bytes;
        char c;
        while (::read(fd, &c, 1) == 1 && c != '\n')
            bytes += c;
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        return QString::fromUtf8(bytes);
    }
    if (qEnvironmentVariableIsSet("QINGHE_PASSWORD"))
        return qEnvironmentVariable("QINGHE_PASSWORD");
    return std::nullopt;
}

QString captchaFilePath(const AppConfig& config, const QByteArray& picture)
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/qinghe-checkin");
    if (!config.profile.isEmpty())
        dir += QStringLiteral("/profiles/") + config.profile;
    const char* suffix = picture.startsWith("GIF8") ? "gif" : picture.startsWith("\x89PNG") ? "png" : "jpg";
    return dir + QStringLiteral("/captcha.") + QString::fromLatin1(suffix);
}

// The picture saved (its path said, as the system writes paths) and drawn
// in the terminal; where the terminal cannot draw it (Windows), opened with
// the member's picture viewer.
void showPicture(Terminal& terminal, const AppConfig& config, const QByteArray& picture)
{
    const QString path = captchaFilePath(config, picture);
    privatefile::makeFolder(QFileInfo(path).path());
    const bool saved = privatefile::replace(path, picture);
    if (saved)
        terminal.say(QStringLiteral("验证码图片：%1").arg(QDir::toNativeSeparators(path)));
    if (const auto pixels = picturetext::decode(picture)) {
        for (const QString& line : picturetext::halfBlocks(picturetext::shrinkToWidth(*pixels, maxPictureColumns), terminal.colours()))
            terminal.say(line);
        return;
    }
    if (saved && console::openPicture(path))
        terminal.say(QStringLiteral("验证码图片已在看图程序中打开"));
    else
        terminal.say(QStringLiteral("这种图片无法在终端里显示，请打开上面的文件"));
}

// The forum's address: the option's, the profile's, or asked until usable.
std::optional<QString> forumAddress(const LoginArguments& arguments, const AppConfig& config, Terminal& terminal)
{
    if (!arguments.forum.isEmpty()) {
        if (auto address = forumBaseAddress(arguments.forum))
            return address;
        printError(QStringLiteral("论坛地址不可用：请填写 http:// 或 https:// 开头的论坛地址（不是某个页面）"));
        return std::nullopt;
    }
    if (!config.forumBase.isEmpty())
        return config.forumBase;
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
    int question = arguments.question.value_or(0);
    const QStringList& questions = securityQuestions();
    if (!arguments.question && !scripted) {
        for (int i = 1; i < questions.size(); ++i)
            terminal.say(QStringLiteral("  %1 %2").arg(i).arg(questions[i]));
        for (;;) {
            const auto typed = terminal.ask(QStringLiteral("安全提问（编号，未设置请直接回车）："));
            if (!typed)
                return std::nullopt;
            bool ok = false;
            question = typed->trimmed().isEmpty() ? 0 : typed->trimmed().toInt(&ok);
            if (typed->trimmed().isEmpty() || (ok && question >= 0 && question < questions.size()))
                break;
            terminal.say(QStringLiteral("请输入 1 到 %1 之间的编号").arg(questions.size() - 1));
        }
    }
    if (question < 0 || question >= questions.size()) {
        printError(QStringLiteral("安全提问的编号应在 0 到 %1 之间").arg(questions.size() - 1));
        return std::nullopt;
    }
    if (question == 0)
        return std::pair{0, QString()};
    if (qEnvironmentVariableIsSet("QINGHE_ANSWER"))
        return std::pair{question, qEnvironmentVariable("QINGHE_ANSWER")};
    const auto answer = terminal.askSecret(questions[question] + QStringLiteral("："));
    if (!answer)
        return std::nullopt;
    return std::pair{question, *answer};
}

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
    if (form->greeted)
        return {CaptchaStep::Greeted};
    if (form->tls)
        if (const auto question = certificatetrust::questionFor(*form->tls)) {
            // A certificate of the forum's own: shown, and trusted for it alone on a yes.
            for (const QString& line : question->lines())
                terminal.say(line);
            const auto yes = terminal.ask(certificatetrust::question + QStringLiteral("（y/N）"));
            if (!yes || !(yes->trimmed().compare(QStringLiteral("y"), Qt::CaseInsensitive) == 0
                          || yes->trimmed().compare(QStringLiteral("yes"), Qt::CaseInsensitive) == 0)) {
                printError(QStringLiteral("登录失败：") + form->tls->words() + QStringLiteral("，没有信任它"));
                return {};
            }
            if (!certificatetrust::trust(session, settingsFileOf(config), question->certificate)) {
                printError(unableToWrite(config.settingsPath()));
                return {};
            }
            terminal.say(certificatetrust::trustedWords);
            return {CaptchaStep::Again};
        }
    if (form->refused || !form->unreachable.isEmpty() || !form->error.isEmpty()) {
        printError(form->refused ? QStringLiteral("论坛拒绝了这个账号或客户端的登录")
                   : form->tls                     ? QStringLiteral("登录失败：") + form->unreachable
                   : !form->unreachable.isEmpty() ? form->unreachable
                                                  : form->error);
        return {};
    }
    CaptchaStep step{CaptchaStep::Ready};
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
        if (code->trimmed().isEmpty())
            return {CaptchaStep::Again};
        session.validateCaptcha(code->trimmed());
        const auto check = awaitResult<ValidationResult>(session, &ForumSession::captchaValidated);
        if (!check || check->outcome == captcha::Validation::Rejected) {
            terminal.say(QStringLiteral("验证码错误，换一张"));
            return {CaptchaStep::Again};
        }
        step.code = code->trimmed();
    }
    if (form->question) {
        const auto answer = terminal.ask(QStringLiteral("验证问答：%1\n回答：").arg(withoutControls(*form->question)));
        if (!answer)
            return {};
        step.questionAnswer = *answer;
    }
    return step;
}

QString loginHeldText(ForumSession& session)
{
    const auto warning = session.loginExpiryWarning();
    return warning ? *warning : QString();
}

// The member's way back after a lapsed login: with 零点签到 on, a forum day
// not yet checked in is checked in now (the night's command would otherwise
// leave it to its next run). The outcome is said and kept in the history;
// the exit status stays the login's unless today could not be done.
int catchUpToday(ForumSession& session, const SettingsRecord& settings, const QStringList& secrets, Terminal& terminal)
{
    if (!settings.dailyMidnight)
        return command::Done;
    SystemClock clock;
    CheckinCommand checkin(session, clock, choiceFrom(settings));
    std::optional<Outcome> outcome;
    QEventLoop loop;
    QObject::connect(&checkin, &CheckinCommand::finished, &loop, [&](const Outcome& o) {
        outcome = o;
        loop.quit();
    });
    checkin.catchUpToday();
    if (!outcome)
        loop.exec();
    settle(session);
    terminal.say(QStringLiteral("今日签到：") + printable(withoutSecrets(outcome->line, secrets)));
    return outcome->exitStatus;
}
} // namespace

int logIn(const QString& profile, const LoginArguments& arguments, Terminal& terminal)
{
    AppConfig config = configOf(profile);
    FileLocks locks({config.settingsPath(), config.cookieFile, config.historyFile});
    if (const auto refused = claimForWriting(config, locks))
        return *refused;
    const auto address = forumAddress(arguments, config, terminal);
    if (!address)
        return 2;
    const SettingsFile file = settingsFileOf(config);
    if (*address != config.forumBase) {
        // A forum new to the profile: its pages say their encoding, as
        // 参数设置 leaves it by default (`--set encoding=` for one that does not).
        config.forumBase = *address;
        config.forumCodePage.clear();
        if (!writeForumChoice(file, {*address, config.captchaApiBase, QString()})) {
            printError(unableToWrite(config.settingsPath()));
            return 1;
        }
    }
    const SettingsRecord stored = readSettings(file);
    CookieStore cookies(config.cookieFile);
    ForumSession session(config, cookies);
    session.chooseMechanism(stored.mechanism, stored.dailyTask);
    QObject::connect(&session, &ForumSession::forumMoved, [&terminal](const QString&, const QString& words) { terminal.say(words); });

    loginsubmit::Typed typed;
    typed.user = arguments.user.isEmpty() ? stored.user : arguments.user;
    while (typed.user.trimmed().isEmpty()) {
        const auto name = terminal.ask(QStringLiteral("用户名："));
        if (!name)
            return 2;
        typed.user = *name;
    }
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

    for (int round = 0; round < maxLoginRounds; ++round) {
        const CaptchaStep step = readLoginForm(session, config, terminal);
        if (step.outcome == CaptchaStep::Failed)
            return 1;
        if (step.outcome == CaptchaStep::Again)
            continue;
        if (step.outcome == CaptchaStep::Greeted) {
            terminal.say(QStringLiteral("论坛已经认得这个登录：%1").arg(withoutControls(session.state().nickname)));
            return catchUpToday(session, stored, cookies.secretValues() << typed.password, terminal);
        }
        typed.captchaAnswer = step.code;
        typed.loginQuestionAnswer = step.questionAnswer;
        if (const auto warning = session.logIn(typed)) {
            printError(*warning);
            return 2;
        }
        const auto result = awaitResult<LoginResult>(session, &ForumSession::loginFinished);
        if (result && result->answer.outcome == loginsubmit::Answer::Welcome) {
            writeRememberedLogin(file, typed.user.trimmed(), true);
            terminal.say(QStringLiteral("登录成功：%1").arg(withoutControls(session.state().nickname)));
            if (const QString held = loginHeldText(session); !held.isEmpty())
                terminal.say(held);
            return catchUpToday(session, stored, cookies.secretValues() << typed.password, terminal);
        }
        const LoginRefusal refusal = result ? refusalOf(*result) : LoginRefusal{true, loginsubmit::noAnswerError};
        terminal.say(withoutControls(refusal.text));
        const bool codeWrong = result && result->answer.outcome == loginsubmit::Answer::CaptchaWrong;
        if (!codeWrong)
            return 1;
    }
    printError(QStringLiteral("验证码多次未通过，请稍后再试"));
    return 1;
}

int logOut(const QString& profile)
{
    const AppConfig config = configOf(profile);
    FileLocks locks({config.settingsPath(), config.cookieFile, config.historyFile});
    if (const auto refused = claimForWriting(config, locks))
        return *refused;
    if (config.forumBase.isEmpty()) {
        console::writeLine(stdout, QStringLiteral("请在“参数设置”中填写论坛地址"));
        return 1;
    }
    CookieStore cookies(config.cookieFile);
    ForumSession session(config, cookies);
    session.trustHeldLogin();
    if (session.logOut())
        return 0;
    const auto result = awaitResult<LogoutResult>(session, &ForumSession::logoutFinished);
    const bool done = result && result->confirmed;
    if (done)
        writeLoggedOut(settingsFileOf(config), true); // the remembered password does not log the member in again
    console::writeLine(stdout, done ? QStringLiteral("已注销")
                                   : result && !result->unreachable.isEmpty() ? result->unreachable
                                                                               : QStringLiteral("注销失败：论坛没有回答"));
    return done ? 0 : 1;
}

} // namespace command
