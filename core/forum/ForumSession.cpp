#include "core/forum/ForumSession.h"

#include "core/forum/LoginPage.h"
#include "core/forum/Logout.h"
#include "core/history/History.h"
#include "core/net/CodePage.h"
#include "core/net/CookieStore.h"
#include "core/net/Exchange.h"
#include "core/net/FrontPage.h"
#include "core/net/HttpRequest.h"
#include "core/net/ServerCertificate.h"
#include "core/settings/Settings.h"
#include "core/text/PlainText.h"
#include "core/text/Trim.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QUrl>
#include <atomic>
#include <exception>

namespace {

// The forum's base address on https, when `move` led from an address of the
// forum at `base` (http) to the same address on https; nothing otherwise.
std::optional<QString> movedBase(const QString& base, const QPair<QString, QString>& move)
{
    const auto& [from, to] = move;
    if (to.isEmpty() || !HttpRequest::isHttpsUpgrade(from, to))
        return std::nullopt;
    if (from != base && !from.startsWith(base + u'/') && !from.startsWith(base + u'?'))
        return std::nullopt;
    const QUrl target(to);
    QUrl moved(base);
    moved.setScheme(QStringLiteral("https"));
    moved.setPort(target.port(443) == 443 ? -1 : target.port());
    return moved.toString();
}

const QString formlessPageWords = QStringLiteral("论坛的签到页面无法识别");

// A forum's words about an answer, cut to `limit`, without a cookie value of
// the jar or the password: an error page may echo the request it got.
QString forumWords(Exchange& ex, const QString& answer, qsizetype limit, const QString& password = {})
{
    QStringList secrets = ex.cookieSecrets();
    if (!password.isEmpty())
        secrets << password;
    const QStringList codePages{QStringLiteral("UTF-8"), QStringLiteral("GBK")};
    return withoutSecrets(readableText(withoutSecrets(answer, secrets, codePages), limit), secrets, codePages);
}

// Why a value cannot go to the forum as typed: a character the code page it
// is sent in cannot carry (a "?" would take its place). A secret's
// character is not named.
std::optional<QString> uncarried(const QString& what, const QString& value, const QString& codePage, bool secret = false)
{
    const QString lost = codepage::firstUncarried(value, codePage);
    if (lost.isEmpty())
        return std::nullopt;
    const QString name = codepage::forumCodePage(codePage).isEmpty() ? codePage : codepage::forumCodePage(codePage);
    if (secret)
        return QStringLiteral("%1中有论坛的编码（%2）无法表示的字符，没有发送").arg(what, name);
    return QStringLiteral("%1中的“%2”是论坛的编码（%3）无法表示的字符，没有发送").arg(what, withoutControls(lost), name);
}

std::optional<QString> uncarriedLogin(const loginsubmit::Typed& typed, const QString& codePage)
{
    if (auto refusal = uncarried(QStringLiteral("用户名"), trimControls(typed.user), codePage))
        return refusal;
    if (auto refusal = uncarried(QStringLiteral("密码"), trimControls(typed.password), codePage, true))
        return refusal;
    if (typed.questionId != 0)
        if (auto refusal = uncarried(QStringLiteral("安全提问的回答"), typed.answer, codePage, true))
            return refusal;
    if (auto refusal = uncarried(QStringLiteral("验证问答的回答"), trimControls(typed.loginQuestionAnswer), codePage))
        return refusal;
    return uncarried(QStringLiteral("验证码"), trimControls(typed.captchaAnswer), codePage);
}

// What a forum page names, fit to be shown and kept (see withoutControls).
void clean(signpage::SignPage& page)
{
    if (page.nickname)
        page.nickname = withoutControls(*page.nickname);
    page.info = withoutControls(page.info, LineBreaks::Keep);
    page.creditName = withoutControls(page.creditName);
}

void clean(std::optional<checkinsubmit::Reward>& reward)
{
    if (!reward)
        return;
    for (QString* text : {&reward->credit, &reward->amount, &reward->extraCredit, &reward->extraAmount})
        *text = withoutControls(*text);
}

// The check-in page as read, with the answer it came in (its status and Date).
struct SignPageAnswer {
    ForumAnswer answer;
    signpage::SignPage page;
};

SignPageAnswer readSignPageAnswer(Exchange& exchange, const QString& forumBase)
{
    SignPageAnswer read{exchange.get(signpage::address(forumBase)), {}};
    exchange.noteForumCharset(read.answer.charset);
    read.page = signpage::read(read.answer.text, signpage::infoTemplate());
    clean(read.page);
    if (read.answer.readable())
        read.page.moods = moods::readPaulsignMoods(read.answer.text);
    return read;
}

// Another plugin's day page as the session keeps a record: today's state,
// the form hash (none for a guest), its own lines and its moods.
signpage::SignPage asSignPage(const mechanism::DayPage& day)
{
    signpage::SignPage page;
    if (day.today == mechanism::DayPage::NotCheckedIn)
        page.today = signpage::SignPage::NotCheckedIn;
    else if (day.today == mechanism::DayPage::CheckedIn)
        page.today = signpage::SignPage::CheckedIn;
    if (day.today != mechanism::DayPage::Guest && day.today != mechanism::DayPage::Absent)
        page.formhash = day.formhash;
    if (day.nickname)
        page.nickname = withoutControls(*day.nickname);
    page.lastCheckinDay = day.lastCheckinDay;
    for (const mechanism::RecordLine& line : day.record)
        page.lines.append({withoutControls(line.caption), withoutControls(line.value)});
    page.moods = day.moods;
    return page;
}

// The pages of a plugin other than dsu_paulsign; the answer is its first page's.
struct MechanismPageAnswer {
    ForumAnswer answer;
    mechanism::DayPage day;
};

MechanismPageAnswer readMechanismPages(Exchange& exchange, const QString& forumBase, mechanism::Kind kind)
{
    const auto m = mechanism::make(kind);
    MechanismPageAnswer read;
    QStringList texts;
    bool first = true;
    for (const QString& address : m->pageAddresses(forumBase)) {
        const ForumAnswer page = exchange.get(address);
        exchange.noteForumCharset(page.charset);
        if (std::exchange(first, false))
            read.answer = page;
        texts << (page.readable() ? page.text : QString());
    }
    read.day = m->read(texts);
    return read;
}

// The record page of the check-in plugin in use. `use` empty (自动, not found
// yet): the dsu_paulsign page is read as always, and only when it says the
// plugin is absent are the others asked, in their order; `use` is then what
// was found. `absent`: no plugin is there (or the chosen one is off).
SignPageAnswer readRecordAnswer(Exchange& exchange, const QString& forumBase, std::optional<mechanism::Kind>& use,
                                bool* absent = nullptr)
{
    using mechanism::Kind;
    using mechanism::Presence;
    if (absent)
        *absent = false;
    auto presence = [](const ForumAnswer& a) { return mechanism::presenceOf(a.received, a.status, a.text); };
    if (!use || *use == Kind::DsuPaulsign) {
        SignPageAnswer read = readSignPageAnswer(exchange, forumBase);
        const Presence p = presence(read.answer);
        if (use || p != Presence::Absent) {
            if (!use && p == Presence::Present)
                use = Kind::DsuPaulsign;
            if (absent)
                *absent = p == Presence::Absent;
            return read;
        }
        for (const Kind kind : mechanism::detectionOrder()) {
            if (kind == Kind::DsuPaulsign)
                continue;
            const MechanismPageAnswer other = readMechanismPages(exchange, forumBase, kind);
            const Presence q = presence(other.answer);
            if (q == Presence::Absent)
                continue;
            if (q == Presence::Present)
                use = kind;
            return {other.answer, asSignPage(other.day)};
        }
        if (absent)
            *absent = true;
        return read;
    }
    const MechanismPageAnswer read = readMechanismPages(exchange, forumBase, *use);
    if (absent)
        *absent = read.day.today == mechanism::DayPage::Absent;
    return {read.answer, asSignPage(read.day)};
}

signpage::SignPage readSignPage(Exchange& exchange, const QString& forumBase, std::optional<mechanism::Kind>& use)
{
    return readRecordAnswer(exchange, forumBase, use).page;
}

// Whether a page that came is the forum's login page: its form, its
// greeting or its refusal. Anything else in its place (a browser check, a
// CDN's or a captive portal's page) is something in front of the forum.
bool isForumsLoginPage(const QString& page, bool greets)
{
    if (greets)
        return true;
    const loginpage::LoginPage form = loginpage::read(page);
    return form.loginhash || form.formhash || form.refused;
}

// What the forum's login page says of the login, asked when a page came
// without the forum's form.
enum class LoginPageSays { Lapsed, Greets, NotTheForum, NoAnswer };

LoginPageSays askLoginPage(Exchange& exchange, const QString& forumBase)
{
    const ForumAnswer page = exchange.get(loginpage::address(forumBase));
    if (!page.readable())
        return LoginPageSays::NoAnswer;
    if (loginpage::greetsMember(page.text))
        return LoginPageSays::Greets;
    if (isForumsLoginPage(page.text, false))
        return LoginPageSays::Lapsed;
    exchange.noteFront(frontpage::browserCheckWords);
    return LoginPageSays::NotTheForum;
}

// A check-in page without the forum's form is a lapsed login only when the
// forum's login page says so too (it shows its form, not the greeting): a
// proxy's or a firewall's page in front of the forum says nothing of it.
// Otherwise the check-in could not be read: said by what stood in front,
// else as a page the tool cannot read.
CheckinResult::Outcome formlessOutcome(Exchange& exchange, const QString& forumBase, CheckinResult& r)
{
    const LoginPageSays says = askLoginPage(exchange, forumBase);
    if (says == LoginPageSays::Lapsed)
        return CheckinResult::LoginGone;
    if (exchange.failure().isEmpty())
        r.forumText = formlessPageWords;
    return CheckinResult::Unreadable;
}

// The answer to a post, when it is a check page that stood in front of the
// forum: the post never reached it.
bool answeredByFront(Exchange& exchange, const ForumAnswer& answer)
{
    if (!answer.readable() || !answer.front)
        return false;
    exchange.noteFront(frontpage::browserCheckWords);
    return true;
}

// Whether the check-in page (read at `pageDate` on the forum's clock) shows
// the member checked in on the forum day `wanted` (invalid: the page's own
// day). A page from before that day began shows nothing of it. The plugin's
// own word for its today counts first when its today is the day asked
// about; otherwise the day of the last check-in the page names. (Its words
// for done also mean that its check-in hours have not begun: a last
// check-in it names on an earlier day says which.)
bool checkedInOn(const signpage::SignPage& page, const QDateTime& pageDate, const QDate& wanted,
                 CheckinResult::Outcome outcome)
{
    const QDate pageDay = pageDate.isValid() ? countdown::forumDay(pageDate) : QDate();
    if (wanted.isValid() && pageDay.isValid() && pageDay < wanted)
        return false;
    const bool pageIsTheDay = pageDay.isValid() && (!wanted.isValid() || pageDay == wanted);
    if (pageIsTheDay && page.today == signpage::SignPage::NotCheckedIn)
        return false;
    if (pageIsTheDay && page.today == signpage::SignPage::CheckedIn)
        return !(page.lastCheckinDay.isValid() && page.lastCheckinDay < pageDay);
    const QDate day = wanted.isValid() ? wanted : pageDay;
    if (page.lastCheckinDay.isValid() && day.isValid())
        return page.lastCheckinDay == day;
    // Neither: the page's word, for an unreadable answer, as before.
    return page.today == signpage::SignPage::CheckedIn && !wanted.isValid() && outcome == CheckinResult::Unreadable;
}

// The attempt as the history keeps it (written on the session's thread).
HistoryEntry historyEntry(const CheckinResult& r)
{
    static const char* const outcomes[] = {"success",     "confirmed",      "already",       "group-refused",
                                           "sentence-refused", "unreadable", "login-gone",   "blacklisted",
                                           "mood-refused", "filter-refused", "outside-hours", "no-plugin"};
    HistoryEntry e;
    e.forumTime = r.forumTime;
    e.localClock = r.localClock;
    e.unattended = r.request.origin == CheckinOrigin::Midnight;
    e.byCommand = r.request.byCommand;
    e.outcome = QString::fromLatin1(outcomes[r.outcome]);
    if (r.reward)
        e.reward = checkinsubmit::successStatus(*r.reward).section(QStringLiteral("获得 "), 1);
    e.caughtUp = e.unattended && r.request.catchUp;
    // Every failure keeps its cause: why no answer came, or what the
    // forum's answer said.
    if (r.succeeded() || r.outcome == CheckinResult::AlreadyDone || r.outcome == CheckinResult::LoginGone)
        return e;
    if (r.outcome == CheckinResult::Unreadable && (r.tls || !r.unreachable.isEmpty())) {
        e.cause = r.tls ? r.tls->wordsWithClient() : r.unreachable; // with libcurl's own words for an https fault
    } else if (r.outcome == CheckinResult::Unreadable) {
        e.cause = r.forumText.isEmpty() ? QStringLiteral("论坛的回答无法识别") : r.forumText;
        e.answered = true;
    } else if (!r.forumText.isEmpty()) {
        e.cause = r.forumText;
        e.answered = true;
    }
    return e;
}

// What a forum's own login form asks for.
forumcaptcha::Kind kindOf(const loginpage::LoginPage& form)
{
    return form.asksPicture ? forumcaptcha::Kind::Picture : forumcaptcha::Kind::None;
}

// The forum's picture for the form's id hash, with a referer on the forum's
// own host (the forum refuses the picture without one). Fills the result's
// picture, or its error with why there is none.
void fetchForumPicture(Exchange& ex, const QString& base, CaptchaResult& r)
{
    if (!r.loginPage.seccodeHash) {
        r.error = QStringLiteral("论坛的登录表单要求验证码，但它的验证码标识无法识别");
        return;
    }
    const quint32 update = QRandomGenerator::global()->bounded(10000u, 100000u);
    const ForumAnswer picture =
        ex.getOnServer(forumcaptcha::pictureAddress(base, *r.loginPage.seccodeHash, update), loginpage::address(base));
    const bool isPicture = picture.readable() && picture.body.size() <= forumcaptcha::maxPictureBytes
                           && forumcaptcha::pictureFormat(picture.body) != forumcaptcha::PictureFormat::Other;
    if (isPicture && forumcaptcha::namesOversizedPicture(picture.body)) {
        r.error = QStringLiteral("论坛的验证码图片没有取到：") + forumcaptcha::oversizedWords();
    } else if (isPicture) {
        r.picture = picture.body;
        r.pictureFetched = true;
    } else if (picture.body.size() > forumcaptcha::maxPictureBytes) {
        r.error = QStringLiteral("论坛的验证码图片没有取到：") + forumcaptcha::tooLargeWords();
    } else if (!picture.received) {
        r.error = QStringLiteral("论坛的验证码图片没有取到：")
                  + (picture.redirectedElsewhere ? QStringLiteral("论坛把它转到了另一个服务器，没有去取")
                                                 : QStringLiteral("论坛没有回答"));
    } else {
        const QString words = picture.readable() ? forumWords(ex, picture.text, 100) : QString();
        r.error = QStringLiteral("论坛的验证码图片没有取到") + (words.isEmpty() ? QString() : QStringLiteral("：") + words);
    }
}

// The forum's login question. Its script declares no charset: it is in the
// forum's, as its pages declare it (or as configured).
std::optional<QString> fetchLoginQuestion(Exchange& ex, const QString& base, const QString& idhash,
                                          const QString& configuredCodePage)
{
    const ForumAnswer script = ex.get(forumcaptcha::questionAddress(base, idhash), loginpage::address(base));
    if (!script.readable())
        return std::nullopt;
    const QString charset = script.charset.isEmpty() ? ex.codePageFor(configuredCodePage) : script.charset;
    return forumcaptcha::readQuestion(codepage::toUnicode(script.body, charset));
}

CheckinResult::Outcome outcomeOf(checkinsubmit::Answer::Outcome answer)
{
    using A = checkinsubmit::Answer;
    switch (answer) {
    case A::Success: return CheckinResult::Success;
    case A::AlreadyDone: return CheckinResult::AlreadyDone;
    case A::GroupRefused: return CheckinResult::GroupRefused;
    case A::SentenceRefused: return CheckinResult::SentenceRefused;
    case A::LoginGone: return CheckinResult::LoginGone;
    case A::None: break;
    }
    return CheckinResult::Unreadable;
}

// The dsu_paulsign check-in, as it has always been sent. 自动 before the
// plugin was found: the page read for the form hash finds it, and another
// plugin found there takes over (r.mechanismFound). False when nothing
// reached the forum (nothing is kept in the history).
bool checkInPaulsign(Exchange& ex, const AppConfig& config, const QString& prepared, const QString& knownFormhash,
                     const QString& knownNickname, CheckinResult& r)
{
    const CheckinRequest& request = r.request;
    const QString base = config.forumBase;
    QString sentence = prepared;
    // A page that carried no form hash: the check-in page is read
    // again for one; without it nothing is posted. A page that did
    // not come says nothing of the login.
    QString formhash = knownFormhash;
    if (formhash.isEmpty() || !r.mechanismFound) {
        bool absent = false;
        const SignPageAnswer read = readRecordAnswer(ex, base, r.mechanismFound, &absent);
        if (absent) {
            r.outcome = CheckinResult::NoMechanism;
            return false;
        }
        if (r.mechanismFound && *r.mechanismFound != mechanism::Kind::DsuPaulsign)
            return false; // another plugin's forum
        if (formhash.isEmpty() || read.page.formhash) {
            if (!read.answer.readable()) {
                r.outcome = CheckinResult::Unreadable;
                return false;
            }
            r.record = read.page;
            if (!r.record->formhash) {
                r.outcome = formlessOutcome(ex, base, r);
                return false;
            }
            formhash = *r.record->formhash;
        }
        // A held login trusted without a page read (the check-in
        // command): the nickname comes with this page, for {昵称}.
        if (knownNickname.isEmpty() && r.record && r.record->nickname && request.choice.sayMode == u"1")
            sentence = checkinsubmit::prepareSentence(request.choice.sentence, *r.record->nickname).value_or(sentence);
    }
    const QString codePage = ex.codePageFor(config.forumCodePage);
    if (const auto refusal = uncarried(QStringLiteral("签到语句"), sentence, codePage)) {
        // Refused before sending (the page read just now named the
        // forum's code page): nothing reached the forum, nothing is kept.
        r.outcome = CheckinResult::SentenceRefused;
        r.forumText = *refusal;
        return false;
    }
    checkinsubmit::Choice choice = request.choice;
    const moods::Resolved mood = moods::resolve(r.record ? r.record->moods : QList<moods::Mood>{}, choice.mood);
    if (mood.fellBack)
        r.moodFellBackFrom = choice.mood;
    choice.mood = r.moodSent = mood.key;
    auto post = [&](const QString& hash) {
        return ex.send(checkinsubmit::postAddress(base), QStringLiteral("POST"),
                       checkinsubmit::buildBody(hash, choice, sentence, codePage), checkinsubmit::referer(base));
    };
    ForumAnswer answer = post(formhash);
    bool filterRefused = false;
    if (mechanism::isFilterRefusal(answer.status, answer.text)) {
        // The URL filter refuses a stale form hash: a fresh one may pass.
        const SignPageAnswer fresh = readSignPageAnswer(ex, base);
        if (fresh.page.formhash) {
            r.record = fresh.page;
            answer = post(*fresh.page.formhash);
        }
        filterRefused = mechanism::isFilterRefusal(answer.status, answer.text);
    }
    const checkinsubmit::Answer classified = checkinsubmit::classify(answer.text);
    r.outcome = filterRefused ? CheckinResult::FilterRefused : outcomeOf(classified.outcome);
    if (r.outcome == CheckinResult::Unreadable) {
        // The plugin's other refusals, in its own phrases.
        const mechanism::Answer other = mechanism::make(mechanism::Kind::DsuPaulsign)->classify(answer.status, answer.text);
        if (other.outcome == mechanism::Answer::Blacklisted)
            r.outcome = CheckinResult::Blacklisted;
        else if (other.outcome == mechanism::Answer::MoodRefused)
            r.outcome = CheckinResult::MoodRefused;
        else if (other.outcome == mechanism::Answer::OutsideHours)
            r.outcome = CheckinResult::OutsideHours;
        if (r.outcome != CheckinResult::Unreadable)
            r.forumText = withoutControls(other.forumWords);
    }
    r.reward = classified.reward;
    clean(r.reward);
    r.localClock = !answer.date.isValid();
    r.forumTime = r.localClock ? QDateTime::currentDateTimeUtc() : answer.date;
    if (r.outcome == CheckinResult::Success && request.readRecordAfter) {
        if (config.onAuthorsForum())
            ex.get(checkinsubmit::spaceAddress(base, config.authorMemberId)); // the answer is not needed
        r.record = readSignPageAnswer(ex, base).page;
    } else if (r.outcome == CheckinResult::Unreadable && !answeredByFront(ex, answer) && answer.readable()) {
        r.forumText = forumWords(ex, answer.text, 200);
    }
    // A post without a readable answer may still have landed, and
    // unattended "已经签到" may be about the day before: the check-in
    // page says which day the member last checked in on.
    const bool unsure = r.outcome == CheckinResult::Unreadable
                        || (r.outcome == CheckinResult::AlreadyDone && request.origin == CheckinOrigin::Midnight);
    if (unsure) {
        const SignPageAnswer read = readSignPageAnswer(ex, base);
        r.record = read.page;
        if (checkedInOn(read.page, read.answer.date, request.forumDay, r.outcome))
            r.outcome = CheckinResult::ConfirmedByPage;
    }
    return true;
}

CheckinResult::Outcome outcomeOf(mechanism::Answer::Outcome answer)
{
    using A = mechanism::Answer;
    switch (answer) {
    case A::Success: return CheckinResult::Success;
    case A::AlreadyDone: return CheckinResult::AlreadyDone;
    case A::GroupRefused: return CheckinResult::GroupRefused;
    case A::SentenceRefused: return CheckinResult::SentenceRefused;
    case A::LoginGone: return CheckinResult::LoginGone;
    case A::Blacklisted: return CheckinResult::Blacklisted;
    case A::MoodRefused: return CheckinResult::MoodRefused;
    case A::StaleFormhash: return CheckinResult::FilterRefused;
    case A::Absent:
    case A::Unavailable: return CheckinResult::NoMechanism;
    case A::OutsideHours: return CheckinResult::OutsideHours;
    case A::GuestOrGroupRefused: // the caller asks the login first
    case A::None: break;
    }
    return CheckinResult::Unreadable;
}

// A check-in with k_misign or dc_signin: their pages are read for today's
// form hash and moods, the request built and classified by the plugin.
// With a form hash already known (the page read at login or before the
// midnight) nothing is read before the check-in goes, as with dsu_paulsign.
bool checkInPlugin(Exchange& ex, const AppConfig& config, const QString& prepared, const QString& knownFormhash,
                   const QString& knownNickname, const QList<moods::Mood>& knownMoods, mechanism::Kind kind,
                   CheckinResult& r)
{
    const CheckinRequest& request = r.request;
    const QString base = config.forumBase;
    const auto plugin = mechanism::make(kind);
    MechanismPageAnswer read;
    if (!knownFormhash.isEmpty()) {
        read.day.formhash = knownFormhash;
        read.day.moods = knownMoods;
    } else {
        read = readMechanismPages(ex, base, kind);
        if (!read.answer.readable()) {
            r.outcome = CheckinResult::Unreadable;
            return false;
        }
        r.record = asSignPage(read.day);
        if (read.day.today == mechanism::DayPage::Absent) {
            r.outcome = CheckinResult::NoMechanism;
            return false;
        }
        if (!r.record->formhash) {
            r.outcome = formlessOutcome(ex, base, r);
            return false;
        }
    }
    mechanism::Choice choice;
    choice.mood = request.choice.mood;
    choice.sayMode = request.choice.sayMode;
    choice.fastReply = request.choice.fastReply;
    choice.sentence = prepared;
    if (knownNickname.isEmpty() && r.record && r.record->nickname && request.choice.sayMode == u"1")
        choice.sentence = checkinsubmit::prepareSentence(request.choice.sentence, *r.record->nickname).value_or(prepared);
    const QString codePage = ex.codePageFor(config.forumCodePage);
    if (const auto refusal = uncarried(QStringLiteral("签到语句"), choice.sentence, codePage)) {
        r.outcome = CheckinResult::SentenceRefused;
        r.forumText = *refusal;
        return false;
    }
    std::optional<mechanism::Request> sent = plugin->checkinRequest(base, read.day, choice, codePage);
    if (!sent) {
        r.outcome = CheckinResult::LoginGone;
        return false;
    }
    auto send = [&] { return ex.send(sent->address, sent->method, sent->body, sent->referer); };
    ForumAnswer answer = send();
    mechanism::Answer classified = plugin->classify(answer.status, answer.text);
    if (classified.outcome == mechanism::Answer::StaleFormhash) {
        // A stale form hash: today's page gives a fresh one, sent once more.
        read = readMechanismPages(ex, base, kind);
        r.record = asSignPage(read.day);
        if (const auto again = plugin->checkinRequest(base, read.day, choice, codePage)) {
            sent = again;
            answer = send();
            classified = plugin->classify(answer.status, answer.text);
        } else if (read.day.today == mechanism::DayPage::Guest) {
            classified = {mechanism::Answer::LoginGone, {}, {}}; // the hash was stale because the login went
        }
    }
    r.moodSent = sent->mood;
    if (sent->moodFellBack)
        r.moodFellBackFrom = request.choice.mood;
    r.outcome = outcomeOf(classified.outcome);
    if (classified.outcome == mechanism::Answer::GuestOrGroupRefused) {
        // k_misign says the same to a guest and to a group it leaves out.
        switch (askLoginPage(ex, base)) {
        case LoginPageSays::Greets: r.outcome = CheckinResult::GroupRefused; break;
        case LoginPageSays::Lapsed: r.outcome = CheckinResult::LoginGone; break;
        case LoginPageSays::NotTheForum:
        case LoginPageSays::NoAnswer: r.outcome = CheckinResult::Unreadable; break;
        }
    }
    r.reward = classified.reward;
    clean(r.reward);
    r.forumText = withoutControls(classified.forumWords);
    r.localClock = !answer.date.isValid();
    r.forumTime = r.localClock ? QDateTime::currentDateTimeUtc() : answer.date;
    if (r.outcome == CheckinResult::Unreadable && answeredByFront(ex, answer))
        r.forumText.clear();
    else if (r.outcome == CheckinResult::Unreadable && answer.readable())
        r.forumText = forumWords(ex, answer.text, 200);
    const bool unsure = r.outcome == CheckinResult::Unreadable
                        || (r.outcome == CheckinResult::AlreadyDone && request.origin == CheckinOrigin::Midnight);
    if (unsure || (r.outcome == CheckinResult::Success && request.readRecordAfter)) {
        read = readMechanismPages(ex, base, kind);
        r.record = asSignPage(read.day);
        if (unsure && checkedInOn(*r.record, read.answer.date, request.forumDay, r.outcome))
            r.outcome = CheckinResult::ConfirmedByPage;
        else if (unsure && read.day.today == mechanism::DayPage::Guest)
            r.outcome = CheckinResult::LoginGone; // an answer not understood, and the page offers the login
    }
    return true;
}

// Discuz's daily task after the check-in: the list offers it, applying
// completes it (the forum sends the application on to the draw).
CheckinResult::Task drawDailyTask(Exchange& ex, const AppConfig& config)
{
    using Task = CheckinResult::Task;
    const auto task = mechanism::make(mechanism::Kind::DailyTask);
    const QString base = config.forumBase;
    const MechanismPageAnswer read = readMechanismPages(ex, base, mechanism::Kind::DailyTask);
    if (!read.answer.readable())
        return {Task::Unreadable, {}};
    switch (read.day.today) {
    case mechanism::DayPage::Absent: return {Task::Unavailable, {}};
    case mechanism::DayPage::Guest: return {Task::LoginGone, {}};
    case mechanism::DayPage::CheckedIn: return {Task::AlreadyDrawn, {}};
    case mechanism::DayPage::NotCheckedIn: break;
    case mechanism::DayPage::Unknown: return {Task::Unavailable, {}}; // no task offered at all
    }
    const auto request = task->checkinRequest(base, read.day, {}, ex.codePageFor(config.forumCodePage));
    if (!request)
        return {Task::Unavailable, {}};
    const ForumAnswer answer = ex.send(request->address, request->method, request->body, request->referer);
    const mechanism::Answer classified = task->classify(answer.status, answer.text);
    switch (classified.outcome) {
    case mechanism::Answer::Success: return {Task::Drawn, {}};
    case mechanism::Answer::AlreadyDone: return {Task::AlreadyDrawn, {}};
    case mechanism::Answer::LoginGone: return {Task::LoginGone, {}};
    case mechanism::Answer::Unavailable: return {Task::Unavailable, withoutControls(classified.forumWords)};
    default: break;
    }
    return {Task::Unreadable, answer.readable() ? forumWords(ex, answer.text, 200) : QString()};
}

} // namespace

