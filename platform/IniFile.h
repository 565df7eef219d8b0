#pragma once
#include <QByteArray>
#include <QString>
#include <vector>

// INI access with the private-profile rules the settings file was written
// under: one file access per call; the file is in the given code page without
// a byte-order mark, or in UTF-16LE when it starts with that mark; section and
// key names match without regard to case; a value loses the blanks around it
// and one pair of enclosing quotes and is cut at 2,047 characters; a read
// never creates the file; a write changes or adds only its own key (a new
// section goes after the others, a new key at the end of its section) and
// replaces the file in one step, so it is never left half written.
class IniFile {
public:
    IniFile(const QString& path, const QString& codePage);

    QString readString(const QString& section, const QString& key) const;
    // Decimal, or hexadecimal after "$", "0x" or "0X"; anything else reads as defaultValue.
    int readInteger(const QString& section, const QString& key, int defaultValue) const;
    bool readBool(const QString& section, const QString& key, bool defaultValue) const;

    // Returns false when the file could not be written; the old file then stays whole.
    bool writeString(const QString& section, const QString& key, const QString& value);
    bool writeInteger(const QString& section, const QString& key, int value);
    bool writeBool(const QString& section, const QString& key, bool value);

    QString path() const { return path_; }

    static constexpr qsizetype maxValueLength = 2047;
    static constexpr qsizetype maxFileBytes = 4 * 1024 * 1024;
    static constexpr qsizetype maxLineBytes = 16 * 1024; // even, for UTF-16
    static int parseInteger(const QString& text, int defaultValue);

private:
    struct Content {
        bool utf16 = false;
        bool truncated = false; // the file is larger than maxFileBytes
        std::vector<QByteArray> lines; // raw bytes of each line, with its terminator
    };
    bool load(Content& content) const;
    QString decode(const Content& c, const QByteArray& raw) const;
    QByteArray encode(const Content& c, const QString& text) const;
    QByteArray lineBreak(const Content& c) const;

    QString path_;
    QString codePage_;
};
