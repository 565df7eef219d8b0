#pragma once
#include <QDialog>

class QLabel;
class QMovie;

// The about dialog "关于作者".
class TForm3 : public QDialog {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);

    QLabel* Image1 = nullptr;
    QLabel* sWebLabel1 = nullptr;
    QLabel* sWebLabel2 = nullptr;
    QLabel* sLabelFX1 = nullptr;
    QMovie* movie() const { return movie_; }

    void FormCreate();

    // The two links, as they open in the default browser.
    static QString spaceLink();
    static QString blogLink();

private:
    QMovie* movie_ = nullptr;
};
