/*
 * Checks RC4 encryption through both of its entry points, RC4CryptAnsiStr on byte arrays and
 * RC4CryptStream on Qt devices, and expects the same bytes from each. Crypt wraps the stream form
 * in memory buffers for the cases that must succeed, while two small devices break off partway to
 * show what a failed run leaves behind. The fallback key comes from QSettings, which the tests
 * change through a scope object, so these tests share that one stored setting with anything else
 * in the process that reads it.
 */
#include <model/rc4.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QSettings>

#include <algorithm>
#include <utility>

namespace {

// Runs the stream form over memory and returns what it wrote. A false result is reported as a test
// failure here, so cases that expect failure call RC4CryptStream directly.
QByteArray Crypt(const QByteArray& data, const QString& key)
{
    // QBuffer needs a pointer to a byte array it may modify, so the const argument is copied
    // first.
    QByteArray in = data;
    QBuffer source(&in);
    source.open(QIODevice::ReadOnly);
    QByteArray out;
    QBuffer dest(&out);
    dest.open(QIODevice::WriteOnly);
    EXPECT_TRUE(RC4CryptStream(source, dest, key));
    return out;
}

// A source that delivers `good` bytes and then fails to read.
class TFailingSource : public QIODevice {
public:
    TFailingSource(QByteArray data, qint64 good) : FData(std::move(data)), FGood(good)
    {
        open(QIODevice::ReadOnly);
    }
    // Reports the full length even though only FGood bytes can be read, so the size gives no
    // warning of the coming failure.
    qint64 size() const override { return FData.size(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // With good = 4, a large first read returns 4 bytes and the next returns -1, which
        // QIODevice treats as an error and not as a pause in the data.
        if (FPos >= FGood)
            return -1;
        const qint64 n = std::min(maxSize, FGood - FPos);
        std::copy_n(FData.constData() + FPos, n, data);
        FPos += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray FData;
    qint64 FGood;
    qint64 FPos = 0;
};

// A destination that takes `capacity` bytes and then refuses to write.
class TFullDest : public QIODevice {
public:
    explicit TFullDest(qint64 capacity) : FCapacity(capacity) { open(QIODevice::WriteOnly); }
    QByteArray Written;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // Accepts part of a block when the rest does not fit. With a capacity of 5, a write of 9 bytes
    // takes 5 and returns 5; the next call finds no room and returns -1.
    qint64 writeData(const char* data, qint64 size) override
    {
        const qint64 room = FCapacity - Written.size();
        if (room <= 0)
            return -1;
        const qint64 n = std::min(room, size);
        Written.append(data, n);
        return n;
    }

private:
    qint64 FCapacity;
};

// Stores a default key in QSettings for one scope. The destructor removes the entry and does not
// put back an earlier value, so scopes must not be nested.
class ScopedDefaultKeySetting {
public:
    explicit ScopedDefaultKeySetting(const QString& value)
    {
        QSettings().setValue(Name(), value);
    }
    ~ScopedDefaultKeySetting() { QSettings().remove(Name()); }
    // Builds the "group/name" path from the library's own constants, so the tests write the very
    // entry that RC4DefaultKey reads.
    static QString Name()
    {
        return QLatin1String(RC4DefaultKeySettingsGroup) + QLatin1Char('/') +
               QLatin1String(RC4DefaultKeySettingsName);
    }
};

}  // namespace

TEST(RC4, MatchesPublishedVectors)
{
    const struct {
        const char* key;
        const char* plain;
        const char* cipherHex;
    } cases[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
    };
    for (const auto& c : cases) {
        // Each vector goes through both entry points, and the key is printed on failure to tell
        // the rows apart.
        EXPECT_EQ(RC4CryptAnsiStr(c.plain, c.key).toHex(), QByteArray(c.cipherHex)) << c.key;
        EXPECT_EQ(Crypt(c.plain, QLatin1String(c.key)).toHex(), QByteArray(c.cipherHex)) << c.key;
    }
}

TEST(RC4, KeyStreamOfTheFortyBitTestKey)
{
    // Key 0x0102030405: the key stream at several offsets, read as the
    // cipher text of zero bytes (the key's bytes are the characters' low 8 bits).
    const QString key = QString::fromLatin1("\x01\x02\x03\x04\x05");
    // The cipher XORs the data with the key stream, so zero bytes come out as the stream itself.
    // The length is 4096 + 16, just enough for the 16 bytes compared at the last offset.
    const QByteArray stream = Crypt(QByteArray(4112, '\0'), key);
    ASSERT_EQ(stream.size(), 4112);
    const struct {
        int offset;
        const char* hex;
    } cases[] = {
        {0, "b2396305f03dc027ccc3524a0a1118a8"},
        {16, "6982944f18fc82d589c403a47a0d0919"},
        {240, "28cb1132c96ce286421dcaadb8b69eae"},
        {256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
        {4080, "068326a2118416d21f9d04b2cd1ca050"},
        {4096, "ff25b58995996707e51fbdf08b34d875"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stream.mid(c.offset, 16).toHex(), QByteArray(c.hex)) << c.offset;
}

TEST(RC4, TwiceWithTheSameKeyGivesBackTheData)
{
    QByteArray data;
    for (int i = 0; i < 70000; ++i)  // more than one chunk
        data.append(static_cast<char>(i * 31));
    // RC4 is its own inverse, as XOR with the same stream twice cancels out. The check that the
    // first pass differs from the data keeps a cipher that does nothing from passing.
    for (const char* key : {"k", "@&wK#38pXHe6!", ""}) {
        const QByteArray once = RC4CryptAnsiStr(data, key);
        EXPECT_NE(once, data) << key;
        EXPECT_EQ(RC4CryptAnsiStr(once, key), data) << key;
        EXPECT_EQ(Crypt(Crypt(data, QLatin1String(key)), QLatin1String(key)), data) << key;
    }
}

TEST(RC4, EmptySourceGivesEmptyResultAndTrue)
{
    EXPECT_TRUE(RC4CryptAnsiStr(QByteArray(), "Key").isEmpty());
    EXPECT_TRUE(Crypt(QByteArray(), QStringLiteral("Key")).isEmpty());
}

TEST(RC4, KeysGivingTheSameKeyBytesGiveTheSameStream)
{
    const QByteArray zeros(64, '\0');
    // The key schedule repeats the key's bytes until it has 256 of them, so "a", "aaaa" and 256
    // times "a" all set up the same state.
    const QByteArray one = Crypt(zeros, QStringLiteral("a"));
    EXPECT_EQ(Crypt(zeros, QStringLiteral("aaaa")), one);
    EXPECT_EQ(Crypt(zeros, QString(256, QLatin1Char('a'))), one);
    // Only the low 8 bits of a character count: U+0161 acts as 'a' (0x61).
    EXPECT_EQ(Crypt(zeros, QString(QChar(0x0161))), one);
    // A different key must give a different stream, or the equalities above would prove nothing.
    EXPECT_NE(Crypt(zeros, QStringLiteral("b")), one);
}

TEST(RC4, StartsAtTheSourcesCurrentPosition)
{
    QByteArray in = "xxxPlaintext";
    QBuffer source(&in);
    source.open(QIODevice::ReadOnly);
    // Skipping the three "x" bytes leaves "Plaintext", so the result must equal the published
    // vector for that text. A rewind to the start would give twelve bytes instead of nine.
    source.seek(3);
    QByteArray out;
    QBuffer dest(&out);
    dest.open(QIODevice::WriteOnly);
    EXPECT_TRUE(RC4CryptStream(source, dest, QStringLiteral("Key")));
    EXPECT_EQ(out.toHex(), QByteArray("bbf316e8d940af0ad3"));
}

TEST(RC4, EmptyKeyMeansTheKeyOfTheSetting)
{
    const QByteArray data = "salt of the score requests";
    // Relies on no default key being stored at this point; an entry left behind by another test
    // would change the result.
    EXPECT_EQ(RC4DefaultKey(), QStringLiteral("Tz7Kq2Wn"));
    EXPECT_EQ(RC4CryptAnsiStr(data, QByteArray()), RC4CryptAnsiStr(data, "Tz7Kq2Wn"));
    {
        // The new value takes effect in the same process, after the default key has already been
        // used, so the key must not be kept from the first call.
        ScopedDefaultKeySetting setting(QStringLiteral("Other"));
        EXPECT_EQ(RC4DefaultKey(), QStringLiteral("Other"));
        EXPECT_EQ(RC4CryptAnsiStr(data, QByteArray()), RC4CryptAnsiStr(data, "Other"));
        EXPECT_EQ(Crypt(data, QString()), RC4CryptAnsiStr(data, "Other"));
    }
    {
        // A setting stored empty does not leave the cipher without a key.
        ScopedDefaultKeySetting setting{QString()};
        EXPECT_EQ(RC4CryptAnsiStr(data, QByteArray()), RC4CryptAnsiStr(data, "Tz7Kq2Wn"));
    }
}

TEST(RC4, FailuresStopTheWorkAndKeepWhatWasWritten)
{
    const QByteArray data = "Plaintext";
    {
        // Four of the nine bytes can be read, so the output holds the first four cipher bytes,
        // eight hex digits, and the call still returns false.
        TFailingSource source(data, 4);
        QByteArray out;
        QBuffer dest(&out);
        dest.open(QIODevice::WriteOnly);
        EXPECT_FALSE(RC4CryptStream(source, dest, QStringLiteral("Key")));
        EXPECT_EQ(out.toHex(), QByteArray("bbf316e8"));
    }
    {
        QByteArray in = data;
        QBuffer source(&in);
        source.open(QIODevice::ReadOnly);
        // Room for five of the nine bytes: the five that fitted stay in Written, and the short
        // write makes the call return false.
        TFullDest dest(5);
        EXPECT_FALSE(RC4CryptStream(source, dest, QStringLiteral("Key")));
        EXPECT_EQ(dest.Written.toHex(), QByteArray("bbf316e8d9"));
    }
    {
        QByteArray in = data;
        QBuffer source(&in);
        source.open(QIODevice::ReadOnly);
        QByteArray out;
        QBuffer dest(&out);  // not opened for writing
        EXPECT_FALSE(RC4CryptStream(source, dest, QStringLiteral("Key")));
        EXPECT_TRUE(out.isEmpty());
    }
}
