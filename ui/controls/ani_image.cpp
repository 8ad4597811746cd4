/*
 * Decodes a GIF into frames and plays them in a widget. The widget's timer only asks; TAniGif
 * decides by the monotonic clock whether the current frame's delay is over. A loaded picture
 * starts with its own switch off, so SetAnimate has to follow LoadFromStream for the frames to
 * advance.
 */
#include <ui/controls/ani_image.h>

#include <ui/controls/control_resources.h>
#include <ui/controls/paint_utils.h>

#include <model/clock.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>

namespace {

constexpr int kTimerIntervalMs = 100;

} // namespace

std::unique_ptr<TAniGif> TAniGif::FromData(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    // Only a GIF: the reader would take other formats too.
    QImageReader reader(&buffer, "gif");
    reader.setDecideFormatFromContent(false);
    // Both GIF signatures, GIF87a and GIF89a, begin with these four bytes.
    if (!data.startsWith("GIF8") || !reader.canRead())
        throw EInvalidGraphic(QString::fromUtf16(kNotAGif));
    std::unique_ptr<TAniGif> gif(new TAniGif);
    for (;;) {
        QImage frame = reader.read();
        // A frame that fails to decode ends the loop but keeps those before it; only a picture
        // without a single frame raises.
        if (frame.isNull())
            break;
        gif->FDelays.push_back(std::max(reader.nextImageDelay(), 0));
        gif->FSize = gif->FSize.expandedTo(frame.size());
        gif->FFrames.push_back(std::move(frame));
        if (!reader.canRead())
            break;
    }
    if (gif->FFrames.empty())
        throw EInvalidGraphic(QString::fromUtf16(kNotAGif));
    return gif;
}

void TAniGif::SetAnimate(bool value)
{
    // Switching on twice does not restart the current frame's delay.
    if (value && !FAnimate)
        FFrameStartMs = Clock().MonotonicMs();
    FAnimate = value;
}

void TAniGif::CheckTime()
{
    if (!FAnimate || FFrames.size() < 2)
        return;
    const qint64 now = Clock().MonotonicMs();
    if (now - FFrameStartMs < FDelays[static_cast<std::size_t>(FCurrent)])
        return;
    // One step a call, however late it comes, and the last frame wraps to the first. With ticks
    // every 100 ms, a 250 ms delay ends at about 300 ms.
    FCurrent = (FCurrent + 1) % FrameCount();
    FFrameStartMs = now;
}

QByteArray CircleProgressGif()
{
    InitControlResources();
    QFile file(QStringLiteral(":/CIRCLE_PROGRESS"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

TAniImage::TAniImage(QWidget* parent) : QWidget(parent)
{
    FTimer.setInterval(kTimerIntervalMs);
    connect(&FTimer, &QTimer::timeout, this, &TAniImage::TimerTick);
}

TAniImage::~TAniImage() = default;

void TAniImage::LoadFromStream(QIODevice& stream)
{
    // Decoded in full before it replaces anything.
    FImage = TAniGif::FromData(stream.readAll());
    update();
}

void TAniImage::SetAnimate(bool value)
{
    if (value)
        FTimer.start();
    else
        FTimer.stop();
    if (FImage)
        FImage->SetAnimate(value);
}

void TAniImage::TimerTick()
{
    if (!FImage || !parentWidget())
        return;
    FImage->CheckTime();
    update();
}

// Nothing is filled first: the parent's background shows through.
void TAniImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (FImage) {
        const QImage& frame = FImage->CurrentFrame();
        // A picture larger than the widget gets a negative origin and is cropped evenly: 32 pixels
        // in 20 start at -6.
        painter.drawImage((width() - FImage->Size().width()) / 2, (height() - FImage->Size().height()) / 2, frame);
        return;
    }
    DrawBox(painter, rect(), std::nullopt, palette().color(QPalette::WindowText));
}
