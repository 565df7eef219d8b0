#include "core/config/Autostart.h"
#include "gui/HistoryDialog.h"
#include "gui/LoginImportDialog.h"
#include "gui/TrayArea.h"
#include "gui/MainWindow.h"

#include "gui/CountdownText.h"

#include "core/forum/Captcha.h"
#include "core/forum/CertificateTrust.h"
#include "core/forum/ForumCaptcha.h"
#include "core/forum/Countdown.h"
#include "core/forum/LoginPage.h"
#include "core/forum/Logout.h"
#include "core/net/CodePage.h"
#include "core/settings/Settings.h"
#include "core/text/PlainText.h"
#include "core/text/Trim.h"
#include "gui/AboutDialog.h"
#include "gui/CaptchaView.h"
#include "gui/HtmlLabel.h"
#include "core/settings/Lists.h"
#include "gui/MessageBox.h"
#include "gui/Resources.h"
#include "gui/ScreenFit.h"
#include "gui/SettingsDialog.h"
#include "gui/SkinManager.h"
#include "gui/WindowPlace.h"

#include <QScopeGuard>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QComboBox>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QToolButton>

namespace {
constexpr int panelNickname = 1;
constexpr int panelToday = 3;
constexpr int panelMessage = 5;
const QString trayTip = QStringLiteral("青禾论坛签到机");
const QString balloonTitle = QStringLiteral("青禾工作室");
const QString balloonText = QStringLiteral("今天你逛青禾了吗？");
const QString noForumText = QStringLiteral("请在“参数设置”中填写论坛地址");
const QString loginLapsedText = QStringLiteral("登录已失效，请重新登录");
const QString rememberLaterText = QStringLiteral("自动登录将在下次登录时生效（论坛只在登录时决定是否保持登录）");
const QString forgetLaterText = QStringLiteral("取消自动登录将在下次登录时生效；要现在不再保持登录，请注销账号");
} // namespace

// " [NAME]" for a profile other than the default, in the title and the tray tip.
QString profileSuffix(const AppConfig& config)
{
    return config.profile.isEmpty() ? QString() : QStringLiteral(" [") + config.profile + u']';
}

QString mainWindowCaption(const AppConfig& config)
{
    return QStringLiteral("青禾论坛签到机 — 青禾工作室 ") + config.studioWebAddress + profileSuffix(config);
}

MainWindow::MainWindow(const AppConfig& config, ForumSession& session, MidnightCheckin& midnight, CheckinDay& day,
                       QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowCloseButtonHint),
      config_(config), session_(session), midnight_(midnight), day_(day)
{
    day_.setChoiceSource([this] { return shownChoice(); });
    renewal_ = std::make_unique<LoginRenewal>(session_, settingsFile(), config_.historyFile);
    day_.setLoginRenewal(renewal_.get());
    connect(renewal_.get(), &LoginRenewal::finished, this, &MainWindow::onLoginRenewed);
    importer_ = std::make_unique<LoginImporter>(config_, session_.cookieStore());
    connect(importer_.get(), &LoginImporter::finished, this, &MainWindow::onLoginImported);
    initToolResources();
    setObjectName(QStringLiteral("mainWindow"));
    setupMainWindow(this, ui, mainWindowCaption(config_));
    const QSize design = size();
    screenfit::scrollDesign(this, design);
    placeOnScreen(this, settingsFile(), config_.profile);
    screenfit::keepFitting(this, design);
    skin_ = new SkinManager(this);
    captchaView_ = new CaptchaView(ui, this);
    probeTimer_.setParent(this);
    probeTimer_.setSingleShot(true);
    forumDayTimer_.setParent(this);
    forumDayTimer_.setObjectName(QStringLiteral("forumDayTimer"));
    forumDayTimer_.setSingleShot(true);
    connectSignals();
    createTrayIcon();
    ui.sentenceEdit->setText(checkinsubmit::randomDefaultSentence());
    applySettings(true);
    scheduleForumDay();
    if (!forumSet())
        setPanel(panelMessage, noForumText);
    QMetaObject::invokeMethod(this, &MainWindow::showStartupProblems, Qt::QueuedConnection);
}

// What the settings file holds that the tool cannot use, in one box; then,
// without a forum, the settings dialog where it is filled in.
void MainWindow::showStartupProblems()
{
    if (!startupProblems_.isEmpty())
        msgbox::error(startupProblems_.join(u'\n'));
    startupProblems_.clear();
    if (!forumSet()) {
        msgbox::warning(noForumText);
        onSettingsTriggered();
    }
}

