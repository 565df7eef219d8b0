#pragma once
// The window's dead-man look, as --watch is the timer's: at the chosen hour
// of the forum's clock ([通知] 提醒时刻, 08:00 unless set) it asks the forum's check-in page
// whether the forum's day is checked in, and tells the member when it is
// not, once per forum day (the day told is kept in the file --watch keeps
// it in, so the window and the timer never both tell it). A window started
// after that hour looks a while after its start, once its own catch-up had
// its chance. It wakes at every full hour of the forum's clock and reads the
// hour then, so a changed hour (or a forum clock measured since) counts the
// same day.
#include "core/forum/CheckinDay.h"
#include "core/notify/PushPolicy.h"

#include <QObject>
#include <functional>
#include <memory>

class MorningWatch : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::minutes afterStart{10};
    // The hour (0-23) of the forum's clock, read again at each look.
    using HourSource = std::function<int()>;

    MorningWatch(ForumSession& session, CheckinDay& day, Clock& clock, PushPolicy::ForumClock forumNow,
                 QString toldFile, HourSource hour, QObject* parent = nullptr);
    ~MorningWatch() override;

signals:
    // "今天还没有签到：…" with the exit status --watch gives it.
    void notDone(const QString& line, int exitStatus);

private:
    void armNextHour();
    int hour() const;
    void look();
    void onDayRead(const DayResult& result);

    ForumSession& session_;
    CheckinDay& day_;
    PushPolicy::ForumClock forumNow_;
    QString toldFile_;
    HourSource hour_;
    std::unique_ptr<ClockTimer> timer_;
    bool asking_ = false;
    QDate lookedDay_;
};
