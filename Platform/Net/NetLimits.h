#pragma once
// The transport's sizes and times. Production uses the defaults; tests shrink some of them to
// reach a cap quickly.

#include <cstdint>

namespace qm::net {

struct NetLimits {
    std::int64_t maxBlobBytes = 16 * 1024 * 1024;       // one data frame's payload
    std::int64_t maxControlBytes = 1024;                // join and welcome payloads
    std::int64_t highWaterBytes = 1 * 1024 * 1024;      // an unreliable blob to a peer queued above this is dropped
    std::int64_t hardCapBytes = 32 * 1024 * 1024;       // a peer's queue above this is disconnected
    std::int64_t socketChunkBytes = 16 * 1024;          // at most about this much sits in the socket's own buffers
    std::int64_t kernelUnsentBytes = 16 * 1024;         // the kernel takes more only below this much unsent
    double heartbeatSeconds = 1.0;                      // an idle link sends a heartbeat this often
    double silenceSeconds = 5.0;                        // a peer silent this long is dropped
    double handshakeSeconds = 10.0;                     // TLS plus the join frame at most, and one started frame, must finish in this
    double inviteTimeoutSeconds = 15.0;                 // a viewer's request to join waits this long; the host's prompt as long
    double connectAttemptSeconds = 3.0;                 // a viewer tries a host's next address after this
    int maxHandshakes = 16;                             // unfinished handshakes at once
    int maxHandshakesPerAddress = 4;                    // of them from one source address
    double tlsSeconds = 2.0;                            // host: TLS must finish this long after the connection came
    double joinSeconds = 2.0;                           // host: the join frame must come this long after TLS finished
    double yieldingHandshakeSeconds = 0.5;              // host: one without progress this long gives its place to a new connection over a cap
    int maxWaitingConnections = 64;                     // host: new connections in line for a handshake place, one an address
    double waitingSeconds = 2.0;                        // host: one in line that got no place in this long is closed
    int joinRetries = 3;                                // viewer: a request closed before its handshake is tried again this often
    double joinRetrySeconds = 0.5;                      // after this long, doubled for each further try
    double stallSeconds = 60.0;                         // an admitted peer that acknowledges none of the data waiting for it this long is closed
    double refusalLogSeconds = 10.0;                    // refused connections of one address: one line per this
    int refusalLogAddresses = 64;                       // addresses said one by one in an interval; the rest are summed up together
    int maxInvitesPerDevice = 4;                        // pending requests of one device (by its key)
    int maxInvitesPerAddress = 8;                       // pending requests from one source address
    int maxInvites = 32;                                // pending requests in total
    int maxMessagesPerSecond = 2000;                    // host: a viewer's blobs past this in a second are dropped
    int readFramesPerTurn = 64;                         // frames read from one link before the others get a turn
    std::int64_t readBufferBytes = 256 * 1024;          // received bytes a link holds unread; TCP holds back the rest
};

}  // namespace qm::net
