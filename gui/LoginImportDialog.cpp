#include "gui/LoginImportDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
enum Row { FromFirefox, FromChromium, FromChrome, FromEdge, FromPaste, FromFile };
} // namespace

LoginImportDialog::LoginImportDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("从浏览器导入登录"));
    auto* hint = new QLabel(QStringLiteral("先在浏览器中登录论坛（QQ、微信等方式均可），再从这里导入；导入后立即向论坛确认。"), this);
    hint->setWordWrap(true);
    sourceList_ = new QComboBox(this);
    sourceList_->setObjectName(QStringLiteral("importSourceList"));
    sourceList_->addItems({QStringLiteral("Firefox"), QStringLiteral("Chromium"), QStringLiteral("Chrome"),
                           QStringLiteral("Edge"), QStringLiteral("粘贴 Cookie 字符串"),
                           QStringLiteral("cookies.txt 或 Cookie 数据库文件")});
    pasteEdit_ = new QLineEdit(this);
    pasteEdit_->setObjectName(QStringLiteral("importPasteEdit"));
    pasteEdit_->setEchoMode(QLineEdit::Password); // the login's secret, not shown
    pasteEdit_->setPlaceholderText(QStringLiteral("名称=值; 名称=值"));
    fileEdit_ = new QLineEdit(this);
    fileEdit_->setObjectName(QStringLiteral("importFileEdit"));
    browseButton_ = new QPushButton(QStringLiteral("浏览…"), this);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(fileEdit_, 1);
    fileRow->addWidget(browseButton_);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("来源："), sourceList_);
    form->addRow(QStringLiteral("Cookie："), pasteEdit_);
    form->addRow(QStringLiteral("文件："), fileRow);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("导入"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("importOkButton"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(sourceList_, &QComboBox::currentIndexChanged, this, &LoginImportDialog::onSourceChanged);
    connect(browseButton_, &QPushButton::clicked, this, &LoginImportDialog::onBrowseClicked);
    onSourceChanged(sourceList_->currentIndex());
    resize(420, sizeHint().height());
}

void LoginImportDialog::onSourceChanged(int index)
{
    pasteEdit_->setEnabled(index == FromPaste);
    fileEdit_->setEnabled(index == FromFile);
    browseButton_->setEnabled(index == FromFile);
}

void LoginImportDialog::onBrowseClicked()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("选择 cookies.txt 或 Cookie 数据库"));
    if (!path.isEmpty())
        fileEdit_->setText(path);
}

std::optional<loginimport::Source> LoginImportDialog::source() const
{
    loginimport::Source s;
    switch (sourceList_->currentIndex()) {
    case FromFirefox: s.kind = loginimport::Source::Kind::Browser; s.browser = browserstores::Browser::Firefox; break;
    case FromChromium: s.kind = loginimport::Source::Kind::Browser; s.browser = browserstores::Browser::Chromium; break;
    case FromChrome: s.kind = loginimport::Source::Kind::Browser; s.browser = browserstores::Browser::Chrome; break;
    case FromEdge: s.kind = loginimport::Source::Kind::Browser; s.browser = browserstores::Browser::Edge; break;
    case FromPaste:
        if (pasteEdit_->text().trimmed().isEmpty())
            return std::nullopt;
        s.kind = loginimport::Source::Kind::Text;
        s.text = pasteEdit_->text().toUtf8();
        break;
    case FromFile:
        if (fileEdit_->text().trimmed().isEmpty())
            return std::nullopt;
        s.kind = loginimport::Source::Kind::File;
        s.path = fileEdit_->text().trimmed();
        break;
    default:
        return std::nullopt;
    }
    return s;
}
