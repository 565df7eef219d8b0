/*
 * Runs the main window of a forum check-in tool: it logs a member in with a captcha, posts the
 * daily check-in by hand or at the forum's midnight, and logs out. Handlers read the controls,
 * send requests through HttpSend, let the login or check-in helpers read the answer, then write
 * the outcome to state_ and the controls. A login or a greeting leads to getms, which refreshes
 * the formhash that qiandao needs. For midnight, sCheckBox1Click arms Timer2, Timer2 calls qiandao
 * at the deadline, and qiandao starts Timer3 when an armed attempt must be repeated.
 */
#include "app/Unit1.h"

#include "app/AppConfig.h"
#include "checkin/CheckinSubmit.h"
#include "checkin/Countdown.h"
#include "checkin/SignPage.h"
#include "login/Captcha.h"
#include "login/LoginPage.h"
#include "login/LoginSubmit.h"
#include "login/Logout.h"
#include "net/BytesToStream.h"
#include "net/HttpSend.h"
#include "platform/CookieStore.h"
#include "platform/HttpRequest.h"
#include "platform/IniFile.h"
#include "platform/Trim.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/ErrorGuard.h"
#include "platform/widgets/HtmlLabel.h"
#include "platform/widgets/MessageBox.h"
#include "platform/widgets/SkinManager.h"
#include "settings/Scramble.h"
#include "settings/SettingsFile.h"
#include "settings/Unit2.h"
#include "settings/Unit3.h"

#include "platform/widgets/Resources.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QGroupBox>
#include <QImageReader>
#include <QLineEdit>
#include <QMenu>
#include <QMovie>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QShowEvent>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QToolButton>

namespace {
const AppConfig& config() { return AppConfig::current(); }
// Panel numbers count from 0 in the list setupTForm1 gives the status bar. Even panels hold
// captions and odd ones their values, so 3 is the value beside "今日签到：". Moving a panel there means
// changing these numbers.
constexpr int panelNickname = 1;
constexpr int panelToday = 3;
constexpr int panelMessage = 5;
} // namespace

// Built on the first call and returned by reference afterwards. FormCreate draws a row number
// below 20, so the list must keep at least 20 rows. The mark {昵称} stays in the text here; qiandao
// hands the sentence and the nickname to prepareSentence.
const QStringList& TForm1::defaultSentences()
{
    static const QStringList rows = {
        "青禾签到机，一机在手，青贝我有",
        "学而时习之，不亦说乎？有朋自青禾来，不亦乐乎？",
        "{昵称}，今日到此一游",
        "学霸在此，尔等受死",
        "那些年，我们一起在青禾签到的日子",
        "阿澄，我爱你，^_^o~ 努力！",
        "我是条江中的小鱼，正在努力游向大海",
        "肚子好饿，也不能不忘来签到",
        "为什么我常来青禾转转，因为我对这社区爱得深沉",
        "给时间一点时间，让过去过去，让开始开始。",
        "开心生活，丢掉烦恼，安排目标，完成规划！",
        "从学而终，绝不放松！",
        "我们一起来晒呀晒太阳",
        "你见或者不见我，我就在那里，不悲不喜",
        "真对真，假对假，真对不了假，假对得了真",
        "{昵称}还是处男啊，求破！",
        "拿青春赌命运，何不潇洒走一回！",
        "活到老，学到老，加油！",
        "刚忙完了，偷一下合懒先.......嘻嘻~~~",
        "生活中最大的快乐，莫过于学习",
    };
    return rows;
}

// The order matters: setupTForm1 fills ui, and connectHandlers uses those controls and the three
// timers, so all must exist first. FormCreate comes last because it reads the settings file, which
// changes controls and the skin manager.
TForm1::TForm1(QWidget* parent) : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                                                      | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    initToolResources();
    setObjectName(QStringLiteral("Form1"));
    setupTForm1(this, ui);
    // Centres the window from the size setupTForm1 has fixed. On a 1920 x 1040 area starting at
    // 0,0 the centre is (959, 519); minus the window's own (295, 319) this gives a top left corner
    // of (664, 200).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    sSkinManager1 = new SkinManager(this);
    Timer1 = new STimer(this);
    Timer2 = new STimer(this, Qt::PreciseTimer);
    Timer3 = new STimer(this);
    connectHandlers();
    guarded([this] { FormCreate(); });
}

