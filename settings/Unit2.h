#pragma once
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class SkinManager;

// The settings dialog "参数设置": reads the settings file when it opens,
// writes all twelve keys on "保存", previews the skin colours live.
class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(SkinManager& skin, QWidget* parent = nullptr);

    QLineEdit* sEdit1 = nullptr;
    QLineEdit* sEdit2 = nullptr;
    QCheckBox* sCheckBox2 = nullptr;
    QComboBox* sComboBox1 = nullptr;
    QLineEdit* sEdit3 = nullptr;
    QComboBox* sComboBox2 = nullptr;
    QRadioButton* sRadioButton1 = nullptr;
    QRadioButton* sRadioButton2 = nullptr;
    QLineEdit* sEdit4 = nullptr;
    QComboBox* sComboBox3 = nullptr;
    QCheckBox* sCheckBox1 = nullptr;
    QSlider* sTrackBar1 = nullptr;
    QSlider* sTrackBar2 = nullptr;
    QLabel* sLabel8 = nullptr;
    QLabel* sLabel9 = nullptr;
    QPushButton* sButton1 = nullptr;
    QPushButton* sButton2 = nullptr;

    void FormCreate();
    void sButton1Click();
    void sButton2Click();
    void sComboBox1Change();
    void sRadioButton1Click();
    void sRadioButton2Click();
    void sTrackBar1Change();
    void sTrackBar2Change();

private:
    void setupUi();
    void readFile();
    SkinManager& skin_;
};

inline const QString unstorablePasswordWarning =
    QStringLiteral("密码中含有无法保存的字符（如中文），密码没有保存，其余设置已保存");
