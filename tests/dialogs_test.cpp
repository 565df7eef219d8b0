// The settings dialog and the about dialog.
#include "Boxes.h"
#include "Fixture.h"

#include "core/net/CodePage.h"
#include "core/settings/Scramble.h"
#include "core/forum/SentenceRules.h"
#include "gui/SettingsDialog.h"
#include "gui/AboutDialog.h"

#include "gui/SkinManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QtTest/QTest>
#include <climits>

class DialogsTest : public ForumFixture, public CollectsBoxes {
protected:
    SkinManager skin;
    QString fileText()
    {
        QFile f(settingsPath());
        return f.open(QIODevice::ReadOnly) ? codepage::toUnicode(f.readAll(), QStringLiteral("GBK")) : QString();
    }
    template <typename T>
    static T* in(const QWidget& dialog, const char* name)
    {
        T* found = dialog.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static QLineEdit* edit(const QWidget& d, const char* name) { return in<QLineEdit>(d, name); }
    static QCheckBox* box(const QWidget& d, const char* name) { return in<QCheckBox>(d, name); }
    static QComboBox* list(const QWidget& d, const char* name) { return in<QComboBox>(d, name); }
    static QSlider* slider(const QWidget& d, const char* name) { return in<QSlider>(d, name); }
    static QString labelText(const QWidget& d, const char* name) { return in<QLabel>(d, name)->text(); }
    static void click(const QWidget& d, const char* name) { QTest::mouseClick(in<QPushButton>(d, name), Qt::LeftButton); }
    static void type(QLineEdit* e, const QString& text)
    {
        e->selectAll();
        e->insert(text); // as typed, through an input method for the Chinese
    }
};

TEST_F(DialogsTest, OpensWithoutAFile)
{
    SettingsDialog dialog(config, skin);
    EXPECT_TRUE(edit(dialog, "userEdit")->text().isEmpty());
    EXPECT_FALSE(box(dialog, "rememberLoginCheckBox")->isChecked()); // absent keys read false
    EXPECT_FALSE(box(dialog, "randomSkinCheckBox")->isChecked());
    EXPECT_TRUE(in<QRadioButton>(dialog, "ownSentenceRadio")->isChecked());
    EXPECT_EQ(slider(dialog, "saturationSlider")->value(), 0);
    EXPECT_FALSE(QFile::exists(settingsPath()));
}

TEST_F(DialogsTest, ReadsTheFileAndPreviewsStoredColours)
{
    writeSettings(gbk("[登录]\r\nu=青禾\r\np=") + ScrambleText(QStringLiteral("pw"), config.scrambleKey).toLatin1()
                  + gbk("\r\n问题=2\r\n答案=x\r\n自动=1\r\n[签到]\r\n心情=4\r\n模式=2\r\n语句=你好呀\r\n快速=5\r\n"
                        "[皮肤]\r\n随机=0\r\n饱和度=20\r\n色调=400\r\n"));
    skin.setSaturation(50); // a preview the member cancelled earlier
    SettingsDialog dialog(config, skin);
    EXPECT_EQ(edit(dialog, "userEdit")->text(), QStringLiteral("青禾"));
    EXPECT_EQ(edit(dialog, "passwordEdit")->text(), QStringLiteral("pw"));
    EXPECT_EQ(list(dialog, "questionList")->currentIndex(), 2);
    EXPECT_TRUE(edit(dialog, "answerEdit")->isEnabled());
    EXPECT_TRUE(box(dialog, "rememberLoginCheckBox")->isChecked());
    EXPECT_EQ(list(dialog, "moodList")->currentIndex(), 4);
    EXPECT_TRUE(in<QRadioButton>(dialog, "quickSentenceRadio")->isChecked());
    EXPECT_TRUE(edit(dialog, "sentenceEdit")->isHidden());
    EXPECT_EQ(edit(dialog, "sentenceEdit")->text(), QStringLiteral("你好呀"));
    EXPECT_EQ(list(dialog, "quickSentenceList")->currentIndex(), 5);
    EXPECT_EQ(skin.saturation(), 20);  // the stored colour reached the running skin
    EXPECT_EQ(skin.hueOffset(), 360);  // limited to the track bar's range
    EXPECT_EQ(labelText(dialog, "saturationValue"), QStringLiteral("20"));
    EXPECT_EQ(labelText(dialog, "hueValue"), QStringLiteral("360"));
}

TEST_F(DialogsTest, SaveWritesTheKeysInOrderCancelWritesNothing)
{
    {
        SettingsDialog dialog(config, skin);
        type(edit(dialog, "userEdit"), QStringLiteral("qinghe"));
        click(dialog, "cancelButton");
    }
    EXPECT_FALSE(QFile::exists(settingsPath()));

    SettingsDialog dialog(config, skin);
    type(edit(dialog, "userEdit"), QStringLiteral(" qinghe "));
    type(edit(dialog, "passwordEdit"), QStringLiteral("pw"));
    type(edit(dialog, "sentenceEdit"), QStringLiteral("隐藏的句子"));
    QTest::mouseClick(in<QRadioButton>(dialog, "quickSentenceRadio"), Qt::LeftButton);
    EXPECT_TRUE(edit(dialog, "sentenceEdit")->isHidden());
    slider(dialog, "saturationSlider")->setValue(-30);
    click(dialog, "saveButton");
    QString text = fileText();
    const qsizetype p = text.indexOf(QStringLiteral("p="));
    ASSERT_GT(p, 0);
    EXPECT_EQ(UnscrambleText(text.mid(p + 2, 6), config.scrambleKey), QStringLiteral("pw"));
    text.replace(p + 2, 6, QStringLiteral("******"));
    EXPECT_EQ(text, QStringLiteral("[登录]\r\nu=qinghe\r\np=******\r\n问题=0\r\n答案=\r\n自动=0\r\n[签到]\r\n心情=0\r\n心情键=kx\r\n模式=2\r\n"
                                   "语句=隐藏的句子\r\n快速=0\r\n[皮肤]\r\n随机=0\r\n饱和度=-30\r\n色调=0\r\n"
                                   "[论坛]\r\n地址=%1\r\n验证码地址=%1\r\n编码=\r\n").arg(config.forumBase));
    EXPECT_TRUE(boxes.empty());
}

// 心情 lists the forum's own moods by their captions; the key chosen is
// saved, and a stored key the forum's list lacks stays as it is.
TEST_F(DialogsTest, MoodListIsTheForumsOwn)
{
    const QList<moods::Mood> offered{{QStringLiteral("KX2"), QStringLiteral("美滋滋"), {}},
                                     {QStringLiteral("7fd"), QStringLiteral("拼了"), {}},
                                     {QStringLiteral("lei"), {}, {}}};
    auto items = [&](const SettingsDialog& dialog) {
        QStringList shown;
        for (int i = 0; i < list(dialog, "moodList")->count(); ++i)
            shown << list(dialog, "moodList")->itemText(i) + u'=' + list(dialog, "moodList")->itemData(i).toString();
        return shown;
    };
    {
        writeSettings(gbk("[签到]\r\n心情=3\r\n心情键=7fd\r\n"));
        SettingsDialog dialog(config, skin);
        // Before the forum's list: the nine, and the stored key by itself.
        EXPECT_EQ(items(dialog).size(), 10);
        EXPECT_EQ(list(dialog, "moodList")->currentText(), QStringLiteral("7fd"));
        dialog.showForumMoods(offered);
        EXPECT_EQ(items(dialog), (QStringList{"美滋滋=KX2", "拼了=7fd", "lei=lei"}));
        EXPECT_EQ(list(dialog, "moodList")->currentText(), QStringLiteral("拼了"));
        list(dialog, "moodList")->setCurrentIndex(2);
        click(dialog, "saveButton");
    }
    EXPECT_TRUE(fileText().contains(QStringLiteral("[签到]\r\n心情=3\r\n心情键=lei\r\n"))) << fileText().toStdString();
    {
        writeSettings(gbk("[签到]\r\n心情=4\r\n"));
        SettingsDialog dialog(config, skin);
        dialog.showForumMoods(offered);
        EXPECT_EQ(items(dialog), (QStringList{"美滋滋=KX2", "拼了=7fd", "lei=lei", "怒=nu"}));
        EXPECT_EQ(list(dialog, "moodList")->currentText(), QStringLiteral("怒"));
        click(dialog, "saveButton");
    }
    EXPECT_TRUE(fileText().contains(QStringLiteral("[签到]\r\n心情=4\r\n心情键=nu\r\n"))) << fileText().toStdString();
}

TEST_F(DialogsTest, TrackBarRecoloursAtOnce)
{
    SettingsDialog dialog(config, skin);
    const int before = skin.applications();
    slider(dialog, "hueSlider")->setValue(120);
    EXPECT_EQ(skin.hueOffset(), 120);
    EXPECT_EQ(skin.applications(), before + 1);
    EXPECT_EQ(labelText(dialog, "hueValue"), QStringLiteral("120"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), SkinManager::palette(120, 0).color(QPalette::Window));
}

TEST_F(DialogsTest, WriteFailureIsReported)
{
    config.settingsDir = dir.filePath(QStringLiteral("missing/dir"));
    SettingsDialog dialog(config, skin);
    dialog.show();
    click(dialog, "saveButton");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, msgbox::Icon::Error);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Unable to write to ") + config.settingsPath());
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(DialogsTest, PasswordTheFileCannotCarryIsNotSaved)
{
    SettingsDialog dialog(config, skin);
    type(edit(dialog, "userEdit"), QStringLiteral("qinghe"));
    type(edit(dialog, "passwordEdit"), QStringLiteral("密码123"));
    click(dialog, "saveButton");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, msgbox::Icon::Warning);
    const QString text = fileText();
    EXPECT_FALSE(text.contains(QStringLiteral("p=")));
    EXPECT_TRUE(text.contains(QStringLiteral("u=qinghe")));
    EXPECT_TRUE(text.contains(QStringLiteral("色调=0")));
}

