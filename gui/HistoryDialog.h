#pragma once
#include <QDialog>

// "签到记录": the check-in attempts of the last 60 days, newest first, on the
// forum's clock (UTC+8).
class HistoryDialog : public QDialog {
    Q_OBJECT
public:
    HistoryDialog(const QString& historyFile, QWidget* parent = nullptr);

    static constexpr int days = 60;
};
