#pragma once
#include "core/notify/PushMessage.h"
#include "core/notify/PushPolicy.h"

#include <QString>

namespace command {

// qinghe-checkin --notify-test: one test message through every push service
// the profile has set, one line per service on stdout saying whether it went
// (never a token). 0 every service took it, 1 one did not or none is set.
int notifyTest(const QString& profile);

// The test message both --notify-test and 参数设置's 发送测试消息 send.
PushMessage notifyTestMessage(const QString& profile, const QString& forum, PushMode mode);
// A service's line of the test: "Telegram：已发送", "钉钉：未发送（…）".
QString notifyTestLine(const QString& service, const std::optional<QString>& failure);

} // namespace command