// The same rule as the main window: only the password is left out, and the
// member is told, without any part of the stored text.
TEST_F(DialogsTest, UnreadablePasswordSkipsOnlyThatValue)
{
    writeSettings(gbk("[登录]\r\nu=青禾\r\np=XYZ\r\n自动=0\r\n[签到]\r\n心情=3\r\n"));
    SettingsDialog dialog(config, skin);
    EXPECT_EQ(edit(dialog, "userEdit")->text(), QStringLiteral("青禾"));
    EXPECT_TRUE(edit(dialog, "passwordEdit")->text().isEmpty());
    EXPECT_FALSE(box(dialog, "rememberLoginCheckBox")->isChecked()); // read, not the design state
    EXPECT_EQ(list(dialog, "moodList")->currentIndex(), 3);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, msgbox::Icon::Error);
    EXPECT_FALSE(boxes[0].text.contains(QStringLiteral("XYZ")));
}

TEST_F(DialogsTest, AboutDialogPlaysAndLinks)
{
    AboutDialog about(config);
    EXPECT_EQ(about.movie()->state(), QMovie::Running);
    EXPECT_EQ(about.movie()->frameCount(), 4);
    EXPECT_EQ(about.movie()->speed(), 100);
    // A build that names no author's forum: the project's page alone, no
    // blog (the default blog address is the simulated forum's).
    config.authorForumBase.clear();
    AboutDialog plain(config);
    EXPECT_FALSE(in<QLabel>(plain, "spaceLink")->text().contains(QStringLiteral("space-uid")));
    EXPECT_TRUE(in<QLabel>(plain, "spaceLink")->text().contains(config.projectPage.toHtmlEscaped()));
    EXPECT_EQ(plain.findChild<QLabel*>(QStringLiteral("blogLink")), nullptr);
    EXPECT_EQ(AboutDialog::spaceLink(config), config.projectPage);

    // One that names it: off that forum the project's page and the blog.
    AppConfig elsewhere = config;
    elsewhere.authorForumBase = QStringLiteral("https://author.example");
    AboutDialog withBlog(elsewhere);
    EXPECT_FALSE(in<QLabel>(withBlog, "spaceLink")->text().contains(QStringLiteral("space-uid")));
    EXPECT_TRUE(in<QLabel>(withBlog, "blogLink")->text().contains(elsewhere.authorBlogUrl.toHtmlEscaped()));
    EXPECT_FALSE(in<QLabel>(withBlog, "blogLink")->text().contains(QStringLiteral("/</a>")));

    AppConfig authors = config;
    authors.authorForumBase = config.forumBase;
    AboutDialog onAuthorsForum(authors);
    EXPECT_TRUE(in<QLabel>(onAuthorsForum, "spaceLink")->text().contains(QStringLiteral("quietpine")));
    EXPECT_EQ(AboutDialog::spaceLink(authors),
              config.forumBase + QStringLiteral("/space-uid-") + config.authorMemberId + QStringLiteral(".html"));
}

