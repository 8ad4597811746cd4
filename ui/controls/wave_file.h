#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// One note of a generated tune: a sine tone, then silence.
struct TTone {
    double Frequency = 0; // Hz; 0 is a rest
    int DurationMs = 0;
    int PauseAfterMs = 0;
};

// The samples of a tune, mono 16-bit signed at `sampleRate`, each note faded
// in and out over a few milliseconds so that it does not click.
std::vector<qint16> SynthesizeTones(const std::vector<TTone>& tones, int sampleRate, double volume = 0.5);

// A RIFF/WAVE file of mono 16-bit PCM samples.
QByteArray MakePcmWave(const std::vector<qint16>& samples, int sampleRate);

// Writes `data` to `fileName` whole (through a temporary file, so a reader
// never sees half a file). False when it cannot.
bool WriteWholeFile(const QString& fileName, const QByteArray& data);

// What the header of a RIFF/WAVE file says about its sound.
struct TWaveInfo {
    int Format = 0; // 1 = PCM
    int Channels = 0;
    int SampleRate = 0;
    int BitsPerSample = 0;
    qint64 DataBytes = 0;
    qint64 DurationMs = 0;
};

// Reads the chunks of a RIFF/WAVE file (the start of one is enough: the data
// chunk's size gives the length). False for anything else.
bool ReadWaveInfo(const QByteArray& data, TWaveInfo& info);

// The default alert sounds as (file name, tune) pairs: "1_min.wav",
// "inplay.wav", "suspended.wav", "partially_matched_short.wav",
// "fully_matched_short.wav".
struct TAlertSound {
    const char* FileName;
    std::vector<TTone> Tune;
};
std::vector<TAlertSound> DefaultAlertSounds();
