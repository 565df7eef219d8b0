#include "core/notify/NotifySettings.h"

#include "core/notify/MailPush.h"
#include "core/settings/IniFile.h"
#include "core/settings/Scramble.h"

#include <QRegularExpression>

namespace {
const QString modeKey = QStringLiteral("方式");
const QString hourKey = QStringLiteral("汇总时刻");
const QString watchHourKey = QStringLiteral("提醒时刻");
const QString recipientKey = QStringLiteral("收件人");
const QString prefix = QStringLiteral("notify.");

bool needsOwnServer(PushKind kind) { return serviceInfo(kind).publicServer.isEmpty() && kind != PushKind::Webhook; }

std::optional<int> hourFrom(const QString& text)
{
    bool ok = false;
    const int hour = text.trimmed().toInt(&ok);
    if (!ok || hour < 0 || hour > 23)
        return std::nullopt;
    return hour;
}

bool plausibleAddress(const QString& address)
{
    static const QRegularExpression shape(QStringLiteral("^[^\\s<>,;\"@]{1,64}@[A-Za-z0-9.-]{1,200}$"));
    return shape.match(address).hasMatch();
}
} // namespace

QString serverKeyOf(PushKind kind) { return serviceInfo(kind).caption + QStringLiteral("服务器"); }

NotifyFields readNotifyFields(const SettingsFile& file)
{
    const IniFile ini(file.path, file.codePage);
    const QString& section = settingskeys::notifySection;
    NotifyFields f;
    if (const auto word = ini.find(section, modeKey); word && !word->trimmed().isEmpty()) {
        if (const auto mode = pushModeFromWord(*word))
            f.mode = *mode;
        else
            f.problems << QStringLiteral("[通知] %1 应为 每次、仅失败 或 每日汇总，仍按 仅失败").arg(modeKey);
    }
    if (const auto hour = ini.find(section, hourKey); hour && !hour->trimmed().isEmpty()) {
        if (const auto h = hourFrom(*hour))
            f.summaryHour = *h;
        else
            f.problems << QStringLiteral("[通知] %1 应为 0 到 23，仍按 21 点").arg(hourKey);
    }
    if (const auto hour = ini.find(section, watchHourKey); hour && !hour->trimmed().isEmpty()) {
        if (const auto h = hourFrom(*hour))
            f.watchHour = *h;
        else
            f.problems << QStringLiteral("[通知] %1 应为 0 到 23，仍按 %2 点").arg(watchHourKey).arg(defaultWatchHour);
    }
    f.mailTo = ini.readString(section, recipientKey).trimmed();
    for (const PushServiceInfo& info : pushServices()) {
        NotifyFields::Service service{info.kind, {}, ini.readString(section, serverKeyOf(info.kind)).trimmed()};
        if (const QString stored = ini.readString(section, info.caption).trimmed(); !stored.isEmpty()) {
            try {
                service.credential = UnscrambleText(stored, file.scrambleKey);
            } catch (const ConversionError&) {
                f.problems << QStringLiteral("[通知] %1 的设置无法读取，请重新设置（--set notify.%2=…）").arg(info.caption, info.setName);
            }
        }
        f.services.push_back(service);
    }
    return f;
}

NotifySettings settingsFrom(const NotifyFields& fields)
{
    NotifySettings s;
    s.mode = fields.mode;
    s.summaryHour = fields.summaryHour;
    s.watchHour = fields.watchHour;
    s.problems = fields.problems;
    for (const NotifyFields::Service& service : fields.services) {
        if (service.credential.trimmed().isEmpty())
            continue;
        const PushServiceInfo& info = serviceInfo(service.kind);
        PushTarget target;
        target.kind = info.kind;
        target.credential = service.credential.trimmed();
        target.server = service.server.trimmed();
        if (info.kind == PushKind::Mail)
            target.mailTo = fields.mailTo.trimmed();
        std::optional<QString> problem = credentialProblem(info.kind, target.credential);
        if (!problem && !target.server.isEmpty())
            problem = serverProblem(info.kind, target.server);
        if (!problem && target.server.isEmpty() && needsOwnServer(info.kind))
            problem = QStringLiteral("%1 需要服务器地址（--set notify.%2-server=…）").arg(info.caption, info.setName);
        if (!problem && info.kind == PushKind::Mail && !plausibleAddress(mailRecipient(target)))
            problem = QStringLiteral("邮件需要收件人地址（--set notify.mail-to=…）");
        if (problem) {
            s.problems << QStringLiteral("[通知] ") + *problem;
            continue;
        }
        s.targets << target;
    }
    return s;
}

NotifySettings readNotifySettings(const SettingsFile& file) { return settingsFrom(readNotifyFields(file)); }

