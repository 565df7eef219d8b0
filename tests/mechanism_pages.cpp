// Runs the check-in mechanisms' readers over pages saved from a real forum
// (NAME.hdr with the status line and headers, NAME.body with the bytes, as
// curl -D NAME.hdr -o NAME.body writes them) and prints what each says.
//   mechanism_pages DIR gbk|utf-8
// or logs a member in to a forum and runs one mechanism's check-in there,
// with the core's own HTTP client, printing what the readers say:
//   mechanism_pages --live BASE GBK|UTF-8 NAME PASSWORD dsu_paulsign|k_misign|dc_signin|task [MOOD] [stale]
#include "core/forum/CheckinMechanism.h"
#include "core/forum/ForumMoods.h"
#include "core/net/AbortSignal.h"
#include "core/net/CodePage.h"
#include "core/net/CookieStore.h"
#include "core/net/Exchange.h"
#include "core/net/FormEncode.h"
#include "core/net/MatchFirst.h"

#include <QTemporaryDir>

#include <QDir>
#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace {

struct Saved {
    bool found = false;
    long status = 0;
    QString text;
};

Saved load(const QString& dir, const QString& name, const QString& charset)
{
    Saved s;
    QFile head(dir + u'/' + name + QStringLiteral(".hdr"));
    QFile body(dir + u'/' + name + QStringLiteral(".body"));
    if (!head.open(QIODevice::ReadOnly) || !body.open(QIODevice::ReadOnly))
        return s;
    s.found = true;
    s.status = QString::fromLatin1(head.readLine()).section(u' ', 1, 1).toLong();
    s.text = codepage::toUnicode(body.readAll(), charset);
    return s;
}

const char* todayName(mechanism::DayPage::Today t)
{
    static const char* const names[] = {"NotCheckedIn", "CheckedIn", "Guest", "Absent", "Unknown"};
    return names[t];
}

const char* outcomeName(mechanism::Answer::Outcome o)
{
    static const char* const names[] = {"Success", "AlreadyDone", "GroupRefused", "SentenceRefused", "LoginGone",
                                        "None", "GuestOrGroupRefused", "Blacklisted", "MoodRefused", "StaleFormhash",
                                        "Absent", "Unavailable", "OutsideHours"};
    return names[o];
}

