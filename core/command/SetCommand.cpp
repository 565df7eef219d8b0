#include "core/command/TerminalCommands.h"

#include "core/command/Notify.h"
#include "core/command/ProfileAccess.h"
#include "core/config/Autostart.h"
#include "core/config/NightlyTask.h"
#include "core/terminal/Terminal.h"
#include "core/forum/CheckinMechanism.h"
#include "core/forum/CheckinSubmit.h"
#include "core/forum/ForumMoods.h"
#include "core/forum/SentenceRules.h"
#include "core/net/CodePage.h"
#include "core/notify/NotifySettings.h"
#include "core/settings/IniFile.h"
#include "core/settings/Lists.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace command {
namespace {
using namespace command::profile;

struct Setting {
    QStringList names; // the settings file's word first
    // Checks the value and puts it into the record, the forum choice or the
    // notify command; the refusal's words when it is not usable.
    std::function<std::optional<QString>(const QString&, SettingsRecord&, ForumChoice&, QString&)> apply;
};

std::optional<int> indexIn(const QString& value, const QStringList& names, const QStringList& codes = {})
{
    bool number = false;
    const int n = value.toInt(&number);
    if (number && n >= 1 && n <= names.size())
        return n - 1;
    if (const qsizetype i = names.indexOf(value); i >= 0)
        return static_cast<int>(i);
    if (const qsizetype i = codes.indexOf(value.toLower()); i >= 0)
        return static_cast<int>(i);
    return std::nullopt;
}

// The settings file's word for a check-in mechanism named as the command
// or the dialog names it ("k_misign", "签到插件 k_misign", "自动").
std::optional<QString> mechanismNamed(const QString& value)
{
    const QString v = value.trimmed();
    if (v.compare(u"auto", Qt::CaseInsensitive) == 0 || v == u"自动")
        return SettingsRecord::autoMechanism;
    for (const mechanism::Kind kind : mechanism::detectionOrder())
        if (v.compare(mechanism::nameOf(kind), Qt::CaseInsensitive) == 0 || v == mechanism::captionOf(kind))
            return mechanism::nameOf(kind);
    return std::nullopt;
}

// The mood's key for a value of --set mood=: an install mood by its number
// (1-9, as older copies stored it), caption or key; dc_signin's moods by
// their own numbers while it is the chosen plugin; else a forum's own key,
// kept as typed (keys are case-sensitive).
std::optional<QString> moodKeyNamed(const QString& value, const QString& chosenMechanism)
{
    const QString v = value.trimmed();
    bool number = false;
    const int n = v.toInt(&number);
    if (number && chosenMechanism == mechanism::nameOf(mechanism::Kind::DcSignin))
        return n >= 1 && n <= 10 ? std::optional<QString>(QString::number(n)) : std::nullopt;
    if (number)
        return n >= 1 && n <= moodCaptions().size() ? std::optional<QString>(checkinsubmit::moodCodes().value(n - 1)) : std::nullopt;
    if (const auto i = indexIn(v, moodCaptions(), checkinsubmit::moodCodes()))
        return checkinsubmit::moodCodes().value(*i);
    if (moods::isKey(v))
        return v;
    return std::nullopt;
}

const std::vector<Setting>& settings()
{
    static const std::vector<Setting> all{
        {{QStringLiteral("论坛地址"), QStringLiteral("forum")}, [](const QString& v, auto&, ForumChoice& f, auto&) -> std::optional<QString> {
             const auto address = forumBaseAddress(v);
             if (!address)
                 return QStringLiteral("论坛地址不可用：请填写 http:// 或 https:// 开头的论坛地址（不是某个页面）");
             f.address = *address;
             return std::nullopt;
         }},
        {{QStringLiteral("验证码地址"), QStringLiteral("captcha")}, [](const QString& v, auto&, ForumChoice& f, auto&) -> std::optional<QString> {
             const auto address = v.trimmed().isEmpty() ? std::optional<QString>(QString()) : forumBaseAddress(v);
             if (!address)
                 return QStringLiteral("验证码地址不可用：请填写 http:// 或 https:// 开头的地址，或留空");
             f.captchaAddress = *address;
             return std::nullopt;
         }},
        {{QStringLiteral("编码"), QStringLiteral("encoding")}, [](const QString& v, auto&, ForumChoice& f, auto&) -> std::optional<QString> {
             const QString name = codepage::forumCodePage(v);
             if (name.isEmpty() && !v.trimmed().isEmpty())
                 return QStringLiteral("编码只能是 GBK、UTF-8，或留空（按论坛网页的声明）");
             f.encoding = name;
             return std::nullopt;
         }},
        {{QStringLiteral("心情"), QStringLiteral("mood")}, [](const QString& v, SettingsRecord& r, auto&, auto&) -> std::optional<QString> {
             const auto key = moodKeyNamed(v, r.mechanism);
             if (!key)
                 return QStringLiteral("心情应为 1 到 %1、其中之一（%2），或论坛自己的心情代码（如 KX2，1 到 32 个字母、数字、_ -）")
                     .arg(moodCaptions().size())
                     .arg(moodCaptions().join(u' '));
             r.moodKey = *key;
             return std::nullopt;
         }},
        {{QStringLiteral("模式"), QStringLiteral("sentence-mode")}, [](const QString& v, SettingsRecord& r, auto&, auto&) -> std::optional<QString> {
             const QString mode = v.trimmed().toLower();
             if (mode == u"1" || mode == u"own" || mode == u"自己填写")
                 r.mode = QStringLiteral("1");
             else if (mode == u"2" || mode == u"quick" || mode == u"快速选择")
                 r.mode = QStringLiteral("2");
             else
                 return QStringLiteral("模式应为 own（自己填写）或 quick（快速选择）");
             return std::nullopt;
         }},
        {{QStringLiteral("语句"), QStringLiteral("sentence")}, [](const QString& v, SettingsRecord& r, ForumChoice& f, auto&) -> std::optional<QString> {
             if (v.trimmed().isEmpty())
                 return checkinsubmit::emptySentenceWarning;
             if (const auto refusal = sentencerules::checkKept(v, f.encoding))
                 return refusal;
             r.sentence = v;
             return std::nullopt;
         }},
        {{QStringLiteral("快速"), QStringLiteral("quick-sentence")}, [](const QString& v, SettingsRecord& r, auto&, auto&) -> std::optional<QString> {
             const auto i = indexIn(v.trimmed(), quickSentences());
             if (!i)
                 return QStringLiteral("快速语句应为 1 到 %1").arg(quickSentences().size());
             r.fast = *i;
             return std::nullopt;
         }},
        {{QStringLiteral("零点签到"), QStringLiteral("daily")}, [](const QString& v, SettingsRecord& r, auto&, auto&) -> std::optional<QString> {
             const QString on = v.trimmed().toLower();
             if (on == u"1" || on == u"on" || on == u"开")
                 r.dailyMidnight = true;
             else if (on == u"0" || on == u"off" || on == u"关")
                 r.dailyMidnight = false;
             else
                 return QStringLiteral("零点签到应为 on 或 off");
             return std::nullopt;
         }},
        {{settingskeys::checkinMechanism, QStringLiteral("mechanism")}, [](const QString& v, SettingsRecord& r, auto&, auto&) -> std::optional<QString> {
             const auto chosen = mechanismNamed(v);
             if (!chosen)
                 return QStringLiteral("签到方式应为 auto（自动）、dsu_paulsign、k_misign 或 dc_signin");
             r.mechanism = *chosen;
             return std::nullopt;
         }},
        {{settingskeys::dailyTask, QStringLiteral("task")}, [](const QString& v, SettingsRecord& r, auto&, auto&) -> std::optional<QString> {
             const QString on = v.trimmed().toLower();
             if (on == u"1" || on == u"on" || on == u"开")
                 r.dailyTask = true;
             else if (on == u"0" || on == u"off" || on == u"关")
                 r.dailyTask = false;
             else
                 return QStringLiteral("每日任务应为 on 或 off");
             return std::nullopt;
         }},
        {{QStringLiteral("通知命令"), QStringLiteral("notify")}, [](const QString& v, auto&, auto&, QString& notifyCommand) -> std::optional<QString> {
             if ((!v.trimmed().isEmpty() && notify::commandWords(v).isEmpty()) || v.count(u'"') % 2 != 0)
                 return QStringLiteral("通知命令无法读懂：双引号不成对");
             notifyCommand = v.trimmed();
             return std::nullopt;
         }},
    };
    return all;
}
} // namespace

