// Runs the check-in mechanisms' readers over pages saved from a real forum
// (NAME.hdr with the status line and headers, NAME.body with the bytes, as
// curl -D NAME.hdr -o NAME.body writes them) and prints what each says.
//   mechanism_pages DIR gbk|utf-8
#include "core/forum/CheckinMechanism.h"
#include "core/forum/ForumMoods.h"
#include "core/net/CodePage.h"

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

} // namespace

int main(int argc, char** argv)
{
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
