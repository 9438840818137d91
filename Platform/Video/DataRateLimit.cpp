#include "Platform/Video/DataRateLimit.h"

namespace qm::video {

void DataRateLimit::forgetBefore(double time)
{
    // The second that ends at `time` holds the frames taken after `time` - 1.
    while (!window_.empty() && window_.front().time <= time - 1.0) {
        inWindow_ -= window_.front().bytes;
        window_.pop_front();
    }
}

bool DataRateLimit::allows(double time)
{
    forgetBefore(time);
    // After a quiet second any frame may go, even one larger than the limit by itself.
    return window_.empty() || inWindow_ + lastBytes_ <= limit_;
}

void DataRateLimit::sent(double time, std::int64_t bytes, bool keyframe)
{
    if (keyframe)
        return;
    forgetBefore(time);
    window_.push_back({time, bytes});
    inWindow_ += bytes;
    lastBytes_ = bytes;
}

}  // namespace qm::video
