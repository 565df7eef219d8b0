#include "gui/SettingsDialog.h"
#include "gui/ScreenFit.h"
#include "core/forum/CheckinMechanism.h"
#include "core/forum/CheckinSubmit.h"
#include "core/forum/SentenceRules.h"

#include "core/settings/Scramble.h"
#include "core/settings/Settings.h"
#include "core/text/Trim.h"
#include "core/settings/Lists.h"
#include "gui/MainWindowLayout.h"
#include "gui/MessageBox.h"
#include "gui/NotifyPage.h"
#include "core/config/Autostart.h"
#include "core/config/NightlyTask.h"
#include "gui/Resources.h"
#include "gui/SkinManager.h"

#include <QCheckBox>
#include <algorithm>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {
template <typename W>
W* place(W* w, const char* name, int left, int top, int width = -1, int height = -1)
{
    if (name)
        w->setObjectName(QString::fromLatin1(name));
    if (width < 0) {
        w->adjustSize();
        w->move(left, top);
    } else {
        w->setGeometry(left, top, width, height);
    }
    return w;
}

QLabel* label(QWidget* parent, const QString& text, int left, int top)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    return place(l, nullptr, left, top);
}
} // namespace

SettingsDialog::SettingsDialog(const AppConfig& config, SkinManager& skin, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), config_(config), skin_(skin)
{
    initToolResources();
    setObjectName(QStringLiteral("settingsDialog"));
    openingSaturation_ = skin_.saturation();
    openingHue_ = skin_.hueOffset();
    setupUi();
    addNotifyPage();
    screenfit::fitDesign(this, size());
    readFile();
    // The track bars open at the running skin's colours, whatever the file says.
    saturationSlider_->setValue(skin_.saturation());
    hueSlider_->setValue(skin_.hueOffset());
    saturationValue_->setText(QString::number(saturationSlider_->value()));
    hueValue_->setText(QString::number(hueSlider_->value()));
}