TEST(SkinManagerTest, AnyStoredNumberGivesAValidPalette)
{
    for (int hue : {0, 200, 360, -30, INT_MAX, INT_MIN})
        for (int saturation : {-100, 0, 100, INT_MIN, INT_MAX}) {
            const QColor c = SkinManager::palette(hue, saturation).color(QPalette::Highlight);
            EXPECT_TRUE(c.isValid()) << hue << " " << saturation;
        }
    EXPECT_EQ(SkinManager::palette(-100, 0).color(QPalette::Window), SkinManager::palette(260, 0).color(QPalette::Window));
    const QColor grey = SkinManager::palette(0, -100).color(QPalette::Highlight);
    EXPECT_EQ(grey.hslSaturation(), 0);
}

// The forum's fields stand above 保存/取消; without a forum the cursor starts
// in 论坛地址.
TEST_F(DialogsTest, ForumFieldsAboveTheButtonsCursorInTheAddress)
{
    config.forumBase.clear();
    SettingsDialog dialog(config, skin);
    dialog.show();
    QApplication::processEvents();
    const int buttons = dialog.findChild<QPushButton*>(QStringLiteral("saveButton"))->y();
    for (const char* field : {"forumAddressEdit", "captchaAddressEdit", "encodingList"})
        EXPECT_LT(dialog.findChild<QWidget*>(QString::fromLatin1(field))->geometry().bottom(), buttons) << field;
    EXPECT_EQ(dialog.focusWidget(), dialog.findChild<QLineEdit*>(QStringLiteral("forumAddressEdit")));
}

