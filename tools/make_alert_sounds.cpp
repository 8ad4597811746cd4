/*
 * Synthesizes each default alert tune, wraps the samples as a PCM wave and writes it into the
 * folder named on the command line, stopping at the first file that fails.
 */
#include <ui/controls/wave_file.h>

#include <QDir>
#include <QString>

#include <cstdio>

// make_alert_sounds <folder>: writes the program's default alert sounds.
int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_alert_sounds <folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    // The synthesizer and the wave must be given the same rate, or the tune would play at the
    // wrong speed and pitch.
    constexpr int rate = 22050;
    for (const TAlertSound& sound : DefaultAlertSounds()) {
        const QString file = folder.filePath(QString::fromLatin1(sound.FileName));
        if (!WriteWholeFile(file, MakePcmWave(SynthesizeTones(sound.Tune, rate), rate))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