TForm1::~TForm1() { FormDestroy(); }

// Called once, from the constructor; a second call would connect the menu actions twice and run
// their handlers twice per click.
void TForm1::connectHandlers()
{
    onClick(ui.sButton1, [this] { sButton1Click(); });
    onClick(ui.sButton2, [this] { sButton2Click(); });
    onClick(ui.sButton3, [this] { sButton3Click(); });
    onChange(ui.sEdit4, [this] { sEdit4Change(); });
    onChange(ui.sComboBox1, [this] { sComboBox1Change(); });
    onChange(ui.sComboBox2, [this] { sComboBox2Change(); });
    onClick(ui.sCheckBox1, [this] { sCheckBox1Click(); });
    onClick(ui.sCheckBox2, [this] { sCheckBox2Click(); });
    onClick(ui.sRadioButton1, [this] { sRadioButton1Click(); });
    onClick(ui.sRadioButton2, [this] { sRadioButton2Click(); });
    const std::array<void (TForm1::*)(), 9> moods = {
        &TForm1::sSpeedButton1Click, &TForm1::sSpeedButton2Click, &TForm1::sSpeedButton3Click,
        &TForm1::sSpeedButton4Click, &TForm1::sSpeedButton5Click, &TForm1::sSpeedButton6Click,
        &TForm1::sSpeedButton7Click, &TForm1::sSpeedButton8Click, &TForm1::sSpeedButton9Click};
    // The member pointer is captured by value because the moods array is gone once this method
    // returns. Entry n must belong to button n.
    for (size_t n = 0; n < moods.size(); ++n)
        onClick(static_cast<QAbstractButton*>(ui.sSpeedButton[n]), [this, f = moods[n]] { (this->*f)(); });
    Timer1->onTimer([this] { Timer1Timer(); });
    Timer2->onTimer([this] { Timer2Timer(); });
    Timer3->onTimer([this] { Timer3Timer(); });
    connect(ui.N1, &QAction::triggered, this, [this] { guarded([this] { N1Click(); }); });
    connect(ui.N2, &QAction::triggered, this, [this] { guarded([this] { N2Click(); }); });
    connect(ui.N3, &QAction::triggered, this, [this] { guarded([this] { N3Click(); }); });
    connect(ui.g1, &QAction::triggered, this, [this] { guarded([this] { g1Click(); }); });
}

// ---- Start-up, window and notification area -------------------------------

void TForm1::FormCreate()
{
    // The record is filled first, and the icon then takes its tip, balloon title and balloon text
    // from it.
    TrayIconData& t = state_.trayIcon;
    t.structureSize = 936;
    t.iconId = 1;
    t.flags = 0x17;
    t.callbackMessage = TrayCallbackMessage;
    t.tip = QStringLiteral("青禾论坛签到机");
    t.balloonText = QStringLiteral("今天你逛青禾了吗？");
    t.balloonTimeout = 0;
    t.balloonTitle = QStringLiteral("青禾工作室");
    t.balloonIconFlags = 4;
    tray_ = new QSystemTrayIcon(QIcon(QStringLiteral(":/app.png")), this);
    tray_->setToolTip(t.tip);
    // Qt's activation reasons are turned into the Windows mouse messages OnTrayNotify expects: a
    // plain click becomes the left button, a context request the right one. Other reasons, such as
    // a double click, are ignored.
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            guarded([this] { OnTrayNotify(WM_LBUTTONDOWN); });
        else if (reason == QSystemTrayIcon::Context)
            guarded([this] { OnTrayNotify(WM_RBUTTONDOWN); });
    });
    tray_->show();
    if (QSystemTrayIcon::supportsMessages())
        tray_->showMessage(t.balloonTitle, t.balloonText, QIcon(QStringLiteral(":/app.png")));

    // These starting values must be in place before applySettingsFile, which replaces some of
    // them. With no stored mode, for example, sayMode stays "1", matching the radio button the
    // layout has checked.
    state_.infoTemplate = signpage::infoTemplate();
    state_.questionId = 0;
    state_.captchaOk = false;
    state_.loggedIn = false;
    state_.mood = QStringLiteral("kx");
    state_.retriesLeft = 5;
    state_.sayMode = QStringLiteral("1");
    state_.fastReply = QStringLiteral("1");
    state_.rememberLogin = true;
    state_.nickname.clear();

    // bounded(20) yields 0 to 19, one for each row of defaultSentences. A sentence stored in the
    // settings file replaces this pick below.
    const int row = static_cast<int>(QRandomGenerator::global()->bounded(20));
    ui.sEdit5->setText(defaultSentences()[row]);

    applySettingsFile();
}

