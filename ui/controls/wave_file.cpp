/*
 * Turns lists of notes into 16-bit samples, wraps samples in a WAVE file in memory, writes such
 * data to disk, and reads the format and length back from a WAVE header. The tunes of
 * DefaultAlertSounds are input for SynthesizeTones, whose samples go to MakePcmWave and from there
 * to WriteWholeFile. The functions share no state.
 */
#include <ui/controls/wave_file.h>

#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

void AppendLE32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void AppendLE16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

// The caller checks that four bytes exist at `at`; the offset need not be aligned.
quint32 LE32(const QByteArray& data, qsizetype at)
{
    return qFromLittleEndian<quint32>(data.constData() + at);
}

quint16 LE16(const QByteArray& data, qsizetype at)
{
    return qFromLittleEndian<quint16>(data.constData() + at);
}

} // namespace

// Notes are laid end to end, each starting its sine at phase zero. A rest is as long as a tone but
// all zeros. PauseAfterMs must not be negative, as it becomes an unsigned count.
std::vector<qint16> SynthesizeTones(const std::vector<TTone>& tones, int sampleRate, double volume)
{
    std::vector<qint16> samples;
    const double amplitude = std::clamp(volume, 0.0, 1.0) * 32767.0;
    // Five milliseconds: 220 samples at 44100 Hz. At least 1, because the envelope divides by it.
    const int fade = std::max(1, sampleRate * 5 / 1000);
    for (const TTone& tone : tones) {
        const int count = static_cast<int>(static_cast<qint64>(tone.DurationMs) * sampleRate / 1000);
        for (int i = 0; i < count; ++i) {
            // Rises from 0 to 1 over `fade` samples and falls back to 0 at the last one. A note
            // shorter than two fades never reaches full volume.
            const double envelope = std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(count - 1 - i) / fade});
            const double value = tone.Frequency > 0
                ? amplitude * envelope * std::sin(2 * std::numbers::pi * tone.Frequency * i / sampleRate)
                : 0.0;
            samples.push_back(static_cast<qint16>(std::lround(value)));
        }
        samples.insert(samples.end(), static_cast<std::size_t>(static_cast<qint64>(tone.PauseAfterMs) * sampleRate / 1000), 0);
    }
    return samples;
}

// The header takes 44 bytes, and the RIFF size leaves out its own first 8. For 100 samples the
// data size is 200, the RIFF size 236 and the whole file 244 bytes.
QByteArray MakePcmWave(const std::vector<qint16>& samples, int sampleRate)
{
    const quint32 dataBytes = static_cast<quint32>(samples.size() * 2);
    QByteArray out;
    out.reserve(static_cast<qsizetype>(44 + dataBytes));
    out.append("RIFF", 4);
    AppendLE32(out, 36 + dataBytes);
    out.append("WAVEfmt ", 8);
    AppendLE32(out, 16);
    AppendLE16(out, 1); // PCM
    AppendLE16(out, 1); // mono
    AppendLE32(out, static_cast<quint32>(sampleRate));
    AppendLE32(out, static_cast<quint32>(sampleRate * 2));
    AppendLE16(out, 2);
    AppendLE16(out, 16);
    out.append("data", 4);
    AppendLE32(out, dataBytes);
    for (const qint16 sample : samples)
        AppendLE16(out, static_cast<quint16>(sample));
    return out;
}

// If a step fails, commit is not reached or does not succeed, and a file already there keeps its
// content.
bool WriteWholeFile(const QString& fileName, const QByteArray& data)
{
    QSaveFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
}

// Walks the chunks from byte 12 and stops at "data", which has to follow "fmt ". `info` is reset
// first and is complete only on true.
bool ReadWaveInfo(const QByteArray& data, TWaveInfo& info)
{
    info = {};
    if (data.size() < 12 || !data.startsWith("RIFF") || data.mid(8, 4) != "WAVE")
        return false;
    bool haveFormat = false;
    qsizetype at = 12;
    while (at + 8 <= data.size()) {
        const QByteArray id = data.mid(at, 4);
        const quint32 size = LE32(data, at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt ") {
            if (size < 16 || body + 16 > data.size())
                return false;
            info.Format = LE16(data, body);
            info.Channels = LE16(data, body + 2);
            info.SampleRate = static_cast<int>(std::min<quint32>(LE32(data, body + 4), 1u << 30));
            info.BitsPerSample = LE16(data, body + 14);
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat || info.Channels == 0 || info.SampleRate == 0 || info.BitsPerSample == 0)
                return false;
            info.DataBytes = size;
            // Bits are rounded up to whole bytes, 12 bits to 2. With 44100 Hz, mono and 16 bits
            // this is 88200, so 44100 data bytes last 500 ms.
            const qint64 bytesPerSecond = static_cast<qint64>(info.SampleRate) * info.Channels * ((info.BitsPerSample + 7) / 8);
            info.DurationMs = info.DataBytes * 1000 / bytesPerSecond;
            return true;
        }
        // Chunks are padded to an even size.
        at = body + static_cast<qsizetype>(size) + (size & 1);
    }
    return false;
}

// Each note is frequency, duration and pause: "1_min.wav" is three beeps of 120 ms with 80 ms
// between them, 520 ms in all.
std::vector<TAlertSound> DefaultAlertSounds()
{
    return {
        {"1_min.wav", {{660, 120, 80}, {660, 120, 80}, {660, 120, 0}}},
        {"inplay.wav", {{523, 110, 30}, {659, 110, 30}, {784, 220, 0}}},
        {"suspended.wav", {{784, 140, 40}, {523, 260, 0}}},
        {"partially_matched_short.wav", {{880, 90, 0}}},
        {"fully_matched_short.wav", {{988, 80, 30}, {1319, 120, 0}}},
    };
}
