// The main window's layout: every control with its place, size and texts.
#include "gui/MainWindowLayout.h"

#include "gui/CountdownText.h"

#include "core/forum/SignPage.h"
#include "core/forum/Countdown.h"
#include "gui/HtmlLabel.h"
#include "core/settings/Lists.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QToolButton>

namespace {

constexpr int titleStripHeight = 22;

template <typename W>
W* place(W* widget, int left, int top, int width, int height, const char* name = nullptr)
{
    widget->setGeometry(left, top, width, height);
    if (name)
        widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLabel* label(QWidget* parent, const QString& text, int left, int top, int width, int height)
{
    auto* l = place(new QLabel(text, parent), left, top, width, height);
    l->setTextFormat(Qt::PlainText);
    return l;
}

QLineEdit* edit(QWidget* parent, int left, int top, int width, int height, const char* name)
{
    return place(new QLineEdit(parent), left, top, width, height, name);
}

QGroupBox* group(QWidget* parent, const QString& title, int left, int top, int width, int height, const char* name)
{
    return place(new QGroupBox(title, parent), left, top, width, height, name);
}

} // namespace

QFont toolFont(int pixelSize)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("WenQuanYi Micro Hei")});
    font.setPixelSize(pixelSize);
    return font;
}

void setupMainWindow(QWidget* window, MainWindowUi& ui, const QString& caption)
{
    window->setFont(toolFont());
    window->setWindowTitle(caption);
    window->setWindowIcon(QIcon(QStringLiteral(":/app.png")));
    window->setFixedSize(592, 618 + titleStripHeight);

    // Title strip: the caption and the options menu.
    ui.titleBar = place(new QWidget(window), 0, 0, 592, titleStripHeight, "titleBar");
    ui.titleCaption = label(ui.titleBar, caption, 4, 2, 304, 19);
    ui.optionsMenu = new QMenu(window);
    ui.optionsMenu->setObjectName(QStringLiteral("optionsMenu"));
    ui.logoutAction = ui.optionsMenu->addAction(QStringLiteral("注销账号"));
    ui.settingsAction = ui.optionsMenu->addAction(QStringLiteral("参数设置"));
    ui.autostartAction = ui.optionsMenu->addAction(QStringLiteral("开机自动启动"));
    ui.autostartAction->setCheckable(true);
    ui.historyAction = ui.optionsMenu->addAction(QStringLiteral("签到记录"));
    ui.aboutAction = ui.optionsMenu->addAction(QStringLiteral("关于作者"));
    ui.quitAction = ui.optionsMenu->addAction(QStringLiteral("退出软件"));
    ui.optionsButton = place(new QToolButton(ui.titleBar), 592 - 60 - 2, 1, 60, 20, "optionsButton");
    ui.optionsButton->setText(QStringLiteral("选项"));
    ui.optionsButton->setPopupMode(QToolButton::InstantPopup);
    ui.optionsButton->setMenu(ui.optionsMenu);

    auto* client = place(new QWidget(window), 0, titleStripHeight, 592, 618, "client");

    // Login.
    ui.loginBox = group(client, QStringLiteral("登录"), 8, 8, 576, 193, "loginBox");
    QWidget* g = ui.loginBox;
    for (QLabel* l : {label(g, QStringLiteral("用户名："), 18, 32, 48, 13), label(g, QStringLiteral("密    码："), 18, 74, 48, 13),
                      label(g, QStringLiteral("安全提问："), 18, 114, 60, 13), label(g, QStringLiteral("答    案："), 18, 154, 48, 13)})
        l->adjustSize();
    ui.userEdit = edit(g, 78, 28, 139, 21, "userEdit");
    ui.passwordEdit = edit(g, 78, 70, 139, 21, "passwordEdit");
    ui.passwordEdit->setEchoMode(QLineEdit::Password);
    ui.passwordEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // "*"
    ui.questionList = place(new QComboBox(g), 78, 111, 158, 21, "questionList");
    ui.questionList->addItems(securityQuestions());
    ui.answerEdit = edit(g, 78, 149, 117, 21, "answerEdit");
    ui.answerEdit->setEnabled(false);
    ui.captchaEdit = edit(g, 258, 155, 57, 21, "captchaEdit");
    ui.captchaEdit->setEnabled(false);
    ui.captchaEdit->setToolTip(QStringLiteral("请输入图中红色文字或算术结果"));
    ui.captchaStatusPicture = place(new QLabel(g), 319, 152, 27, 24, "captchaStatusPicture");
    ui.captchaStatusPicture->setPixmap(QPixmap(QStringLiteral(":/r")));
    ui.captchaButton = place(new QPushButton(QStringLiteral("获取验证码"), g), 350, 149, 74, 33, "captchaButton");
    ui.loginButton = place(new QPushButton(QStringLiteral("登录"), g), 437, 149, 52, 33, "loginButton");
    ui.loginButton->setEnabled(false);
    // A login made in the browser (QQ, WeChat, the phone) taken from there.
    ui.importLoginButton = place(new QPushButton(QStringLiteral("导入登录"), g), 199, 149, 56, 33, "importLoginButton");
    ui.importLoginButton->setToolTip(QStringLiteral("从浏览器导入登录"));
    ui.captchaFrame = place(new QFrame(g), 257, 17, 302, 122, "captchaFrame");
    ui.captchaFrame->setFrameShape(QFrame::StyledPanel);
    ui.captchaPicture = place(new QLabel(ui.captchaFrame), 1, 1, 300, 120, "captchaPicture");
    ui.captchaPicture->setScaledContents(true);
    ui.captchaPicture->setAlignment(Qt::AlignCenter);
    // A forum's own login question takes the frame's last line when it asks one.
    ui.loginQuestionLabel = label(ui.captchaFrame, QString(), 4, 96, 186, 21);
    ui.loginQuestionLabel->setObjectName(QStringLiteral("loginQuestionLabel"));
    ui.loginQuestionLabel->hide();
    ui.loginQuestionEdit = edit(ui.captchaFrame, 194, 96, 104, 21, "loginQuestionEdit");
    ui.loginQuestionEdit->setPlaceholderText(QStringLiteral("验证问答"));
    ui.loginQuestionEdit->hide();
    ui.rememberLoginCheckBox = place(new QCheckBox(QStringLiteral("自动登录"), g), 498, 156, 73, 19, "rememberLoginCheckBox");
    ui.rememberLoginCheckBox->setChecked(true);
    ui.rememberLoginCheckBox->setToolTip(QStringLiteral("同IE共享cookies"));

    // Check-in.
    ui.checkInBox = group(client, QStringLiteral("签到"), 8, 207, 576, 201, "checkInBox");
    g = ui.checkInBox;
    ui.moodGroup = new QButtonGroup(window);
    ui.moodGroup->setExclusive(true);
    for (int n = 0; n < 9; ++n) {
        auto* b = place(new QToolButton(g), 9 + 62 * n, 24, 62, 89);
        b->setObjectName(QStringLiteral("moodButton%1").arg(n + 1));
        b->setText(moodCaptions()[n]);
        b->setIcon(QIcon(QStringLiteral(":/mood%1.png").arg(n + 1)));
        b->setIconSize(QSize(64, 64));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setCheckable(true);
        b->setAutoRaise(true);
        ui.moodGroup->addButton(b, n);
        ui.moodButtons[static_cast<size_t>(n)] = b;
    }
    ui.moodButtons[0]->setChecked(true);
    ui.tenthMoodButton = place(new QToolButton(g), 9 + 56 * 9, 24, 56, 89);
    ui.tenthMoodButton->setObjectName(QStringLiteral("moodButton10"));
    ui.tenthMoodButton->setIconSize(QSize(64, 64));
    ui.tenthMoodButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ui.tenthMoodButton->setCheckable(true);
    ui.tenthMoodButton->setAutoRaise(true);
    ui.tenthMoodButton->hide();
    ui.moodGroup->addButton(ui.tenthMoodButton, 9);
    ui.moodKeys = checkinsubmit::moodCodes();
    label(g, QStringLiteral("今日签到模式："), 39, 132, 84, 13);
    ui.sentenceLabel = label(g, QStringLiteral("我今天最想说："), 39, 167, 84, 13);
    ui.sentenceLabel->setObjectName(QStringLiteral("sentenceLabel"));
    ui.ownSentenceRadio = place(new QRadioButton(QStringLiteral("自己填写"), g), 180, 129, 72, 19, "ownSentenceRadio");
    ui.quickSentenceRadio = place(new QRadioButton(QStringLiteral("快速选择"), g), 314, 129, 72, 19, "quickSentenceRadio");
    ui.ownSentenceRadio->setChecked(true);
    ui.checkInButton = place(new QPushButton(QStringLiteral("签到"), g), 474, 142, 65, 33, "checkInButton");
    ui.sentenceEdit = edit(g, 128, 163, 315, 21, "sentenceEdit");
    ui.sentenceEdit->setText(QStringLiteral("青禾签到机，一机在手，青贝我有！"));
    ui.quickSentenceList = place(new QComboBox(g), 128, 163, 315, 21, "quickSentenceList");
    ui.quickSentenceList->addItems(quickSentences());
    ui.quickSentenceList->setEnabled(false);
    ui.quickSentenceList->setVisible(false);
    ui.checkInBox->setEnabled(false);

    // Information.
    ui.infoBox = group(client, QStringLiteral("信息"), 8, 413, 577, 130, "infoBox");
    ui.recordLabel = place(new HtmlLabel(ui.infoBox), 17, 24, 542, 88, "recordLabel");
    ui.recordLabel->setCaption(signpage::idleInfo());

    // Other.
    ui.otherBox = group(client, QStringLiteral("其他"), 8, 549, 577, 40, "otherBox");
    ui.midnightCheckBox = place(new QCheckBox(QStringLiteral("零点自动签到"), ui.otherBox), 145, 16, 97, 19, "midnightCheckBox");
    ui.midnightCheckBox->setToolTip(QStringLiteral("零点是青禾服务器时间"));
    // Wide enough for the seconds and when the check-in goes out.
    ui.countdownLabel = place(new HtmlLabel(ui.otherBox), 267, 18, 300, 13, "countdownLabel");
    ui.countdownLabel->setWordWrap(false);
    ui.countdownLabel->setCaption(countdowntext::idle());

    // Status bar: six fixed panels, the last one stretching, then the busy
    // indicator, hidden while the tool waits for nothing.
    ui.statusBar = place(new QStatusBar(client), 0, 599, 592, 19, "statusBar");
    ui.statusBar->setSizeGripEnabled(false);
    const std::pair<const char*, int> panels[] = {{"当前登录：", 70}, {"未登录", 100}, {"今日签到：", 70},
                                                  {"未登录", 60},     {"提示消息：", 70}, {"", 50}};
    for (size_t i = 0; i < std::size(panels); ++i) {
        auto* panel = new QLabel(QString::fromUtf8(panels[i].first), ui.statusBar);
        panel->setObjectName(QStringLiteral("panel%1").arg(i));
        panel->setTextFormat(Qt::PlainText);
        panel->setFrameShape(QFrame::StyledPanel);
        const bool last = i + 1 == std::size(panels);
        if (last)
            panel->setMinimumWidth(panels[i].second);
        else
            panel->setFixedWidth(panels[i].second);
        ui.statusBar->addWidget(panel, last ? 1 : 0);
        ui.panels[i] = panel;
    }
    ui.busyIndicator = new QProgressBar(ui.statusBar);
    ui.busyIndicator->setObjectName(QStringLiteral("busyIndicator"));
    ui.busyIndicator->setRange(0, 0);
    ui.busyIndicator->setFixedSize(40, 12);
    ui.busyIndicator->setTextVisible(false);
    ui.statusBar->addWidget(ui.busyIndicator);
    ui.busyIndicator->hide();

    // Keyboard order inside the login and check-in boxes.
    QWidget::setTabOrder(ui.captchaButton, ui.userEdit);
    QWidget::setTabOrder(ui.userEdit, ui.passwordEdit);
    QWidget::setTabOrder(ui.passwordEdit, ui.questionList);
    QWidget::setTabOrder(ui.questionList, ui.answerEdit);
    QWidget::setTabOrder(ui.answerEdit, ui.loginQuestionEdit);
    QWidget::setTabOrder(ui.loginQuestionEdit, ui.captchaEdit);
    QWidget::setTabOrder(ui.captchaEdit, ui.loginButton);
    QWidget::setTabOrder(ui.loginButton, ui.rememberLoginCheckBox);
    QWidget::setTabOrder(ui.ownSentenceRadio, ui.quickSentenceRadio);
    QWidget::setTabOrder(ui.quickSentenceRadio, ui.checkInButton);
    QWidget::setTabOrder(ui.checkInButton, ui.sentenceEdit);
    QWidget::setTabOrder(ui.sentenceEdit, ui.quickSentenceList);
}