// Copies the settings file into the controls and into state_, which must agree because the request
// bodies are built from state_ as well as from the typed texts. Missing or empty texts leave the
// present control text alone.
void TForm1::applySettingsFile()
{
    using namespace settingskeys;
    const IniFile ini(config().settingsPath(), config().codePage);
    // The key needs its namespace here, since the local variable of the same name already hides it
    // inside its own initializer.
    if (const QString user = ini.readString(login, settingskeys::user); !user.isEmpty())
        ui.sEdit1->setText(user);
    if (const QString stored = ini.readString(login, password); !stored.isEmpty()) {
        // A stored password that cannot be read is reported, and only that
        // value is skipped: the later settings still apply.
        try {
            ui.sEdit2->setText(UnscrambleText(stored, config().scrambleKey));
        } catch (const ConversionError& e) {
            msgbox::error(QString::fromUtf8(e.what()));
        }
    }
    const bool remember = ini.readBool(login, autoLogin, false);
    ui.sCheckBox2->setChecked(remember);
    state_.rememberLogin = remember;

    // The index is read back from the box rather than taken from the file: a number outside the
    // list leaves the box with no selection, -1, which then counts as question 0 with the answer
    // field disabled.
    ui.sComboBox1->setCurrentIndex(ini.readInteger(login, question, 0));
    const int questionIndex = ui.sComboBox1->currentIndex();
    ui.sEdit3->setEnabled(questionIndex > 0);
    state_.questionId = questionIndex > 0 ? questionIndex : 0;
    if (const QString stored = ini.readString(login, answer); !stored.isEmpty())
        ui.sEdit3->setText(stored);

    const int moodIndex = ini.readInteger(checkin, mood, 0);
    // Nine moods, 0 to 8. A stored 9 or -1 is skipped, so the mood set in FormCreate and the
    // button checked by the layout remain.
    if (moodIndex >= 0 && moodIndex <= 8) {
        state_.mood = checkinsubmit::moodCodes()[moodIndex];
        ui.sSpeedButton[static_cast<size_t>(moodIndex)]->setChecked(true);
    }
    const QString storedMode = ini.readString(checkin, mode);
    // Other values, an absent one included, change nothing and leave the mode the layout and
    // FormCreate have set up.
    if (storedMode == u"1")
        setSentenceMode(true);
    else if (storedMode == u"2")
        setSentenceMode(false);
    if (const QString stored = ini.readString(checkin, sentence); !stored.isEmpty())
        ui.sEdit5->setText(stored);
    const int fastIndex = ini.readInteger(checkin, fast, 0);
    ui.sComboBox2->setCurrentIndex(fastIndex);
    // The reply number counts from 1 while the box counts from 0, so index 0 gives "1". Widening
    // before the addition keeps the largest int from overflowing.
    state_.fastReply = QString::number(static_cast<long long>(fastIndex) + 1);

    if (ini.readBool(skin, randomSkin, false)) {
        sSkinManager1->setAnimated(false);
        // The bound is exclusive, so the offset lies between 0 and 360.
        sSkinManager1->setHueOffset(static_cast<int>(QRandomGenerator::global()->bounded(361)));
        sSkinManager1->setAnimated(true);
    } else {
        sSkinManager1->setSaturation(ini.readInteger(skin, saturation, 0));
        sSkinManager1->setHueOffset(ini.readInteger(skin, hue, 0));
    }
}

// Switches between the member's own sentence and the quick list. The edit field and the combo box
// lie on the same spot, so one must be hidden whenever the other is shown. sayMode has to follow,
// because qiandao decides by it, not by the radio buttons, whether to read the edit field.
void TForm1::setSentenceMode(bool own)
{
    if (own) {
        ui.sRadioButton1->setChecked(true);
        ui.sLabel7->setText(QStringLiteral("我今天最想说："));
        ui.sEdit5->setEnabled(true);
        ui.sEdit5->setVisible(true);
        ui.sComboBox2->setEnabled(false);
        ui.sComboBox2->setVisible(false);
        state_.sayMode = QStringLiteral("1");
    } else {
        ui.sLabel7->setText(QStringLiteral("快速语句选择："));
        ui.sEdit5->setEnabled(false);
        ui.sEdit5->setVisible(false);
        ui.sComboBox2->setEnabled(true);
        ui.sComboBox2->setVisible(true);
        ui.sRadioButton2->setChecked(true);
        state_.sayMode = QStringLiteral("2");
    }
}