// Every forum action needs a forum: without one, the member is told where
// to set it.
bool MainWindow::refuseWithoutForum()
{
    if (forumSet())
        return false;
    msgbox::warning(noForumText);
    return true;
}

SettingsFile MainWindow::settingsFile() const { return settingsFileOf(config_); }

MainWindow::~MainWindow()
{
    day_.setLoginRenewal(nullptr);
    if (tray_)
        tray_->hide();
}

void MainWindow::connectSignals()
{
    connect(ui.captchaButton, &QPushButton::clicked, this, &MainWindow::onCaptchaClicked);
    connect(ui.captchaEdit, &QLineEdit::textChanged, this, &MainWindow::onCaptchaTextChanged);
    // Enter in the captcha box logs in, once the login is open.
    connect(ui.captchaEdit, &QLineEdit::returnPressed, this, [this] {
        if (ui.loginButton->isEnabled())
            onLoginClicked();
    });
    connect(ui.questionList, &QComboBox::activated, this, &MainWindow::onQuestionActivated);
    connect(ui.loginButton, &QPushButton::clicked, this, &MainWindow::onLoginClicked);
    connect(ui.importLoginButton, &QPushButton::clicked, this, &MainWindow::onImportLoginClicked);
    connect(ui.rememberLoginCheckBox, &QCheckBox::clicked, this, &MainWindow::onRememberLoginClicked);
    connect(ui.checkInButton, &QPushButton::clicked, this, &MainWindow::onCheckInClicked);
    connect(ui.ownSentenceRadio, &QRadioButton::toggled, this, &MainWindow::onSentenceModeToggled);
    connect(ui.midnightCheckBox, &QCheckBox::clicked, this, &MainWindow::onMidnightBoxClicked);
    connect(ui.logoutAction, &QAction::triggered, this, &MainWindow::onLogoutTriggered);
    connect(ui.settingsAction, &QAction::triggered, this, &MainWindow::onSettingsTriggered);
    ui.autostartAction->setChecked(autostart::isEnabled(config_.profile));
    connect(ui.autostartAction, &QAction::toggled, this, &MainWindow::onAutostartToggled);
    connect(ui.historyAction, &QAction::triggered, this, [this] {
        auto* dialog = new HistoryDialog(config_.historyFile, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setObjectName(QStringLiteral("historyDialog"));
        dialog->show();
    });
    connect(ui.aboutAction, &QAction::triggered, this, &MainWindow::onAboutTriggered);
    connect(ui.quitAction, &QAction::triggered, this, [this] {
        quitting_ = true;
        close();
    });
    connect(&probeTimer_, &QTimer::timeout, &session_, &ForumSession::probeLogin);
    connect(&forumDayTimer_, &QTimer::timeout, this, &MainWindow::onForumDayBegins);

    connect(&session_, &ForumSession::busyChanged, this, &MainWindow::onBusyChanged);
    connect(&session_, &ForumSession::probeFinished, this, &MainWindow::onProbeFinished);
    connect(&session_, &ForumSession::captchaFetched, this, &MainWindow::onCaptchaFetched);
    connect(&session_, &ForumSession::captchaValidated, this, &MainWindow::onCaptchaValidated);
    connect(&session_, &ForumSession::loginFinished, this, &MainWindow::onLoginFinished);
    connect(&session_, &ForumSession::recordRead, this, &MainWindow::applyRecord);
    connect(&session_, &ForumSession::forumMoodsChanged, this, &MainWindow::onForumMoodsChanged);
    connect(&session_, &ForumSession::moodPicturesFetched, this, &MainWindow::onMoodPicturesFetched);
    connect(ui.moodGroup, &QButtonGroup::idClicked, this, [this] { // the member's own choice
        moodGivenWay_.reset();
        moodChosen_ = true;
    });
    connect(&session_, &ForumSession::recordUnreachable, this, [this](const QString& why) { setPanel(panelMessage, why); });
    connect(&session_, &ForumSession::checkInFinished, this, &MainWindow::onCheckInFinished);
    // The session has adopted the forum's https address (and kept it in the settings).
    connect(&session_, &ForumSession::forumMoved, this, [this](const QString& address, const QString& words) {
        config_.forumBase = address;
        setPanel(panelMessage, words);
    });
    connect(&session_, &ForumSession::logoutFinished, this, &MainWindow::onLogoutFinished);
    // Said once per file: a full disk would otherwise bring a box after every action.
    connect(&session_, &ForumSession::fileNotWritten, this, [this](const QString& path) {
        if (!unwrittenShown_.contains(path)) {
            unwrittenShown_.insert(path);
            msgbox::error(unableToWrite(path));
        }
    });

    connect(&midnight_, &MidnightCheckin::countdownChanged, this, &MainWindow::onCountdown);
    connect(&day_, &CheckinDay::stateChanged, this, &MainWindow::showDay);
    connect(&day_, &CheckinDay::message, this, [this](const QString& text) { setPanel(panelMessage, text); });
    connect(&day_, &CheckinDay::unattendedOutcome, this, [this](const QString& text, int exitStatus) {
        keepNightOutcome_ = true; // until the member acts
        // A lapsed login says what to do about it.
        const QString shown = exitStatus != outcomeNoLogin ? text
                              : day_.state().daily       ? countdown::dailyStoppedStatus + loginLapsedText
                                                         : loginLapsedText;
        if (exitStatus == outcomeNoLogin)
            setPanel(panelMessage, shown);
        notifyIfHidden(shown, exitStatus != outcomeDone);
    });
    connect(&day_, &CheckinDay::dailyChanged, this, [this](bool on) {
        if (!writeDailyMidnight(settingsFile(), on))
            msgbox::error(unableToWrite(config_.settingsPath()));
    });
}

void MainWindow::createTrayIcon()
{
    const QIcon icon(QStringLiteral(":/app.png"));
    tray_ = new QSystemTrayIcon(icon, this);
    tray_->setObjectName(QStringLiteral("trayIcon"));
    tray_->setContextMenu(ui.optionsMenu);
    updateTrayTip();
    connect(tray_, &QSystemTrayIcon::activated, this, &MainWindow::onTrayActivated);
    tray_->show();
}

// The stored settings, read once. A value the file does not hold leaves the
// control as designed.
void MainWindow::applySettings(bool atStart)
{
    const SettingsRecord s = readSettings(settingsFile());
    if (!s.passwordError.isEmpty() && atStart)
        startupProblems_ << s.passwordError;
    else if (!s.passwordError.isEmpty())
        msgbox::error(s.passwordError);
    showStoredSettings(ui, s);
    session_.chooseMechanism(s.mechanism, s.dailyTask);
    moodGivenWay_.reset();
    moodChosen_ = s.moodChosen;
    showMoodChoice(s.moodKey);
    if (atStart)
        day_.setDailyFromSettings(s.dailyMidnight);
    if (s.randomSkin) {
        skin_->setAnimated(false);
        skin_->setHueOffset(static_cast<int>(QRandomGenerator::global()->bounded(361)));
        skin_->setAnimated(true);
    } else {
        skin_->setSaturation(s.saturation);
        skin_->setHueOffset(s.hue);
    }
}

// A status text longer than its panel is never lost: the panel's tooltip
// carries it whole.
void MainWindow::setPanel(int index, const QString& text)
{
    QLabel* panel = ui.panels[static_cast<size_t>(index)];
    const QString plain = withoutControls(text); // the forum's words among them
    panel->setText(plain);
    panel->setToolTip(plain);
}

// ---- The window and the notification area -----------------------------------

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // At start-up and after each restore from the notification area: one
    // probe for a login held in the cookie store.
    if (!event->spontaneous() && forumSet())
        probeTimer_.start(100);
    // The greeting, once: at the first start that shows the window.
    if (!std::exchange(greetingDone_, true) && !greetedBefore(settingsFile())) {
        trayarea::notify(tray_, balloonTitle, balloonText);
        rememberGreeted(settingsFile()); // a greeting said twice is no loss worth a box
    }
}

void MainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Minimised, the window leaves the screen and the task bar; the
    // notification icon brings it back. Without a notification area it
    // stays an ordinary minimised window, so it can always be restored.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && trayarea::isAvailable())
        QTimer::singleShot(0, this, &QWidget::hide);
}

void MainWindow::startHidden()
{
    greetingDone_ = true; // a start in the notification area does not greet
    if (!trayarea::isAvailable()) {
        show();
        return;
    }
    if (forumSet())
        probeTimer_.start(100);
}

void MainWindow::onAutostartToggled(bool enabled)
{
    const QString program = autostart::programToStart();
    if (autostart::setEnabled(enabled, program, config_.profile))
        return;
    if (enabled && !autostart::usablePath(program))
        msgbox::error(QStringLiteral("程序所在的路径含有控制字符，无法设置开机自动启动"));
    else
        msgbox::error(unableToWrite(autostart::entryPath(config_.profile)));
    const QSignalBlocker block(ui.autostartAction);
    ui.autostartAction->setChecked(autostart::isEnabled(config_.profile));
}

// An unattended check-in that ends while the window is hidden tells the
// member through the notification icon.
// A night that failed, or a login that lapsed, asks the member to act: a
// warning, never the icon of a success.
void MainWindow::notifyIfHidden(const QString& text, bool failed)
{
    if (!isVisible() && !text.isEmpty())
        trayarea::notify(tray_, QStringLiteral("零点自动签到"), text,
                         failed ? trayarea::Level::Warning : trayarea::Level::Information);
}

