#pragma once
// The simulated forum's other check-in mechanisms: what they keep per
// member and per day (inside the simulator's library only).
#include "forumsim/ForumSim.h"

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace forumsim {

struct PluginsState {
    bool on[3] = {true, true, true}; // by Plugin
    bool customMoods = false;
    bool urlFilter = false;
    bool everyFormhashStale = false;
    DailyTaskMode task = DailyTaskMode::Off;
    std::set<int> blacklisted; // uids in the plugins' ban lists
    std::set<int> refusedGroup; // uids whose group k_misign and dc_signin do not allow

    struct KMisignRecord {
        long long lastDay = -1;
        int days = 0;
        int lasted = 0;
        int monthDays = 0;
        int reward = 0;
        int rank = 0;
    };
    std::map<int, KMisignRecord> kmisign;
    long long kmisignDay = -1;
    int kmisignToday = 0;
    int kmisignHighest = 0;
    std::string kmisignStar;

    struct DcSigninRecord {
        long long lastDay = -1;
        int days = 0;
        int monthDays = 0;
        int lasted = 0;
        int rewards = 0;
        int lastReward = 0;
        std::string lastTime; // forum time, Y-m-d H:i
        std::string lastContent;
        int lastMood = 0;
    };
    std::map<int, DcSigninRecord> dcsignin;
    long long dcsigninDay = -1;
    int dcsigninToday = 0;
    int dcsigninYesterday = 0;
    int dcsigninHighest = 0;

    struct TaskRecord {
        std::chrono::system_clock::time_point lastDraw{};
        bool drawn = false;
        bool applied = false; // applied, not yet drawn
        int draws = 0;
    };
    std::map<int, TaskRecord> tasks;
};

} // namespace forumsim