// Starts the delayed greeting check of Timer1Timer, so the window can appear before the request is
// sent. It runs again when the window comes back from the notification area.
void TForm1::FormShow() { Timer1->setInterval(100); }

// Reached from closeEvent and again from the destructor; destroyed_ makes the second call do
// nothing. tray_ is null until FormCreate has made the icon.
void TForm1::FormDestroy()
{
    if (destroyed_)
        return;
    destroyed_ = true;
    if (tray_)
        tray_->hide();
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore from the task bar;
    // leaving them out keeps them from repeating the greeting check.
    if (!event->spontaneous())
        guarded([this] { FormShow(); });
}

// Minimizing hides the window. The hiding is put off to the next turn of the event loop, so that
// it does not happen in the middle of the state change being reported.
void TForm1::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        QTimer::singleShot(0, this, [this] { guarded([this] { OnSysCommand(SC_MINIMIZE); }); });
}

// Quits explicitly, so that the end of the program does not hang on Qt seeing its last visible
// window close; the window may be hidden when 退出软件 is chosen.
void TForm1::closeEvent(QCloseEvent* event)
{
    FormDestroy();
    event->accept();
    QCoreApplication::quit();
}

void TForm1::OnSysCommand(unsigned command)
{
    // Windows uses the low four bits of a system command itself, so they are masked off before
    // comparing: 0xF022 still counts as SC_MINIMIZE, 0xF020.
    if ((command & 0xFFF0) == SC_MINIMIZE) {
        hide();
        return;
    }
    if ((command & 0xFFF0) == SC_CLOSE)
        close();
}

void TForm1::OnTrayNotify(unsigned mouseMessage)
{
    if (mouseMessage == WM_LBUTTONDOWN) {
        if (!isVisible()) {
            // A window hidden by minimizing still carries the minimized state; without clearing
            // it, show would bring it back minimized.
            setWindowState(windowState() & ~Qt::WindowMinimized);
            show();
        }
    } else if (mouseMessage == WM_RBUTTONDOWN) {
        activateWindow();
        ui.PopupMenu1->popup(QCursor::pos());
    }
}

void TForm1::N3Click() { close(); }

void TForm1::g1Click()
{
    TForm2 dialog(*sSkinManager1);
    dialog.exec();
}

void TForm1::N1Click()
{
    TForm3 dialog;
    dialog.exec();
}

// ---- Login ---------------------------------------------------------------

void TForm1::greetingPath()
{
    // Shared by Timer1Timer and sButton1Click for a member the forum already greets. No captcha or
    // password is needed; the check-in box is opened and getms loads the member's data.
    state_.loggedIn = true;
    ui.sGroupBox2->setEnabled(true);
    getms();
    ui.sStatusBar1->setPanelText(panelMessage, loginpage::greetingStatus);
}

void TForm1::Timer1Timer()
{
    // Switched off before the request, which makes the timer fire once per FormShow however long
    // the answer takes.
    Timer1->setInterval(0);
    QString page;
    HttpSend(loginpage::address(config().forumBase), QStringLiteral("GET"), {}, {}, page);
    if (loginpage::greetsMember(page))
        greetingPath();
}

// Fetches the login page and prepares a login. Refusal is tested first, then an existing login,
// and only a page that is neither goes on to the captcha. Tokens missing from the page leave the
// former ones in state_.
void TForm1::sButton1Click()
{
    QString page;
    HttpSend(loginpage::address(config().forumBase), QStringLiteral("GET"), {}, {}, page);
    const loginpage::LoginPage found = loginpage::read(page);
    if (found.refused) {
        msgbox::warning(loginpage::refusedWarning);
        return;
    }
    if (found.greeting) {
        greetingPath();
        return;
    }
    if (found.formhash)
        state_.formhash = *found.formhash;
    if (found.loginhash)
        state_.loginhash = *found.loginhash;
    if (found.captchaScript)
        captchaFetch(*found.captchaScript, page);
}