ForumSession::ForumSession(const AppConfig& config, CookieStore& cookies, QObject* parent)
    : QObject(parent), config_(config), cookies_(cookies),
      exchange_(std::make_unique<Exchange>(cookies, abort_, config.codePage)),
      clockExchange_(std::make_unique<Exchange>(cookies, abort_, config.codePage))
{
    worker_ = new QObject;
    worker_->moveToThread(&thread_);
    thread_.setObjectName(QStringLiteral("forum"));
    thread_.start();
    clockWorker_ = new QObject;
    clockWorker_->moveToThread(&clockThread_);
    clockThread_.setObjectName(QStringLiteral("forum clock"));
    clockThread_.start();
    exchange_->trustOnly(config.trustedCertificate);
    clockExchange_->trustOnly(config.trustedCertificate);
}

void ForumSession::trustCertificate(const QByteArray& certificatePem)
{
    config_.trustedCertificate = certificatePem;
    exchange_->trustOnly(certificatePem);
    clockExchange_->trustOnly(certificatePem);
}

void ForumSession::adoptMove(const QString& from, const QString& address)
{
    if (!adoptsMoves_ || config_.forumBase != from)
        return; // not this session's to write, or adopted already
    config_.forumBase = address;
    if (const SettingsFile file = settingsFileOf(config_); !writeForumAddress(file, address))
        emit fileNotWritten(file.path);
    emit forumMoved(address, QStringLiteral("论坛已改用 %1，地址已更新").arg(address));
}

