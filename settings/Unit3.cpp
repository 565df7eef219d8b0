#include "settings/Unit3.h"

#include "app/AppConfig.h"
#include "platform/widgets/Controls.h"

#include "platform/widgets/Resources.h"

#include <QDesktopServices>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMovie>
#include <QUrl>

namespace {
QLabel* link(QWidget* parent, const QString& caption, const QString& address, int left, int top, int width)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::RichText);
    l->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(address.toHtmlEscaped(), caption.toHtmlEscaped()));
    l->setGeometry(left, top, width, 13);
    l->setOpenExternalLinks(false);
    QObject::connect(l, &QLabel::linkActivated, l, [](const QString& target) { QDesktopServices::openUrl(QUrl(target)); });
    return l;
}
} // namespace

QString TForm3::spaceLink()
{
    const AppConfig& c = AppConfig::current();
    return c.forumBase + QStringLiteral("/space-uid-") + c.authorMemberId + QStringLiteral(".html");
}

QString TForm3::blogLink() { return AppConfig::current().authorBlogUrl; }

TForm3::TForm3(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    initToolResources();
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("关于作者"));
    setFixedSize(356, 154);
    setFont(toolFont());

    Image1 = new QLabel(this);
    Image1->setGeometry(24, 15, 100, 100);
    movie_ = new QMovie(QStringLiteral(":/about.gif"), "gif", this);
    Image1->setMovie(movie_);

    auto* nickLabel = new QLabel(QStringLiteral("青禾昵称："), this);
    nickLabel->move(152, 39);
    sWebLabel2 = link(this, QStringLiteral("quietpine"), spaceLink(), 222, 39, 52);
    auto* blogLabel = new QLabel(QStringLiteral("个人博客："), this);
    blogLabel->move(148, 73);
    QString blogCaption = blogLink();
    if (blogCaption.endsWith(u'/'))
        blogCaption.chop(1);
    sWebLabel1 = link(this, blogCaption, blogLink(), 219, 73, 110);
    sWebLabel1->adjustSize();

    sLabelFX1 = new QLabel(QStringLiteral("由衷地感谢阿澄老师多年的默默付出！"), this);
    sLabelFX1->setFont(toolFont(13));
    sLabelFX1->setGeometry(40, 125, 276, 22);
    auto* shadow = new QGraphicsDropShadowEffect(sLabelFX1);
    shadow->setOffset(1, 1); // the shadow reaches 4 px right and below, 2 px left and above
    shadow->setBlurRadius(6);
    shadow->setColor(QColor(0, 0, 0, 110));
    sLabelFX1->setGraphicsEffect(shadow);

    FormCreate();
}

void TForm3::FormCreate()
{
    movie_->setSpeed(100);
    movie_->start();
}
