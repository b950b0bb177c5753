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
#include <QVideoSink>
#include <memory>

#include "platform/gui/movie.h"
#include "platform/text.h"
#include "surface.h"

namespace platform::gui {
namespace {

// How long opening may take before the file counts as no movie (decoding starts on another thread).
constexpr int kOpenTimeoutMs = 10000;

void ChooseFfmpeg() {
    static const bool done = [] {
        if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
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