void showSentenceMode(MainWindowUi& ui, bool own)
{
    {
        const QSignalBlocker blockOwn(ui.ownSentenceRadio);
        const QSignalBlocker blockQuick(ui.quickSentenceRadio);
        (own ? ui.ownSentenceRadio : ui.quickSentenceRadio)->setChecked(true);
    }
    ui.sentenceLabel->setText(own ? QStringLiteral("我今天最想说：") : QStringLiteral("快速语句选择："));
    ui.sentenceEdit->setEnabled(own);
    ui.sentenceEdit->setVisible(own);
    ui.quickSentenceList->setEnabled(!own);
    ui.quickSentenceList->setVisible(!own);
}

checkinsubmit::Choice choiceShown(const MainWindowUi& ui)
{
    checkinsubmit::Choice choice;
    choice.mood = ui.moodKeys.value(ui.moodGroup->checkedId(), QStringLiteral("kx"));
    choice.sayMode = ui.ownSentenceRadio->isChecked() ? QStringLiteral("1") : QStringLiteral("2");
    choice.fastReply = QString::number(ui.quickSentenceList->currentIndex() + 1);
    choice.sentence = ui.sentenceEdit->text();
    return choice;
}

QString showMoods(MainWindowUi& ui, const QList<moods::Mood>& offered, const QString& checkedKey)
{
    const QStringList installKeys = checkinsubmit::moodCodes();
    QList<moods::Mood> shown = offered.mid(0, 10);
    if (shown.isEmpty()) {
        for (qsizetype i = 0; i < installKeys.size(); ++i)
            shown.append({installKeys[i], moodCaptions().value(i), {}});
        // A forum's own mood stored before its list was read: shown by its
        // key until the forum names it.
        if (!installKeys.contains(checkedKey) && moods::isKey(checkedKey))
            shown.append({checkedKey, checkedKey, {}});
    }
    std::vector<QToolButton*> buttons(ui.moodButtons.begin(), ui.moodButtons.end());
    buttons.push_back(ui.tenthMoodButton);
    // Nine fill the row as designed; ten share it.
    const int width = shown.size() > 9 ? 56 : 62;
    ui.moodKeys.clear();
    qsizetype checked = 0;
    for (size_t n = 0; n < buttons.size(); ++n) {
        QToolButton* b = buttons[n];
        const bool used = static_cast<qsizetype>(n) < shown.size();
        b->setVisible(used);
        if (!used)
            continue;
        const moods::Mood& mood = shown[static_cast<qsizetype>(n)];
        const qsizetype install = installKeys.indexOf(mood.key);
        b->setGeometry(9 + width * static_cast<int>(n), 24, width, 89);
        b->setText(!mood.caption.isEmpty() ? mood.caption : install >= 0 ? moodCaptions().value(install) : mood.key);
        b->setIcon(install >= 0 ? QIcon(QStringLiteral(":/mood%1.png").arg(install + 1))
                                : ui.forumMoodPictures.value(mood.key));
        b->setToolTip(mood.caption);
        ui.moodKeys << mood.key;
        if (mood.key == checkedKey)
            checked = static_cast<qsizetype>(n);
    }
    buttons[static_cast<size_t>(checked)]->setChecked(true);
    return ui.moodKeys.value(checked);
}

