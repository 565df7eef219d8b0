#pragma once
#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// An INI file under the private-profile rules the settings file was written
// under: the file is in the given code page without a byte-order mark, or in
// UTF-16LE when it starts with that mark, or in UTF-8 when it starts with
// that mark or is valid UTF-8 with text beyond ASCII (what Linux editors
// save); it is written back in the encoding it was read in; section and key names match without
// regard to case; a value loses the blanks around it and one pair of
// enclosing quotes and is cut at 2,047 characters (a value written with
// blanks at an end, or enclosed in quotes, is written between quotes, so it
// reads back as written). The file is read once,
// when the object is made; a write changes or adds only its own key in
// memory (a new section goes after the others, a new key at the end of its
// section), and save() replaces the whole file in one step, so it is never
// left half written and never created by reading.
class IniFile {
public:
    IniFile(const QString& path, const QString& codePage);

    QString readString(const QString& section, const QString& key) const;
    // The value, or nullopt when the key is absent (an empty value is present).
    std::optional<QString> find(const QString& section, const QString& key) const;
    // Decimal, or hexadecimal after "$", "0x" or "0X"; anything else reads as defaultValue.
    int readInteger(const QString& section, const QString& key, int defaultValue) const;
    bool readBool(const QString& section, const QString& key, bool defaultValue) const;

    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);
    // Writes the file as it now stands. Returns false when it could not be
    // written; the old file then stays whole.
    bool save();

    QString path() const { return path_; }
    // How the file was read (and is written): "UTF-16LE", "UTF-8" or the code page.
    QString encoding() const;

    static constexpr qsizetype maxValueLength = 2047;
    static constexpr qsizetype maxFileBytes = 4 * 1024 * 1024;
    static constexpr qsizetype maxLineBytes = 16 * 1024; // even, for UTF-16
    static int parseInteger(const QString& text, int defaultValue);

private:
    struct Content {
        bool utf16 = false;
        bool utf8 = false;
        bool truncated = false; // the file is larger than maxFileBytes
        std::vector<QByteArray> lines; // raw bytes of each line, with its terminator
    };
    void load();
    QString decode(const Content& c, const QByteArray& raw) const;
    QByteArray encode(const Content& c, const QString& text) const;
    QByteArray lineBreak(const Content& c) const;

    QString path_;
    QString codePage_;
    Content content_;
    bool unreadable_ = false;  // present but not readable: never replace it blindly
};
