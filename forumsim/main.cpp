// qinghe-forumsim: the simulated forum as a program, for the demo.
//   qinghe-forumsim [--port N] [--charset gbk|utf-8] [--clock "YYYY-MM-DD HH:MM:SS"]
//            [--plugin 4.8] [--credit NAME] [--member NAME --password PASSWORD]
//            [--captcha service|picture|none] [--question] [--picture gif|png|gif-bomb|png-bomb]
#include "forumsim/ForumSim.h"

#include <csignal>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <ctime>
#include <iostream>
#include <string>

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

void usage(std::ostream& out = std::cerr)
{
    out << "usage: qinghe-forumsim [--port N] [--charset gbk|utf-8] [--clock \"YYYY-MM-DD HH:MM:SS\" (UTC)]\n"
                 "                [--plugin 4.8] [--credit NAME] [--member NAME --password PASSWORD]\n"
                 "                [--captcha service|picture|none] [--question] [--picture gif|png|gif-bomb|png-bomb]\n"
                 "                [--off dsu_paulsign|k_misign|dc_signin]... [--moods custom] [--task hours|day]\n"
                 "                [--url-filter]\n"
                 "  --captcha  what the login form asks for: the captcha service (default), the forum's own\n"
                 "             picture captcha, or nothing\n"
                 "  --question the forum's own login question as well (with picture or none)\n"
                 "  --picture  what the captcha pictures are: the answer drawn (gif: the service's, png), or a\n"
                 "             small file that names a huge picture (to try what a decoder allocates)\n"
                 "  --off      that check-in plugin switched off (\"插件不存在或已关闭\"); all three are on\n"
                 "  --moods    dsu_paulsign with the forum's own moods (KX2 KISS 7fd shuai lei)\n"
                 "  --task     Discuz's daily task, again 24 h after the draw or once the day turns\n"
                 "  --url-filter  Discuz's URL filter: a stale form hash answers HTTP 503\n";
}
} // namespace

int main(int argc, char** argv)
{
    int port = 18964;
    forumsim::ForumSim sim;
    std::string name, password;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::cout << "qinghe-forumsim: a simulated forum with the check-in plugin, on 127.0.0.1, to try\n"
                         "qinghe-checkin without a real forum (port 18964 is the default forum of a build).\n";
            usage(std::cout);
            return 0;
        }
        if (arg == "--port" && hasValue) {
            port = std::atoi(argv[++i]);
        } else if (arg == "--charset" && hasValue) {
            const std::string cs = argv[++i];
            sim.setCharset(cs == "utf-8" || cs == "utf8" ? forumsim::Charset::Utf8 : forumsim::Charset::Gbk);
        } else if (arg == "--clock" && hasValue) {
            std::tm tm{};
            std::istringstream text(argv[++i]);
            text >> std::get_time(&tm, "%Y-%m-%d %H:%M:%S");
            if (text.fail()) {
                usage();
                return 2;
            }
            using namespace std::chrono;
            const sys_days day = year(tm.tm_year + 1900) / (tm.tm_mon + 1) / tm.tm_mday;
            sim.setClock(day + hours(tm.tm_hour) + minutes(tm.tm_min) + seconds(tm.tm_sec));
        } else if (arg == "--plugin" && hasValue) {
            sim.setPlugin48(std::string(argv[++i]) == "4.8");
        } else if (arg == "--credit" && hasValue) {
            sim.setCreditName(argv[++i]);
        } else if (arg == "--captcha" && hasValue) {
            const std::string kind = argv[++i];
            if (kind == "service")
                sim.setLoginCaptcha(forumsim::LoginCaptcha::Service);
            else if (kind == "picture")
                sim.setLoginCaptcha(forumsim::LoginCaptcha::Picture);
            else if (kind == "none")
                sim.setLoginCaptcha(forumsim::LoginCaptcha::None);
            else {
                usage();
                return 2;
            }
        } else if (arg == "--picture" && hasValue) {
            const std::string kind = argv[++i];
            if (kind == "gif")
                sim.setPictureKind(forumsim::PictureKind::Gif);
            else if (kind == "png")
                sim.setPictureKind(forumsim::PictureKind::Png);
            else if (kind == "gif-bomb")
                sim.setPictureKind(forumsim::PictureKind::GifBomb);
            else if (kind == "png-bomb")
                sim.setPictureKind(forumsim::PictureKind::PngBomb);
            else {
                usage();
                return 2;
            }
        } else if (arg == "--off" && hasValue) {
            const std::string plugin = argv[++i];
            if (plugin == "dsu_paulsign")
                sim.setPluginOn(forumsim::Plugin::DsuPaulsign, false);
            else if (plugin == "k_misign")
                sim.setPluginOn(forumsim::Plugin::KMisign, false);
            else if (plugin == "dc_signin")
                sim.setPluginOn(forumsim::Plugin::DcSignin, false);
            else {
                usage();
                return 2;
            }
        } else if (arg == "--moods" && hasValue && std::string(argv[i + 1]) == "custom") {
            ++i;
            sim.setCustomMoods(true);
        } else if (arg == "--task" && hasValue && (std::string(argv[i + 1]) == "hours" || std::string(argv[i + 1]) == "day")) {
            sim.setDailyTask(std::string(argv[++i]) == "day" ? forumsim::DailyTaskMode::Day : forumsim::DailyTaskMode::Hours);
        } else if (arg == "--url-filter") {
            sim.setUrlFilter(true);
        } else if (arg == "--question") {
            sim.setLoginQuestion(true);
        } else if (arg == "--member" && hasValue) {
            name = argv[++i];
        } else if (arg == "--password" && hasValue) {
            password = argv[++i];
        } else {
            usage();
            return 2;
        }
    }
    if (!name.empty()) {
        forumsim::Member m = sim.member(forumsim::ForumSim::demoName);
        m.uid = 3;
        m.name = name;
        m.password = password.empty() ? forumsim::ForumSim::demoPassword : password;
        sim.addMember(m);
    } else {
        name = forumsim::ForumSim::demoName;
        password = forumsim::ForumSim::demoPassword;
    }
    if (sim.start(port) <= 0) {
        std::cerr << "qinghe-forumsim: cannot listen on 127.0.0.1:" << port
                  << " (the port is in use, perhaps by another simulated forum)\n";
        return 1;
    }
    std::cout << "qinghe-forumsim serving " << sim.base() << "\n"
              << "demo member: " << name << " / " << (password.empty() ? forumsim::ForumSim::demoPassword : password)
              << "\n" << std::flush;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (!stopRequested)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sim.stop();
    return 0;
}