// Loads the captcha script, keeps its values for the later validation, then shows the picture. The
// page parameter is overwritten with the script's text. Returning early leaves the old picture and
// the state of the answer field as they were.
void TForm1::captchaFetch(const QString& scriptAddress, QString& page)
{
    // A failed script request leaves the login page in the text, which is
    // then searched instead.
    HttpSend(scriptAddress, QStringLiteral("GET"), {}, captcha::scriptReferer(config().forumBase), page);
    const captcha::Script script = captcha::readScript(page);
    if (script.pk)
        state_.yxmPk = *script.pk;
    if (script.sid)
        state_.yxmChallenge = *script.sid;
    if (!script.pictureAddress)
        return;

    // The picture comes as bytes, from a request object of its own without
    // the forum header set. A failure here reaches the standard error box.
    HttpRequest request(&CookieStore::shared());
    request.open(QStringLiteral("GET"), *script.pictureAddress);
    request.send();

    const std::unique_ptr<QBuffer> stream = BytesToStream(request.responseBody());
    if (!stream)
        return;
    stream->seek(0);
    const QByteArray picture = stream->data();
    // peek looks at the first two bytes without moving the read position, so the GIF probe below
    // still starts at the beginning.
    switch (captcha::pictureFormat(stream->peek(2))) {
    case captcha::PictureFormat::Gif: {
        QImageReader probe(stream.get(), "gif");
        if (probe.read().isNull())
            return; // a picture that does not decode changes nothing
        // The movie reads its frames while it plays, long after stream is destroyed on return. It
        // therefore gets a buffer of its own, which is made its child so that both are deleted
        // together. The label in turn is the movie's parent.
        auto* buffer = new QBuffer;
        buffer->setData(picture);
        buffer->open(QIODevice::ReadOnly);
        auto* movie = new QMovie(buffer, "gif", ui.Image1);
        buffer->setParent(movie);
        movie->setSpeed(100);
        ui.Image1->setMovie(movie);
        // The old movie is released only after the label has taken the new one, and through
        // deleteLater, so events still under way for it can finish.
        if (captchaMovie_)
            captchaMovie_->deleteLater();
        captchaMovie_ = movie;
        movie->start();
        break;
    }
    case captcha::PictureFormat::Png: {
        QPixmap pixmap;
        if (!pixmap.loadFromData(picture, "png"))
            return;
        // The label is detached from a running movie first; a still picture then replaces it and
        // captchaMovie_ must not keep pointing to the released movie.
        ui.Image1->setMovie(nullptr);
        if (captchaMovie_) {
            captchaMovie_->deleteLater();
            captchaMovie_ = nullptr;
        }
        ui.Image1->setPixmap(pixmap);
        break;
    }
    case captcha::PictureFormat::Other:
        break;
    }
    showStatusPicture(QStringLiteral("l"));
    ui.sEdit4->setEnabled(true);
    ui.sEdit4->setText(QString());
}

void TForm1::showStatusPicture(const QString& name) { ui.Image2->setPixmap(QPixmap(QStringLiteral(":/") + name)); }

// Asks the captcha service about the text typed so far. An empty field or a missing challenge ends
// the call, so clearing the field after a new picture sends no request.
void TForm1::sEdit4Change()
{
    const QString typed = ui.sEdit4->text();
    if (state_.yxmChallenge.isEmpty() || typed.isEmpty())
        return;
    QString answer;
    HttpSend(captcha::validationAddress(config().captchaApiBase, typed, state_.yxmChallenge), QStringLiteral("GET"),
             {}, {}, answer);
    const captcha::Validation v = captcha::readValidation(answer);
    switch (v.outcome) {
    case captcha::Validation::Accepted:
        state_.yxmResult = v.result;
        ui.sButton2->setEnabled(true);
        state_.captchaOk = true;
        showStatusPicture(QStringLiteral("ri"));
        break;
    // Without a result value there is nothing to store for the login, so the captcha state, the
    // picture and the button stay as they are.
    case captcha::Validation::AcceptedWithoutResult:
        break;
    // The login button is not disabled here; sButton2Click passes captchaOk on to localCheck,
    // which can return a warning before anything is sent.
    case captcha::Validation::Rejected:
        state_.captchaOk = false;
        showStatusPicture(QStringLiteral("error"));
        break;
    }
}