void SettingsDialog::setupUi()
{
    setWindowTitle(QStringLiteral("参数设置"));
    setFixedSize(445, 449);
    setFont(toolFont());

    auto* account = place(new QGroupBox(QStringLiteral("常用账号设置"), this), nullptr, 8, 8, 425, 105);
    label(account, QStringLiteral("用户名："), 8, 32);
    userEdit_ = place(new QLineEdit(account), "userEdit", 59, 28, 118, 21);
    label(account, QStringLiteral("密码："), 187, 32);
    passwordEdit_ = place(new QLineEdit(account), "passwordEdit", 229, 28, 118, 21);
    passwordEdit_->setEchoMode(QLineEdit::Password);
    passwordEdit_->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // "*"
    rememberLoginCheckBox_ = place(new QCheckBox(QStringLiteral("自动登录"), account), "rememberLoginCheckBox", 353, 29, 73, 19);
    rememberLoginCheckBox_->setChecked(true);
    rememberLoginCheckBox_->setToolTip(QStringLiteral("同IE共享cookies"));
    label(account, QStringLiteral("安全提问："), 8, 71);
    questionList_ = place(new QComboBox(account), "questionList", 71, 67, 158, 21);
    questionList_->addItems(securityQuestions());
    label(account, QStringLiteral("答案："), 248, 71);
    answerEdit_ = place(new QLineEdit(account), "answerEdit", 290, 67, 119, 21);
    answerEdit_->setEnabled(false);

    auto* checkin = place(new QGroupBox(QStringLiteral("签到设置"), this), nullptr, 8, 121, 425, 92);
    label(checkin, QStringLiteral("心情："), 33, 28);
    moodList_ = place(new QComboBox(checkin), "moodList", 77, 24, 58, 21);
    label(checkin, QStringLiteral("模式："), 177, 28);
    ownSentenceRadio_ = place(new QRadioButton(QStringLiteral("自己填写"), checkin), "ownSentenceRadio", 228, 25, 72, 19);
    quickSentenceRadio_ = place(new QRadioButton(QStringLiteral("快速选择"), checkin), "quickSentenceRadio", 315, 25, 72, 19);
    ownSentenceRadio_->setChecked(true);
    label(checkin, QStringLiteral("语句："), 33, 62);
    sentenceEdit_ = place(new QLineEdit(checkin), "sentenceEdit", 76, 58, 315, 21);
    quickSentenceList_ = place(new QComboBox(checkin), "quickSentenceList", 76, 58, 315, 21);
    quickSentenceList_->addItems(quickSentences());
    quickSentenceList_->setEnabled(false);
    quickSentenceList_->setVisible(false);

    auto* skinBox = place(new QGroupBox(QStringLiteral("皮肤设置"), this), nullptr, 8, 219, 425, 82);
    randomSkinCheckBox_ = place(new QCheckBox(QStringLiteral("随机皮肤"), skinBox), "randomSkinCheckBox", 13, 37, 73, 19);
    randomSkinCheckBox_->setChecked(true);
    label(skinBox, QStringLiteral("饱和度："), 94, 22);
    saturationSlider_ = place(new QSlider(Qt::Horizontal, skinBox), "saturationSlider", 145, 16, 231, 25);
    saturationSlider_->setRange(-100, 100);
    saturationValue_ = place(new QLabel(QStringLiteral("0"), skinBox), "saturationValue", 387, 21, 23, 13);
    label(skinBox, QStringLiteral("色    调："), 94, 51);
    hueSlider_ = place(new QSlider(Qt::Horizontal, skinBox), "hueSlider", 145, 47, 231, 25);
    hueSlider_->setRange(0, 360);
    hueValue_ = place(new QLabel(QStringLiteral("0"), skinBox), "hueValue", 387, 51, 23, 13);

    // Which forum the tool talks to, above 保存/取消: saved to the settings
    // file's [论坛] section and used at once.
    label(this, QStringLiteral("论坛地址："), 16, 317);
    forumAddressEdit_ = place(new QLineEdit(config_.forumBase, this), "forumAddressEdit", 80, 313, 353, 21);
    forumAddressEdit_->setPlaceholderText(QStringLiteral("http://bbs.example.org"));
    label(this, QStringLiteral("验证码地址："), 16, 347);
    captchaAddressEdit_ = place(new QLineEdit(config_.captchaApiBase, this), "captchaAddressEdit", 80, 343, 353, 21);
    captchaAddressEdit_->setPlaceholderText(QStringLiteral("空：论坛自己的验证码或无验证码"));
    captchaAddressEdit_->setToolTip(QStringLiteral("外部验证码服务的地址；论坛没有这种服务时留空"));
    label(this, QStringLiteral("编码："), 16, 377);
    encodingList_ = place(new QComboBox(this), "encodingList", 80, 373, 120, 21);
    encodingList_->addItems({QStringLiteral("自动"), QStringLiteral("GBK"), QStringLiteral("UTF-8")});
    encodingList_->setCurrentIndex(config_.forumCodePage.isEmpty() ? 0 : config_.forumCodePage == u"UTF-8" ? 2 : 1);
    // 签到方式: found on the forum by itself, or the plugin the member names.
    label(this, QStringLiteral("签到方式："), 210, 377);
    mechanismList_ = place(new QComboBox(this), "mechanismList", 272, 373, 100, 21);
    mechanismList_->addItem(QStringLiteral("自动"), SettingsRecord::autoMechanism);
    for (const mechanism::Kind kind : mechanism::detectionOrder())
        mechanismList_->addItem(mechanism::nameOf(kind), mechanism::nameOf(kind));
    mechanismList_->setToolTip(QStringLiteral("自动：论坛有 dsu_paulsign 就用它，否则 k_misign，再否则 dc_signin"));
    dailyTaskCheckBox_ = place(new QCheckBox(QStringLiteral("每日任务"), this), "dailyTaskCheckBox", 376, 374, 68, 19);
    dailyTaskCheckBox_->setToolTip(QStringLiteral("签到之后领取论坛的每日任务（红包）"));
    auto* save = place(new QPushButton(QStringLiteral("保存"), this), "saveButton", 116, 406, 89, 33);
    auto* cancel = place(new QPushButton(QStringLiteral("取消"), this), "cancelButton", 244, 406, 89, 33);
    // No forum yet: that is what the member came here for.
    if (config_.forumBase.isEmpty())
        forumAddressEdit_->setFocus();
    for (QPushButton* b : {save, cancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    connect(save, &QPushButton::clicked, this, &SettingsDialog::onSaveClicked);
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    connect(questionList_, &QComboBox::activated, this, &SettingsDialog::onQuestionActivated);
    connect(ownSentenceRadio_, &QRadioButton::toggled, this, &SettingsDialog::onSentenceModeToggled);
    connect(saturationSlider_, &QSlider::valueChanged, this, &SettingsDialog::onSaturationChanged);
    connect(hueSlider_, &QSlider::valueChanged, this, &SettingsDialog::onHueChanged);
}

// 通知 is a page of its own, opened beside 编码 (the dialog keeps its size);
// its fields are saved with the rest on 保存.
void SettingsDialog::addNotifyPage()
{
    auto* button = place(new QPushButton(QStringLiteral("通知…"), this), "notifyButton", 313, 372, 120, 23);
    button->setAutoDefault(false);
    button->setToolTip(QStringLiteral("推送服务、推送时机、发送测试消息"));
    auto* pageDialog = new QDialog(this, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    pageDialog->setObjectName(QStringLiteral("notifyDialog"));
    pageDialog->setWindowTitle(QStringLiteral("通知"));
    screenfit::keepFitting(pageDialog, QSize(560, 480));
    auto* column = new QVBoxLayout(pageDialog);
    notifyPage_ = new NotifyPage(config_, pageDialog);
    column->addWidget(notifyPage_, 1);
    auto* done = new QPushButton(QStringLiteral("确定"), pageDialog);
    done->setObjectName(QStringLiteral("notifyDoneButton"));
    done->setAutoDefault(false);
    column->addWidget(done, 0, Qt::AlignRight);
    connect(done, &QPushButton::clicked, pageDialog, &QDialog::hide);
    connect(button, &QPushButton::clicked, pageDialog, [pageDialog] {
        pageDialog->show();
        pageDialog->raise();
    });
}

void SettingsDialog::readFile()
{
    const SettingsRecord s = readSettings(settingsFileOf(config_));
    userEdit_->setText(s.user);
    // A stored password that cannot be read is left out and said so; the
    // other settings still apply.
    if (!s.passwordError.isEmpty())
        msgbox::error(s.passwordError);
    passwordEdit_->setText(s.password);
    questionList_->setCurrentIndex(s.question);
    answerEdit_->setEnabled(questionList_->currentIndex() > 0);
    answerEdit_->setText(s.answer);
    rememberLoginCheckBox_->setChecked(s.autoLogin);
    fillMoodList({}, s.moodKey);
    if (s.mode == u"1")
        setSentenceMode(true);
    else if (s.mode == u"2")
        setSentenceMode(false);
    sentenceEdit_->setText(s.sentence);
    quickSentenceList_->setCurrentIndex(s.fast);
    mechanismList_->setCurrentIndex(std::max(0, mechanismList_->findData(s.mechanism)));
    dailyTaskCheckBox_->setChecked(s.dailyTask);
    openingMechanism_ = s.mechanism;
    openingDailyTask_ = s.dailyTask;
    randomSkinCheckBox_->setChecked(s.randomSkin);
    if (!s.randomSkin) {
        // A stored colour that differs from the running skin's is applied
        // to it now, as a move of the track bar would.
        saturationSlider_->setValue(s.saturation);
        hueSlider_->setValue(s.hue);
    }
}

void SettingsDialog::showForumMoods(const QList<moods::Mood>& offered)
{
    if (!offered.isEmpty())
        fillMoodList(offered, moodList_->currentData().toString());
}

void SettingsDialog::fillMoodList(const QList<moods::Mood>& offered, const QString& chosenKey)
{
    moodList_->clear();
    if (offered.isEmpty())
        for (qsizetype i = 0; i < moodCaptions().size(); ++i)
            moodList_->addItem(moodCaptions()[i], checkinsubmit::moodCodes().value(i));
    for (const moods::Mood& mood : offered)
        moodList_->addItem(mood.caption.isEmpty() ? mood.key : mood.caption, mood.key);
    if (moodList_->findData(chosenKey) < 0 && moods::isKey(chosenKey)) {
        const qsizetype install = checkinsubmit::moodCodes().indexOf(chosenKey);
        moodList_->addItem(install >= 0 ? moodCaptions().value(install) : chosenKey, chosenKey);
    }
    moodList_->setCurrentIndex(std::max(0, moodList_->findData(chosenKey)));
}

void SettingsDialog::setSentenceMode(bool own)
{
    (own ? ownSentenceRadio_ : quickSentenceRadio_)->setChecked(true);
    sentenceEdit_->setEnabled(own);
    sentenceEdit_->setVisible(own);
    quickSentenceList_->setEnabled(!own);
    quickSentenceList_->setVisible(!own);
}

void SettingsDialog::onSentenceModeToggled(bool own) { setSentenceMode(own); }

void SettingsDialog::onSaveClicked()
{
    // The forum first: an address the tool cannot use keeps the dialog open.
    const auto address = forumBaseAddress(forumAddressEdit_->text());
    const QString captchaText = captchaAddressEdit_->text().trimmed();
    const auto captcha = captchaText.isEmpty() ? std::optional<QString>(QString()) : forumBaseAddress(captchaText);
    if (!address || !captcha) {
        msgbox::warning(!address ? QStringLiteral("论坛地址不可用：请填写 http:// 或 https:// 开头的论坛地址（不是某个页面）")
                                 : QStringLiteral("验证码地址不可用：请填写 http:// 或 https:// 开头的地址，或留空"));
        (!address ? forumAddressEdit_ : captchaAddressEdit_)->setFocus();
        return;
    }
    // A push service's value that --set would refuse keeps the dialog open, and 通知 shown.
    if (const auto refused = notifyPage_->refusal()) {
        msgbox::warning(*refused);
        notifyPage_->window()->show();
        return;
    }
    static const QString encodings[] = {QString(), QStringLiteral("GBK"), QStringLiteral("UTF-8")};
    const ForumChoice forum{*address, *captcha, encodings[std::clamp(encodingList_->currentIndex(), 0, 2)]};
    // The forum would refuse the sentence: said now, never at midnight.
    if (ownSentenceRadio_->isChecked() && !sentenceEdit_->text().trimmed().isEmpty())
        if (const auto refusal = sentencerules::checkKept(sentenceEdit_->text(), forum.encoding)) {
            msgbox::warning(*refusal);
            sentenceEdit_->setFocus();
            return;
        }
    forum_ = forum;

    SettingsRecord record;
    record.user = userEdit_->text();
    record.password = passwordEdit_->text();
    const bool storable = isStorablePassword(trimControls(record.password));
    record.question = questionList_->currentIndex();
    record.answer = answerEdit_->text();
    record.autoLogin = rememberLoginCheckBox_->isChecked();
    record.moodKey = moodList_->currentData().toString();
    record.mode = ownSentenceRadio_->isChecked() ? QStringLiteral("1") : QStringLiteral("2");
    record.sentence = sentenceEdit_->text();
    record.fast = quickSentenceList_->currentIndex();
    record.randomSkin = randomSkinCheckBox_->isChecked();
    record.saturation = saturationSlider_->value();
    record.hue = hueSlider_->value();
    record.mechanism = mechanismList_->currentData().toString();
    record.dailyTask = dailyTaskCheckBox_->isChecked();

    const QString path = config_.settingsPath();
    const SettingsFile file{path, config_.codePage, config_.scrambleKey};
    const bool watchHourChanged = notifyPage_->watchHourChanged();
    const bool written = writeSettings(file, record, storable ? PasswordWrite::Write : PasswordWrite::Skip)
                         && writeForumChoice(file, forum_)
                         && ((record.mechanism == openingMechanism_ && record.dailyTask == openingDailyTask_)
                             || writeCheckinMechanism(file, record.mechanism, record.dailyTask))
                         && !notifyPage_->save(file);
    saved_ = written;
    close();
    // The system's morning look (the systemd timer, the Windows task) follows a new hour.
    const auto followed = written && watchHourChanged
                              ? nightlytask::followWatchHour(autostart::programToStart(), config_.profile, notifyPage_->fields().watchHour)
                              : nightlytask::Followed{};
    if (!written)
        msgbox::error(unableToWrite(path));
    else if (!followed.ok)
        msgbox::warning(followed.line);
    else if (!storable)
        msgbox::warning(unstorablePasswordWarning);
}

void SettingsDialog::done(int result)
{
    if (!saved_ && (skin_.saturation() != openingSaturation_ || skin_.hueOffset() != openingHue_)) {
        skin_.beginUpdate();
        skin_.setSaturation(openingSaturation_);
        skin_.setHueOffset(openingHue_);
        skin_.endUpdate();
    }
    QDialog::done(result);
}

void SettingsDialog::onQuestionActivated(int index)
{
    answerEdit_->setEnabled(index > 0);
    if (index > 0)
        answerEdit_->setFocus();
}

void SettingsDialog::onSaturationChanged(int value)
{
    if (skin_.saturation() == value)
        return;
    skin_.beginUpdate();
    saturationValue_->setText(QString::number(value));
    skin_.setSaturation(value);
    skin_.endUpdate();
}

void SettingsDialog::onHueChanged(int value)
{
    if (skin_.hueOffset() == value)
        return;
    skin_.beginUpdate();
    hueValue_->setText(QString::number(value));
    skin_.setHueOffset(value);
    skin_.endUpdate();
}