namespace {
std::optional<QString> assignAll(const NotifyFields& fields, const QString& scrambleKey, NotifyAssignments& assignments)
{
    auto set = [&](const QString& name, const QString& value) { return assignments.set(prefix + name, value, scrambleKey); };
    if (auto refused = set(QStringLiteral("when"), pushModeWord(fields.mode)))
        return refused;
    if (auto refused = set(QStringLiteral("daily-hour"), QString::number(fields.summaryHour)))
        return refused;
    if (auto refused = set(QStringLiteral("watch-hour"), QString::number(fields.watchHour)))
        return refused;
    if (auto refused = set(QStringLiteral("mail-to"), fields.mailTo))
        return refused;
    for (const NotifyFields::Service& service : fields.services) {
        const PushServiceInfo& info = serviceInfo(service.kind);
        if (auto refused = set(info.setName, service.credential))
            return refused;
        if (info.kind != PushKind::Webhook)
            if (auto refused = set(info.setName + QStringLiteral("-server"), service.server))
                return refused;
    }
    return std::nullopt;
}
} // namespace

std::optional<QString> notifyFieldsRefusal(const NotifyFields& fields)
{
    NotifyAssignments assignments;
    return assignAll(fields, QStringLiteral("check"), assignments);
}

std::optional<QString> writeNotifyFields(const SettingsFile& file, const NotifyFields& fields)
{
    NotifyAssignments assignments;
    if (auto refused = assignAll(fields, file.scrambleKey, assignments))
        return refused;
    if (!assignments.write(file))
        return unableToWrite(file.path);
    return std::nullopt;
}

bool NotifyAssignments::handles(const QString& key) { return key.startsWith(prefix); }

QStringList NotifyAssignments::keys()
{
    QStringList all;
    for (const PushServiceInfo& info : pushServices())
        all << prefix + info.setName + u'=' + info.shape.section(u' ', 0, 0);
    all << QStringLiteral("notify.SERVICE-server=URL") << QStringLiteral("notify.mail-to=ADDRESS")
        << QStringLiteral("notify.when=every|failures|daily") << QStringLiteral("notify.daily-hour=0-23")
        << QStringLiteral("notify.watch-hour=0-23");
    return all;
}

std::optional<QString> NotifyAssignments::set(const QString& key, const QString& rawValue, const QString& scrambleKey)
{
    const QString name = key.mid(prefix.size());
    const QString value = rawValue.trimmed();
    touched_ << key.trimmed();
    if (name == u"when") {
        const auto mode = pushModeFromWord(value);
        if (!mode)
            return QStringLiteral("notify.when 应为 every（每次）、failures（仅失败）或 daily（每日汇总）");
        changes_.push_back({modeKey, pushModeWord(*mode)});
        return std::nullopt;
    }
    if (name == u"daily-hour") {
        const auto hour = hourFrom(value);
        if (!hour)
            return QStringLiteral("notify.daily-hour 应为 0 到 23（论坛时间的整点）");
        changes_.push_back({hourKey, QString::number(*hour)});
        return std::nullopt;
    }
    if (name == u"watch-hour") {
        const auto hour = hourFrom(value);
        if (!hour)
            return QStringLiteral("notify.watch-hour 应为 0 到 23（论坛时间的整点：到这时还没有签到就提醒）");
        changes_.push_back({watchHourKey, QString::number(*hour)});
        return std::nullopt;
    }
    if (name == u"mail-to") {
        if (!value.isEmpty() && !plausibleAddress(value))
            return QStringLiteral("notify.mail-to 应为一个邮件地址");
        changes_.push_back({recipientKey, value});
        return std::nullopt;
    }
    for (const PushServiceInfo& info : pushServices()) {
        if (name == info.setName + QStringLiteral("-server") && info.kind != PushKind::Webhook) {
            if (!value.isEmpty())
                if (const auto problem = serverProblem(info.kind, value))
                    return problem;
            changes_.push_back({serverKeyOf(info.kind), value});
            return std::nullopt;
        }
        if (name != info.setName)
            continue;
        if (value.isEmpty()) {
            changes_.push_back({info.caption, {}});
            return std::nullopt;
        }
        if (const auto problem = credentialProblem(info.kind, value))
            return problem;
        if (!isStorablePassword(value))
            return QStringLiteral("%1 的设置含有无法保存的字符").arg(info.caption);
        changes_.push_back({info.caption, ScrambleText(value, scrambleKey)});
        return std::nullopt;
    }
    return QStringLiteral("不认识的通知设置 '%1'（可以设置：%2）").arg(key.left(40), keys().join(QStringLiteral(", ")));
}

bool NotifyAssignments::write(const SettingsFile& file) const
{
    if (changes_.empty())
        return true;
    IniFile f(file.path, file.codePage);
    for (const Change& c : changes_)
        f.writeString(settingskeys::notifySection, c.key, c.value);
    return f.save();
}
