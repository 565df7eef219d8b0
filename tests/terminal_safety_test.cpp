// What a forum sends, on its way to a terminal, a script, the history or the
// window: no control reaches them, no picture is decoded past its cap, no
// spelling of the password is shown, no picture is fetched from another
// server, and no value goes out as "?" in a code page that cannot carry it.
#include "CommandFixture.h"

#include "core/command/CommandMain.h"
#include "core/command/Notify.h"
#include "core/forum/ForumCaptcha.h"
#include "core/history/History.h"
#include "core/net/CodePage.h"
#include "core/net/FormEncode.h"
#include "core/settings/IniFile.h"
#include "core/settings/Settings.h"
#include "core/terminal/PictureText.h"
#include "core/terminal/Terminal.h"
#include "core/text/PlainText.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#else
#include <fcntl.h>
#include <io.h>
#endif

namespace {

struct Hostile {
    const char* what;
    QString text; // the forum's words, "甲" and "乙" around what must not get through
};

const std::vector<Hostile>& hostileTexts()
{
    static const std::vector<Hostile> all{
        {"title (OSC 0)", QStringLiteral("甲\x1b]0;pwned\x07乙")},
        {"clipboard (OSC 52)", QStringLiteral("甲\x1b]52;c;cm0gLXJmIH4=\x07乙")},
        {"erase and colour (CSI)", QStringLiteral("甲\x1b[2J\x1b[1;31m乙")},
        {"C1 CSI and OSC", QStringLiteral("甲") + QChar(0x9B) + QStringLiteral("2J") + QChar(0x9D) + QStringLiteral("0;x乙")},
        {"bell, NUL, DEL, backspace", QStringLiteral("甲\a") + QChar(0) + QChar(0x7F) + QStringLiteral("\b乙")},
        {"bidi override and isolate", QStringLiteral("甲") + QChar(0x202E) + QStringLiteral("乙") + QChar(0x2067)},
        {"line breaks", QStringLiteral("甲\r\n乙") + QChar(0x2028)},
        {"overlong", QStringLiteral("甲") + QString(3000, u'\x1b') + QStringLiteral("乙")},
    };
    return all;
}

// What a terminal or a script may take as it is: no C0 or C1 control, no
// DEL, no bidirectional control, no line separator; `breaks` allows '\n'.
bool plain(const QString& text, bool breaks = false)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (breaks && u == u'\n')
            continue;
        if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0x061C || u == 0x200E || u == 0x200F
            || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x2028 || u == 0x2029)
            return false;
    }
    return true;
}

std::string shown(const QString& text)
{
    QString out;
    for (const QChar c : text)
        out += c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0) ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'))
                                                                                 : QString(c);
    return out.toStdString();
}

#ifndef _WIN32
long peakKiB(int who) // RUSAGE_SELF
{
    rusage usage{};
    ::getrusage(who, &usage);
    return usage.ru_maxrss;
}

// The peak memory (KiB) of one run of the program, from that run's own
// accounting; its input is empty, its output dropped.
long peakKiBOfOneRun(const QStringList& arguments, const QProcessEnvironment& env)
{
    std::vector<QByteArray> words{QByteArray(QH_APP_BINARY)};
    for (const QString& a : arguments)
        words.push_back(a.toLocal8Bit());
    std::vector<QByteArray> pairs;
    for (const QString& pair : env.toStringList())
        pairs.push_back(pair.toLocal8Bit());
    std::vector<char*> argv, envp;
    for (QByteArray& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    for (QByteArray& p : pairs)
        envp.push_back(p.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return -1;
    return usage.ru_maxrss;
}
#endif

} // namespace

TEST(ForumTextTest, OneRuleForEveryHostileText)
{
    for (const Hostile& h : hostileTexts()) {
        SCOPED_TRACE(h.what);
        for (const QString& out : {withoutControls(h.text), readableText(h.text, 5000), command::printable(h.text)}) {
            EXPECT_TRUE(plain(out)) << shown(out);
            EXPECT_TRUE(out.startsWith(u'甲') && (out.endsWith(u'乙') || out.endsWith(QStringLiteral("乙 ")))) << shown(out);
        }
        EXPECT_TRUE(plain(withoutControls(h.text, LineBreaks::Keep).remove(u'\r'), true));
    }
    // A text of several lines keeps them, and nothing else.
    EXPECT_EQ(withoutControls(QStringLiteral("一\r\n二\x1b[0m\t三"), LineBreaks::Keep), QStringLiteral("一\r\n二[0m\t三"));
    EXPECT_EQ(withoutControls(QStringLiteral("一\r\n二\t三")), QStringLiteral("一  二 三"));
}

// The history keeps the forum's words plain, and an entry an older program
// wrote with controls in it is shown plain too.
TEST(ForumTextTest, HistoryPlainAsKeptAndAsShown)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.jsonl"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const Hostile& h : hostileTexts()) {
        SCOPED_TRACE(h.what);
        QFile::remove(path);
        HistoryEntry entry;
        entry.forumTime = now;
        entry.outcome = QStringLiteral("success");
        entry.reward = h.text.left(90);
        entry.cause = h.text;
        ASSERT_TRUE(history::append(path, entry));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray kept = file.readAll();
        EXPECT_FALSE(kept.contains("\\u00")) << kept.toStdString(); // JSON's spelling of a control
        EXPECT_TRUE(plain(QString::fromUtf8(kept).trimmed())) << kept.toStdString();
        // An old file's line, its controls escaped as JSON keeps them.
        QJsonObject old{{QStringLiteral("time"), now.toString(Qt::ISODate)},
                        {QStringLiteral("origin"), QStringLiteral("unattended")},
                        {QStringLiteral("outcome"), QStringLiteral("success")},
                        {QStringLiteral("reward"), h.text.left(90)},
                        {QStringLiteral("cause"), h.text}};
        QFile append(path);
        ASSERT_TRUE(append.open(QIODevice::Append));
        append.write(QJsonDocument(old).toJson(QJsonDocument::Compact) + '\n');
        append.close();
        const auto entries = history::read(path, now.addDays(-1));
        ASSERT_EQ(entries.size(), 2u);
        for (const HistoryEntry& e : entries) {
            EXPECT_TRUE(plain(e.reward)) << shown(e.reward);
            EXPECT_TRUE(plain(e.cause)) << shown(e.cause);
            EXPECT_TRUE(e.reward.startsWith(u'甲'));
        }
    }
}

