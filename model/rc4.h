#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

// The RC4 stream cipher over streams and 8-bit strings; enciphering and
// deciphering are the same operation. It only hides stored texts from casual
// reading (saved user name of older versions, score request salt, saved
// passwords): it is no protection against anyone who has the program.

// The setting that holds the key used when a caller passes an empty key.
inline constexpr char RC4DefaultKeySettingsGroup[] = "Common/Settings";
inline constexpr char RC4DefaultKeySettingsName[] = "RC4DefaultKey";
// The value the setting has when nothing (or an empty text) is stored.
inline constexpr char RC4DefaultKeyValue[] = "Tz7Kq2Wn";

// The key an empty key stands for, read from the settings.
QString RC4DefaultKey();

// The state of one RC4 key stream.
class TRC4Cipher {
public:
    // The key bytes; at most the first 256 are used. An empty key is not a
    // key: the callers below replace it by RC4DefaultKey first.
    explicit TRC4Cipher(const QByteArray& keyBytes);

    // XORs the next `size` key-stream bytes onto `data` in place.
    void Apply(char* data, qsizetype size);

private:
    unsigned char FS[256] = {};
    unsigned FI = 0;
    unsigned FJ = 0;
};

// Reads `source` from its current position to its end (its size at the start;
// for a sequential device, what is available at the start) and writes every
// byte XOR-ed with the next key-stream byte to `dest`. The key bytes are the
// low 8 bits of the characters of `key`; an empty key means RC4DefaultKey().
// True when every byte was processed; a read or write failure stops the work
// and gives false, leaving what was already written in `dest`.
bool RC4CryptStream(QIODevice& source, QIODevice& dest, const QString& key);

// RC4 of the bytes of `data` under the bytes of `key` (empty means
// RC4DefaultKey()); an empty result when the work failed.
QByteArray RC4CryptAnsiStr(const QByteArray& data, const QByteArray& key);