void MainWindow::bringForward()
{
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    saveWindowPlace(this, settingsFile());
    // 退出软件 while tonight's check-in waits: the member is asked, as
    // quitting loses tonight.
    if (quitting_ && tonightPending()
        && !msgbox::confirm(QStringLiteral("零点自动签到正在等待，退出后今晚不会自动签到。确定退出吗？"))) {
        quitting_ = false;
        event->ignore();
        return;
    }
    // While the nightly check-in is on, the title bar's close keeps it
    // running in the notification area; 退出软件 still quits.
    if (!quitting_ && day_.state().daily && midnight_.isArmed()) {
        if (trayarea::isAvailable()) {
            event->ignore();
            hide();
            if (!std::exchange(closeNoticeShown_, true))
                trayarea::notify(tray_, trayTip, QStringLiteral("零点自动签到仍在等待，程序在通知区域继续运行；要退出请用“退出软件”"));
            return;
        }
        if (!msgbox::confirm(QStringLiteral("零点自动签到已开启，退出后今晚不会自动签到。确定退出吗？"))) {
            event->ignore();
            return;
        }
    }
    // Closing ends the program at once, also while the forum is answering.
    session_.abort();
    midnight_.disarm();
    if (tray_)
        tray_->hide();
    event->accept();
    QCoreApplication::quit();
}

// Tonight's check-in is still to come: counting down, asking the forum, or
// trying again.
bool MainWindow::tonightPending() const
{
    using Phase = CheckinDay::Phase;
    const Phase phase = day_.state().phase;
    return day_.state().on() && (phase == Phase::Armed || phase == Phase::Reading || phase == Phase::CheckingIn
                                 || phase == Phase::Retrying);
}

void MainWindow::onTrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger && !isVisible())
        showNormal();
}

void MainWindow::onSettingsTriggered()
{
    SettingsDialog dialog(config_, *skin_);
    dialog.showForumMoods(session_.forumMoods());
    dialog.exec();
    if (!dialog.saved())
        return;
    applySettings(); // 保存 takes effect at once
    const ForumChoice forum = dialog.forumChoice();
    if (forum.address != config_.forumBase || forum.captchaAddress != config_.captchaApiBase
        || codepage::forumCodePage(forum.encoding) != config_.forumCodePage)
        applyForum(forum);
}

// Another forum: nothing of the old one's login is shown or used; the new
// one is asked for a held login at once.
void MainWindow::applyForum(const ForumChoice& forum)
{
    if (forum.address != config_.forumBase)
        config_.trustedCertificate.clear(); // trusted for the old forum alone (its settings key is cleared too)
    config_.forumBase = forum.address;
    config_.captchaApiBase = forum.captchaAddress;
    config_.forumCodePage = codepage::forumCodePage(forum.encoding);
    session_.changeForum(config_);
    ui.forumMoodPictures.clear();
    importer_->changeForum(config_);
    day_.forumChanged();
    setPanel(panelNickname, QStringLiteral("未登录"));
    setPanel(panelToday, QStringLiteral("未登录"));
    setPanel(panelMessage, QStringLiteral("论坛已改为 ") + config_.forumBase);
    ui.recordLabel->setCaption(signpage::idleInfo());
    captchaView_->clear();
    loginUnlocked_ = false;
    ui.loginButton->setEnabled(false);
    probeTimer_.start(100);
}

void MainWindow::onAboutTriggered()
{
    AboutDialog dialog(config_);
    dialog.exec();
}

