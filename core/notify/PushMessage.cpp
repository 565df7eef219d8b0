#include "core/notify/PushMessage.h"

namespace {
constexpr qsizetype maxOutcomeChars = 300;

QString withoutControls(QString text)
{
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u < 0xa0) || u == 0x2028 || u == 0x2029)
            c = u' ';
    }
    return text.trimmed();
}
} // namespace

QString PushMessage::outcomeLine() const
{
    QString line = withoutControls(outcome);
    if (line.size() > maxOutcomeChars)
        line = line.left(maxOutcomeChars) + QStringLiteral("…");
    return line;
}

QString PushMessage::title() const
{
    if (test)
        return QStringLiteral("青禾签到：测试消息");
    switch (exitStatus) {
    case 0: return QStringLiteral("青禾签到：已签到");
    case 3: return QStringLiteral("青禾签到：登录已失效");
    default: return QStringLiteral("青禾签到：未签到");
    }
}

QString PushMessage::text() const
{
    QStringList lines{outcomeLine()};
    lines << QStringLiteral("配置：%1").arg(profile.isEmpty() ? QStringLiteral("default") : profile);
    lines << QStringLiteral("论坛：%1").arg(forum.isEmpty() ? QStringLiteral("（未设置）") : forum);
    if (forumTime.isValid())
        lines << QStringLiteral("时间：%1（论坛时间）").arg(forumTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    if (!test) {
        if (exitStatus == 3)
            lines << QStringLiteral("请重新登录：在窗口中登录，或运行 qinghe-checkin --login");
        else if (exitStatus != 0)
            lines << QStringLiteral("可以在窗口中点“签到”，或运行 qinghe-checkin --check-in");
    }
    return lines.join(u'\n');
}