int live(const QStringList& args)
{
    QTextStream out(stdout);
    const QString base = args.value(0), codePage = args.value(1), name = args.value(2), password = args.value(3);
    const auto kind = mechanism::kindNamed(args.value(4));
    if (!kind)
        return 2;
    QTemporaryDir dir;
    CookieStore cookies(dir.filePath(QStringLiteral("cookies")));
    AbortSignal abort;
    Exchange ex(cookies, abort, codePage);
    const ForumAnswer form = ex.get(base + QStringLiteral("/member.php?mod=logging&action=login"));
    const QString formhash = MatchFirst(form.text, QStringLiteral("name=\"formhash\" value=\"(.*?)\"")).group(1);
    const QString loginhash = MatchFirst(form.text, QStringLiteral("loginhash=(L[0-9A-Za-z]+)")).group(1);
    const ForumAnswer welcome = ex.send(
        base + QStringLiteral("/member.php?mod=logging&action=login&loginsubmit=yes&loginhash=%1&inajax=1").arg(loginhash),
        QStringLiteral("POST"),
        QStringLiteral("formhash=%1&referer=%2&loginfield=username&username=%3&password=%4&questionid=0&answer=&cookietime=2592000")
            .arg(formhash, formEncoded(base + QStringLiteral("/forum.php"), codePage), formEncoded(name, codePage),
                 formEncoded(password, codePage)));
    out << "login: " << (welcome.text.contains(QStringLiteral("欢迎您回来")) ? "welcomed" : "NOT welcomed") << "\n";
    const auto m = mechanism::make(*kind);
    auto readPages = [&] {
        QStringList texts;
        for (const QString& address : m->pageAddresses(base))
            texts << ex.get(address).text;
        return m->read(texts);
    };
    auto show = [&](const char* when, const mechanism::DayPage& day) {
        out << when << ": " << todayName(day.today) << " formhash=" << (day.formhash ? "yes" : "no") << " moods=" << day.moods.size();
        for (const auto& line : day.record)
            out << " | " << line.caption << "=" << line.value;
        out << "\n";
    };
    mechanism::DayPage day = readPages();
    show("page before", day);
    mechanism::Choice choice;
    choice.mood = args.value(5, QStringLiteral("kx"));
    choice.sentence = QStringLiteral("今天天气不错，来签个到");
    if (args.contains(QStringLiteral("stale")))
        day.formhash = QStringLiteral("0badf00d");
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto request = m->checkinRequest(base, day, choice, codePage);
        if (!request) {
            out << "no check-in request could be built\n";
            return 1;
        }
        out << "request: " << request->method << ' ' << request->address.mid(base.size()) << " mood=" << request->mood
            << (request->moodFellBack ? " (fell back)" : "") << "\n";
        const ForumAnswer answer = ex.send(request->address, request->method, request->body, request->referer);
        const mechanism::Answer a = m->classify(answer.status, answer.text);
        out << "answer: HTTP " << answer.status << ' ' << outcomeName(a.outcome);
        if (a.reward)
            out << " reward " << a.reward->credit << ' ' << a.reward->amount;
        if (!a.forumWords.isEmpty())
            out << " words \"" << a.forumWords << '"';
        out << "\n";
        if (a.outcome != mechanism::Answer::StaleFormhash)
            break;
        day = readPages(); // a fresh form hash, once
        out << "stale form hash: the page read again\n";
    }
    show("page after", readPages());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 7 && QString::fromLocal8Bit(argv[1]) == u"--live") {
        QStringList args;
        for (int i = 2; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        return live(args);
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: mechanism_pages DIR gbk|utf-8\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QString charset = QString::fromLocal8Bit(argv[2]);
    QTextStream out(stdout);
    using mechanism::Kind;
    struct PageCase {
        Kind kind;
        const char* page;
        const char* form; // dc_signin's second page
    };
    const PageCase pages[] = {
        {Kind::KMisign, "km_notyet", nullptr},       {Kind::KMisign, "km_done", nullptr},
        {Kind::KMisign, "km_guest", nullptr},        {Kind::KMisign, "off_k_misign", nullptr},
        {Kind::DcSignin, "dc_never", "dc_form"},     {Kind::DcSignin, "dc_notyet", "dc_form"},
        {Kind::DcSignin, "dc_done", "dc_form_done"}, {Kind::DcSignin, "dc_guest", "dc_guest_form"},
        {Kind::DcSignin, "off_dc_signin", nullptr},  {Kind::DsuPaulsign, "dsu_custom", nullptr},
        {Kind::DsuPaulsign, "dsu_default", nullptr}, {Kind::DsuPaulsign, "off_dsu_paulsign", nullptr},
        {Kind::DailyTask, "task_list", nullptr},     {Kind::DailyTask, "task_list_after", nullptr},
        {Kind::DailyTask, "task_closed", nullptr},   {Kind::DailyTask, "task_guest", nullptr},
    };
    for (const PageCase& p : pages) {
        const Saved page = load(dir, QString::fromLatin1(p.page), charset);
        if (!page.found)
            continue;
        QStringList texts{page.text};
        if (p.form)
            texts << load(dir, QString::fromLatin1(p.form), charset).text;
        const auto m = mechanism::make(p.kind);
        const mechanism::DayPage day = m->read(texts);
        out << "page " << p.page << " [" << mechanism::nameOf(p.kind) << "]: " << todayName(day.today)
            << " formhash=" << (day.formhash ? QStringLiteral("yes") : QStringLiteral("no"))
            << " nickname=" << day.nickname.value_or(QStringLiteral("-")) << " lastDay=" << day.lastCheckinDay.toString(Qt::ISODate);
        if (!day.taskId.isEmpty())
            out << " task=" << day.taskId;
        out << "\n";
        for (const auto& line : day.record)
            out << "    " << line.caption << " = " << line.value << "\n";
        for (const auto& mood : day.moods)
            out << "    mood " << mood.key << " " << mood.caption << " " << mood.picture << "\n";
        if (day.signPage)
            out << "    (dsu record) today=" << int(day.signPage->today) << " markup=" << int(day.signPage->markup) << "\n";
    }
    struct AnswerCase {
        Kind kind;
        const char* name;
    };
    const AnswerCase answers[] = {
        {Kind::KMisign, "km_answer_text"},    {Kind::KMisign, "km_already_text"},   {Kind::KMisign, "km_already_empty"},
        {Kind::KMisign, "km_answer_empty"},   {Kind::KMisign, "km_answer_noformat"}, {Kind::KMisign, "km_answer_button"},
        {Kind::KMisign, "km_guest_answer"},   {Kind::KMisign, "km_stale"},          {Kind::KMisign, "km_noformhash"},
        {Kind::KMisign, "off_k_misign_ajax"}, {Kind::DcSignin, "dc_answer"},        {Kind::DcSignin, "dc_already"},
        {Kind::DcSignin, "dc_badmood"},       {Kind::DcSignin, "dc_badreferer"},    {Kind::DcSignin, "dc_stale"},
        {Kind::DcSignin, "off_dc_signin_ajax"}, {Kind::DsuPaulsign, "dsu_badmood"}, {Kind::DsuPaulsign, "dsu_paren"},
        {Kind::DsuPaulsign, "dsu_stale"},     {Kind::DsuPaulsign, "off_dsu_paulsign_ajax"},
        {Kind::DailyTask, "task_draw"},       {Kind::DailyTask, "task_apply_again"}, {Kind::DailyTask, "task_draw_again"},
        {Kind::DailyTask, "task_none"},       {Kind::DailyTask, "task_guest"},      {Kind::DailyTask, "task_closed"},
        {Kind::DailyTask, "filter_get"},
    };
    for (const AnswerCase& a : answers) {
        const Saved s = load(dir, QString::fromLatin1(a.name), charset);
        if (!s.found)
            continue;
        const mechanism::Answer c = mechanism::make(a.kind)->classify(s.status, s.text);
        out << "answer " << a.name << " [" << mechanism::nameOf(a.kind) << "] HTTP " << s.status << ": "
            << outcomeName(c.outcome);
        if (c.reward)
            out << " reward " << c.reward->credit << ' ' << c.reward->amount;
        if (!c.forumWords.isEmpty())
            out << " words \"" << c.forumWords << '"';
        out << "\n";
    }
    return 0;
}
