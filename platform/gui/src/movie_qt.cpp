// The movie port's Qt Multimedia back end: a media player on the FFmpeg back end (the GStreamer one would
// need plug-in packages that a plain system lacks) with a video sink that keeps the latest frame. Files
// without sound play on machines without a sound device; sound, when there is some, goes wherever the
// system's audio output is.
#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>
#include <QtGlobal>
#include <cstddef>
#include <cstdio>
#include <memory>

#include "platform/gui/movie.h"
#include "platform/text.h"
#include "surface.h"

namespace platform::gui {
namespace {

// How long opening may take before the file counts as no movie (decoding starts on another thread).
constexpr int kOpenTimeoutMs = 10000;

// The FFmpeg plug-in of this Qt prints a line of its own debugging (">>>> listing codecs") when it is first
// loaded, which every program start did: that line is dropped, every other message goes on as before.
QtMessageHandler previousHandler = nullptr;

void DropCodecListing(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtDebugMsg && message.startsWith(QLatin1String(">>>> listing codecs"))) return;
    if (previousHandler) {
        previousHandler(type, context, message);
    } else {
        const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit();
        std::fprintf(stderr, "%s\n", line.constData());
    }
}

void ChooseFfmpeg() {
    static const bool done = [] {
        if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
        previousHandler = qInstallMessageHandler(DropCodecListing);
        return true;
    }();
    (void)done;
}

Bitmap ToBitmap(const QImage& in) {
    if (in.isNull()) return Bitmap();
    QImage img = in.convertToFormat(QImage::Format_RGB32);
    auto s = std::make_shared<detail::Surface>(img.width(), img.height(), false);
    for (int y = 0; y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
        std::copy(row, row + img.width(), s->Row(y));
    }
    return Bitmap(s);
}

// Frames of 24-bit uncompressed movies reach the sink unconverted, still three bytes per pixel in the
// order blue, green, red (a DIB's, which is what such an .avi holds), but labelled as four-byte RGBA: Qt's
// own conversion of them exchanges the colours. These are read here; every other frame goes through Qt.
Bitmap UnconvertedDibFrame(const QVideoFrame& in) {
    const auto format = in.pixelFormat();
    if (format != QVideoFrameFormat::Format_RGBA8888 && format != QVideoFrameFormat::Format_RGBX8888) return Bitmap();
    QVideoFrame f = in;
    if (!f.map(QVideoFrame::ReadOnly)) return Bitmap();
    const int w = f.width(), h = f.height(), stride = f.bytesPerLine(0);
    const int rowBytes = stride < 0 ? -stride : stride;
    Bitmap out;
    if (w > 0 && h > 0 && f.bits(0) && rowBytes >= 3 * w && rowBytes < 4 * w) {
        auto s = std::make_shared<detail::Surface>(w, h, false);
        for (int y = 0; y < h; ++y) {
            const uchar* src = f.bits(0) + ptrdiff_t(y) * stride;
            uint32_t* dst = s->Row(y);
            for (int x = 0; x < w; ++x, src += 3)
                dst[x] = 0xFF000000u | (uint32_t(src[2]) << 16) | (uint32_t(src[1]) << 8) | src[0];
        }
        out = Bitmap(s);
    }
    f.unmap();
    return out;
}

class QtMovie final : public MovieBackend {
public:
    QtMovie() {
        ChooseFfmpeg();
        player_ = std::make_unique<QMediaPlayer>();
        sink_ = std::make_unique<QVideoSink>();
        player_->setVideoSink(sink_.get());
        // The sink as context: frames decoded on another thread arrive queued on this one.
        QObject::connect(sink_.get(), &QVideoSink::videoFrameChanged, sink_.get(), [this](const QVideoFrame& f) {
            frame_ = f;
            ++frames_;
        });
    }
    ~QtMovie() override {
        player_->stop();
        player_->setVideoSink(nullptr);
    }

    bool Open(const std::string& path, Size* natural, int64_t* durationMs) override {
        player_->setSource(QUrl::fromLocalFile(QString::fromStdString(path)));
        auto settled = [&] {
            auto s = player_->mediaStatus();
            return s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::InvalidMedia ||
                   s == QMediaPlayer::BufferedMedia;
        };
        if (!settled()) {
            QEventLoop loop;
            QTimer limit;
            limit.setSingleShot(true);
            QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
            QObject::connect(player_.get(), &QMediaPlayer::mediaStatusChanged, &loop, [&] {
                if (settled()) loop.quit();
            });
            QObject::connect(player_.get(), &QMediaPlayer::errorOccurred, &loop, &QEventLoop::quit);
            limit.start(kOpenTimeoutMs);
            loop.exec();
        }
        if (player_->mediaStatus() == QMediaPlayer::InvalidMedia || player_->error() != QMediaPlayer::NoError ||
            !player_->hasVideo())
            return false;
        QSize size = player_->metaData().value(QMediaMetaData::Resolution).toSize();
        if (!size.isValid() || size.isEmpty()) {
            for (const QMediaMetaData& track : player_->videoTracks()) {
                size = track.value(QMediaMetaData::Resolution).toSize();
                if (size.isValid() && !size.isEmpty()) break;
            }
        }
        if (!size.isValid() || size.isEmpty()) return false;
        *natural = {size.width(), size.height()};
        *durationMs = std::max<qint64>(0, player_->duration());
        return true;
    }
    void Play(double rate) override {
        if (rate == 0) return Stop();
        player_->setPlaybackRate(rate);
        player_->play();
    }
    void Stop() override { player_->pause(); }
    bool IsPlaying() override { return player_->playbackState() == QMediaPlayer::PlayingState; }
    int64_t Position() override { return player_->position(); }
    void SetPosition(int64_t ms) override { player_->setPosition(ms); }
    Bitmap Frame() override {
        if (!frame_.isValid()) return Bitmap();
        if (Bitmap dib = UnconvertedDibFrame(frame_)) return dib;
        return ToBitmap(frame_.toImage());
    }
    void Idle() override { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

    int FramesSeen() const { return frames_; }

private:
    std::unique_ptr<QMediaPlayer> player_;
    std::unique_ptr<QVideoSink> sink_;
    QVideoFrame frame_;
    int frames_ = 0;
};

}  // namespace

std::unique_ptr<MovieBackend> MakeQtMovieBackend() { return std::make_unique<QtMovie>(); }

bool QtMoviesAvailable() {
    ChooseFfmpeg();
    QMediaPlayer probe;
    return probe.isAvailable();
}

}  // namespace platform::gui
