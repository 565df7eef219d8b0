#include "settings/Unit2.h"

#include "app/AppConfig.h"
#include "app/Unit1.h"
#include "platform/IniFile.h"
#include "platform/Trim.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/ErrorGuard.h"
#include "platform/widgets/MessageBox.h"
#include "platform/widgets/SkinManager.h"
#include "settings/Scramble.h"
#include "settings/SettingsFile.h"

#include "platform/widgets/Resources.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

namespace {
template <typename W>
W* place(W* w, int left, int top, int width = -1, int height = -1)
{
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
    return place(l, left, top);
}
} // namespace

TForm2::TForm2(SkinManager& skin, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), skin_(skin)
{
    initToolResources();
    setObjectName(QStringLiteral("Form2"));
    setupUi();
    guarded([this] { FormCreate(); });
}

void TForm2::setupUi()
{
    setWindowTitle(QStringLiteral("参数设置"));
    setFixedSize(445, 359);
    setFont(toolFont());

    auto* g1 = place(new QGroupBox(QStringLiteral("常用账号设置"), this), 8, 8, 425, 105);
    label(g1, QStringLiteral("用户名："), 8, 32);
    sEdit1 = place(new QLineEdit(g1), 59, 28, 118, 21);
    label(g1, QStringLiteral("密码："), 187, 32);
    sEdit2 = place(new QLineEdit(g1), 229, 28, 118, 21);
    sEdit2->setEchoMode(QLineEdit::Password);
    sEdit2->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // "*"
    sCheckBox2 = place(new QCheckBox(QStringLiteral("自动登录"), g1), 353, 29, 73, 19);
    sCheckBox2->setChecked(true);
    sCheckBox2->setToolTip(QStringLiteral("同IE共享cookies"));
    label(g1, QStringLiteral("安全提问："), 8, 71);
    sComboBox1 = place(new QComboBox(g1), 71, 67, 158, 21);
    sComboBox1->addItems(securityQuestions());
    label(g1, QStringLiteral("答案："), 248, 71);
    sEdit3 = place(new QLineEdit(g1), 290, 67, 119, 21);
    sEdit3->setEnabled(false);

    auto* g2 = place(new QGroupBox(QStringLiteral("签到设置"), this), 8, 121, 425, 92);
    label(g2, QStringLiteral("心情："), 33, 28);
    sComboBox2 = place(new QComboBox(g2), 77, 24, 58, 21);
    sComboBox2->addItems(moodCaptions());
    label(g2, QStringLiteral("模式："), 177, 28);
    sRadioButton1 = place(new QRadioButton(QStringLiteral("自己填写"), g2), 228, 25, 72, 19);
    sRadioButton2 = place(new QRadioButton(QStringLiteral("快速选择"), g2), 315, 25, 72, 19);
    sRadioButton1->setChecked(true);
    label(g2, QStringLiteral("语句："), 33, 62);
    sEdit4 = place(new QLineEdit(g2), 76, 58, 315, 21);
    sComboBox3 = place(new QComboBox(g2), 76, 58, 315, 21);
    sComboBox3->addItems(quickSentences());
    sComboBox3->setEnabled(false);
    sComboBox3->setVisible(false);

    auto* g3 = place(new QGroupBox(QStringLiteral("皮肤设置"), this), 8, 219, 425, 82);
    sCheckBox1 = place(new QCheckBox(QStringLiteral("随机皮肤"), g3), 13, 37, 73, 19);
    sCheckBox1->setChecked(true);
    label(g3, QStringLiteral("饱和度："), 94, 22);
    sTrackBar1 = place(new QSlider(Qt::Horizontal, g3), 145, 16, 231, 25);
    sTrackBar1->setRange(-100, 100);
    sLabel8 = place(new QLabel(QStringLiteral("0"), g3), 387, 21, 23, 13);
    label(g3, QStringLiteral("色    调："), 94, 51);
    sTrackBar2 = place(new QSlider(Qt::Horizontal, g3), 145, 47, 231, 25);
    sTrackBar2->setRange(0, 360);
    sLabel9 = place(new QLabel(QStringLiteral("0"), g3), 387, 51, 23, 13);

    sButton1 = place(new QPushButton(QStringLiteral("保存"), this), 116, 313, 89, 33);
    sButton2 = place(new QPushButton(QStringLiteral("取消"), this), 244, 313, 89, 33);
    for (QPushButton* b : {sButton1, sButton2}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    onClick(sButton1, [this] { sButton1Click(); });
    onClick(sButton2, [this] { sButton2Click(); });
    onChange(sComboBox1, [this] { sComboBox1Change(); });
    onClick(sRadioButton1, [this] { sRadioButton1Click(); });
    onClick(sRadioButton2, [this] { sRadioButton2Click(); });
    connect(sTrackBar1, &QSlider::valueChanged, this, [this](int) { guarded([this] { sTrackBar1Change(); }); });
    connect(sTrackBar2, &QSlider::valueChanged, this, [this](int) { guarded([this] { sTrackBar2Change(); }); });
}

void TForm2::FormCreate()
{
    // A stored password that cannot be read ends the reading silently; the
    // controls after it keep their design state.
    try {
        readFile();
    } catch (const ConversionError&) {
    }
    sTrackBar1->setValue(skin_.saturation());
    sTrackBar2->setValue(skin_.hueOffset());
    sLabel8->setText(QString::number(sTrackBar1->value()));
    sLabel9->setText(QString::number(sTrackBar2->value()));
}

void TForm2::readFile()
{
    using namespace settingskeys;
    const AppConfig& config = AppConfig::current();
    const IniFile ini(config.settingsPath(), config.codePage);
    sEdit1->setText(ini.readString(login, user));
    if (const QString stored = ini.readString(login, password); !stored.isEmpty())
        sEdit2->setText(UnscrambleText(stored, config.scrambleKey));
    sComboBox1->setCurrentIndex(ini.readInteger(login, question, 0));
    sEdit3->setEnabled(sComboBox1->currentIndex() > 0);
    sEdit3->setText(ini.readString(login, answer));
    sCheckBox2->setChecked(ini.readBool(login, autoLogin, false));
    sComboBox2->setCurrentIndex(ini.readInteger(checkin, mood, 0));
    const QString storedMode = ini.readString(checkin, mode);
    if (storedMode == u"1") {
        sEdit4->setEnabled(true);
        sEdit4->setVisible(true);
        sComboBox3->setEnabled(false);
        sComboBox3->setVisible(false);
        sRadioButton1->setChecked(true);
    } else if (storedMode == u"2") {
        sEdit4->setEnabled(false);
        sEdit4->setVisible(false);
        sComboBox3->setEnabled(true);
        sComboBox3->setVisible(true);
        sRadioButton2->setChecked(true);
    }
    sEdit4->setText(ini.readString(checkin, sentence));
    sComboBox3->setCurrentIndex(ini.readInteger(checkin, fast, 0));
    sCheckBox1->setChecked(ini.readBool(skin, randomSkin, false));
    if (!ini.readBool(skin, randomSkin, false)) {
        sTrackBar1->setValue(ini.readInteger(skin, saturation, 0));
        sTrackBar2->setValue(ini.readInteger(skin, hue, 0));
    }
}

void TForm2::sButton1Click()
{
    const AppConfig& config = AppConfig::current();
    SettingsRecord record;
    record.user = sEdit1->text();
    record.password = sEdit2->text();
    const bool storable = isStorablePassword(trimControls(record.password));
    record.question = sComboBox1->currentIndex();
    record.answer = sEdit3->text();
    record.autoLogin = sCheckBox2->isChecked();
    record.mood = sComboBox2->currentIndex();
    record.mode = sRadioButton1->isChecked() ? QStringLiteral("1") : QStringLiteral("2");
    record.sentence = sEdit4->text();
    record.fast = sComboBox3->currentIndex();
    record.randomSkin = sCheckBox1->isChecked();
    record.saturation = sTrackBar1->value();
    record.hue = sTrackBar2->value();

    IniFile ini(config.settingsPath(), config.codePage);
    const bool written = writeSettings(ini, record, config.scrambleKey,
                                       storable ? PasswordWrite::Write : PasswordWrite::Skip);
    close();
    if (!written)
        msgbox::error(unableToWrite(ini.path()));
    else if (!storable)
        msgbox::warning(unstorablePasswordWarning);
}

void TForm2::sButton2Click() { close(); }

void TForm2::sComboBox1Change()
{
    if (sComboBox1->currentIndex() <= 0) {
        sEdit3->setEnabled(false);
    } else {
        sEdit3->setEnabled(true);
        sEdit3->setFocus();
    }
}

void TForm2::sRadioButton1Click()
{
    if (!sRadioButton1->isChecked())
        return;
    sEdit4->setEnabled(true);
    sEdit4->setVisible(true);
    sComboBox3->setEnabled(false);
    sComboBox3->setVisible(false);
}

void TForm2::sRadioButton2Click()
{
    if (!sRadioButton2->isChecked())
        return;
    sEdit4->setEnabled(false);
    sEdit4->setVisible(false);
    sComboBox3->setEnabled(true);
    sComboBox3->setVisible(true);
}

void TForm2::sTrackBar1Change()
{
    if (skin_.saturation() == sTrackBar1->value())
        return;
    skin_.beginUpdate();
    sLabel8->setText(QString::number(sTrackBar1->value()));
    skin_.setSaturation(sTrackBar1->value());
    skin_.endUpdate();
}

void TForm2::sTrackBar2Change()
{
    if (skin_.hueOffset() == sTrackBar2->value())
        return;
    skin_.beginUpdate();
    sLabel9->setText(QString::number(sTrackBar2->value()));
    skin_.setHueOffset(sTrackBar2->value());
    skin_.endUpdate();
}
