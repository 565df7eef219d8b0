#include "core/forum/LoginRenewal.h"

#include "core/forum/Countdown.h"
#include "core/history/History.h"
#include "core/settings/IniFile.h"
#include "core/text/PlainText.h"

namespace {
QDate lastTryDay(const SettingsFile& file)
{
    return QDate::fromString(IniFile(file.path, file.codePage).readString(settingskeys::login, LoginRenewal::lastTryKey),
                             Qt::ISODate);
}

bool keepTryDay(const SettingsFile& file, const QDate& day)
{
    IniFile ini(file.path, file.codePage);
    ini.writeString(settingskeys::login, LoginRenewal::lastTryKey, day.toString(Qt::ISODate));
    return ini.save();
}

QString blockedReason(RenewalResult::Blocked blocked)
{
    using Blocked = RenewalResult::Blocked;
    switch (blocked) {
    case Blocked::CaptchaService:
    case Blocked::Picture: return QStringLiteral("论坛的登录要求输入验证码");
    case Blocked::LoginQuestion: return QStringLiteral("论坛的登录要求回答验证问答");
    case Blocked::ClientRefused: return QStringLiteral("论坛拒绝了这个账号或客户端的登录");
    case Blocked::NoForm: return QStringLiteral("论坛的登录页面无法识别");
    case Blocked::None: break;
    }
    return {};
}
} // namespace

LoginRenewal::LoginRenewal(ForumSession& session, SettingsFile settings, QString historyFile, bool byCommand,
                           QObject* parent)
    : QObject(parent), session_(session), settings_(std::move(settings)), historyFile_(std::move(historyFile)),
      byCommand_(byCommand), today_([] { return countdown::forumDay(QDateTime::currentDateTimeUtc()); })
{
    connect(&session_, &ForumSession::loginRenewed, this, &LoginRenewal::onRenewed);
}

std::optional<LoginRenewal::Result> LoginRenewal::obstacle(const SettingsRecord& s) const
{
    if (s.user.trimmed().isEmpty() || s.password.isEmpty() || !s.passwordError.isEmpty()
        || (s.question != 0 && s.answer.isEmpty()))
        return Result{Outcome::NotRemembered, QStringLiteral("没有保存密码")};
    if (IniFile(settings_.path, settings_.codePage).readBool(settingskeys::login, settingskeys::loggedOut, false))
        return Result{Outcome::NotRemembered, QStringLiteral("已注销")};
    if (lastTryDay(settings_) == today_())
        return Result{Outcome::TriedToday, QStringLiteral("今天已经尝试过自动登录")};
    return std::nullopt;
}

bool LoginRenewal::remembered() const
{
    const auto why = obstacle(readSettings(settings_));
    return !running_ && (!why || why->outcome != Outcome::NotRemembered);
}

bool LoginRenewal::mayTry() const { return !running_ && !obstacle(readSettings(settings_)); }

void LoginRenewal::renew()
{
    if (running_)
        return;
    running_ = true;
    const SettingsRecord s = readSettings(settings_);
    if (const std::optional<Result> refused = obstacle(s)) {
        QMetaObject::invokeMethod(this, [this, r = *refused] { finish(r); }, Qt::QueuedConnection);
        return;
    }
    typed_ = {};
    typed_.user = s.user;
    typed_.password = s.password;
    typed_.questionId = s.question;
    typed_.answer = s.answer;
    typed_.rememberLogin = true; // held in the cookie store, as the nightly check-in needs
    session_.renewLogin(typed_); // the form first: a forum away costs no try
}

void LoginRenewal::onRenewed(const RenewalResult& r)
{
    if (!running_)
        return;
    if (r.ready()) {
        // The day is kept before the form is sent: a process that ends in
        // the middle of the login still counts its try.
        if (const auto refused = obstacle(readSettings(settings_))) {
            finish(*refused);
        } else if (!keepTryDay(settings_, today_())) {
            finish({Outcome::NotWritten, unableToWrite(settings_.path), {}});
        } else {
            session_.renewLogin(typed_, std::pair{r.formhash, r.loginhash});
        }
        return;
    }
    Result result;
    result.record = r.record;
    if (r.answer.outcome == loginsubmit::Answer::Welcome) {
        result.outcome = Outcome::Renewed;
        if (!historyFile_.isEmpty()) {
            HistoryEntry e;
            e.forumTime = QDateTime::currentDateTimeUtc();
            e.unattended = true;
            e.byCommand = byCommand_;
            e.outcome = historyOutcome;
            history::append(historyFile_, e);
        }
    } else if (!r.posted && !r.unreachable.isEmpty()) {
        result.outcome = Outcome::NoAnswer;
        result.reason = r.unreachable;
    } else if (r.blocked != RenewalResult::Blocked::None) {
        result.outcome = Outcome::Blocked;
        result.reason = blockedReason(r.blocked);
    } else if (r.posted && !r.received) {
        result.outcome = Outcome::NoAnswer;
        result.reason = r.unreachable.isEmpty() ? QStringLiteral("论坛没有回答") : r.unreachable;
    } else {
        result.outcome = Outcome::Refused;
        result.reason = refusalOf(r).text;
    }
    typed_ = {};
    finish(result);
}

void LoginRenewal::finish(const Result& result)
{
    running_ = false;
    Result said = result;
    said.reason = withoutControls(said.reason).left(300);
    emit finished(said);
}

QString LoginRenewal::stoppedText(const Result& result)
{
    if (result.outcome == Outcome::NotRemembered || result.reason.isEmpty())
        return checkinsubmit::loginLapsedWarning;
    return QStringLiteral("自动登录未成功（%1），").arg(result.reason) + checkinsubmit::loginLapsedWarning;
}