// Sends the login after the local check. The post address carries the loginhash from the last
// login page, and classify sorts the answer into the cases below; loggedIn changes only on
// Welcome.
void TForm1::sButton2Click()
{
    const loginsubmit::Typed typed{ui.sEdit1->text(), ui.sEdit2->text(), ui.sEdit3->text(), ui.sEdit4->text()};
    if (const auto warning = loginsubmit::localCheck(typed, state_.captchaOk)) {
        msgbox::warning(*warning);
        return;
    }
    const QString body = loginsubmit::buildBody(state_, typed, config().forumBase, config().codePage);
    QString answer;
    HttpSend(loginsubmit::postAddress(config().forumBase, state_.loginhash), QStringLiteral("POST"), body, {}, answer);
    const loginsubmit::Answer outcome = loginsubmit::classify(answer);
    switch (outcome.outcome) {
    case loginsubmit::Answer::Welcome:
        ui.sStatusBar1->setPanelText(panelMessage, loginsubmit::successStatus);
        state_.loggedIn = true;
        getms();
        ui.sGroupBox2->setEnabled(true);
        break;
    case loginsubmit::Answer::SecurityQuestion:
        msgbox::warning(loginsubmit::securityWarning);
        break;
    case loginsubmit::Answer::Failed:
        if (outcome.forumMessage)
            msgbox::error(*outcome.forumMessage);
        break;
    case loginsubmit::Answer::CaptchaWrong:
        msgbox::error(loginsubmit::captchaWrongError);
        break;
    case loginsubmit::Answer::None:
        break;
    }
}

void TForm1::sComboBox1Change()
{
    const int index = ui.sComboBox1->currentIndex();
    if (index > 0) {
        ui.sEdit3->setEnabled(true);
        ui.sEdit3->setFocus();
    } else {
        ui.sEdit3->setEnabled(false);
    }
    state_.questionId = index;
}

void TForm1::sCheckBox2Click() { state_.rememberLogin = ui.sCheckBox2->isChecked(); }

// Logs out in three requests: the index page for a current formhash, the logout itself, then the
// clearing of cookies. If the index page yields no formhash, the one from an earlier page is used.
void TForm1::N2Click()
{
    if (!state_.loggedIn) {
        msgbox::warning(logout::notLoggedInWarning);
        return;
    }
    const QString base = config().forumBase;
    QString page;
    HttpSend(logout::indexAddress(base), QStringLiteral("GET"), {}, {}, page);
    if (const auto hash = logout::linkFormhash(page))
        state_.formhash = *hash;
    HttpSend(logout::logoutAddress(base, state_.formhash), QStringLiteral("GET"), {}, {}, page);
    // This answer goes into a separate text, because confirmed must judge the logout's answer
    // still held in page.
    QString ignored;
    HttpSend(logout::clearCookiesAddress(base, state_.formhash), QStringLiteral("GET"), {}, {}, ignored);
    if (!logout::confirmed(page))
        return;
    ui.sStatusBar1->setPanelText(panelMessage, logout::doneStatus);
    ui.sStatusBar1->setPanelText(panelToday, QStringLiteral("未登录"));
    ui.sStatusBar1->setPanelText(panelNickname, QStringLiteral("未登录"));
    ui.sHTMLLabel1->setCaption(state_.infoTemplate);
    // The formhash is kept, but with loggedIn false qiandao refuses to post. Stopping Timer2 below
    // also ends a countdown that was still running.
    state_.loggedIn = false;
    ui.sCheckBox1->setChecked(false);
    Timer2->setInterval(0);
    state_.nickname.clear();
    ui.sHTMLLabel2->setCaption(countdown::idleText());
}

// ---- Check-in --------------------------------------------------------------

void TForm1::getms()
{
    // Reads the sign page after a login, a greeting or a successful check-in. Parts the page does
    // not give leave their panel and state_ value unchanged, while the information label is set on
    // each call.
    QString page;
    HttpSend(signpage::address(config().forumBase), QStringLiteral("GET"), {}, {}, page);
    const signpage::SignPage found = signpage::read(page, state_.infoTemplate);
    if (found.today == signpage::SignPage::NotCheckedIn)
        ui.sStatusBar1->setPanelText(panelToday, signpage::notCheckedInStatus);
    else if (found.today == signpage::SignPage::CheckedIn)
        ui.sStatusBar1->setPanelText(panelToday, signpage::checkedInStatus);
    if (found.formhash)
        state_.formhash = *found.formhash;
    if (found.nickname) {
        ui.sStatusBar1->setPanelText(panelNickname, *found.nickname);
        state_.nickname = *found.nickname;
    }
    ui.sHTMLLabel1->setCaption(found.info);
}