#ifndef _WIN32
// The notify command gets the outcome line without the forum's controls.
TEST(ForumTextTest, NotifyArgumentsArePlain)
{
    QTemporaryDir dir;
    AppConfig config = AppConfig::defaults();
    config.settingsDir = dir.path();
    const QString script = dir.filePath(QStringLiteral("notify.sh"));
    const QString received = dir.filePath(QStringLiteral("received"));
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1.tmp'\nmv '%1.tmp' '%1'\n").arg(received).toUtf8());
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    ASSERT_TRUE(writeNotifyCommand(settingsFileOf(config), script));
    for (const Hostile& h : hostileTexts()) {
        SCOPED_TRACE(h.what);
        QFile::remove(received);
        ASSERT_TRUE(notify::outcome(config, QStringLiteral("签到成功!获得 ") + h.text + QStringLiteral(" 7"), 0));
        ASSERT_TRUE(waitFor([&] { return QFile::exists(received); }, 5000));
        QFile f(received);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString argument = QString::fromUtf8(f.readAll());
        EXPECT_TRUE(plain(argument)) << shown(argument);
        EXPECT_TRUE(argument.contains(u'乙')) << shown(argument);
    }
}
#endif

// The forum's words through the session, into what the window and the
// commands show: the nickname (status bar, --status), the record, the
// reward (history, --status), the login refusal, the login question.
class HostileWordsTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        sim.setCharset(forumsim::Charset::Utf8); // the controls travel as they are
        sim.setLoginCaptcha(forumsim::LoginCaptcha::None);
        config.captchaApiBase.clear();
        session = std::make_unique<ForumSession>(config, *cookies);
    }
};

TEST_F(HostileWordsTest, SessionAndWindowShowThemPlain)
{
    for (const Hostile& h : hostileTexts()) {
        SCOPED_TRACE(h.what);
        const std::string words = h.text.toStdString();
        sim.setHostileWords(words);
        sim.setCreditName(h.text.left(20).toStdString());
        sim.setLoginQuestion(true, "中国的首都是哪座城市？" + words);
        notCheckedInToday();
        // A page's pattern does not cross a line end: such words leave the
        // nickname and the question unread, which is all they can do.
        const bool oneLine = !h.text.contains(u'\n');

        MainWindow& w = open();
        probe();
        const QString question = child<QLabel>("loginQuestionLabel")->text();
        EXPECT_TRUE(plain(question)) << shown(question);
        EXPECT_TRUE(!oneLine || question.startsWith(QStringLiteral("中国的首都是哪座城市？甲"))) << shown(question);
        EXPECT_TRUE(plain(child<QLabel>("loginQuestionLabel")->toolTip())) << shown(child<QLabel>("loginQuestionLabel")->toolTip());

        // A refusal that carries the words.
        QSignalSpy logins(session.get(), &ForumSession::loginFinished);
        loginsubmit::Typed typed{QStringLiteral("qinghe"), QStringLiteral("wrong-password"), {}, {}, 0, true, QStringLiteral("北京")};
        session->fetchCaptcha();
        settle();
        ASSERT_FALSE(session->logIn(typed));
        settle();
        const QString refusal = refusalOf(lastResult<LoginResult>(logins)).text;
        EXPECT_TRUE(refusal.contains(QStringLiteral("登录失败"))) << shown(refusal);
        EXPECT_TRUE(plain(refusal)) << shown(refusal);

        session->fetchCaptcha();
        settle();
        typed.password = QString::fromStdString(sim.member("qinghe").password);
        ASSERT_FALSE(session->logIn(typed));
        settle();
        ASSERT_TRUE(session->state().loggedIn);
        EXPECT_TRUE(plain(session->state().nickname)) << shown(session->state().nickname);
        EXPECT_TRUE(!oneLine || session->state().nickname.startsWith(QStringLiteral("qinghe甲"))) << shown(session->state().nickname);

        QSignalSpy checkins(session.get(), &ForumSession::checkInFinished);
        ASSERT_FALSE(session->checkIn({{QStringLiteral("kx"), QStringLiteral("2"), QStringLiteral("1"), {}}, CheckinOrigin::Member, 0}));
        settle();
        const CheckinResult r = lastResult<CheckinResult>(checkins);
        ASSERT_EQ(r.outcome, CheckinResult::Success) << statusOf(r).toStdString();
        EXPECT_TRUE(plain(statusOf(r))) << shown(statusOf(r));
        ASSERT_TRUE(r.record);
        EXPECT_TRUE(plain(QString(r.record->info).remove(u'\r').remove(u'\t'), true)) << shown(r.record->info);
        for (int i = 0; i < 5; ++i) {
            EXPECT_TRUE(plain(panel(i))) << i << shown(panel(i));
            EXPECT_TRUE(plain(child<QLabel>(QStringLiteral("panel%1").arg(i).toLatin1().constData())->toolTip()));
        }
        (void)w;
        session->logOut();
        settle();
    }
}

