#pragma once
// The push services and the policy, in the settings file's [通知] section
// beside the notify command (命令). Every token, key and password is stored
// scrambled as the login password is; nothing here ever shows one.
//
//   [通知]
//   方式=仅失败            每次 | 仅失败 | 每日汇总
//   汇总时刻=21            the hour (forum's clock) of 每日汇总
//   提醒时刻=8             the hour (forum's clock) by which a day not checked in is told
//   Telegram=<scrambled BOT_TOKEN:CHAT_ID>
//   Telegram服务器=        a base address; empty: the service's public one
//   邮件=<scrambled USER:PASSWORD>
//   邮件服务器=smtps://smtp.example.org
//   收件人=me@example.org
#include "core/notify/PushPolicy.h"
#include "core/notify/PushServices.h"
#include "core/settings/Settings.h"

#include <QStringList>
#include <optional>
#include <vector>

// The morning look's hour unless the member chose another.
inline constexpr int defaultWatchHour = 8;

struct NotifySettings {
    PushMode mode = PushMode::FailuresOnly;
    int summaryHour = 21;
    int watchHour = defaultWatchHour;
    QList<PushTarget> targets; // the usable services, in pushServices() order
    QStringList problems;      // one line per stored value that cannot be used (never the value)
};

NotifySettings readNotifySettings(const SettingsFile& file);

// The [通知] section as the member fills it in (参数设置's 通知 page): every
// service's stored values, usable or not, so that a half-set one can be
// finished there.
struct NotifyFields {
    struct Service {
        PushKind kind = PushKind::Webhook;
        QString credential; // a secret
        QString server;
        bool operator==(const Service&) const = default;
    };
    PushMode mode = PushMode::FailuresOnly;
    int summaryHour = 21;
    int watchHour = defaultWatchHour;
    std::vector<Service> services; // in pushServices() order
    QString mailTo;
    QStringList problems; // values that could not be read (never the value)
    bool operator==(const NotifyFields&) const = default;
};
NotifyFields readNotifyFields(const SettingsFile& file);
// What readNotifySettings would make of the fields once written.
NotifySettings settingsFrom(const NotifyFields& fields);

// The notify.* values of --set: checked one by one, written together.
class NotifyAssignments {
public:
    // Whether `key` is one of the notify.* keys (notify alone is the command).
    static bool handles(const QString& key);
    // The keys with their shapes, for --help and the refusal of an unknown key.
    static QStringList keys();

    // The refusal's words when `value` cannot be used for `key`; they never
    // repeat the value. An empty value removes the service.
    std::optional<QString> set(const QString& key, const QString& value, const QString& scrambleKey);
    bool empty() const { return changes_.empty(); }
    // Whether `key` (notify.NAME) was among the values set.
    bool touches(const QString& key) const { return touched_.contains(key.trimmed()); }
    // False when the file could not be written (the old one then stays).
    bool write(const SettingsFile& file) const;

private:
    struct Change {
        QString key;
        QString value; // as stored (scrambled for a secret)
    };
    std::vector<Change> changes_;
    QStringList touched_;
};

// Writes the fields as --set would write them: nothing when one is refused
// (its words returned, never the value).
std::optional<QString> writeNotifyFields(const SettingsFile& file, const NotifyFields& fields);
// Why writeNotifyFields would refuse the fields; nullopt when it would not.
std::optional<QString> notifyFieldsRefusal(const NotifyFields& fields);

// The settings file's key of a service's base address.
QString serverKeyOf(PushKind kind);