// Posts one check-in, called by the button, by Timer2 at midnight and by Timer3 for retries. It
// reports in the message panel and, when the midnight box is ticked, also decides whether Timer3
// goes on or the box is cleared.
void TForm1::qiandao()
{
    using checkinsubmit::Answer;
    if (state_.formhash.isEmpty() || !state_.loggedIn) {
        msgbox::warning(checkinsubmit::notLoggedInWarning);
        return;
    }
    QString sentence;
    // In the quick mode the sentence stays empty, and buildBody takes the choice from state_.
    if (state_.sayMode == u"1") {
        const auto prepared = checkinsubmit::prepareSentence(ui.sEdit5->text(), state_.nickname);
        if (!prepared) {
            msgbox::warning(checkinsubmit::emptySentenceWarning);
            ui.sEdit5->setFocus();
            return;
        }
        sentence = *prepared;
    }
    const QString base = config().forumBase;
    const QString body = checkinsubmit::buildBody(state_, sentence, config().codePage);
    QString answer;
    HttpSend(checkinsubmit::postAddress(base), QStringLiteral("POST"), body, checkinsubmit::referer(base), answer);
    const Answer outcome = checkinsubmit::classify(answer);
    const bool armed = ui.sCheckBox1->isChecked();
    switch (outcome.outcome) {
    case Answer::Success: {
        if (outcome.reward)
            ui.sStatusBar1->setPanelText(panelMessage, checkinsubmit::successStatus(*outcome.reward));
        // The answer is not used. getms follows so that the panels show the state after the
        // check-in.
        QString discarded;
        HttpSend(checkinsubmit::spaceAddress(base, config().authorMemberId), QStringLiteral("GET"), {}, {}, discarded);
        getms();
        if (ui.sCheckBox1->isChecked()) {
            ui.sCheckBox1->setChecked(false);
            Timer3->setInterval(0);
        }
        break;
    }
    case Answer::AlreadyDone:
        ui.sStatusBar1->setPanelText(panelMessage, checkinsubmit::alreadyDoneStatus);
        // At an armed midnight this answer can still refer to the day just ending, so the attempt
        // is repeated after two seconds.
        if (armed)
            Timer3->setInterval(2000);
        break;
    case Answer::GroupRefused:
        ui.sStatusBar1->setPanelText(panelMessage, checkinsubmit::groupRefusedStatus);
        // Repeating would not change a refusal. With the box cleared, the next tick of Timer3
        // stops that timer too.
        ui.sCheckBox1->setChecked(false);
        break;
    case Answer::SentenceRefused:
        ui.sStatusBar1->setPanelText(panelMessage, checkinsubmit::sentenceRefusedStatus);
        ui.sCheckBox1->setChecked(false);
        break;
    case Answer::None:
        // Unattended, an answer we cannot read (a failed exchange) is retried
        // like a day that has not begun yet, so the day's check-in is not lost.
        if (armed)
            Timer3->setInterval(2000);
        break;
    }
}

void TForm1::sButton3Click() { qiandao(); }

// The index, 0 to 8, is shared by the buttons, the captions and moodCodes. The buttons form an
// exclusive group, so the checked one carries the current mood.
void TForm1::moodButtonClick(int index)
{
    if (ui.sSpeedButton[static_cast<size_t>(index)]->isChecked())
        state_.mood = checkinsubmit::moodCodes()[index];
}

void TForm1::sRadioButton1Click()
{
    if (ui.sRadioButton1->isChecked())
        setSentenceMode(true);
}

void TForm1::sRadioButton2Click()
{
    if (ui.sRadioButton2->isChecked())
        setSentenceMode(false);
}

// Same numbering from 1 as in applySettingsFile: the sixth sentence, index 5, is kept as "6".
void TForm1::sComboBox2Change() { state_.fastReply = QString::number(ui.sComboBox2->currentIndex() + 1); }

// ---- Midnight check-in ------------------------------------------------------

