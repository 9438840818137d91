#pragma once
// The stream's one-second data-rate limit: at most `bytesPerSecond` leave within any one second
// of frame time, keyframes aside. openh264 holds only the average (and checks its peak over five
// seconds), so the encoder asks this window before each frame: a frame may go when what went out
// in the last second, plus as much again as the last frame, stays within the limit, or when
// nothing went out in the last second. A plain value; times are seconds.

#include <cstdint>
#include <deque>

namespace qm::video {

class DataRateLimit {
public:
    explicit DataRateLimit(std::int64_t bytesPerSecond) : limit_(bytesPerSecond) {}

    void setBytesPerSecond(std::int64_t bytesPerSecond) { limit_ = bytesPerSecond; }
    std::int64_t bytesPerSecond() const { return limit_; }

    // Whether a frame taken at `time` may be encoded (a keyframe always is).
    bool allows(double time);
    // A frame taken at `time` went out with `bytes`; a keyframe does not count.
    void sent(double time, std::int64_t bytes, bool keyframe);

private:
    void forgetBefore(double time);

    struct Sent {
        double time = 0;
        std::int64_t bytes = 0;
    };

    std::int64_t limit_;
    std::deque<Sent> window_;  // the frames of the last second, oldest first
    std::int64_t inWindow_ = 0;
    std::int64_t lastBytes_ = 0;  // the last frame that counted: the guess for the next one
};

}  // namespace qm::video
