// The main window's layout: every control with its place, size and texts.
#include "app/Unit1.h"

#include "app/AppConfig.h"
#include "checkin/SignPage.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/HtmlLabel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

namespace {

// Added to the window height and used as the top of the client area, so changing it moves
// everything below the strip together.
constexpr int titleStripHeight = 22;

// Sets the geometry and returns the same pointer with its own type, so a control can be created,
// placed and stored in one expression. Coordinates are relative to the widget's parent.
template <typename W>
W* place(W* widget, int left, int top, int width, int height)
{
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLabel* label(QWidget* parent, const QString& text, int left, int top, int width, int height)
{
    auto* l = place(new QLabel(text, parent), left, top, width, height);
    // Plain text keeps Qt from reading a caption as rich text when it happens to look like markup.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QLineEdit* edit(QWidget* parent, int left, int top, int width, int height)
{
    return place(new QLineEdit(parent), left, top, width, height);
}

QGroupBox* group(QWidget* parent, const QString& title, int left, int top, int width, int height)
{
    return place(new QGroupBox(title, parent), left, top, width, height);
}

} // namespace

// The position is the question number kept in state_. Entry 0 means that no question is set, so
// the answer field is enabled from index 1 on.
const QStringList& securityQuestions()
{
    static const QStringList items = {"安全提问(未设置请忽略)", "母亲的名字", "爷爷的名字", "父亲出生的城市",
                                      "你其中一位老师的名字", "你个人计算机的型号", "你最喜欢的餐馆名称",
                                      "驾驶执照最后四位数字"};
    return items;
}

const QStringList& quickSentences()
{
    static const QStringList items = {"人生为棋，我愿为卒，行动虽慢，可谁曾见我后退一步！",
                                      "我很懒，我也很笨，但是我很开心！",
                                      "今天，我要为打造最好的学习社区出一份力！",
                                      "哎哟喂，宅宅更健康~",
                                      "尼玛，怎么还是处男，求破处~",
                                      "哎~ 今天累死了，不过习惯了来青禾看看 T_T"};
    return items;
}

// Nine captions, in the order of the mood buttons and of moodCodes. The loop in setupTForm1 reads
// entries 0 to 8, so a shorter list would be read past its end.
const QStringList& moodCaptions()
{
    static const QStringList items = {"开心", "难过", "郁闷", "无聊", "怒", "擦汗", "奋斗", "慵懒", "衰"};
    return items;
}

QString mainWindowCaption()
{
    return QStringLiteral("青禾论坛签到机 — 青禾工作室 ") + AppConfig::current().studioWebAddress;
}

// Creates every control with fixed coordinates and a parent, so Qt deletes them with the form. It
// must run before handlers are connected and before the settings file is applied, since both use
// the pointers stored in ui.
void setupTForm1(QWidget* form, TForm1Ui& ui)
{
    form->setFont(toolFont());
    form->setWindowTitle(mainWindowCaption());
    form->setWindowIcon(QIcon(QStringLiteral(":/app.png")));
    // 618 for the client area plus 22 for the strip gives a height of 640. The size is fixed
    // because no layout object would move the controls on a resize.
    form->setFixedSize(592, 618 + titleStripHeight);

    // Title strip: the caption and the options menu.
    ui.sTitleBar1 = place(new QWidget(form), 0, 0, 592, titleStripHeight);
    ui.titleCaption = label(ui.sTitleBar1, mainWindowCaption(), 4, 2, 304, 19);
    // One menu serves two places: the button in the title strip and the icon in the notification
    // area.
    ui.PopupMenu1 = new QMenu(form);
    ui.N2 = ui.PopupMenu1->addAction(QStringLiteral("注销账号"));
    ui.g1 = ui.PopupMenu1->addAction(QStringLiteral("参数设置"));
    ui.N1 = ui.PopupMenu1->addAction(QStringLiteral("关于作者"));
    ui.N3 = ui.PopupMenu1->addAction(QStringLiteral("退出软件"));
    // Right-aligned with a margin of 2: 592 - 60 - 2 puts the left edge at 530 and the right one
    // at 590.
    ui.titleMenuButton = place(new QToolButton(ui.sTitleBar1), 592 - 60 - 2, 1, 60, 20);
    ui.titleMenuButton->setText(QStringLiteral("选项"));
    ui.titleMenuButton->setPopupMode(QToolButton::InstantPopup);
    ui.titleMenuButton->setMenu(ui.PopupMenu1);

    auto* client = place(new QWidget(form), 0, titleStripHeight, 592, 618);

    // Login.
    ui.sGroupBox1 = group(client, QStringLiteral("登录"), 8, 8, 576, 193);
    // Short name for the current group box; it is pointed at sGroupBox2 further down, so the order
    // of the blocks matters.
    QWidget* g = ui.sGroupBox1;
    ui.sLabel1 = label(g, QStringLiteral("用户名："), 18, 32, 48, 13);
    ui.sLabel2 = label(g, QStringLiteral("密    码："), 18, 74, 48, 13);
    ui.sLabel3 = label(g, QStringLiteral("安全提问："), 18, 114, 60, 13);
    ui.sLabel4 = label(g, QStringLiteral("答    案："), 18, 154, 48, 13);
    // Resizes the four captions to what their text needs in the current font, so the widths given
    // above are just starting values.
    for (QLabel* l : {ui.sLabel1, ui.sLabel2, ui.sLabel3, ui.sLabel4})
        l->adjustSize();
    ui.sEdit1 = edit(g, 78, 28, 139, 21);
    ui.sEdit2 = edit(g, 78, 70, 139, 21);
    ui.sEdit2->setEchoMode(QLineEdit::Password);
    ui.sEdit2->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // "*"
    ui.sComboBox1 = place(new QComboBox(g), 78, 111, 158, 21);
    ui.sComboBox1->addItems(securityQuestions());
    ui.sEdit3 = edit(g, 78, 149, 117, 21);
    // Matches entry 0 of the question list, which is selected at first; choosing a real question
    // enables the field.
    ui.sEdit3->setEnabled(false);
    ui.sEdit4 = edit(g, 258, 155, 57, 21);
    // Opened by captchaFetch once a picture is shown, just as the login button below waits for an
    // accepted answer.
    ui.sEdit4->setEnabled(false);
    ui.sEdit4->setToolTip(QStringLiteral("请输入图中红色文字或算术结果"));
    ui.Image2 = place(new QLabel(g), 319, 152, 27, 24);
    ui.Image2->setPixmap(QPixmap(QStringLiteral(":/r")));
    ui.sButton1 = place(new QPushButton(QStringLiteral("获取验证码"), g), 350, 149, 74, 33);
    ui.sButton2 = place(new QPushButton(QStringLiteral("登录"), g), 437, 149, 52, 33);
    ui.sButton2->setEnabled(false);
    ui.sPanel1 = place(new QFrame(g), 257, 17, 302, 122);
    ui.sPanel1->setFrameShape(QFrame::StyledPanel);
    ui.Image1 = place(new QLabel(ui.sPanel1), 1, 1, 300, 120);
    // Stretches or shrinks the captcha picture to the label's 300 x 120, whatever size arrives.
    ui.Image1->setScaledContents(true);
    ui.sCheckBox2 = place(new QCheckBox(QStringLiteral("自动登录"), g), 498, 156, 73, 19);
    ui.sCheckBox2->setChecked(true);
    ui.sCheckBox2->setToolTip(QStringLiteral("同IE共享cookies"));

    // Check-in.
    ui.sGroupBox2 = group(client, QStringLiteral("签到"), 8, 207, 576, 201);
    g = ui.sGroupBox2;
    // Exclusive, so checking one mood clears the one before and a click on the checked button
    // leaves it checked.
    ui.moodGroup = new QButtonGroup(form);
    ui.moodGroup->setExclusive(true);
    for (int n = 0; n < 9; ++n) {
        // Buttons stand side by side, 62 wide: n = 0 starts at 9 and n = 8 at 9 + 496 = 505,
        // ending at 567 inside the box width of 576.
        auto* b = place(new QToolButton(g), 9 + 62 * n, 24, 62, 89);
        b->setText(moodCaptions()[n]);
        // Picture names count from 1, so button 0 loads mood1.png.
        b->setIcon(QIcon(QStringLiteral(":/mood%1.png").arg(n + 1)));
        b->setIconSize(QSize(64, 64));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setCheckable(true);
        b->setAutoRaise(true);
        ui.moodGroup->addButton(b, n);
        ui.sSpeedButton[static_cast<size_t>(n)] = b;
    }
    ui.sSpeedButton[0]->setChecked(true);
    ui.sLabel6 = label(g, QStringLiteral("今日签到模式："), 39, 132, 84, 13);
    ui.sLabel7 = label(g, QStringLiteral("我今天最想说："), 39, 167, 84, 13);
    ui.sRadioButton1 = place(new QRadioButton(QStringLiteral("自己填写"), g), 180, 129, 72, 19);
    ui.sRadioButton2 = place(new QRadioButton(QStringLiteral("快速选择"), g), 314, 129, 72, 19);
    ui.sRadioButton1->setChecked(true);
    ui.sButton3 = place(new QPushButton(QStringLiteral("签到"), g), 474, 142, 65, 33);
    ui.sEdit5 = edit(g, 128, 163, 315, 21);
    // A first text only; FormCreate puts a random sentence or the stored one in its place.
    ui.sEdit5->setText(QStringLiteral("青禾签到机，一机在手，青贝我有！"));
    // Same place and size as sEdit5. It starts hidden and disabled, in step with sRadioButton1
    // being checked above.
    ui.sComboBox2 = place(new QComboBox(g), 128, 163, 315, 21);
    ui.sComboBox2->addItems(quickSentences());
    ui.sComboBox2->setEnabled(false);
    ui.sComboBox2->setVisible(false);
    // Disables everything inside until a login succeeds. Enabling the box again does not enable
    // sComboBox2, because that was disabled on its own account.
    ui.sGroupBox2->setEnabled(false);

    // Information.
    ui.sGroupBox3 = group(client, QStringLiteral("信息"), 8, 413, 577, 130);
    ui.sHTMLLabel1 = place(new SHtmlLabel(ui.sGroupBox3), 17, 24, 542, 88);
    // The unfilled information text, which getms later replaces with the member's data and N2Click
    // restores after logging out.
    ui.sHTMLLabel1->setCaption(signpage::infoTemplate());

    // Other.
    ui.sGroupBox4 = group(client, QStringLiteral("其他"), 8, 549, 577, 40);
    ui.sCheckBox1 = place(new QCheckBox(QStringLiteral("零点自动签到"), ui.sGroupBox4), 145, 16, 97, 19);
    ui.sCheckBox1->setToolTip(QStringLiteral("零点是青禾服务器时间"));
    ui.sHTMLLabel2 = place(new SHtmlLabel(ui.sGroupBox4), 267, 18, 165, 13);
    ui.sHTMLLabel2->setWordWrap(false);
    ui.sHTMLLabel2->setCaption(QStringLiteral("<font color=\"#FF0000\"><b>倒计时秒数：</b></font> 未开启自动签到"));

    // Captions and values alternate, and the panel constants in the main window's code depend on
    // this order. The bar ends at 599 + 19 = 618, the bottom of the client area.
    ui.sStatusBar1 = place(new SStatusBar(client, {{QStringLiteral("当前登录："), 70},
                                                   {QStringLiteral("未登录"), 100},
                                                   {QStringLiteral("今日签到："), 70},
                                                   {QStringLiteral("未登录"), 60},
                                                   {QStringLiteral("提示消息："), 70},
                                                   {QString(), 50}}),
                           0, 599, 592, 19);

    // Keyboard order inside the login and check-in boxes.
    QWidget::setTabOrder(ui.sButton1, ui.sEdit1);
    // Each call places its second control right after its first, so a chain has to be built from
    // front to back. A new field needs both its neighbours' calls changed, or it drops out of the
    // sequence.
    QWidget::setTabOrder(ui.sEdit1, ui.sEdit2);
    QWidget::setTabOrder(ui.sEdit2, ui.sComboBox1);
    QWidget::setTabOrder(ui.sComboBox1, ui.sEdit3);
    QWidget::setTabOrder(ui.sEdit3, ui.sEdit4);
    QWidget::setTabOrder(ui.sEdit4, ui.sButton2);
    QWidget::setTabOrder(ui.sButton2, ui.sCheckBox2);
    // A chain of its own: no call links it to the login controls above.
    QWidget::setTabOrder(ui.sRadioButton1, ui.sRadioButton2);
    QWidget::setTabOrder(ui.sRadioButton2, ui.sButton3);
    QWidget::setTabOrder(ui.sButton3, ui.sEdit5);
    QWidget::setTabOrder(ui.sEdit5, ui.sComboBox2);
}
