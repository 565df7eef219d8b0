#pragma once
#include <QDate>
#include <QDialog>
#include <vector>

#include "core/history/History.h"

class QGridLayout;
class QLabel;

// "签到记录": the check-in attempts of the last 60 days, newest first, on the
// forum's clock (UTC+8), and beside them the forum's month as a calendar:
// how each day was checked in (by hand, at midnight, caught up) or not
// (missed, not tried), the streak and the month's count.
class HistoryDialog : public QDialog {
    Q_OBJECT
public:
    // today: the forum's day (invalid: the forum's day on this machine's clock).
    HistoryDialog(const QString& historyFile, QWidget* parent = nullptr, const QDate& today = {});

    static constexpr int days = 60;

    // The month the calendar shows (its first day).
    QDate shownMonth() const { return month_; }
    void showMonth(const QDate& anyDayOfMonth);

private:
    QWidget* buildCalendar();

    std::vector<HistoryEntry> entries_;
    QDate today_;
    QDate month_;
    QLabel* monthTitle_ = nullptr;
    QLabel* monthCount_ = nullptr;
    QGridLayout* dayGrid_ = nullptr;
    QWidget* earlier_ = nullptr;
    QWidget* later_ = nullptr;
};