// 签到方式 and 每日任务: chosen, kept and shown again; a sentence the forum
// would refuse keeps the dialog open with the reason, nothing written.
TEST_F(DialogsTest, MechanismTaskAndTheSentenceRules)
{
    {
        SettingsDialog dialog(config, skin);
        QComboBox* mechanisms = list(dialog, "mechanismList");
        EXPECT_EQ(mechanisms->currentText(), QStringLiteral("自动"));
        mechanisms->setCurrentIndex(mechanisms->findText(QStringLiteral("k_misign")));
        box(dialog, "dailyTaskCheckBox")->setChecked(true);
        type(edit(dialog, "sentenceEdit"), QStringLiteral("好"));
        click(dialog, "saveButton");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, *sentencerules::checkKept(QStringLiteral("好"), {}));
        EXPECT_TRUE(fileText().isEmpty());
        EXPECT_TRUE(edit(dialog, "sentenceEdit")->hasFocus() || !dialog.isVisible());
        boxes.clear();
        type(edit(dialog, "sentenceEdit"), QStringLiteral("今天天气不错"));
        click(dialog, "saveButton");
        EXPECT_TRUE(boxes.empty());
    }
    const SettingsRecord kept = readSettings(settingsFileOf(config));
    EXPECT_EQ(kept.mechanism, QStringLiteral("k_misign"));
    EXPECT_TRUE(kept.dailyTask);
    EXPECT_EQ(kept.sentence, QStringLiteral("今天天气不错"));
    SettingsDialog again(config, skin);
    EXPECT_EQ(list(again, "mechanismList")->currentText(), QStringLiteral("k_misign"));
    EXPECT_TRUE(box(again, "dailyTaskCheckBox")->isChecked());
}
