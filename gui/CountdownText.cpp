#include "gui/CountdownText.h"

namespace countdowntext {

QString idle() { return QStringLiteral("<font color=\"#FF0000\"><b>倒计时秒数：</b></font> 未开启自动签到"); }

QString counting(int seconds)
{
    return QStringLiteral("<font color=\"#FF0000\"><b>倒计时秒数：</b></font>") + QString::number(seconds)
           + QStringLiteral(" 秒");
}

QString of(const MidnightCheckin::Countdown& countdown)
{
    return countdown.counting ? counting(countdown.seconds) : idle();
}

} // namespace countdowntext