ForumSession::~ForumSession()
{
    abort_.abort();
    for (QThread* thread : {&thread_, &clockThread_}) {
        thread->quit();
        thread->wait();
    }
    delete worker_;
    delete clockWorker_;
}

// Runs work(exchange) on the session's thread, then done(result) back on
// this object's thread. A failure that work does not catch becomes the
// result's error.
template <typename Result, typename Work, typename Done>
void ForumSession::run(bool memberAction, Work work, Done done, Lane lane)
{
    ++pending_;
    if (memberAction && busy_++ == 0)
        emit busyChanged(true);
    Exchange* exchange = lane == Lane::Clock ? clockExchange_.get() : exchange_.get();
    const quint64 generation = forumGeneration_;
    const QString base = config_.forumBase;
    QMetaObject::invokeMethod(
        lane == Lane::Clock ? clockWorker_ : worker_,
        [this, exchange, work, done, memberAction, lane, generation, base] {
            Result result;
            exchange->clearFailure();
            try {
                result = work(*exchange);
            } catch (const std::exception& e) {
                result.error = QString::fromUtf8(e.what());
            }
            result.unreachable = exchange->failure();
            result.tls = exchange->tlsProblem();
            if (const auto moved = movedBase(base, exchange->movedToHttps()))
                result.movedTo = *moved;
            result.retryAfter = exchange->retryAfter();
            result.front = exchange->frontMet();
            // The cookie file is written once per operation, when it changed.
            if (lane == Lane::Forum && !cookies_.save())
                result.unwritten << cookies_.path();
            QMetaObject::invokeMethod(
                this,
                [this, result, done, memberAction, generation, base] {
                    --pending_;
                    for (const QString& path : result.unwritten)
                        emit fileNotWritten(path);
                    if (generation == forumGeneration_) {
                        if (!result.movedTo.isEmpty())
                            adoptMove(base, result.movedTo);
                        if (!chosenMechanism_ && result.mechanismFound)
                            foundMechanism_ = result.mechanismFound;
                        done(result);
                    }
                    if (memberAction && --busy_ == 0)
                        emit busyChanged(false);
                    if (pending_ == 0)
                        emit idle();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void ForumSession::applyRecord(const std::optional<signpage::SignPage>& record)
{
    if (!record)
        return;
    if (record->formhash)
        state_.formhash = *record->formhash;
    if (record->nickname)
        state_.nickname = *record->nickname;
    if (!record->moods.isEmpty())
        applyMoods(record->moods);
}

void ForumSession::applyMoods(const QList<moods::Mood>& offered)
{
    if (offered == forumMoods_)
        return;
    forumMoods_ = offered;
    emit forumMoodsChanged(forumMoods_);
    fetchMoodPictures();
}

void ForumSession::fetchMoodPictures()
{
    QList<QPair<QString, QString>> wanted; // key, address
    for (const moods::Mood& mood : forumMoods_.mid(0, moods::maxShown))
        if (!moods::hasBundledPicture(mood))
            if (const auto address = moods::pictureAddress(config_.forumBase, mood))
                wanted.append({mood.key, *address});
    if (wanted.isEmpty())
        return;
    const QString referer = config_.forumBase + u'/';
    run<MoodPicturesResult>(
        false,
        [wanted, referer](Exchange& ex) {
            MoodPicturesResult r;
            for (const auto& [key, address] : wanted) {
                const ForumAnswer answer = ex.getOnServer(address, referer);
                if (moods::usablePicture(answer.readable() ? answer.body : QByteArray()))
                    r.pictures.append({key, answer.body});
            }
            return r;
        },
        [this](const MoodPicturesResult& r) { emit moodPicturesFetched(r); });
}

void ForumSession::chooseMechanism(std::optional<mechanism::Kind> chosen, bool dailyTask)
{
    if (chosen == mechanism::Kind::DailyTask)
        chosen.reset(); // the task goes after a check-in, never instead of one
    if (chosen != chosenMechanism_) {
        chosenMechanism_ = chosen;
        foundMechanism_.reset();
        forumMoods_.clear();
    }
    dailyTask_ = dailyTask;
}

void ForumSession::chooseMechanism(const QString& settingsName, bool dailyTask)
{
    chooseMechanism(mechanism::kindNamed(settingsName), dailyTask);
}

void ForumSession::applyLoginForm(const loginpage::LoginPage& form)
{
    if (form.formhash)
        state_.formhash = *form.formhash;
    if (form.loginhash)
        state_.loginhash = *form.loginhash;
    if (usesCaptchaService())
        return;
    state_.loginCheck = kindOf(form);
    state_.seccodeHash = form.seccodeHash.value_or(QString());
    state_.secqaaHash = form.secqaaHash.value_or(QString());
}

void ForumSession::changeForum(const AppConfig& config)
{
    config_.forumBase = config.forumBase;
    config_.captchaApiBase = config.captchaApiBase;
    config_.forumCodePage = config.forumCodePage;
    trustCertificate(config.trustedCertificate);
    state_ = ForumState{};
    foundMechanism_.reset(); // 自动: the new forum's plugin is found afresh
    forumMoods_.clear();
    ++validationSerial_;
    ++forumGeneration_;
    Exchange* exchange = exchange_.get();
    // In turn behind the exchanges already asked for.
    QMetaObject::invokeMethod(worker_, [exchange] { exchange->forgetForumCharset(); }, Qt::QueuedConnection);
    emit forumChanged();
}

void ForumSession::probeLogin()
{
    const QString base = config_.forumBase;
    run<ProbeResult>(
        true,
        [base, readForm = !usesCaptchaService(), codePage = config_.forumCodePage, known = mechanismInUse()](Exchange& ex) {
            ProbeResult r;
            r.mechanismFound = known;
            const ForumAnswer page = ex.get(loginpage::address(base));
            ex.noteForumCharset(page.charset);
            r.forumDate = page.date;
            r.greeted = loginpage::greetsMember(page.text);
            // Only the forum itself says the login lapsed: a page in front
            // of it leaves the held login as it was.
            r.answered = page.readable() && isForumsLoginPage(page.text, r.greeted);
            if (page.readable() && !r.answered) {
                ex.noteFront(frontpage::browserCheckWords);
                return r;
            }
            if (r.greeted)
                r.record = readSignPage(ex, base, r.mechanismFound);
            else if (readForm && page.readable())
                r.loginForm = loginpage::read(page.text);
            if (r.loginForm && r.loginForm->secqaaHash)
                r.question = fetchLoginQuestion(ex, base, *r.loginForm->secqaaHash, codePage);
            return r;
        },
        [this](const ProbeResult& r) {
            if (r.greeted) {
                state_.loggedIn = true;
                applyRecord(r.record);
            } else if (r.loginForm && !r.loginForm->refused) {
                // What the form asks for decides the captcha row; the
                // picture itself waits for "获取验证码".
                applyLoginForm(*r.loginForm);
            }
            emit probeFinished(r);
        });
}

void ForumSession::fetchCaptcha()
{
    const QString base = config_.forumBase;
    run<CaptchaResult>(
        true,
        [base, apiBase = config_.captchaApiBase, service = usesCaptchaService(),
         codePage = config_.forumCodePage, known = mechanismInUse()](Exchange& ex) {
            CaptchaResult r;
            r.mechanismFound = known;
            const ForumAnswer loginPage = ex.get(loginpage::address(base));
            ex.noteForumCharset(loginPage.charset);
            QString page = loginPage.text;
            r.loginPage = loginpage::read(page);
            r.refused = r.loginPage.refused;
            r.greeted = r.loginPage.greeting;
            if (loginPage.readable() && !isForumsLoginPage(page, r.greeted)) {
                // A page in front of the forum: no form to fill in yet.
                ex.noteFront(frontpage::browserCheckWords);
                r.loginPage = {};
                return r;
            }
            if (r.refused)
                return r;
            if (r.greeted) {
                r.record = readSignPage(ex, base, r.mechanismFound);
                return r;
            }
            if (!service) {
                if (!loginPage.readable())
                    return r; // no form: nothing is known about it
                r.kind = kindOf(r.loginPage);
                if (r.kind == forumcaptcha::Kind::Picture)
                    fetchForumPicture(ex, base, r);
                if (r.loginPage.secqaaHash)
                    r.question = fetchLoginQuestion(ex, base, *r.loginPage.secqaaHash, codePage);
                return r;
            }
            if (!r.loginPage.captchaScript)
                return r;
            // A failed script request leaves the login page, which is then
            // searched instead.
            if (!captcha::onOwnServer(*r.loginPage.captchaScript, base, apiBase)) {
                r.error = captcha::elsewhereError(*r.loginPage.captchaScript);
                return r;
            }
            if (const ForumAnswer script = ex.get(*r.loginPage.captchaScript, captcha::scriptReferer(base));
                script.received)
                page = script.text;
            r.script = captcha::readScript(page);
            if (r.script.pictureAddress && !captcha::onOwnServer(*r.script.pictureAddress, base, apiBase)) {
                r.error = captcha::elsewhereError(*r.script.pictureAddress);
            } else if (r.script.pictureAddress) {
                try {
                    r.picture = ex.fetchBytes(*r.script.pictureAddress);
                    const bool tooLarge = r.picture.size() > forumcaptcha::maxPictureBytes;
                    const bool oversized = !tooLarge && forumcaptcha::namesOversizedPicture(r.picture);
                    r.pictureFetched = !tooLarge && !oversized;
                    if (!r.pictureFetched) {
                        r.picture.clear();
                        r.error = QStringLiteral("验证码图片没有取到：")
                                  + (tooLarge ? forumcaptcha::tooLargeWords() : forumcaptcha::oversizedWords());
                    }
                } catch (const std::exception& e) {
                    r.error = QString::fromUtf8(e.what()); // the keys found so far still count
                }
            }
            return r;
        },
        [this](const CaptchaResult& r) {
            if (r.greeted) {
                state_.loggedIn = true;
                applyRecord(r.record);
            } else if (!r.refused && r.kind != forumcaptcha::Kind::Unknown) {
                applyLoginForm(r.loginPage);
                // A new picture: a new code, with its own checks.
                state_.pictureShown = r.pictureFetched;
                state_.pictureChecks = 0;
                state_.rejectedCodes.clear();
                state_.captchaOk = false;
            } else if (!r.refused) {
                if (r.loginPage.formhash)
                    state_.formhash = *r.loginPage.formhash;
                if (r.loginPage.loginhash)
                    state_.loginhash = *r.loginPage.loginhash;
                if (r.script.pk)
                    state_.yxmPk = *r.script.pk;
                if (r.script.sid)
                    state_.yxmChallenge = *r.script.sid;
            }
            emit captchaFetched(r);
        });
}

void ForumSession::validateCaptcha(const QString& text)
{
    const quint64 serial = ++validationSerial_;
    if (!usesCaptchaService()) {
        validateForumCode(text, serial);
        return;
    }
    if (state_.yxmChallenge.isEmpty() || text.isEmpty())
        return;
    const QString address = captcha::validationAddress(config_.captchaApiBase, text, state_.yxmChallenge);
    run<ValidationResult>(
        false,
        [address, text](Exchange& ex) {
            ValidationResult r;
            r.text = text;
            const captcha::Validation v = captcha::readValidation(ex.get(address).text);
            r.outcome = v.outcome;
            r.token = v.result;
            return r;
        },
        [this, serial](const ValidationResult& r) {
            if (serial != validationSerial_)
                return; // the text has changed since: this answer decides nothing
            if (r.outcome == captcha::Validation::Accepted)
                state_.yxmResult = r.token;
            reportValidation(r);
        });
}

// The forum's own picture: a code that looks complete is checked with the
// forum, at most four checks per picture; a code already checked is not
// sent again. Answers come back in order through the session's thread.
void ForumSession::validateForumCode(const QString& text, quint64 serial)
{
    if (state_.loginCheck != forumcaptcha::Kind::Picture || !state_.pictureShown || text.isEmpty()
        || !forumcaptcha::looksComplete(text))
        return;
    const QString code = trimControls(text).toUpper();
    ValidationResult known;
    known.text = text;
    if (state_.rejectedCodes.contains(code)) {
        known.outcome = captcha::Validation::Rejected;
    } else if (state_.pictureChecks >= forumcaptcha::maxChecksPerPicture) {
        known.outcome = captcha::Validation::AcceptedWithoutResult; // tells nothing about the code
        known.checksSpent = true;
    } else {
        ++state_.pictureChecks;
        const QString address = forumcaptcha::checkAddress(config_.forumBase, state_.seccodeHash, text);
        run<ValidationResult>(
            false,
            [address, text](Exchange& ex) {
                ValidationResult r;
                r.text = text;
                switch (forumcaptcha::readCheck(ex.get(address).text)) {
                case forumcaptcha::CheckOutcome::Succeed: r.outcome = captcha::Validation::Accepted; break;
                case forumcaptcha::CheckOutcome::Invalid: r.outcome = captcha::Validation::Rejected; break;
                case forumcaptcha::CheckOutcome::Unknown: r.outcome = captcha::Validation::AcceptedWithoutResult; break;
                }
                return r;
            },
            [this, serial, code](const ValidationResult& r) {
                if (r.outcome == captcha::Validation::Rejected)
                    state_.rejectedCodes.insert(code); // wrong stays wrong for this picture
                if (serial == validationSerial_)
                    reportValidation(r);
            });
        return;
    }
    // Known without asking: answered in turn behind the checks under way.
    run<ValidationResult>(
        false, [known](Exchange&) { return known; },
        [this, serial](const ValidationResult& r) {
            if (serial == validationSerial_)
                reportValidation(r);
        });
}

void ForumSession::reportValidation(const ValidationResult& r)
{
    if (r.outcome == captcha::Validation::Accepted)
        state_.captchaOk = true;
    else if (r.outcome == captcha::Validation::Rejected)
        state_.captchaOk = false;
    emit captchaValidated(r);
}

std::optional<QString> ForumSession::logIn(const loginsubmit::Typed& typed)
{
    const bool service = usesCaptchaService();
    if (auto warning = service ? loginsubmit::localCheck(typed, state_.captchaOk)
                               : loginsubmit::forumLocalCheck(typed, state_))
        return warning;
    if (const QString codePage = knownCodePage(); !codePage.isEmpty())
        if (auto refusal = uncarriedLogin(typed, codePage))
            return refusal;
    const QString base = config_.forumBase;
    // The forum's own checks use a code up with the post, right or wrong;
    // after a refusal the form is read again for new ones.
    const bool usesForumCode = !service;
    run<LoginResult>(
        true,
        [base, service, typed, known = state_, codePage = config_.forumCodePage, use = mechanismInUse()](Exchange& ex) {
            LoginResult r;
            r.mechanismFound = use;
            ForumState state = known;
            QString at = base;
            ForumAnswer answer;
            // A forum that moved to https answers the post with a redirect
            // there: the form is read there for its keys, and the post sent again.
            for (bool moved = false;; moved = true) {
                if (moved || (!service && (state.loginhash.isEmpty() || state.formhash.isEmpty()))) {
                    // No login form read yet (the forum was away at start-up):
                    // read it now for its keys.
                    const ForumAnswer page = ex.get(loginpage::address(at));
                    ex.noteForumCharset(page.charset);
                    const loginpage::LoginPage form = loginpage::read(page.text);
                    state.formhash = form.formhash.value_or(state.formhash);
                    state.loginhash = form.loginhash.value_or(moved ? state.loginhash : QString());
                }
                const QString send = ex.codePageFor(codePage);
                if (const auto refusal = uncarriedLogin(typed, send)) {
                    r.answer.outcome = loginsubmit::Answer::Failed;
                    r.answer.forumMessage = *refusal; // nothing was sent
                    return r;
                }
                const QString body = service ? loginsubmit::buildBody(state, typed, at, send)
                                             : loginsubmit::buildForumBody(state, typed, at, send);
                const QString address = loginsubmit::postAddress(at, state.loginhash);
                answer = ex.send(address, QStringLiteral("POST"), body);
                const auto there = moved ? std::nullopt : movedBase(at, {address, answer.movedToHttps});
                if (!there || answer.readable())
                    break;
                at = *there;
            }
            r.received = answer.received;
            r.answer = loginsubmit::classify(answer.text);
            if (r.answer.outcome == loginsubmit::Answer::Welcome)
                r.record = readSignPage(ex, at, r.mechanismFound);
            else if (!r.answer.forumMessage && !answeredByFront(ex, answer) && answer.readable())
                r.forumText = forumWords(ex, answer.text, 200, typed.password);
            if (r.answer.forumMessage)
                r.answer.forumMessage = forumWords(ex, *r.answer.forumMessage, 300, typed.password);
            return r;
        },
        [this, usesForumCode](const LoginResult& r) {
            if (r.answer.outcome == loginsubmit::Answer::Welcome) {
                state_.loggedIn = true;
                applyRecord(r.record);
            }
            if (usesForumCode && r.received) {
                state_.pictureShown = false;
                state_.captchaOk = false;
                ++validationSerial_; // a check still under way is about the old code
            }
            LoginResult result = r;
            result.renewCaptcha = usesForumCode && r.received && r.answer.outcome != loginsubmit::Answer::Welcome;
            emit loginFinished(result);
        });
    return std::nullopt;
}

void ForumSession::renewLogin(const loginsubmit::Typed& typed, const std::optional<std::pair<QString, QString>>& formKeys)
{
    const QString base = config_.forumBase;
    run<RenewalResult>(
        true,
        [base, service = usesCaptchaService(), typed, formKeys, known = state_, codePage = config_.forumCodePage,
         use = mechanismInUse()](Exchange& ex) {
            using Blocked = RenewalResult::Blocked;
            RenewalResult r;
            r.mechanismFound = use;
            if (!formKeys) {
                const ForumAnswer page = ex.get(loginpage::address(base));
                ex.noteForumCharset(page.charset);
                const loginpage::LoginPage form = loginpage::read(page.text);
                if (form.greeting) {
                    r.greeted = true;
                    r.answer.outcome = loginsubmit::Answer::Welcome;
                    r.record = readSignPage(ex, base, r.mechanismFound);
                    return r;
                }
                r.blocked = !page.readable()                ? Blocked::NoForm
                            : form.refused                  ? Blocked::ClientRefused
                            : service                       ? Blocked::CaptchaService
                            : form.asksPicture              ? Blocked::Picture
                            : form.asksQuestion             ? Blocked::LoginQuestion
                            : !form.formhash || !form.loginhash ? Blocked::NoForm
                                                            : Blocked::None;
                if (r.blocked == Blocked::None) {
                    r.formhash = *form.formhash;
                    r.loginhash = *form.loginhash;
                }
                return r;
            }
            ForumState state = known;
            state.formhash = formKeys->first;
            state.loginhash = formKeys->second;
            state.loginCheck = forumcaptcha::Kind::None;
            state.seccodeHash.clear();
            state.secqaaHash.clear();
            const QString send = ex.codePageFor(codePage);
            if (const auto refusal = uncarriedLogin(typed, send)) {
                r.answer.outcome = loginsubmit::Answer::Failed;
                r.answer.forumMessage = *refusal; // nothing was sent
                return r;
            }
            r.posted = true;
            const ForumAnswer answer = ex.send(loginsubmit::postAddress(base, state.loginhash), QStringLiteral("POST"),
                                               loginsubmit::buildForumBody(state, typed, base, send));
            r.received = answer.received;
            r.answer = loginsubmit::classify(answer.text);
            if (r.answer.outcome == loginsubmit::Answer::Welcome)
                r.record = readSignPage(ex, base, r.mechanismFound);
            else if (!r.answer.forumMessage && answer.readable())
                r.forumText = forumWords(ex, answer.text, 200, typed.password);
            if (r.answer.forumMessage)
                r.answer.forumMessage = forumWords(ex, *r.answer.forumMessage, 300, typed.password);
            return r;
        },
        [this](const RenewalResult& r) {
            if (r.answer.outcome == loginsubmit::Answer::Welcome) {
                state_.loggedIn = true;
                applyRecord(r.record);
            }
            emit loginRenewed(r);
        });
}

void ForumSession::readRecord()
{
    const QString base = config_.forumBase;
    run<ProbeResult>(
        true,
        [base, known = mechanismInUse()](Exchange& ex) {
            ProbeResult r;
            r.mechanismFound = known;
            r.record = readSignPage(ex, base, r.mechanismFound);
            return r;
        },
        [this](const ProbeResult& r) {
            applyRecord(r.record);
            emit recordRead(*r.record);
            if (!r.unreachable.isEmpty())
                emit recordUnreachable(r.unreachable);
        });
}

LoginRefusal refusalOf(const LoginResult& result)
{
    using loginsubmit::Answer;
    switch (result.answer.outcome) {
    case Answer::SecurityQuestion:
        return {false, loginsubmit::securityWarning};
    case Answer::Failed:
        // The forum's own sentence; without one, its page's words.
        return {true, result.answer.forumMessage.value_or(result.forumText.isEmpty() ? loginsubmit::noAnswerError
                                                                                      : result.forumText)};
    case Answer::CaptchaWrong:
        return {true, loginsubmit::captchaWrongError};
    case Answer::Welcome:
    case Answer::None:
        break;
    }
    // An answer the tool does not know is still the forum's word.
    if (!result.forumText.isEmpty())
        return {true, result.forumText};
    if (!result.unreachable.isEmpty())
        return {true, QStringLiteral("登录失败：") + result.unreachable};
    return {true, loginsubmit::noAnswerError};
}

QString statusOf(const CheckinResult::Task& task)
{
    using Task = CheckinResult::Task;
    switch (task.outcome) {
    case Task::Drawn: return QStringLiteral("每日任务：已领取");
    case Task::AlreadyDrawn: return QStringLiteral("每日任务：今天已领过");
    case Task::Unavailable:
        return QStringLiteral("每日任务：论坛没有可领的每日任务，或任务功能已关闭");
    case Task::LoginGone: return QStringLiteral("每日任务：没有领取（登录已失效）");
    case Task::Unreadable: break;
    }
    return task.forumText.isEmpty() ? QStringLiteral("每日任务：论坛的回答无法识别")
                                    : QStringLiteral("每日任务：") + task.forumText;
}

QString statusOf(const CheckinResult& result)
{
    switch (result.outcome) {
    case CheckinResult::Success:
        return result.reward ? checkinsubmit::successStatus(*result.reward) : QStringLiteral("签到成功");
    case CheckinResult::ConfirmedByPage:
        return checkinsubmit::confirmedStatus;
    case CheckinResult::AlreadyDone:
        return checkinsubmit::alreadyDoneStatus;
    case CheckinResult::GroupRefused:
        return checkinsubmit::groupRefusedStatus;
    case CheckinResult::SentenceRefused:
        // Our own refusal before sending says why; the forum's is its phrase.
        return result.forumText.isEmpty() ? checkinsubmit::sentenceRefusedStatus : result.forumText;
    case CheckinResult::LoginGone:
        return checkinsubmit::loginLapsedWarning;
    case CheckinResult::Blacklisted:
        return QStringLiteral("签到失败：论坛已把您列入签到的黑名单");
    case CheckinResult::MoodRefused:
        return QStringLiteral("签到失败：论坛不接受这个心情，请换一个心情再签到");
    case CheckinResult::FilterRefused:
        return mechanism::filterRefusedStatus;
    case CheckinResult::OutsideHours:
        return result.forumText.isEmpty() ? QStringLiteral("签到失败：现在不在论坛的签到时间内") : result.forumText;
    case CheckinResult::NoMechanism:
        return noMechanismStatus;
    case CheckinResult::Unreadable:
        break;
    }
    return result.forumText.isEmpty() && !result.unreachable.isEmpty()
               ? QStringLiteral("签到失败：") + result.unreachable
               : checkinsubmit::unreadableStatus(result.forumText);
}

std::optional<QString> ForumSession::checkIn(const CheckinRequest& request)
{
    if (!state_.loggedIn)
        return checkinsubmit::notLoggedInWarning;
    QString sentence;
    if (request.choice.sayMode == u"1") {
        const auto prepared = checkinsubmit::prepareSentence(request.choice.sentence, state_.nickname);
        if (!prepared)
            return checkinsubmit::emptySentenceWarning;
        sentence = *prepared;
        if (const QString codePage = knownCodePage(); !codePage.isEmpty())
            if (auto refusal = uncarried(QStringLiteral("签到语句"), sentence, codePage))
                return refusal;
    }
    run<CheckinResult>(
        true,
        [configAtStart = config_, request, prepared = sentence, knownFormhash = state_.formhash, knownNickname = state_.nickname,
         known = mechanismInUse(), task = dailyTask_, knownMoods = forumMoods_](Exchange& ex) {
            auto attempt = [&](const AppConfig& at, const QString& formhash, const QList<moods::Mood>& moodsKnown,
                               CheckinResult& r) {
                r.request = request;
                r.mechanismFound = known;
                bool sent = false;
                if (!known || *known == mechanism::Kind::DsuPaulsign)
                    sent = checkInPaulsign(ex, at, prepared, formhash, knownNickname, r);
                if (r.mechanismFound && *r.mechanismFound != mechanism::Kind::DsuPaulsign) {
                    // Found just now: the form hash known was not this plugin's page's.
                    const bool foundNow = known != r.mechanismFound;
                    sent = checkInPlugin(ex, at, prepared, foundNow ? QString() : formhash, knownNickname,
                                         foundNow ? QList<moods::Mood>{} : moodsKnown, *r.mechanismFound, r);
                }
                return sent;
            };
            CheckinResult r;
            AppConfig config = configAtStart;
            bool sent = attempt(config, knownFormhash, knownMoods, r);
            // A forum that moved to https refused the post with a redirect
            // there: the check-in page is read there for its form hash, and the post sent again.
            if (r.outcome == CheckinResult::Unreadable)
                if (const auto there = movedBase(config.forumBase, ex.movedToHttps())) {
                    config.forumBase = *there;
                    r = CheckinResult{};
                    sent = attempt(config, QString(), {}, r);
                }
            if (!sent)
                return r;
            // The task list offers the task once a period: drawn, it says
            // "暂无新任务" until the period turns.
            if (task && (r.succeeded() || r.outcome == CheckinResult::AlreadyDone))
                r.task = drawDailyTask(ex, config);
            r.unreachable = ex.failure(); // the history keeps why no answer came
            r.tls = ex.tlsProblem();
            if (!config.historyFile.isEmpty() && !history::append(config.historyFile, historyEntry(r)))
                r.unwritten << config.historyFile;
            return r;
        },
        [this](const CheckinResult& r) {
            applyRecord(r.record);
            if (r.outcome == CheckinResult::LoginGone)
                state_.loggedIn = false;
            emit checkInFinished(r);
        });
    return std::nullopt;
}

std::optional<QString> ForumSession::logOut()
{
    if (!state_.loggedIn)
        return logout::notLoggedInWarning;
    const QString base = config_.forumBase;
    const QString formhash = state_.formhash;
    run<LogoutResult>(
        true,
        [base, formhash](Exchange& ex) {
            LogoutResult r;
            const ForumAnswer index = ex.get(logout::indexAddress(base));
            r.renewedFormhash = logout::linkFormhash(index.text);
            const QString hash = r.renewedFormhash.value_or(formhash);
            const ForumAnswer out = ex.get(logout::logoutAddress(base, hash));
            ex.get(logout::clearCookiesAddress(base, hash)); // its answer is not examined
            // A failed logout request leaves the index page to be looked at.
            r.confirmed = logout::confirmed(out.received ? out.text : index.text);
            return r;
        },
        [this](const LogoutResult& r) {
            if (r.renewedFormhash)
                state_.formhash = *r.renewedFormhash;
            if (r.confirmed) {
                state_.loggedIn = false;
                state_.nickname.clear();
                // The member's form keys went with the login: the next login
                // reads the login form afresh.
                state_.formhash.clear();
                state_.loginhash.clear();
            }
            emit logoutFinished(r);
        });
    return std::nullopt;
}

namespace {
std::atomic<long> sampleLimitMs{ForumSession::clockSampleLimitMs};
} // namespace

void ForumSession::setClockSampleLimitForTesting(long ms) { sampleLimitMs = ms; }

void ForumSession::sampleForumClock(const Clock& clock, bool staticFile)
{
    const QString address =
        config_.forumBase + (staticFile ? QString::fromLatin1(staticClockPath) : QStringLiteral("/forum.php"));
    run<ClockSample>(
        false,
        [address, &clock, staticFile](Exchange& ex) {
            ClockSample r;
            r.staticFile = staticFile;
            r.sent = clock.monotonic();
            const QByteArray headers = ex.headHeaders(address, sampleLimitMs.load(), &r.openedConnection);
            r.received = clock.monotonic();
            r.time = countdown::readServerTime(QString::fromLatin1(headers));
            return r;
        },
        [this](const ClockSample& r) { emit forumClockSampled(r); }, Lane::Clock);
}

void ForumSession::keepConnectionWarm()
{
    const QString address = config_.forumBase + QString::fromLatin1(staticClockPath);
    run<ClockSample>(
        false,
        [address](Exchange& ex) {
            ex.headHeaders(address, sampleLimitMs.load());
            return ClockSample{};
        },
        [](const ClockSample&) {}, Lane::Clock);
}

QString ForumSession::knownCodePage() const
{
    return config_.forumCodePage.isEmpty() ? exchange_->declaredCodePage() : config_.forumCodePage;
}

std::optional<QString> ForumSession::loginExpiryWarning() const
{
    const QString host = QUrl(config_.forumBase).host();
    return loginsubmit::expiryWarning(cookies_.loginExpiry(host), QDateTime::currentSecsSinceEpoch());
}

void ForumSession::readDay()
{
    const QString base = config_.forumBase;
    run<DayResult>(
        true,
        [base, known = mechanismInUse()](Exchange& ex) {
            DayResult r;
            r.mechanismFound = known;
            bool absent = false;
            const SignPageAnswer read = readRecordAnswer(ex, base, r.mechanismFound, &absent);
            r.received = read.answer.readable();
            r.noMechanism = absent;
            if (absent)
                return r;
            if (!r.received)
                return r;
            if (!read.page.formhash) {
                const LoginPageSays says = askLoginPage(ex, base);
                if (says != LoginPageSays::Lapsed) {
                    r.received = false;
                    r.unreadable = says == LoginPageSays::Greets || ex.failure().isEmpty() ? formlessPageWords
                                                                                           : ex.failure();
                    return r;
                }
            }
            r.record = read.page;
            r.forumDate = read.answer.date.isValid() ? read.answer.date : QDateTime::currentDateTimeUtc();
            r.forumDay = countdown::forumDay(r.forumDate);
            r.loginGone = !read.page.formhash;
            r.checkedIn = !r.loginGone && checkedInOn(read.page, r.forumDate, r.forumDay, CheckinResult::AlreadyDone);
            return r;
        },
        [this](const DayResult& r) {
            applyRecord(r.record);
            if (r.loginGone)
                state_.loggedIn = false;
            emit dayRead(r);
        });
}

void ForumSession::readForumTime()
{
    const QString base = config_.forumBase;
    run<ForumTimeResult>(
        true,
        [base](Exchange& ex) {
            ForumTimeResult r;
            const QByteArray headers = ex.responseHeaders(base);
            r.time = countdown::readServerTime(QString::fromLatin1(headers));
            r.date = httpDate(QString::fromLatin1(HttpRequest::headerField(headers, "Date")));
            return r;
        },
        [this](const ForumTimeResult& r) { emit forumTimeRead(r); });
}

void ForumSession::detectMechanism()
{
    const QString base = config_.forumBase;
    run<MechanismResult>(
        true,
        [base](Exchange& ex) {
            MechanismResult r;
            for (const mechanism::Kind kind : mechanism::detectionOrder()) {
                const ForumAnswer page = ex.get(mechanism::make(kind)->pageAddresses(base).front());
                ex.noteForumCharset(page.charset);
                r.answers.append(mechanism::presenceOf(page.received, page.status, page.text));
                if (r.answers.back() != mechanism::Presence::Absent)
                    break;
            }
            r.detection = mechanism::detect(r.answers);
            return r;
        },
        [this](const MechanismResult& r) { emit mechanismDetected(r); });
}
