#pragma once

#include <ui/controls/my_icons.h>

#include <model/exception.h>

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

class QIODevice;

inline constexpr char16_t kNotAGif[] = u"The data is not a GIF picture";

// An animated GIF picture: its frames with their delays, the current one,
// and an animation switch of its own.
class TAniGif {
public:
    // Decodes every frame; raises EInvalidGraphic for data that is no GIF.
    static std::unique_ptr<TAniGif> FromData(const QByteArray& data);

    int FrameCount() const { return static_cast<int>(FFrames.size()); }
    int CurrentFrameIndex() const { return FCurrent; }
    const QImage& CurrentFrame() const { return FFrames[static_cast<std::size_t>(FCurrent)]; }
    // The delay of a frame, in milliseconds.
    int FrameDelay(int index) const { return FDelays[static_cast<std::size_t>(index)]; }
    QSize Size() const { return FSize; }
    bool Animate() const { return FAnimate; }
    // Switching on starts the current frame's delay from now.
    void SetAnimate(bool value);
    // With the animation on: the next frame once the current one's delay has
    // passed by the program's clock.
    void CheckTime();

private:
    TAniGif() = default;

    std::vector<QImage> FFrames;
    std::vector<int> FDelays;
    QSize FSize;
    int FCurrent = 0;
    bool FAnimate = false;
    qint64 FFrameStartMs = 0;
};

// The program's busy indicator, a small animated GIF.
QByteArray CircleProgressGif();

// An animated GIF centred over its parent's background, its frames advanced
// from a 100 ms timer while Animate is on.
class TAniImage : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAniImage)
    Q_PROPERTY(bool Animate READ Animate WRITE SetAnimate)

public:
    explicit TAniImage(QWidget* parent = nullptr);
    ~TAniImage() override;

    // Loads a new picture; data that is no GIF raises and keeps the picture
    // shown before.
    void LoadFromStream(QIODevice& stream);
    const TAniGif* Image() const { return FImage.get(); }
    bool Animate() const { return FTimer.isActive(); }
    void SetAnimate(bool value);

public Q_SLOTS:
    // The timer's tick: the picture's next frame when its time has come.
    void TimerTick();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<TAniGif> FImage;
    QTimer FTimer;
};
