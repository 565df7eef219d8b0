#pragma once
#include "core/config/AppConfig.h"

#include <QDialog>

class QMovie;

// The about dialog "关于作者": the animated picture, the author's space page
// (on the author's forum; elsewhere the project's page) and, when the build
// names an author's forum, the author's blog as links, and a line of thanks.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(const AppConfig& config, QWidget* parent = nullptr);

    QMovie* movie() const { return movie_; }

    // The two links, as they open in the default browser: the first is the
    // author's space on the author's forum, the project's page elsewhere.
    static QString spaceLink(const AppConfig& config);
    // The blog belongs to a build that names its author's forum; a build
    // that names none links to the project's page alone.
    static QString blogLink(const AppConfig& config)
    {
        return config.authorForumBase.isEmpty() ? QString() : config.authorBlogUrl;
    }

private:
    QMovie* movie_ = nullptr;
};
