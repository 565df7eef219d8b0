#pragma once
// The window's dead-man look, as --watch is the timer's: at the chosen hour
// of the forum's clock (08:00 unless set) it asks the forum's check-in page
// whether the forum's day is checked in, and tells the member when it is
// not, once per forum day (the day told is kept in the file --watch keeps
// it in, so the window and the timer never both tell it). A window started
// after that hour looks a while after its start, once its own catch-up had
// its chance.
#include "core/forum/CheckinDay.h"
#include "core/notify/PushPolicy.h"

#include <QObject>
#include <memory>

class MorningWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultHour = 8;
    static constexpr std::chrono::minutes afterStart{10};

    MorningWatch(ForumSession& session, CheckinDay& day, Clock& clock, PushPolicy::ForumClock forumNow,
                 QString toldFile, int hour = defaultHour, QObject* parent = nullptr);
    ~MorningWatch() override;

signals:
    // "今天还没有签到：…" with the exit status --watch gives it.
    void notDone(const QString& line, int exitStatus);

private:
    void arm(std::chrono::milliseconds atLeast);
    void look();
    void onDayRead(const DayResult& result);

    ForumSession& session_;
    CheckinDay& day_;
    PushPolicy::ForumClock forumNow_;
    QString toldFile_;
    int hour_;
    std::unique_ptr<ClockTimer> timer_;
    bool asking_ = false;
};