void MainWindow::onBusyChanged(bool busy)
{
    ui.captchaButton->setEnabled(!busy);
    ui.loginButton->setEnabled(loginUnlocked_ && !busy);
    ui.checkInButton->setEnabled(!busy);
    ui.midnightCheckBox->setEnabled(!busy);
    ui.logoutAction->setEnabled(!busy);
    ui.busyIndicator->setVisible(busy);
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

// ---- Login -------------------------------------------------------------------

// The forum greets a member who is logged in: the check-in panel opens
// (unless the midnight check-in holds it locked) and the record is shown.
void MainWindow::adoptLogin(const std::optional<signpage::SignPage>& record, const QString& message)
{
    ui.checkInBox->setEnabled(!panelLocked_);
    if (record)
        applyRecord(*record);
    // A login about to lapse would stop the nightly check-ins unnoticed; a
    // probe at a restore leaves the night's outcome standing.
    if (const auto warning = session_.loginExpiryWarning())
        setPanel(panelMessage, *warning);
    else if (!(keepNightOutcome_ && message == loginpage::greetingStatus))
        setPanel(panelMessage, message);
    day_.loginKnown();
}

bool MainWindow::offerCertificateTrust(const std::shared_ptr<const TlsProblem>& problem)
{
    const auto question = problem ? certificatetrust::questionFor(*problem) : std::nullopt;
    if (!question)
        return false;
    if (!msgbox::confirm(question->lines().join(u'\n') + QStringLiteral("\n\n") + certificatetrust::question)) {
        setPanel(panelMessage, problem->words());
        return true;
    }
    if (!certificatetrust::trust(session_, settingsFileOf(config_), question->certificate)) {
        msgbox::error(unableToWrite(config_.settingsPath()));
        return true;
    }
    config_.trustedCertificate = question->certificate.pem();
    setPanel(panelMessage, certificatetrust::trustedWords);
    probeTimer_.start(100); // the forum asked again, over the trusted connection
    return true;
}

void MainWindow::onProbeFinished(const ProbeResult& result)
{
    if (offerCertificateTrust(result.tls))
        return;
    if (!result.unreachable.isEmpty() && !result.greeted) {
        setPanel(panelMessage, result.unreachable); // nothing is known about the login
        return;
    }
    if (result.greeted) {
        // A login held from before: it was kept, so 自动登录 was on; the
        // name field shows whose it is.
        ui.rememberLoginCheckBox->setChecked(true);
        if (ui.userEdit->text().isEmpty() && result.record && result.record->nickname)
            ui.userEdit->setText(*result.record->nickname);
        adoptLogin(result.record, loginpage::greetingStatus);
    }
    else if (result.loginForm && !result.loginForm->refused)
        showForumLoginChecks(session_.state().loginCheck, result.loginForm->asksQuestion, result.question);
    // A login held with 自动登录 that the forum no longer knows: logged in
    // again with the remembered password when it may be.
    // (Only a form that asks for no captcha and no question of its own: the
    // others are the member's to fill in.)
    const bool formAsksNothing = result.loginForm && !result.loginForm->refused && !result.loginForm->asksPicture
                                 && !result.loginForm->asksQuestion;
    if (!result.greeted && formAsksNothing && readSettings(settingsFile()).autoLogin && renewal_->mayTry()) {
        renewingAtStart_ = true;
        renewal_->renew();
    }
}

void MainWindow::onImportLoginClicked()
{
    keepNightOutcome_ = false;
    if (refuseWithoutForum() || importer_->isRunning())
        return;
    LoginImportDialog dialog(this);
    dialog.setObjectName(QStringLiteral("loginImportDialog"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    const auto source = dialog.source();
    if (!source) {
        msgbox::warning(QStringLiteral("请粘贴论坛的 Cookie 字符串，或选择文件"));
        return;
    }
    ui.importLoginButton->setEnabled(false);
    setPanel(panelMessage, QStringLiteral("正在导入登录…"));
    importer_->start(*source);
}

// The forum greeted the imported login: it is the session's now, found as
// a held login is.
void MainWindow::onLoginImported(const LoginImporter::Outcome& outcome)
{
    ui.importLoginButton->setEnabled(true);
    if (!outcome.held) {
        setPanel(panelMessage, outcome.text);
        msgbox::warning(outcome.text);
        return;
    }
    if (!writeAutoLogin(settingsFile(), true) || !writeLoggedOut(settingsFile(), false))
        msgbox::error(unableToWrite(config_.settingsPath()));
    ui.rememberLoginCheckBox->setChecked(true);
    session_.probeLogin();
}

void MainWindow::onLoginRenewed(const LoginRenewal::Result& result)
{
    const bool ours = std::exchange(renewingAtStart_, false);
    if (result.outcome == LoginRenewal::Outcome::Renewed) {
        ui.rememberLoginCheckBox->setChecked(true);
        adoptLogin(result.record, LoginRenewal::renewedWords);
    } else if (ours && result.outcome != LoginRenewal::Outcome::NotRemembered) {
        setPanel(panelMessage, LoginRenewal::stoppedText(result));
    }
}

void MainWindow::onCaptchaClicked()
{
    keepNightOutcome_ = false;
    if (refuseWithoutForum())
        return;
    session_.fetchCaptcha();
}

void MainWindow::onCaptchaFetched(const CaptchaResult& result)
{
    if (result.refused) {
        msgbox::warning(loginpage::refusedWarning);
        return;
    }
    if (result.greeted) {
        adoptLogin(result.record, loginpage::greetingStatus);
        return;
    }
    if (offerCertificateTrust(result.tls))
        return;
    if (!result.error.isEmpty())
        msgbox::error(result.error);
    else if (!result.unreachable.isEmpty())
        msgbox::error(result.unreachable);
    if (result.kind != forumcaptcha::Kind::Unknown) {
        showForumLoginChecks(result.kind, result.loginPage.asksQuestion, result.question);
        if (result.pictureFetched && captchaView_->showForumPicture(result.picture))
            unlockLogin();
        return;
    }
    if (result.pictureFetched)
        captchaView_->showServicePicture(result.picture);
}

void MainWindow::unlockLogin()
{
    loginUnlocked_ = true;
    ui.loginButton->setEnabled(!session_.isBusy());
}

void MainWindow::showForumLoginChecks(forumcaptcha::Kind kind, bool asksQuestion, const std::optional<QString>& question)
{
    if (captchaView_->showForumChecks(kind, asksQuestion, question))
        unlockLogin();
}

// Every change of the answer is checked with the captcha service; only the
// answer for the text now in the box decides the tick and the login button.
void MainWindow::onCaptchaTextChanged(const QString& text)
{
    // The forum's own picture is checked only once a code looks whole; until
    // then the arrow points at the box again.
    if (!session_.usesCaptchaService() && !forumcaptcha::looksComplete(text))
        captchaView_->answerChanging();
    session_.validateCaptcha(text);
}

void MainWindow::onCaptchaValidated(const ValidationResult& result)
{
    if (result.text != ui.captchaEdit->text())
        return;
    if (result.checksSpent)
        setPanel(panelMessage, CaptchaView::checksSpentHint);
    if (captchaView_->showValidation(result))
        unlockLogin();
}

void MainWindow::onQuestionActivated(int index)
{
    ui.answerEdit->setEnabled(index > 0);
    if (index > 0)
        ui.answerEdit->setFocus();
}

void MainWindow::onLoginClicked()
{
    keepNightOutcome_ = false;
    if (refuseWithoutForum())
        return;
    loginsubmit::Typed typed;
    typed.user = ui.userEdit->text();
    typed.password = ui.passwordEdit->text();
    typed.answer = ui.answerEdit->text();
    typed.captchaAnswer = ui.captchaEdit->text();
    typed.loginQuestionAnswer = ui.loginQuestionEdit->text();
    typed.questionId = std::max(0, ui.questionList->currentIndex());
    typed.rememberLogin = ui.rememberLoginCheckBox->isChecked();
    if (const auto warning = session_.logIn(typed))
        msgbox::warning(*warning);
}

void MainWindow::onLoginFinished(const LoginResult& result)
{
    if (result.answer.outcome == loginsubmit::Answer::Welcome) {
        // The name the forum took and 自动登录's state are kept for the next start.
        if (!writeRememberedLogin(settingsFile(), ui.userEdit->text(), ui.rememberLoginCheckBox->isChecked()))
            msgbox::error(unableToWrite(config_.settingsPath()));
        adoptLogin(result.record, loginsubmit::successStatus);
    } else if (const LoginRefusal refusal = refusalOf(result); refusal.byForum) {
        msgbox::error(refusal.text);
    } else {
        msgbox::warning(refusal.text);
    }
    // The forum's code went with the refused post: the next try needs a new one.
    if (result.renewCaptcha)
        session_.fetchCaptcha();
}

// The forum decides at the login whether it holds the login past this
// session (the login's cookie it gives, its lifetime); a tick afterwards
// cannot ask it again, so it is kept for the next login and said so.
void MainWindow::onRememberLoginClicked(bool remember)
{
    if (!session_.state().loggedIn)
        return; // the login about to be made takes it
    if (!writeAutoLogin(settingsFile(), remember))
        msgbox::error(unableToWrite(config_.settingsPath()));
    setPanel(panelMessage, remember ? rememberLaterText : forgetLaterText);
}

void MainWindow::onLogoutTriggered()
{
    keepNightOutcome_ = false;
    if (const auto warning = session_.logOut())
        msgbox::warning(*warning);
}

void MainWindow::onLogoutFinished(const LogoutResult& result)
{
    if (!result.unreachable.isEmpty() && !result.confirmed)
        msgbox::error(QStringLiteral("注销失败：") + result.unreachable);
    if (!result.confirmed)
        return;
    // First: the day's state, shown as it changes, no longer holds the
    // member's today.
    const bool nightWasOn = midnight_.isArmed() || day_.state().on();
    writeLoggedOut(settingsFile(), true); // the remembered password does not log the member in again
    day_.loggedOut();
    setPanel(panelMessage, logout::doneStatus);
    setPanel(panelToday, QStringLiteral("未登录"));
    setPanel(panelNickname, QStringLiteral("未登录"));
    ui.recordLabel->setCaption(signpage::idleInfo());
    if (nightWasOn)
        setPanel(panelMessage, logout::doneStatus + QStringLiteral("；") + countdown::dailyStoppedStatus + QStringLiteral("已注销"));
    updateTrayTip();
}

// ---- The record and the check-in ------------------------------------------------

void MainWindow::applyRecord(const signpage::SignPage& record)
{
    const auto refreshTip = qScopeGuard([this] { updateTrayTip(); });
    if (record.today == signpage::SignPage::NotCheckedIn)
        setPanel(panelToday, signpage::notCheckedInStatus);
    else if (record.today == signpage::SignPage::CheckedIn)
        setPanel(panelToday, signpage::checkedInStatus);
    if (record.nickname)
        setPanel(panelNickname, *record.nickname);
    // A page that named nothing (the forum away, a page of another kind)
    // leaves the idle text, not the bare placeholders.
    if (!record.lines.isEmpty()) {
        ui.recordLabel->setCaption(recordLinesCaption(record.lines));
        return;
    }
    ui.recordLabel->setCaption(record.info == signpage::infoTemplate() ? signpage::idleInfo() : record.info);
}

// Another plugin's record (k_misign, dc_signin): its own lines, as the page
// named them, one to a line.
QString MainWindow::recordLinesCaption(const QList<QPair<QString, QString>>& lines)
{
    QStringList shown;
    for (const auto& [caption, value] : lines)
        shown << QStringLiteral("%1: <b>%2</b>").arg(caption.toHtmlEscaped(), value.toHtmlEscaped());
    return shown.join(QStringLiteral("\r\n<p>"));
}

// The forum's own moods on the buttons; the member's mood, when the forum
// no longer has it, gives way to the forum's first, said in the status bar.
void MainWindow::onForumMoodsChanged(const QList<moods::Mood>&) { showMoodChoice(choiceShown(ui).mood); }

void MainWindow::showMoodChoice(const QString& wanted)
{
    const QList<moods::Mood>& offered = session_.forumMoods();
    const QString checked = showMoods(ui, offered, wanted);
    // The default mood of a file that names none is nobody's choice: it
    // gives way without a word.
    if (checked != wanted && !offered.isEmpty() && moodChosen_) {
        moodGivenWay_ = wanted;
        setPanel(panelMessage, moods::fallbackNotice(wanted, offered.front()));
    }
}

// The forum's pictures on its moods' buttons; a mood whose picture did not
// come keeps its caption alone.
void MainWindow::onMoodPicturesFetched(const MoodPicturesResult& result)
{
    for (const MoodPicturesResult::Picture& p : result.pictures)
        if (const auto icon = moodIcon(p.picture))
            ui.forumMoodPictures.insert(p.key, *icon);
    showMoods(ui, session_.forumMoods(), choiceShown(ui).mood);
}

std::optional<moods::Mood> MainWindow::moodNamed(const QString& key) const
{
    for (const moods::Mood& mood : session_.forumMoods())
        if (mood.key == key)
            return mood;
    return std::nullopt;
}

void MainWindow::onCheckInClicked()
{
    keepNightOutcome_ = false;
    if (refuseWithoutForum())
        return;
    const auto warning = session_.checkIn({choiceShown(ui), CheckinOrigin::Member, 0});
    if (!warning)
        return;
    msgbox::warning(*warning);
    if (*warning == checkinsubmit::emptySentenceWarning)
        ui.sentenceEdit->setFocus();
}

checkinsubmit::Choice MainWindow::shownChoice() const { return choiceShown(ui); }

void MainWindow::showMessage(const QString& text) { setPanel(panelMessage, text); }

void MainWindow::onCheckInFinished(const CheckinResult& result)
{
    if (!result.error.isEmpty())
        msgbox::error(result.error);
    if (result.record)
        applyRecord(*result.record);
    // During the midnight retries panel 5 counts the retries; only an
    // outcome that ends them replaces the count.
    const bool retry = result.request.origin == CheckinOrigin::Midnight && result.request.attempt > 0;
    const bool retryGoesOn = result.outcome == CheckinResult::AlreadyDone || result.outcome == CheckinResult::Unreadable;
    if (!(retry && retryGoesOn)) {
        QString status = statusOf(result);
        if (result.task)
            status += QStringLiteral("；") + statusOf(*result.task);
        const std::optional<QString> gone = result.moodFellBackFrom ? result.moodFellBackFrom : moodGivenWay_;
        if (gone && result.succeeded())
            if (const auto used = moodNamed(result.moodSent))
                status += QStringLiteral("；") + moods::fallbackNotice(*gone, *used);
        setPanel(panelMessage, status);
    }
    if (result.outcome == CheckinResult::LoginGone) {
        setPanel(panelToday, QStringLiteral("未登录"));
        setPanel(panelNickname, QStringLiteral("未登录"));
    }
}

void MainWindow::onSentenceModeToggled(bool own) { showSentenceMode(ui, own); }

// ---- The midnight check-in ------------------------------------------------------

// Ticking arms tonight's check-in and remembers it for every night;
// unticking stops it and forgets it.
void MainWindow::onMidnightBoxClicked(bool checked)
{
    keepNightOutcome_ = false;
    if (checked && refuseWithoutForum()) {
        showDay();
        return;
    }
    if (const auto warning = day_.setDaily(checked)) {
        ui.checkInBox->setEnabled(true);
        msgbox::warning(*warning);
        if (*warning == checkinsubmit::emptySentenceWarning)
            ui.sentenceEdit->setFocus();
    }
    showDay();
}

// The box, the check-in panel, 今日签到 and the tray tip follow the day's state.
void MainWindow::showDay()
{
    const CheckinDay::State& day = day_.state();
    ui.midnightCheckBox->setChecked(day.on());
    if (day.panelLocked != std::exchange(panelLocked_, day.panelLocked))
        ui.checkInBox->setEnabled(!day.panelLocked);
    if (day.today == CheckinDay::Today::Done)
        setPanel(panelToday, signpage::checkedInStatus);
    else if (day.today == CheckinDay::Today::NotDone)
        setPanel(panelToday, signpage::notCheckedInStatus);
    updateTrayTip();
}

// The countdown label keeps its seconds and adds when the check-in goes
// out on the forum's clock and how long that is.
void MainWindow::onCountdown(const MidnightCheckin::Countdown& shown)
{
    QString caption = countdowntext::of(shown);
    const int left = midnight_.countdown();
    if (midnight_.isArmed() && left > 0 && shown.counting)
        caption += QStringLiteral(" ") + countdown::whenText(left);
    ui.countdownLabel->setCaption(caption);
    ui.countdownLabel->setToolTip(midnight_.isArmed() && left > 0 ? countdown::whenText(left) : QString());
}

// "青禾论坛签到机" and what the nightly check-in will do.
void MainWindow::updateTrayTip()
{
    if (tray_)
        tray_->setToolTip(trayTip + profileSuffix(config_) + QStringLiteral("\n零点自动签到：") + day_.summary());
}

// ---- The forum's day ------------------------------------------------------------

void MainWindow::scheduleForumDay()
{
    // A few seconds after the forum's midnight, so its clock has passed it too.
    forumDayTimer_.start(static_cast<int>(countdown::msToNextForumDay(QDateTime::currentMSecsSinceEpoch()) + 5000));
}

void MainWindow::onForumDayBegins()
{
    if (const auto warning = session_.loginExpiryWarning(); warning && !isVisible())
        trayarea::notify(tray_, QStringLiteral("登录即将过期"), *warning);
    if (session_.state().loggedIn)
        session_.readRecord();
    scheduleForumDay();
}
