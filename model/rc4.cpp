/*
 * Enciphers or deciphers bytes by XOR-ing them with a key stream, which is why one routine serves
 * both directions. A key text is reduced to bytes, the constructor mixes these into a 256-entry
 * table, and the table then yields one stream byte per data byte. The byte-array function wraps
 * its data in buffers and goes through the stream function.
 */
#include <model/rc4.h>

#include <QBuffer>
#include <QIODevice>
#include <QSettings>

#include <algorithm>
#include <utility>

QString RC4DefaultKey()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(RC4DefaultKeySettingsGroup));
    const QString key = settings
                            .value(QLatin1String(RC4DefaultKeySettingsName),
                                   QLatin1String(RC4DefaultKeyValue))
                            .toString();
    // An empty key would leave the cipher without key bytes; fall back to the
    // default rather than divide by a zero key length.
    return key.isEmpty() ? QString(QLatin1String(RC4DefaultKeyValue)) : key;
}

namespace {

// Each character gives one byte, its low 8 bits, so characters that differ only above them make
// the same key: U+0141 and "A" (U+0041) both give 0x41.
QByteArray KeyBytes(const QString& key)
{
    const QString text = key.isEmpty() ? RC4DefaultKey() : key;
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar c : text)
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
    return bytes;
}

}  // namespace

TRC4Cipher::TRC4Cipher(const QByteArray& keyBytes)
{
    for (unsigned i = 0; i < 256; ++i)
        FS[i] = static_cast<unsigned char>(i);
    if (keyBytes.isEmpty())
        return;
    const auto length = static_cast<unsigned>(std::min<qsizetype>(keyBytes.size(), 256));
    unsigned j = 0;
    for (unsigned i = 0; i < 256; ++i) {
        // A short key repeats: with 8 key bytes, step 10 uses byte 2. The table only ever has
        // entries swapped, so it keeps each value from 0 to 255 exactly once.
        const auto k = static_cast<unsigned char>(keyBytes[i % length]);
        j = (j + FS[i] + k) & 0xFF;
        std::swap(FS[i], FS[j]);
    }
}

void TRC4Cipher::Apply(char* data, qsizetype size)
{
    unsigned i = FI;
    unsigned j = FJ;
    for (qsizetype n = 0; n < size; ++n) {
        i = (i + 1) & 0xFF;
        j = (j + FS[i]) & 0xFF;
        std::swap(FS[i], FS[j]);
        data[n] = static_cast<char>(static_cast<unsigned char>(data[n]) ^
                                    FS[(FS[i] + FS[j]) & 0xFF]);
    }
    // Keeping both positions lets the next call continue the stream, so data handed over in pieces
    // comes out as if handed over whole.
    FI = i;
    FJ = j;
}

bool RC4CryptStream(QIODevice& source, QIODevice& dest, const QString& key)
{
    qint64 remaining = source.isSequential() ? source.bytesAvailable()
                                             : source.size() - source.pos();
    if (remaining <= 0)
        return true;

    TRC4Cipher cipher(KeyBytes(key));
    // Chunks instead of single bytes; a short read or write ends the work just
    // where a byte-by-byte loop would have stopped.
    constexpr qint64 ChunkSize = 64 * 1024;
    QByteArray chunk(static_cast<qsizetype>(std::min(remaining, ChunkSize)), Qt::Uninitialized);
    while (remaining > 0) {
        const qint64 wanted = std::min(remaining, ChunkSize);
        const qint64 got = source.read(chunk.data(), wanted);
        if (got <= 0)
            return false;
        // Only the bytes really read are enciphered, so a read shorter than wanted keeps data and
        // key stream in step, and the loop goes on with the rest.
        cipher.Apply(chunk.data(), static_cast<qsizetype>(got));
        const qint64 written = dest.write(chunk.constData(), got);
        if (written != got)
            return false;
        remaining -= got;
    }
    return true;
}

QByteArray RC4CryptAnsiStr(const QByteArray& data, const QByteArray& key)
{
    // The key's bytes are its characters; the program's keys are plain ASCII.
    QByteArray input = data;
    QBuffer source(&input);
    source.open(QIODevice::ReadOnly);
    QByteArray output;
    QBuffer dest(&output);
    dest.open(QIODevice::WriteOnly);
    // Latin-1 turns each byte into the character of the same value, and the key's low 8 bits turn
    // it back, so bytes above 127 survive too. On failure the partial output is dropped.
    if (!RC4CryptStream(source, dest, QString::fromLatin1(key)))
        return {};
    return output;
}
