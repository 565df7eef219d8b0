// The settings dialog and the about dialog.
#include "Fixture.h"

#include "platform/CodePage.h"
#include "settings/Scramble.h"
#include "settings/Unit2.h"
#include "settings/Unit3.h"

#include <QApplication>
#include <QMovie>
#include <climits>
#include <QSlider>

class DialogsTest : public ForumFixture {
protected:
    SkinManager skin;
    QString fileText()
    {
        QFile f(settingsPath());
        return f.open(QIODevice::ReadOnly) ? codepage::toUnicode(f.readAll(), QStringLiteral("GBK")) : QString();
    }
};

TEST_F(DialogsTest, OpensWithoutAFile)
{
    TForm2 dialog(skin);
    EXPECT_TRUE(dialog.sEdit1->text().isEmpty());
    EXPECT_FALSE(dialog.sCheckBox2->isChecked()); // absent keys read false
    EXPECT_FALSE(dialog.sCheckBox1->isChecked());
    EXPECT_TRUE(dialog.sRadioButton1->isChecked());
    EXPECT_EQ(dialog.sTrackBar1->value(), 0);
    EXPECT_FALSE(QFile::exists(settingsPath()));
}

TEST_F(DialogsTest, ReadsTheFileAndPreviewsStoredColours)
{
    writeSettings(gbk("[登录]\r\nu=青禾\r\np=") + ScrambleText(QStringLiteral("pw"), AppConfig::current().scrambleKey).toLatin1()
                  + gbk("\r\n问题=2\r\n答案=x\r\n自动=1\r\n[签到]\r\n心情=4\r\n模式=2\r\n语句=你好呀\r\n快速=5\r\n"
                        "[皮肤]\r\n随机=0\r\n饱和度=20\r\n色调=400\r\n"));
    skin.setSaturation(50); // a preview the member cancelled earlier
    TForm2 dialog(skin);
    EXPECT_EQ(dialog.sEdit1->text(), QStringLiteral("青禾"));
    EXPECT_EQ(dialog.sEdit2->text(), QStringLiteral("pw"));
    EXPECT_EQ(dialog.sComboBox1->currentIndex(), 2);
    EXPECT_TRUE(dialog.sEdit3->isEnabled());
    EXPECT_TRUE(dialog.sCheckBox2->isChecked());
    EXPECT_EQ(dialog.sComboBox2->currentIndex(), 4);
    EXPECT_TRUE(dialog.sRadioButton2->isChecked());
    EXPECT_TRUE(dialog.sEdit4->isHidden());
    EXPECT_EQ(dialog.sEdit4->text(), QStringLiteral("你好呀"));
    EXPECT_EQ(dialog.sComboBox3->currentIndex(), 5);
    EXPECT_EQ(skin.saturation(), 20);  // the stored colour reached the running skin
    EXPECT_EQ(skin.hueOffset(), 360);  // limited to the track bar's range
    EXPECT_EQ(dialog.sLabel8->text(), QStringLiteral("20"));
    EXPECT_EQ(dialog.sLabel9->text(), QStringLiteral("360"));
}

TEST_F(DialogsTest, SaveWritesTwelveKeysInOrderCancelWritesNothing)
{
    {
        TForm2 dialog(skin);
        dialog.sEdit1->setText(QStringLiteral("qinghe"));
        dialog.sButton2Click();
    }
    EXPECT_FALSE(QFile::exists(settingsPath()));

    TForm2 dialog(skin);
    dialog.sEdit1->setText(QStringLiteral(" qinghe "));
    dialog.sEdit2->setText(QStringLiteral("pw"));
    dialog.sRadioButton2->setChecked(true);
    dialog.sEdit4->setText(QStringLiteral("隐藏的句子"));
    dialog.sTrackBar1->setValue(-30);
    dialog.sButton1Click();
    QString text = fileText();
    const qsizetype p = text.indexOf(QStringLiteral("p="));
    ASSERT_GT(p, 0);
    EXPECT_EQ(UnscrambleText(text.mid(p + 2, 6), AppConfig::current().scrambleKey), QStringLiteral("pw"));
    text.replace(p + 2, 6, QStringLiteral("******"));
    EXPECT_EQ(text, QStringLiteral("[登录]\r\nu=qinghe\r\np=******\r\n问题=0\r\n答案=\r\n自动=0\r\n[签到]\r\n心情=0\r\n模式=2\r\n"
                                   "语句=隐藏的句子\r\n快速=0\r\n[皮肤]\r\n随机=0\r\n饱和度=-30\r\n色调=0\r\n"));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DialogsTest, TrackBarRecoloursAtOnce)
{
    TForm2 dialog(skin);
    const int before = skin.applications();
    dialog.sTrackBar2->setValue(120);
    EXPECT_EQ(skin.hueOffset(), 120);
    EXPECT_EQ(skin.applications(), before + 1);
    EXPECT_EQ(dialog.sLabel9->text(), QStringLiteral("120"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), SkinManager::palette(120, 0).color(QPalette::Window));
}

TEST_F(DialogsTest, WriteFailureIsReported)
{
    AppConfig config = AppConfig::current();
    config.settingsDir = dir.filePath(QStringLiteral("missing/dir"));
    AppConfig::setCurrent(config);
    TForm2 dialog(skin);
    dialog.show();
    dialog.sButton1Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, msgbox::Icon::Error);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Unable to write to ") + config.settingsPath());
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(DialogsTest, PasswordTheFileCannotCarryIsNotSaved)
{
    TForm2 dialog(skin);
    dialog.sEdit1->setText(QStringLiteral("qinghe"));
    dialog.sEdit2->setText(QStringLiteral("密码123"));
    dialog.sButton1Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, msgbox::Icon::Warning);
    const QString text = fileText();
    EXPECT_FALSE(text.contains(QStringLiteral("p=")));
    EXPECT_TRUE(text.contains(QStringLiteral("u=qinghe")));
    EXPECT_TRUE(text.contains(QStringLiteral("色调=0")));
}

TEST_F(DialogsTest, UnreadablePasswordStopsTheReadingSilently)
{
    writeSettings(gbk("[登录]\r\nu=青禾\r\np=XYZ\r\n自动=1\r\n"));
    TForm2 dialog(skin);
    EXPECT_EQ(dialog.sEdit1->text(), QStringLiteral("青禾"));
    EXPECT_TRUE(dialog.sEdit2->text().isEmpty());
    EXPECT_TRUE(dialog.sCheckBox2->isChecked()); // design state: the reading stopped before 自动
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DialogsTest, AboutDialogPlaysAndLinks)
{
    TForm3 about;
    EXPECT_EQ(about.movie()->state(), QMovie::Running);
    EXPECT_EQ(about.movie()->frameCount(), 4);
    EXPECT_EQ(about.movie()->speed(), 100);
    EXPECT_TRUE(about.sWebLabel2->text().contains(QStringLiteral("quietpine")));
    EXPECT_EQ(TForm3::spaceLink(), AppConfig::current().forumBase + QStringLiteral("/space-uid-") +
                                       AppConfig::current().authorMemberId + QStringLiteral(".html"));
    EXPECT_FALSE(about.sWebLabel1->text().contains(QStringLiteral("/</a>")));
    EXPECT_NE(about.sLabelFX1->graphicsEffect(), nullptr);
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
