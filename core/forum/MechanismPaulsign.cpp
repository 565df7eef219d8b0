// dsu_paulsign: the check-in page and post the session has always used,
// behind the mechanism's face.
#include "core/forum/MechanismParts.h"

namespace mechanism::detail {
namespace {

class Paulsign final : public Mechanism {
public:
    Kind kind() const override { return Kind::DsuPaulsign; }

    QStringList pageAddresses(const QString& forumBase) const override { return {signpage::address(forumBase)}; }

    DayPage read(const QStringList& pages) const override
    {
        DayPage day;
        const QString page = pages.value(0);
        if (page.isEmpty())
            return day;
        if (saysAbsent(page)) {
            day.today = DayPage::Absent;
            return day;
        }
        const signpage::SignPage sign = signpage::read(page, signpage::infoTemplate());
        switch (sign.today) {
        case signpage::SignPage::NotCheckedIn: day.today = DayPage::NotCheckedIn; break;
        case signpage::SignPage::CheckedIn: day.today = DayPage::CheckedIn; break;
        case signpage::SignPage::Unknown:
            if (page.contains(QStringLiteral("您需要先登录")))
                day.today = DayPage::Guest;
            break;
        }
        day.formhash = sign.formhash;
        day.nickname = sign.nickname;
        day.lastCheckinDay = sign.lastCheckinDay;
        day.moods = moods::readPaulsignMoods(page);
        day.signPage = sign;
        return day;
    }

    std::optional<Request> checkinRequest(const QString& forumBase, const DayPage& page, const Choice& choice,
                                          const QString& codePage) const override
    {
        if (!page.formhash || page.today == DayPage::Guest)
            return std::nullopt;
        const moods::Resolved mood = moods::resolve(page.moods, choice.mood);
        checkinsubmit::Choice sent;
        sent.mood = mood.key;
        sent.sayMode = choice.sayMode;
        sent.fastReply = choice.fastReply;
        sent.sentence = choice.sentence;
        Request r;
        r.address = checkinsubmit::postAddress(forumBase);
        r.method = QStringLiteral("POST");
        r.body = checkinsubmit::buildBody(*page.formhash, sent, choice.sentence, codePage);
        r.referer = checkinsubmit::referer(forumBase);
        r.mood = mood.key;
        r.moodFellBack = mood.fellBack;
        return r;
    }

    Answer classify(long status, const QString& text) const override
    {
        Answer a;
        if ((a.outcome = commonOutcome(status, text)) != Answer::None)
            return a;
        const checkinsubmit::Answer known = checkinsubmit::classify(text);
        a.reward = known.reward;
        switch (known.outcome) {
        case checkinsubmit::Answer::Success: a.outcome = Answer::Success; return a;
        case checkinsubmit::Answer::AlreadyDone: a.outcome = Answer::AlreadyDone; return a;
        case checkinsubmit::Answer::GroupRefused: a.outcome = Answer::GroupRefused; break;
        case checkinsubmit::Answer::SentenceRefused: a.outcome = Answer::SentenceRefused; break;
        case checkinsubmit::Answer::LoginGone: a.outcome = Answer::LoginGone; return a;
        case checkinsubmit::Answer::None:
            if (text.contains(QStringLiteral("请发布有意义的内容")))
                a.outcome = Answer::SentenceRefused;
            else if (text.contains(QStringLiteral("您已被列入黑名单")))
                a.outcome = Answer::Blacklisted;
            else if (text.contains(QStringLiteral("你选择的心情不正确")))
                a.outcome = Answer::MoodRefused;
            else if (text.contains(QStringLiteral("签到时间还没有到")) || text.contains(QStringLiteral("已经过了签到时间段")))
                a.outcome = Answer::OutsideHours;
            else
                return a;
            break;
        }
        a.forumWords = answerWords(text);
        return a;
    }
};

} // namespace

std::unique_ptr<Mechanism> makePaulsign() { return std::make_unique<Paulsign>(); }

} // namespace mechanism::detail