// --status, as text and as JSON, and --login's prompts and refusal: the
// program's own output, read as a terminal would get it.
class HostileCommandTest : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        sim.setCharset(forumsim::Charset::Utf8);
    }
    using Run = CommandRun;
    // A terminal that understands no escapes: whatever the forum sends must
    // reach it plain.
    Run run(const QStringList& arguments, const QByteArray& input = {}, const QProcessEnvironment& extra = {}) const
    {
        QProcessEnvironment env = extra;
        if (!env.contains(QStringLiteral("TERM")))
            env.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
        return runProgramWith(arguments, input, env);
    }
    void profileForThisForum()
    {
        const AppConfig c = profileConfig();
        ASSERT_TRUE(c.ensureSettingsDir());
        ASSERT_TRUE(writeForumChoice(settingsFileOf(c), {config.forumBase, {}, {}}));
    }
    // The demo member's login held in the profile's cookie file.
    void holdLogin()
    {
        const AppConfig c = profileConfig();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(c.cookieFile).path()));
        auto own = std::make_unique<CookieStore>(c.cookieFile);
        std::swap(cookies, own);
        const bool greeted = loginOverHttp(true);
        const bool saved = cookies->save();
        std::swap(cookies, own);
        ASSERT_TRUE(greeted);
        ASSERT_TRUE(saved);
    }
};

