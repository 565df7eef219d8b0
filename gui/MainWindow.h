#pragma once
#include "core/config/AppConfig.h"
#include "core/browser/LoginImporter.h"
#include "core/forum/CheckinDay.h"
#include <memory>
#include "core/forum/ForumSession.h"
#include "core/forum/MidnightCheckin.h"
#include "core/settings/Settings.h"
#include "gui/MainWindowLayout.h"

#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <QSet>
#include <optional>

class CaptchaView;
class SkinManager;

// The main window: each slot reads its controls, starts one operation of the
// forum session and applies its result when it comes. The window never waits
// for the forum.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    MainWindow(const AppConfig& config, ForumSession& session, MidnightCheckin& midnight, CheckinDay& day,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    SkinManager& skinManager() { return *skin_; }
    QSystemTrayIcon* trayIcon() const { return tray_; }
    // Shows the window in front (from the notification area or behind others).
    void bringForward();
    // Starts in the notification area (--minimized): everything a first
    // showing does, without showing. Without a notification area it shows.
    void startHidden();
    // The mood and sentence the check-in panel shows (a handed-over check-in posts them).
    checkinsubmit::Choice shownChoice() const;
    // A word for the status bar's message panel (a handed-over check-in refused).
    void showMessage(const QString& text);
    // Settings the tool could not use, told in one box when the window starts.
    void addStartupProblems(const QStringList& problems) { startupProblems_ += problems; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void onAutostartToggled(bool enabled);
    void onCaptchaClicked();
    void onCaptchaTextChanged(const QString& text);
    void onQuestionActivated(int index);
    void onLoginClicked();
    void onCheckInClicked();
    void onSentenceModeToggled(bool own);
    void onMidnightBoxClicked(bool checked);
    void onLogoutTriggered();
    void onSettingsTriggered();
    void onAboutTriggered();
    void onTrayActivated(QSystemTrayIcon::ActivationReason reason);
    void onForumDayBegins();

    void onBusyChanged(bool busy);
    void onProbeFinished(const ProbeResult& result);
    void onCaptchaFetched(const CaptchaResult& result);
    void onCaptchaValidated(const ValidationResult& result);
    void onLoginFinished(const LoginResult& result);
    void onCheckInFinished(const CheckinResult& result);
    void onLogoutFinished(const LogoutResult& result);

    void showDay();

private:
    void connectSignals();
    void createTrayIcon();
    void applySettings(bool atStart = false);
    void showStartupProblems();
    bool forumSet() const { return !config_.forumBase.isEmpty(); }
    bool refuseWithoutForum();
    void applyForum(const ForumChoice& forum);
    // An https forum's own certificate: shown and, on the member's yes,
    // trusted for it alone; true when it was asked about.
    bool offerCertificateTrust(const std::shared_ptr<const TlsProblem>& problem);
    void adoptLogin(const std::optional<signpage::SignPage>& record, const QString& message);
    void applyRecord(const signpage::SignPage& record);
    static QString recordLinesCaption(const QList<QPair<QString, QString>>& lines);
    void onForumMoodsChanged(const QList<moods::Mood>& offered);
    void onMoodPicturesFetched(const MoodPicturesResult& result);
    // The mood buttons for the forum's list as the session last read it,
    // `wanted` checked when the forum has it (else said in the status bar).
    void showMoodChoice(const QString& wanted);
    // The forum's mood of that key, as the session last read the list.
    std::optional<moods::Mood> moodNamed(const QString& key) const;
    void showForumLoginChecks(forumcaptcha::Kind kind, bool asksQuestion, const std::optional<QString>& question);
    void unlockLogin();
    void onCountdown(const MidnightCheckin::Countdown& shown);
    void updateTrayTip();
    SettingsFile settingsFile() const;
    void setPanel(int index, const QString& text);
    void notifyIfHidden(const QString& text, bool failed);
    void onRememberLoginClicked(bool remember);
    bool tonightPending() const;
    void scheduleForumDay();
    void onLoginRenewed(const LoginRenewal::Result& result);
    void onImportLoginClicked();
    void onLoginImported(const LoginImporter::Outcome& outcome);

    AppConfig config_;
    ForumSession& session_;
    MidnightCheckin& midnight_;
    CheckinDay& day_;
    MainWindowUi ui;
    SkinManager* skin_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    CaptchaView* captchaView_ = nullptr;
    QTimer probeTimer_;     // one login probe shortly after each showing
    QTimer forumDayTimer_;  // the record is read again when the forum's day changes
    bool loginUnlocked_ = false; // a captcha answer was accepted once
    bool panelLocked_ = false;           // the check-in panel is locked by the member's tick
    // The stored mood the forum no longer offers, while its first mood
    // stands in for it (said again with the check-in's outcome).
    std::optional<QString> moodGivenWay_;
    bool moodChosen_ = false; // the settings named a mood, or the member clicked one
    bool keepNightOutcome_ = false; // panel 5 holds an unattended outcome the member has not acted on since
    bool quitting_ = false;      // 退出软件: the close really ends the program
    bool closeNoticeShown_ = false;
    bool greetingDone_ = false; // the first showing asked whether to greet
    QStringList startupProblems_;
    QSet<QString> unwrittenShown_; // files the member was told could not be written
    std::unique_ptr<LoginRenewal> renewal_; // a lapsed login logged in again with the remembered password
    bool renewingAtStart_ = false;           // the renewal under way is the window's, after its probe
    std::unique_ptr<LoginImporter> importer_; // 从浏览器导入登录
};

// "青禾论坛签到机 — 青禾工作室 " and the studio's address.
QString mainWindowCaption(const AppConfig& config);
