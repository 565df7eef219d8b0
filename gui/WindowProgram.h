#pragma once
// The window program's objects and how they meet: the session, the check-in
// day, the window, the pushes of the unattended outcomes, the morning look
// and the hand-over server, on one clock. The entry (app/WindowMain.cpp)
// adds the process's own parts (the single instance, the start-up words);
// tests build this on their clock.
#include "core/command/HandoverServer.h"
#include "core/config/AppConfig.h"
#include "core/forum/CheckinDay.h"
#include "core/forum/ForumSession.h"
#include "core/forum/MidnightCheckin.h"
#include "core/net/CookieStore.h"
#include "core/notify/ForumWallClock.h"
#include "core/notify/MorningWatch.h"
#include "core/notify/UnattendedPushes.h"
#include "gui/MainWindow.h"

class WindowProgram {
public:
    // `config` and `clock` outlive the program (a clock question still on the
    // session's thread at the end reads the clock).
    WindowProgram(AppConfig& config, Clock& clock);

    MainWindow& window() { return window_; }
    ForumSession& session() { return session_; }
    CheckinDay& day() { return day_; }
    HandoverServer& handover() { return handover_; }
    ForumWallClock& forumClock() { return forumClock_; }
    UnattendedPushes& pushes() { return pushes_; }

private:
    void onMorningNotDone(const QString& line, int exitStatus);

    AppConfig& config_;
    CookieStore cookies_;
    ForumSession session_;
    MidnightCheckin midnight_;
    CheckinDay day_;
    MainWindow window_;
    ForumWallClock forumClock_;
    UnattendedPushes pushes_;
    MorningWatch morning_;
    HandoverServer handover_;
};