TEST_F(HostileCommandTest, StatusAndLoginPrintThemPlain)
{
    profileForThisForum();
    holdLogin();
    alreadyCheckedInToday(); // all is well tonight: --status exits 0
    const AppConfig c = profileConfig();
    for (const Hostile& h : hostileTexts()) {
        SCOPED_TRACE(h.what);
        sim.setHostileWords(h.text.toStdString());
        // An entry an older program kept, the reward's controls in it.
        QFile::remove(c.historyFile);
        QFile history(c.historyFile);
        ASSERT_TRUE(history.open(QIODevice::WriteOnly));
        history.write(QJsonDocument(QJsonObject{{QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
                                                {QStringLiteral("origin"), QStringLiteral("unattended")},
                                                {QStringLiteral("outcome"), QStringLiteral("success")},
                                                {QStringLiteral("reward"), h.text.left(90)}})
                          .toJson(QJsonDocument::Compact)
                      + '\n');
        history.close();

        const bool oneLine = !h.text.contains(u'\n');
        const Run text = run({QStringLiteral("--status")});
        EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
        EXPECT_TRUE(!oneLine || text.out.contains(QStringLiteral("会员：qinghe甲"))) << shown(text.out);
        EXPECT_TRUE(text.out.contains(QStringLiteral("（甲"))) << shown(text.out); // the reward's line
        EXPECT_TRUE(plain(text.out, true)) << shown(text.out);
        EXPECT_TRUE(plain(text.err, true)) << shown(text.err);

        const Run json = run({QStringLiteral("--status"), QStringLiteral("--json")});
        EXPECT_TRUE(plain(json.out, true)) << shown(json.out);
        const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
        const QString member = o.value(QStringLiteral("member")).toString();
        const QString reward = o.value(QStringLiteral("recent")).toArray().at(0).toObject().value(QStringLiteral("reward")).toString();
        EXPECT_TRUE((!oneLine || member.startsWith(QStringLiteral("qinghe甲"))) && plain(member)) << shown(member);
        EXPECT_TRUE(reward.startsWith(u'甲') && plain(reward)) << shown(reward);
    }

    // --login: the forum's question and its refusal, on the terminal.
    sim.setLoginCaptcha(forumsim::LoginCaptcha::None);
    for (const Hostile& h : hostileTexts()) {
        SCOPED_TRACE(h.what);
        sim.setHostileWords(h.text.toStdString());
        sim.setLoginQuestion(true, "中国的首都是哪座城市？" + h.text.toStdString());
        sim.forgetLogins();
        forumsim::Member m = sim.member("qinghe");
        m.failures = 0; // each row meets the refusal that carries the words
        sim.setMember(m);
        const bool oneLine = !h.text.contains(u'\n');
        QProcessEnvironment password;
        password.insert(QStringLiteral("QINGHE_PASSWORD"), QStringLiteral("wrong-password"));
        const Run login = run({QStringLiteral("--login"), QStringLiteral("--user"), QStringLiteral("qinghe"), QStringLiteral("--question"),
                               QStringLiteral("0")},
                              "北京\n", password);
        // (A question its pattern cannot read is not asked: the login is refused here.)
        EXPECT_EQ(login.exitCode, oneLine ? 1 : 2) << login.out.toStdString() << login.err.toStdString();
        EXPECT_TRUE(!oneLine || login.out.contains(QStringLiteral("验证问答：中国的首都是哪座城市？甲"))) << shown(login.out);
        EXPECT_TRUE(!oneLine || login.out.contains(QStringLiteral("登录失败"))) << shown(login.out);
        EXPECT_TRUE(plain(login.out, true)) << shown(login.out);
        EXPECT_TRUE(plain(login.err, true)) << shown(login.err);
    }
}

// --login meets a picture bomb: it is refused from its header, and the
// program stays small (it grew to ~700 MB when it decoded first).
TEST_F(HostileCommandTest, LoginOnAPictureBombStaysSmall)
{
#ifdef _WIN32
    GTEST_SKIP() << "the peak of a child's memory is read with getrusage";
#else
    profileForThisForum();
    sim.setLoginCaptcha(forumsim::LoginCaptcha::Picture);
    for (const auto kind : {forumsim::PictureKind::GifBomb, forumsim::PictureKind::PngBomb}) {
        sim.setPictureKind(kind);
        QProcessEnvironment password;
        password.insert(QStringLiteral("QINGHE_PASSWORD"), QStringLiteral("x"));
        // The code asked for is not typed: the input ends.
        const Run login = run({QStringLiteral("--login"), QStringLiteral("--user"), QStringLiteral("qinghe"), QStringLiteral("--question"),
                               QStringLiteral("0")},
                              {}, password);
        EXPECT_TRUE(login.err.contains(forumcaptcha::oversizedWords())) << login.out.toStdString() << "|" << login.err.toStdString();
        QProcessEnvironment env = commandEnvironment();
        env.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
        env.insert(QStringLiteral("QINGHE_PASSWORD"), QStringLiteral("x"));
        // A run's peak counts this program's memory at the fork too (the
        // exec leaves the copy's high-water mark behind): a run that does
        // nothing is the measure.
        const long baseline = peakKiBOfOneRun({QStringLiteral("--version")}, env);
        const long peak = peakKiBOfOneRun({QStringLiteral("--login"), QStringLiteral("--user"), QStringLiteral("qinghe"),
                                           QStringLiteral("--question"), QStringLiteral("0")},
                                          env);
        EXPECT_GT(baseline, 0);
        EXPECT_LT(peak - baseline, 100 * 1024) << peak << " KiB at the peak, " << baseline << " KiB for --version";
    }
#endif
}

namespace {
// A GIF of 1 x 4 pixels, interlaced: its rows come as 0, 2, 1, 3.
std::string interlacedGif()
{
    std::string gif = "GIF89a";
    gif += std::string("\x01\x00\x04\x00\xF1\x00\x00", 7);
    gif += std::string("\xFF\x00\x00" "\x00\xFF\x00" "\x00\x00\xFF" "\xFF\xFF\xFF", 12); // red green blue white
    gif += std::string(",\x00\x00\x00\x00\x01\x00\x04\x00\x40", 10);                 // interlaced
    gif += '\x02';
    // clear(4), 0, 2, 1 at 3 bits; then the table reaches 8: 3 and end(5) at 4.
    std::uint32_t bits = 0;
    int count = 0;
    std::string data;
    auto put = [&](int code, int width) {
        bits |= std::uint32_t(code) << count;
        count += width;
        while (count >= 8) {
            data += static_cast<char>(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    };
    put(4, 3), put(0, 3), put(2, 3), put(1, 3), put(3, 4), put(5, 4);
    if (count > 0)
        data += static_cast<char>(bits & 0xFF);
    gif += static_cast<char>(data.size());
    gif += data;
    gif += std::string("\x00;", 2);
    return gif;
}
} // namespace

// A picture's sizes come from its headers and are held to the cap before a
// pixel buffer exists: a bomb is refused at once, in a few megabytes.
TEST(PictureTest, BombsAreRefusedFromTheirHeaders)
{
    struct Case {
        const char* what;
        std::string picture;
    };
    const Case cases[] = {{"GIF: a 46340 x 46340 frame on a 150 x 60 screen", forumsim::drawGifBomb()},
                          {"PNG: 46340 x 46340 in its header", forumsim::drawPngBomb()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = QByteArray::fromStdString(c.picture);
        EXPECT_LE(bytes.size(), forumcaptcha::maxPictureBytes); // under the download cap
#ifndef _WIN32
        const long before = peakKiB(RUSAGE_SELF);
#endif
        EXPECT_FALSE(picturetext::decode(bytes));
#ifndef _WIN32
        EXPECT_LT(peakKiB(RUSAGE_SELF) - before, 32 * 1024) << "KiB more at the peak";
#endif
    }
}

// The sizes a picture's headers name, read without decoding: the session
// refuses a picture that names one over the cap (for the window and the
// terminal alike); what cannot be read is left to the decoders.
// A JPEG's start: a table segment (whose bytes would read as a huge size)
// before the frame header of `width` x `height`.
static std::string jpegStart(int width, int height, bool frameFirst = false)
{
    const std::string table("\xFF\xC4\x00\x08\xFF\xFF\xFF\xFF\xFF\xFF", 10);
    std::string frame("\xFF\xC0\x00\x11\x08", 5);
    frame += {static_cast<char>(height >> 8), static_cast<char>(height & 0xFF), static_cast<char>(width >> 8),
              static_cast<char>(width & 0xFF)};
    frame += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
    return std::string("\xFF\xD8\xFF\xE0\x00\x04JF", 8) + (frameFirst ? frame + table : table + frame)
           + std::string("\xFF\xDA\x00\x02", 4);
}

TEST(PictureTest, SizesReadFromTheHeaders)
{
    std::string secondFrameHuge = interlacedGif();
    secondFrameHuge.pop_back(); // the trailer
    secondFrameHuge += std::string(",\x00\x00\x00\x00\x04\xB5\x01\x00\x00", 10); // 46340 x 1
    secondFrameHuge += std::string("\x02\x01\x04\x00;", 5);
    const struct {
        const char* what;
        std::string picture;
        bool oversized;
    } cases[] = {
        {"GIF bomb", forumsim::drawGifBomb(), true},
        {"PNG bomb", forumsim::drawPngBomb(), true},
        {"the second frame huge", secondFrameHuge, true},
        {"the service's GIF", forumsim::drawCaptchaGif("1234"), false},
        {"the forum's PNG", forumsim::drawSeccodePng("BCEF"), false},
        {"interlaced", interlacedGif(), false},
        {"cut after the screen", forumsim::drawGifBomb().substr(0, 12), false},
        {"cut in the frame", forumsim::drawGifBomb().substr(0, 40), true},
        {"not a picture", "<html>", false},
        {"a JPEG of 64 x 64", jpegStart(64, 64), false},
        {"a JPEG of 46340 x 46340", jpegStart(46340, 46340), true},
        {"a JPEG 2001 wide", jpegStart(2001, 10), true},
        {"a JPEG 2001 high", jpegStart(10, 2001, true), true},
        {"a JPEG of 2000 x 2000", jpegStart(2000, 2000, true), false},
        {"a JPEG cut before its frame", jpegStart(46340, 46340).substr(0, 18), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(forumcaptcha::namesOversizedPicture(QByteArray::fromStdString(c.picture)), c.oversized);
    }
}

TEST(PictureTest, FirstFrameDrawnAsBefore)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows: built without libpng and giflib; --login saves the picture to a file there";
#endif
    const auto gif = picturetext::decode(QByteArray::fromStdString(forumsim::drawCaptchaGif("1234")));
    ASSERT_TRUE(gif);
    EXPECT_EQ(gif->width, 120);
    EXPECT_EQ(gif->height, 48);
    const auto png = picturetext::decode(QByteArray::fromStdString(forumsim::drawSeccodePng("BCEF")));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 150);
    EXPECT_EQ(png->height, 60);
    EXPECT_EQ(png->at(0, 0), 0xFFFFFFu);

    const auto interlaced = picturetext::decode(QByteArray::fromStdString(interlacedGif()));
    ASSERT_TRUE(interlaced);
    ASSERT_EQ(interlaced->height, 4);
    const std::uint32_t rows[] = {interlaced->at(0, 0), interlaced->at(0, 1), interlaced->at(0, 2), interlaced->at(0, 3)};
    EXPECT_EQ(rows[0], 0xFF0000u);
    EXPECT_EQ(rows[1], 0x00FF00u); // the second colour, sent third
    EXPECT_EQ(rows[2], 0x0000FFu); // the third colour, sent second
    EXPECT_EQ(rows[3], 0xFFFFFFu);
}

// The password as the forum may echo it, in every spelling the tool sends:
// an error page showing the raw post, or its fields decoded and escaped.
class EchoedPasswordTest : public SessionFixture {};

TEST_F(EchoedPasswordTest, NoSpellingOfThePasswordIsShown)
{
    struct Case {
        const char* password;
        forumsim::Charset charset;
    };
    const Case cases[] = {
        {"P@ss+word!", forumsim::Charset::Gbk},   {"Test 123456", forumsim::Charset::Gbk},
        {"Pass!#2024", forumsim::Charset::Utf8},  {"a~b(c)d%e", forumsim::Charset::Utf8},
        {"x&y=z'<q>\"", forumsim::Charset::Gbk}, {"青禾密码1", forumsim::Charset::Gbk},
        {"青禾密码2", forumsim::Charset::Utf8},
    };
    config.captchaApiBase.clear();
    sim.setLoginCaptcha(forumsim::LoginCaptcha::None);
    for (const Case& c : cases) {
        for (const auto fault : {forumsim::Fault::EchoPosts, forumsim::Fault::EchoFields}) {
            SCOPED_TRACE(std::string(c.password) + (fault == forumsim::Fault::EchoPosts ? " raw post" : " fields"));
            sim.setCharset(c.charset);
            sim.setFault(forumsim::Fault::None);
            session = std::make_unique<ForumSession>(config, *cookies);
            session->probeLogin();
            settle();
            sim.setFault(fault);
            sim.clearRequests();
            const QString password = QString::fromUtf8(c.password);
            QSignalSpy logins(session.get(), &ForumSession::loginFinished);
            ASSERT_FALSE(session->logIn({QStringLiteral("qinghe"), password, {}, {}, 0, true}));
            settle();
            const QString text = refusalOf(lastResult<LoginResult>(logins)).text;
            const QString codePage = c.charset == forumsim::Charset::Gbk ? QStringLiteral("GBK") : QStringLiteral("UTF-8");
            const QString sent = formEncoded(password, codePage);
            // The forum did get the password so spelled, and its page showed it.
            std::vector<forumsim::RecordedRequest> posts;
            for (const auto& request : received("/member.php?mod=logging&action=login"))
                if (request.method == "POST")
                    posts.push_back(request);
            ASSERT_EQ(posts.size(), 1u);
            EXPECT_NE(posts[0].body.find(("&password=" + sent + "&").toStdString()), std::string::npos) << posts[0].body;
            EXPECT_TRUE(text.contains(QStringLiteral("***"))) << text.toStdString();
            for (const QString& spelling : {password, sent, password.toHtmlEscaped(),
                                            QString(password.toHtmlEscaped()).replace(u'\'', QStringLiteral("&#039;"))})
                EXPECT_FALSE(text.contains(spelling)) << spelling.toStdString() << " in " << text.toStdString();
        }
    }
    sim.setFault(forumsim::Fault::None);
}

// The forum's own picture comes from the forum: a redirect elsewhere is not
// followed (it would carry the login page as its referer there).
TEST_F(EchoedPasswordTest, ForumPictureIsHeldToTheForum)
{
    forumsim::ForumSim elsewhere;
    ASSERT_GT(elsewhere.start(0), 0);
    config.captchaApiBase.clear();
    sim.setLoginCaptcha(forumsim::LoginCaptcha::Picture);
    session = std::make_unique<ForumSession>(config, *cookies);
    QSignalSpy fetched(session.get(), &ForumSession::captchaFetched);
    sim.setRedirect("/misc.php", 302, elsewhere.base() + "/misc.php?mod=seccode&update=1&idhash=cSA");
    session->fetchCaptcha();
    settle();
    const CaptchaResult r = lastResult<CaptchaResult>(fetched);
    EXPECT_FALSE(r.pictureFetched);
    EXPECT_TRUE(r.error.contains(QStringLiteral("另一个服务器"))) << r.error.toStdString();
    EXPECT_TRUE(elsewhere.requests().empty());
    sim.setRedirect({}, 0, {});
    session->fetchCaptcha();
    settle();
    EXPECT_TRUE(lastResult<CaptchaResult>(fetched).pictureFetched);
}

// A UTF-8 forum new to a profile (no 编码 chosen): the login question reads
// as the forum wrote it, the answer is taken, and the sentence is stored as
// typed with the nickname put in.
class NewForumTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        config.forumCodePage = AppConfig::defaults().forumCodePage; // what a new profile has
        config.captchaApiBase.clear();
        sim.setLoginCaptcha(forumsim::LoginCaptcha::None);
        sim.setLoginQuestion(true);
        session = std::make_unique<ForumSession>(config, *cookies);
    }
    std::optional<QString> logInAnswering(const QString& password, const QString& answer)
    {
        QSignalSpy fetched(session.get(), &ForumSession::captchaFetched);
        session->fetchCaptcha();
        settle();
        question = lastResult<CaptchaResult>(fetched).question.value_or(QString());
        loginsubmit::Typed typed{QStringLiteral("qinghe"), password, {}, {}, 0, true, answer};
        const auto refused = session->logIn(typed);
        settle();
        return refused;
    }
    QString question;
};

TEST_F(NewForumTest, Utf8ForumReadAndWrittenAsItsPagesSay)
{
    EXPECT_TRUE(AppConfig::defaults().forumCodePage.isEmpty());
    sim.setCharset(forumsim::Charset::Utf8);
    ASSERT_FALSE(logInAnswering(QString::fromStdString(sim.member("qinghe").password), QStringLiteral("北京")));
    EXPECT_EQ(question, QStringLiteral("中国的首都是哪座城市？"));
    ASSERT_TRUE(session->state().loggedIn);
    QSignalSpy checkins(session.get(), &ForumSession::checkInFinished);
    ASSERT_FALSE(session->checkIn({{QStringLiteral("kx"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("{昵称}今天也来了😀")},
                                   CheckinOrigin::Member, 0}));
    settle();
    EXPECT_EQ(lastResult<CheckinResult>(checkins).outcome, CheckinResult::Success);
    EXPECT_EQ(sim.lastSentence(), "qinghe今天也来了😀");

    // The check-in command trusts the held login and reads no page before:
    // the nickname comes with the check-in page it reads for the form hash.
    notCheckedInToday();
    ForumSession command(config, *cookies);
    command.trustHeldLogin();
    QSignalSpy commandCheckins(&command, &ForumSession::checkInFinished);
    ASSERT_FALSE(command.checkIn({{QStringLiteral("kx"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("{昵称}又来了")},
                                  CheckinOrigin::Member, 0}));
    ASSERT_TRUE(waitFor([&] { return !commandCheckins.isEmpty() && command.isIdle(); }));
    EXPECT_EQ(lastResult<CheckinResult>(commandCheckins).outcome, CheckinResult::Success);
    EXPECT_EQ(sim.lastSentence(), "qinghe又来了");
}

// What a GBK forum cannot carry is refused before anything is sent, with
// the character named (never sent as "?").
TEST_F(NewForumTest, WhatTheCodePageCannotCarryIsNeverSent)
{
    sim.setCharset(forumsim::Charset::Gbk);
    sim.clearRequests();
    const auto refused = logInAnswering(QStringLiteral("pass😀word"), QStringLiteral("北京"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, QStringLiteral("密码中有论坛的编码（GBK）无法表示的字符，没有发送"));
    EXPECT_TRUE(received("/member.php?mod=logging&action=login&loginsubmit").empty());

    ASSERT_FALSE(logInAnswering(QString::fromStdString(sim.member("qinghe").password), QStringLiteral("北京")));
    ASSERT_TRUE(session->state().loggedIn);
    const checkinsubmit::Choice emoji{QStringLiteral("kx"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("签到😀안녕")};
    const auto warning = session->checkIn({emoji, CheckinOrigin::Member, 0});
    ASSERT_TRUE(warning);
    EXPECT_EQ(*warning, QStringLiteral("签到语句中的“😀”是论坛的编码（GBK）无法表示的字符，没有发送"));

    // A session that has read no page yet (the check-in command) learns the
    // code page from the check-in page it reads first, and refuses then.
    ForumSession fresh(config, *cookies);
    fresh.trustHeldLogin();
    QSignalSpy checkins(&fresh, &ForumSession::checkInFinished);
    sim.clearRequests();
    ASSERT_FALSE(fresh.checkIn({emoji, CheckinOrigin::Member, 0}));
    ASSERT_TRUE(waitFor([&] { return !checkins.isEmpty(); }));
    const CheckinResult r = lastResult<CheckinResult>(checkins);
    EXPECT_EQ(r.outcome, CheckinResult::SentenceRefused);
    EXPECT_EQ(statusOf(r), *warning);
    EXPECT_TRUE(received("/plugin.php?id=dsu_paulsign:sign&operation").empty());
    EXPECT_FALSE(QFile::exists(config.historyFile)); // nothing was sent: nothing to keep
    ASSERT_TRUE(waitFor([&] { return fresh.isIdle(); }));
}

// Values read back as written: blanks at an end and enclosing quotes, in a
// file in the build's code page and in a UTF-8 one.
TEST(SettingsTextTest, QuotesAndBlanksRoundTrip)
{
    QTemporaryDir dir;
    const QString values[] = {QStringLiteral(" 前后有空格 "), QStringLiteral("\"引号里的话\""), QStringLiteral("'单引号'"),
                              QStringLiteral("\""), QStringLiteral("a \"b\" c"), QStringLiteral("\t制表"), QString(),
                              QStringLiteral("平常的话")};
    for (const QByteArray& start : {QByteArray(), QByteArray("[签到]\r\n语句=已有的话\r\n")}) {
        const QString path = dir.filePath(QStringLiteral("s%1.ini").arg(start.size()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(start);
        f.close();
        for (const QString& value : values) {
            SCOPED_TRACE(value.toStdString());
            IniFile ini(path, QStringLiteral("CP936"));
            ini.writeString(QStringLiteral("签到"), QStringLiteral("语句"), value);
            ASSERT_TRUE(ini.save());
            EXPECT_EQ(IniFile(path, QStringLiteral("CP936")).readString(QStringLiteral("签到"), QStringLiteral("语句")), value);
        }
    }
    // What a plain value looks like in the file: no quotes added.
    IniFile ini(dir.filePath(QStringLiteral("plain.ini")), QStringLiteral("CP936"));
    ini.writeString(QStringLiteral("签到"), QStringLiteral("语句"), QStringLiteral("平常 的话"));
    ASSERT_TRUE(ini.save());
    QFile plainFile(dir.filePath(QStringLiteral("plain.ini")));
    ASSERT_TRUE(plainFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(plainFile.readAll(), gbk("[签到]\r\n语句=平常 的话\r\n"));
}

// --set: a value the settings file's code page cannot hold is refused with
// the reason and nothing is written; a UTF-8 file takes it; quotes stay; a
// forum new to the profile is read as its pages declare.
TEST_F(HostileCommandTest, SetRefusesWhatTheFileCannotHold)
{
    const AppConfig c = profileConfig();
    ASSERT_TRUE(c.ensureSettingsDir());
    auto set = [&](const QString& assignment) { return run({QStringLiteral("--set"), assignment}); };
    auto bytes = [&] {
        QFile f(c.settingsPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    const Run forum = set(QStringLiteral("forum=") + config.forumBase);
    ASSERT_EQ(forum.exitCode, 0) << forum.err.toStdString();
    AppConfig applied = profileConfig();
    EXPECT_TRUE(applyForumSettings(applied).isEmpty());
    EXPECT_TRUE(applied.forumCodePage.isEmpty()) << applied.forumCodePage.toStdString();
    EXPECT_TRUE(bytes().contains("\r\n\xB1\xE0\xC2\xEB=\r\n")) << bytes().toStdString(); // 编码= in GBK

    const QByteArray before = bytes();
    const Run refused = set(QStringLiteral("语句=签到😀안녕"));
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err, QStringLiteral("qinghe-checkin: 语句 的值中的“😀”无法保存在配置文件里（配置文件是 GBK 编码），没有写入任何设置\n"));
    EXPECT_EQ(bytes(), before);

    const Run quoted = set(QStringLiteral("sentence=\"引号里的话\""));
    ASSERT_EQ(quoted.exitCode, 0) << quoted.err.toStdString();
    EXPECT_EQ(readSettings(settingsFileOf(c)).sentence, QStringLiteral("\"引号里的话\""));

    // A file already in UTF-8 holds everything.
    QFile f(c.settingsPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("[论坛]\n地址=%1\n编码=\n").arg(config.forumBase).toUtf8());
    f.close();
    const Run utf8 = set(QStringLiteral("语句=签到😀안녕"));
    ASSERT_EQ(utf8.exitCode, 0) << utf8.err.toStdString();
    EXPECT_EQ(readSettings(settingsFileOf(c)).sentence, QStringLiteral("签到😀안녕"));
}

#ifndef _WIN32
// The window meets the same bombs in its picture row: the session refuses
// them from their headers (Qt's reader filled the GIF's huge frame for
// seconds on the window's thread).
TEST_F(HostileWordsTest, WindowOnAPictureBombStaysSmall)
{
    sim.setLoginCaptcha(forumsim::LoginCaptcha::Picture);
    open();
    probe();
    for (const auto kind : {forumsim::PictureKind::GifBomb, forumsim::PictureKind::PngBomb}) {
        sim.setPictureKind(kind);
        const long before = peakKiB(RUSAGE_SELF);
        boxes.clear();
        click(button("captchaButton"));
        EXPECT_LT(peakKiB(RUSAGE_SELF) - before, 64 * 1024) << "KiB more at the peak";
        EXPECT_FALSE(edit("captchaEdit")->isEnabled()); // nothing to read off it
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].text.contains(forumcaptcha::oversizedWords())) << boxes[0].text.toStdString();
    }
}
#endif

// A failed night's line reaches somebody through a terminal, a pipe or a
// file; output thrown away (NUL, /dev/null) or missing reaches nobody.
TEST(ConsoleReaderTest, PipesAndFilesHaveReadersTheNullDeviceNone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::FILE* file = std::fopen(QFile::encodeName(dir.filePath(QStringLiteral("out.txt"))).constData(), "w");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(console::hasReader(file));
    std::fclose(file);
#ifdef _WIN32
    std::FILE* nothing = std::fopen("NUL", "w");
#else
    std::FILE* nothing = std::fopen("/dev/null", "w");
#endif
    ASSERT_NE(nothing, nullptr);
    EXPECT_FALSE(console::hasReader(nothing));
    std::fclose(nothing);
    int ends[2];
#ifdef _WIN32
    ASSERT_EQ(::_pipe(ends, 4096, _O_BINARY), 0);
#else
    ASSERT_EQ(::pipe(ends), 0);
#endif
    std::FILE* pipe = ::fdopen(ends[1], "w");
    ASSERT_NE(pipe, nullptr);
    EXPECT_TRUE(console::hasReader(pipe));
    std::fclose(pipe);
    ::close(ends[0]);
}