void TForm1::sCheckBox1Click()
{
    if (!state_.formhash.isEmpty() && state_.loggedIn) {
        // An empty sentence is refused now, while the member is present; at midnight the same
        // warning would hold up qiandao with nobody there to answer it.
        if (state_.sayMode == u"1" && trimControls(ui.sEdit5->text()).isEmpty()) {
            if (ui.sCheckBox1->isChecked()) {
                msgbox::warning(checkinsubmit::emptySentenceWarning);
                ui.sEdit5->setFocus();
            }
            ui.sCheckBox1->setChecked(false);
        }
        if (ui.sCheckBox1->isChecked())
            armMidnightCheckin();
    } else {
        if (ui.sCheckBox1->isChecked())
            msgbox::warning(countdown::loginFirstWarning);
        ui.sCheckBox1->setChecked(false);
    }
    // The box is read again because the steps above, armMidnightCheckin among them, may have
    // cleared it. In that case everything is put back to the idle state.
    if (!ui.sCheckBox1->isChecked()) {
        ui.sGroupBox2->setEnabled(true);
        Timer2->setInterval(0);
        ui.sHTMLLabel2->setCaption(countdown::idleText());
    }
}

void TForm1::armMidnightCheckin()
{
    // The forum server's clock, from the Date header of one plain request
    // without cookies or the forum header set.
    QByteArray headers;
    // A failed request leaves headers empty and is then handled by the check on the time, not by
    // an error box.
    try {
        HttpRequest request(nullptr);
        request.open(QStringLiteral("GET"), config().forumBase);
        request.send();
        headers = request.allResponseHeaders();
    } catch (const std::exception&) {
    }
    const auto time = countdown::readServerTime(QString::fromLatin1(headers));
    if (!time) {
        // Without the server's time nothing can be armed: say so, and do not
        // leave a ticked box that does nothing.
        ui.sStatusBar1->setPanelText(panelMessage, countdown::noServerTimeStatus);
        ui.sCheckBox1->setChecked(false);
        return;
    }
    state_.serverHour = time->hour;
    state_.serverMinute = time->minute;
    state_.serverSecond = time->second;
    state_.countdown = countdown::secondsToForumMidnight(*time);
    // The deadline is this program's clock plus the seconds left on the server's clock, so a local
    // clock set wrongly does not shift the check-in.
    deadline_.arm(countdown::Deadline::Clock::now(), state_.countdown);
    // Locks mood, sentence and mode during the countdown. The midnight box lies in another group
    // and can still be cleared.
    ui.sGroupBox2->setEnabled(false);
    state_.retriesLeft = 5;
    ui.sStatusBar1->setPanelText(panelMessage, countdown::armedStatus);
    Timer2->setInterval(1000);
    ui.sHTMLLabel2->setCaption(countdown::countingText(state_.countdown));
}

void TForm1::Timer2Timer()
{
    if (!ui.sCheckBox1->isChecked()) {
        Timer2->setInterval(0);
        return;
    }
    // Counted from the deadline, so ticks delayed by requests or dialogs
    // do not make the check-in late.
    const auto now = countdown::Deadline::Clock::now();
    state_.countdown = deadline_.secondsLeft(now);
    if (state_.countdown <= 0) {
        state_.countdown = 0;
        // Stopped before qiandao, so that one deadline leads to one call from this timer.
        Timer2->setInterval(0);
        // Never before the forum's midnight: an early tick waits out the rest.
        if (const long long wait = deadline_.millisecondsLeft(now); wait > 0)
            QThread::msleep(static_cast<unsigned long>(wait));
        qiandao();
    }
    ui.sHTMLLabel2->setCaption(countdown::countingText(state_.countdown));
}

// Repeats the check-in up to five times, about two seconds apart. retriesLeft starts at 5, so the
// attempt shown is 6 - 5 = 1, then 2, up to 5; the tick that finds 0 gives up and clears the box.
void TForm1::Timer3Timer()
{
    if (state_.retriesLeft <= 0) {
        ui.sCheckBox1->setChecked(false);
        Timer3->setInterval(0);
        ui.sStatusBar1->setPanelText(panelMessage, countdown::failedStatus);
        return;
    }
    if (ui.sCheckBox1->isChecked()) {
        qiandao();
        ui.sStatusBar1->setPanelText(panelMessage, countdown::retryStatus(6 - state_.retriesLeft));
    } else {
        // The box was cleared since the last tick, by the member or by a refusal, so the retries
        // end here.
        Timer3->setInterval(0);
    }
    --state_.retriesLeft;
}
