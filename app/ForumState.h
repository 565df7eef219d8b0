#pragma once
#include <QString>
#include <cstdint>

// What the main window hands the desktop's notification area: the icon's
// identity, its tip and the welcome balloon.
struct TrayIconData {
    int structureSize = 0;
    int iconId = 0;
    unsigned flags = 0;
    int callbackMessage = 0;
    QString tip;
    QString balloonText;
    int balloonTimeout = 0;
    QString balloonTitle;
    unsigned balloonIconFlags = 0;
};

constexpr int TrayCallbackMessage = 0x0465;

// The one record the main window's handlers share: what the forum and the
// captcha service told us, and what the member chose for the check-in.
struct ForumState {
    bool loggedIn = false;
    bool captchaOk = false;
    bool rememberLogin = false;
    QString formhash;
    QString loginhash;
    QString yxmPk;
    QString yxmChallenge;
    QString yxmResult;
    QString answerEncoded;
    std::int32_t questionId = 0;
    QString nickname;
    QString infoTemplate;
    QString mood;
    QString sayMode;
    QString fastReply;
    std::int32_t serverHour = 0;
    std::int32_t serverMinute = 0;
    std::int32_t serverSecond = 0;
    std::int32_t countdown = 0;
    std::int32_t retriesLeft = 0;
    TrayIconData trayIcon;
};
