#include "gui/AboutDialog.h"

#include "gui/MainWindowLayout.h"
#include "gui/Resources.h"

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

QString AboutDialog::spaceLink(const AppConfig& c)
{
    if (!c.onAuthorsForum())
        return c.projectPage;
    return c.forumBase + QStringLiteral("/space-uid-") + c.authorMemberId + QStringLiteral(".html");
}

AboutDialog::AboutDialog(const AppConfig& config, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    initToolResources();
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(QStringLiteral("关于作者"));
    setFixedSize(356, 154);
    setFont(toolFont());

    auto* picture = new QLabel(this);
    picture->setGeometry(24, 15, 100, 100);
    movie_ = new QMovie(QStringLiteral(":/about.gif"), "gif", this);
    picture->setMovie(movie_);

    if (config.onAuthorsForum()) {
        auto* nickLabel = new QLabel(QStringLiteral("青禾昵称："), this);
        nickLabel->move(152, 39);
        link(this, QStringLiteral("quietpine"), spaceLink(config), 222, 39, 52)->setObjectName(QStringLiteral("spaceLink"));
    } else {
        // Member number 1 is somebody else on the member's own forum.
        auto* pageLabel = new QLabel(QStringLiteral("项目主页："), this);
        pageLabel->move(148, 39);
        QLabel* page = link(this, QStringLiteral("青禾论坛签到机"), config.projectPage, 219, 39, 110);
        page->setObjectName(QStringLiteral("spaceLink"));
        page->adjustSize();
    }
    if (const QString blogAddress = blogLink(config); !blogAddress.isEmpty()) {
        auto* blogLabel = new QLabel(QStringLiteral("个人博客："), this);
        blogLabel->move(148, 73);
        QString blogCaption = blogAddress;
        if (blogCaption.endsWith(u'/'))
            blogCaption.chop(1);
        QLabel* blog = link(this, blogCaption, blogAddress, 219, 73, 110);
        blog->setObjectName(QStringLiteral("blogLink"));
        blog->adjustSize();
    }

    auto* thanks = new QLabel(QStringLiteral("由衷地感谢阿澄老师多年的默默付出！"), this);
    thanks->setFont(toolFont(13));
    thanks->setGeometry(40, 125, 276, 22);
    auto* shadow = new QGraphicsDropShadowEffect(thanks);
    shadow->setOffset(1, 1); // the shadow reaches 4 px right and below, 2 px left and above
    shadow->setBlurRadius(6);
    shadow->setColor(QColor(0, 0, 0, 110));
    thanks->setGraphicsEffect(shadow);

    movie_->setSpeed(100);
    movie_->start();
}
