#include "App/Broadcast/BroadcastCapture.h"

#include "App/ScreenCapture/ScreenCapture.h"

namespace qm {

namespace {

// The coordinator's view of a real capture.
class ScreenCaptureAdapter final : public BroadcastCapture {
public:
    explicit ScreenCaptureAdapter(std::shared_ptr<ScreenCapture> capture) : capture_(std::move(capture)) {}

    void setOnPacket(std::function<void(const QByteArray&)> handler) override { capture_->setOnPacket(std::move(handler)); }
    void setOnDisplayGone(std::function<void()> handler) override { capture_->setOnDisplayGone(std::move(handler)); }
    QCoro::Task<Result<void>> start(std::uint32_t display, int maxWidth, std::int64_t bitrate) override
    {
        return capture_->start(display, maxWidth, bitrate);
    }
    QCoro::Task<> stop() override { return capture_->stop(); }
    void pipeBackedUp() override { capture_->pipeBackedUp(); }
    void requestKeyframe() override { capture_->requestKeyframe(); }
    void requestRefresh() override { capture_->requestRefresh(); }
    void acknowledge(std::uint64_t token) override { capture_->acknowledge(token); }

private:
    std::shared_ptr<ScreenCapture> capture_;
};

}  // namespace

CaptureFactory screenCaptureFactory(FrameSource& source, Clock& clock, Diagnostics& diagnostics)
{
    return [&source, &clock, &diagnostics]() -> std::shared_ptr<BroadcastCapture> {
        return std::make_shared<ScreenCaptureAdapter>(ScreenCapture::create(source, clock, diagnostics));
    };
}

DisplayLister screenDisplayLister(FrameSource& source)
{
    return [&source] { return ScreenCapture::displays(source); };
}

}  // namespace qm