std::optional<QIcon> moodIcon(const QByteArray& picture)
{
    // The headers name the size before a pixel is decoded (a small file may
    // name a huge frame).
    if (!moods::usablePicture(picture))
        return std::nullopt;
    const QImage image = QImage::fromData(picture);
    if (image.isNull())
        return std::nullopt;
    return QIcon(QPixmap::fromImage(image.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// The stored settings, read once. A value the file does not hold leaves the
// control as designed (the password: unless it could not be read).
void showStoredSettings(MainWindowUi& ui, const SettingsRecord& s)
{
    if (!s.user.isEmpty())
        ui.userEdit->setText(s.user);
    if (s.passwordError.isEmpty() && !s.password.isEmpty())
        ui.passwordEdit->setText(s.password);
    ui.rememberLoginCheckBox->setChecked(s.autoLogin);
    ui.questionList->setCurrentIndex(s.question);
    ui.answerEdit->setEnabled(ui.questionList->currentIndex() > 0);
    if (!s.answer.isEmpty())
        ui.answerEdit->setText(s.answer);
    if (s.mode == u"1")
        showSentenceMode(ui, true);
    else if (s.mode == u"2")
        showSentenceMode(ui, false);
    if (!s.sentence.isEmpty())
        ui.sentenceEdit->setText(s.sentence);
    ui.quickSentenceList->setCurrentIndex(s.fast);
}