namespace {
// Why a value cannot go into the settings file: a character its code page
// cannot hold (it would be stored as "?"). A UTF-8 or UTF-16 file holds
// everything; a file in the build's code page stays in it, as copies of the
// program that read only that code page expect.
std::optional<QString> unstorable(const QString& key, const QString& value, const QString& fileEncoding)
{
    if (fileEncoding == u"UTF-8" || fileEncoding == u"UTF-16LE")
        return std::nullopt;
    const QString lost = codepage::firstUncarried(value, fileEncoding);
    if (lost.isEmpty())
        return std::nullopt;
    const QString name = codepage::forumCodePage(fileEncoding).isEmpty() ? fileEncoding : codepage::forumCodePage(fileEncoding);
    return QStringLiteral("%1 的值中的“%2”无法保存在配置文件里（配置文件是 %3 编码），没有写入任何设置")
        .arg(key, lost, name);
}
} // namespace

QStringList settableKeys()
{
    QStringList keys;
    for (const Setting& s : settings())
        keys << s.names.join(u'|');
    return keys << QStringLiteral("certificate") << NotifyAssignments::keys();
}

int setValues(const QString& profile, const QStringList& assignments)
{
    AppConfig config = configOf(profile);
    FileLocks locks({config.settingsPath(), config.cookieFile, config.historyFile});
    if (const auto refused = claimForWriting(config, locks))
        return *refused;
    const SettingsFile file = settingsFileOf(config);
    SettingsRecord record = readSettings(file);
    ForumChoice forum{config.forumBase, config.captchaApiBase, encodingName(config.forumCodePage)};
    QString notifyCommand = readNotifyCommand(file);
    bool forumTouched = false, notifyTouched = false, dailyTouched = false, mechanismTouched = false;
    bool forgetCertificate = false;
    const QString fileEncoding = IniFile(file.path, file.codePage).encoding();
    NotifyAssignments pushes; // notify.*: the push services, their tokens scrambled
    for (const QString& assignment : assignments) {
        const qsizetype eq = assignment.indexOf(u'=');
        const QString key = assignment.left(eq).trimmed();
        if (eq >= 0 && (key == u"certificate" || key == settingskeys::trustedCertificate)) {
            // A certificate is trusted only as --login or the window shows it; here it is forgotten.
            if (!assignment.mid(eq + 1).trimmed().isEmpty()) {
                printError(QStringLiteral("证书只能清除（certificate=）：信任论坛的证书请用 qinghe-checkin --login，它会先显示证书"));
                return 2;
            }
            forgetCertificate = true;
            continue;
        }
        if (eq >= 0 && NotifyAssignments::handles(key)) {
            if (const auto refusal = pushes.set(key, assignment.mid(eq + 1), config.scrambleKey)) {
                printError(*refusal);
                return 2;
            }
            continue;
        }
        const auto setting = std::find_if(settings().begin(), settings().end(),
                                          [&](const Setting& s) { return s.names.contains(key); });
        if (eq < 0 || setting == settings().end()) {
            printError(QStringLiteral("不认识的设置 '%1'（可以设置：%2）").arg(key.left(40), settableKeys().join(QStringLiteral(", "))));
            return 2;
        }
        if (const auto refusal = setting->apply(assignment.mid(eq + 1), record, forum, notifyCommand)) {
            printError(*refusal);
            return 2;
        }
        if (const auto refusal = unstorable(key, assignment.mid(eq + 1), fileEncoding)) {
            printError(*refusal);
            return 2;
        }
        forumTouched = forumTouched || setting->names.first().startsWith(u"论坛") || setting->names.first() == u"验证码地址"
                       || setting->names.first() == u"编码";
        notifyTouched = notifyTouched || setting->names.first() == u"通知命令";
        dailyTouched = dailyTouched || setting->names.first() == settingskeys::dailyMidnight;
        mechanismTouched = mechanismTouched || setting->names.first() == settingskeys::checkinMechanism
                           || setting->names.first() == settingskeys::dailyTask;
    }
    const bool written = writeSettings(file, record, PasswordWrite::Skip) && (!forumTouched || writeForumChoice(file, forum))
                         && (!notifyTouched || writeNotifyCommand(file, notifyCommand))
                         && (!dailyTouched || writeDailyMidnight(file, record.dailyMidnight))
                         && (!mechanismTouched || writeCheckinMechanism(file, record.mechanism, record.dailyTask))
                         && pushes.write(file) && (!forgetCertificate || writeTrustedCertificate(file, {}));
    if (!written) {
        printError(unableToWrite(config.settingsPath()));
        return 1;
    }
    // The system's morning look follows a new hour.
    if (pushes.touches(QStringLiteral("notify.watch-hour"))) {
        const auto followed = nightlytask::followWatchHour(autostart::programToStart(), profile,
                                                           readNotifySettings(file).watchHour);
        if (!followed.ok) {
            printError(followed.line);
            return 1;
        }
        if (!followed.line.isEmpty())
            console::writeLine(stdout, followed.line);
    }
    return 0;
}

} // namespace command
