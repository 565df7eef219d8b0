#pragma once
#include <QString>
#include <stdexcept>

// The stored form of the default password: upper-case hex digits, a random
// first byte, then one byte per character chained to the byte before it and
// XORed with the key used cyclically.
struct ConversionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

QString ScrambleText(const QString& plain, const QString& key);
// With a fixed first byte (tests, known vectors).
QString ScrambleTextWithFirstByte(const QString& plain, const QString& key, int firstByte);
// Throws ConversionError when the text is not made of hexadecimal digits.
QString UnscrambleText(const QString& scrambled, const QString& key);

// Whether every character survives the stored form (code units 1 to 254).
bool isStorablePassword(const QString& plain);
