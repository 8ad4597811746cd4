/*
 * Enciphers option texts with AES-256 and reads them back, picks the key from the settings store
 * or a built-in fallback, and separately decodes Windows-1252 bytes. A text becomes UTF-8, is
 * filled with zero bytes to whole blocks and enciphered; reading reverses this and trims the
 * filling. Both directions run through one routine, which throws ECipherError for a key or data of
 * the wrong length.
 */
#include <model/option_cipher.h>

#include <model/exception.h>
#include <model/settings_store.h>

#include <QDebug>

#include <openssl/evp.h>

#include <memory>

namespace {

using TCipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

QByteArray AesEcb(const QByteArray& data, const QByteArray& key, bool encrypt)
{
    if (key.size() != OptionCipherKeySize)
        throw ECipherError(QStringLiteral("The cipher key must be %1 bytes long.").arg(OptionCipherKeySize));
    // Padding is switched off below, so a partial last block would make the final call fail.
    if (data.size() % OptionCipherBlockSize != 0)
        throw ECipherError(QStringLiteral("The cipher data must be whole blocks of %1 bytes.").arg(OptionCipherBlockSize));
    if (data.isEmpty())
        return {};
    TCipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context
        || EVP_CipherInit_ex(context.get(), EVP_aes_256_ecb(), nullptr,
                             reinterpret_cast<const unsigned char*>(key.constData()), nullptr, encrypt ? 1 : 0) != 1
        || EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1)
        throw ECipherError(QStringLiteral("The cipher could not be set up."));
    // The spare block is there because the update call may need room for up to a block beyond its
    // input; the size is cut to the bytes written afterwards.
    QByteArray result(data.size() + OptionCipherBlockSize, Qt::Uninitialized);
    int written = 0;
    int last = 0;
    if (EVP_CipherUpdate(context.get(), reinterpret_cast<unsigned char*>(result.data()), &written,
                         reinterpret_cast<const unsigned char*>(data.constData()), static_cast<int>(data.size()))
            != 1
        || EVP_CipherFinal_ex(context.get(), reinterpret_cast<unsigned char*>(result.data()) + written, &last) != 1)
        throw ECipherError(QStringLiteral("The cipher failed."));
    result.truncate(written + last);
    return result;
}

}  // namespace

QByteArray AesEcbEncrypt(const QByteArray& data, const QByteArray& key)
{
    return AesEcb(data, key, true);
}

QByteArray AesEcbDecrypt(const QByteArray& data, const QByteArray& key)
{
    return AesEcb(data, key, false);
}

QByteArray OptionCipherKey(const ISettingsStore& store, const char* name, const char* fallback, bool aesKey)
{
    const QVariant stored = store.Value(SettingsPath(QLatin1String(CipherKeySettingsGroup), QLatin1String(name)));
    const QByteArray key = stored.isValid() ? stored.toString().toUtf8() : QByteArray();
    // A missing setting and an empty one both give the fallback, whose length is not checked here.
    if (key.isEmpty())
        return QByteArray(fallback);
    // The length counts UTF-8 bytes, not characters. A wrong one would make AesEcb throw later, so
    // it is caught here.
    if (aesKey && key.size() != OptionCipherKeySize) {
        qWarning("The setting %s is not a key of %d bytes; the built-in key is used.", name, OptionCipherKeySize);
        return QByteArray(fallback);
    }
    return key;
}

QByteArray EncipherOptionText(const QString& text, const QByteArray& key)
{
    QByteArray plain = text.toUtf8();
    if (plain.isEmpty())
        return {};
    // With 16-byte blocks, 20 bytes leave a rest of 4 and gain 12 zeros; 32 bytes gain none.
    const qsizetype rest = plain.size() % OptionCipherBlockSize;
    if (rest != 0)
        plain.append(OptionCipherBlockSize - rest, '\0');
    return AesEcbEncrypt(plain, key);
}

QString DecipherOptionText(const QByteArray& data, const QByteArray& key)
{
    if (data.isEmpty())
        return {};
    // Checked first so that a cut value reads as empty instead of throwing; a wrong key length
    // still throws.
    if (data.size() % OptionCipherBlockSize != 0) {
        qWarning("An enciphered setting of %lld bytes is no whole number of blocks; it reads as empty.",
                 static_cast<long long>(data.size()));
        return {};
    }
    QString text = QString::fromUtf8(AesEcbDecrypt(data, key));
    qsizetype first = 0;
    qsizetype end = text.size();
    // Codes below 33 take in the zero filling, control characters and the space, so blanks at
    // either end of the text go too.
    while (first < end && text.at(first).unicode() < 33)
        ++first;
    while (end > first && text.at(end - 1).unicode() < 33)
        --end;
    return text.mid(first, end - first);
}

QString FromWindows1252(const QByteArray& bytes)
{
    // 0x80 ... 0x9F; the rest of the code page is Latin-1.
    static constexpr char16_t High[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        // Plain char may be signed, which would turn 0x80 negative and miss the range test. Here
        // 0x80 picks High[0], while 0xE9 stays 0x00E9.
        const auto code = static_cast<unsigned char>(byte);
        text.append(code >= 0x80 && code < 0xA0 ? QChar(High[code - 0x80]) : QChar(char16_t(code)));
    }
    return text;
}
