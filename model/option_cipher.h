#pragma once

#include <model/exception.h>

#include <QByteArray>
#include <QString>

class ISettingsStore;

// A cipher that could not run (a wrong key or data length, a failing library).
class ECipherError : public ExceptionOf<ECipherError> {
public:
    using ExceptionOf::ExceptionOf;
};

// The settings that hold the keys of the enciphered options, below
// "Common/Settings", and the keys they hold when nothing is stored: values
// stored by earlier versions stay readable.
inline constexpr char CipherKeySettingsGroup[] = "Common/Settings";
inline constexpr char UserNameCipherKeyName[] = "UserNameCipherKey";
inline constexpr char UserNameCipherKeyDefault[] = "2q9!KTM;~]D[?w+Pn{)ev 5/Jh=<>cxb";
inline constexpr char TelegramTokenCipherKeyName[] = "TelegramTokenCipherKey";
inline constexpr char TelegramTokenCipherKeyDefault[] = "R#)^@m*%Vq!T~4?b&$kLy;NF -_/G7S.";
inline constexpr char LegacyUserNameKeyName[] = "LegacyUserNameKey";
inline constexpr char LegacyUserNameKeyDefault[] = "@&wK#38pXHe6!";

// AES-256 takes a key of exactly this many bytes.
inline constexpr int OptionCipherKeySize = 32;
inline constexpr int OptionCipherBlockSize = 16;

// The key bytes (UTF-8) of the setting `name` of `store`; `fallback` when
// nothing is stored. For AES keys (`aesKey`), a stored key that is not 32
// bytes long is ignored with a warning.
QByteArray OptionCipherKey(const ISettingsStore& store, const char* name, const char* fallback, bool aesKey);

// AES-256 in ECB mode of `text` as UTF-8, zero-padded to whole 16-byte
// blocks; empty for an empty text. `key` must be 32 bytes (else ECipherError).
QByteArray EncipherOptionText(const QString& text, const QByteArray& key);
// The reverse, with characters below 33 trimmed from both ends (the
// padding). Empty for empty data, and, with a warning, for data that is no
// whole number of blocks.
QString DecipherOptionText(const QByteArray& data, const QByteArray& key);

// The raw AES-256-ECB of whole blocks, no padding (used by the two above).
QByteArray AesEcbEncrypt(const QByteArray& data, const QByteArray& key);
QByteArray AesEcbDecrypt(const QByteArray& data, const QByteArray& key);

// Windows-1252 bytes as text (the older stored user name was in that code
// page); bytes the code page leaves undefined read as the same code point.
QString FromWindows1252(const QByteArray& bytes);
