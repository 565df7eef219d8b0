#pragma once
// 从浏览器导入登录: where the forum's login comes from (a browser, a pasted
// string, a file). It only asks; the core takes the login and checks it.
#include "core/browser/LoginImport.h"

#include <QDialog>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;

class LoginImportDialog : public QDialog {
    Q_OBJECT
public:
    explicit LoginImportDialog(QWidget* parent = nullptr);
    // The source the member chose (after accept()); nothing without one.
    std::optional<loginimport::Source> source() const;

private:
    void onSourceChanged(int index);
    void onBrowseClicked();

    QComboBox* sourceList_ = nullptr;
    QLineEdit* pasteEdit_ = nullptr;
    QLineEdit* fileEdit_ = nullptr;
    QPushButton* browseButton_ = nullptr;
};
