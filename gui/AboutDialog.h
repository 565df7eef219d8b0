#pragma once
#include "core/config/AppConfig.h"

#include <QDialog>

class QMovie;

// The about dialog "关于作者": the animated picture, the author's space page
// (on the author's forum; elsewhere the project's page) and blog as links,
// and a line of thanks.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(const AppConfig& config, QWidget* parent = nullptr);

    QMovie* movie() const { return movie_; }

    // The two links, as they open in the default browser: the first is the
    // author's space on the author's forum, the project's page elsewhere.
    static QString spaceLink(const AppConfig& config);
    static QString blogLink(const AppConfig& config) { return config.authorBlogUrl; }

private:
    QMovie* movie_ = nullptr;
};
