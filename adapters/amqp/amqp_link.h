// One connection to a message broker with one channel, through the C client
// library: connecting and logging in, consuming a queue with a prefetch,
// acknowledging or returning deliveries, and publishing with publisher
// confirms. Every wait is cut into short slices so that an abort reaches it
// (the `Stop` function is asked between slices).
//
// A link is used by one thread at a time (the thread of the adapter's call);
// it holds no lock.
#ifndef ZEL_ADAPTERS_AMQP_LINK_H
#define ZEL_ADAPTERS_AMQP_LINK_H

#include <cstdint>
#include <functional>
#include <set>
#include <string>

namespace zelamqp {

// Where the broker is: the parts of an amqp:// URL.
struct Endpoint {
    std::string host = "127.0.0.1";
    int port = 5672;
    std::string user = "guest";
    std::string vhost = "/";
};

// Parses `url` (amqp://[user@]host[:port][/vhost]). False with `error` for
// a malformed URL or one that holds a password (the command line shows in
// traces and audits).
bool ParseUrl(const std::string& url, Endpoint* out, std::string* error);

// What failed, and whether the failure was an abort.
struct LinkError {
    std::string text;
    bool aborted = false;
};

// One delivered message.
struct Delivery {
    uint64_t tag = 0;
    bool redelivered = false;
    std::string body;
};

class BrokerLink {
public:
    using Stop = std::function<bool()>;

    BrokerLink() = default;
    ~BrokerLink() { Close(); }
    BrokerLink(const BrokerLink&) = delete;
    BrokerLink& operator=(const BrokerLink&) = delete;

    // Connects, logs in and opens channel 1; `timeoutMs` bounds the socket's
    // opening and every request that waits for the broker's answer.
    bool Open(const Endpoint& endpoint, const std::string& password, int timeoutMs, LinkError* error);
    bool IsOpen() const { return connection_ != nullptr; }
    // Closes channel and connection; the broker gives back every delivery
    // that was not acknowledged. Harmless when closed.
    void Close();

    // ---- consuming ----
    // Asks for at most `prefetch` unacknowledged deliveries and starts
    // consuming `queue` with acknowledgements.
    bool Consume(const std::string& queue, unsigned prefetch, LinkError* error);
    // Waits at most `timeoutMs` (negative: without end) for the next
    // delivery: 1 with *out filled, 0 when none came in time, -1 on a
    // failure or when `stop` answered true (error->aborted).
    int NextDelivery(int timeoutMs, const Stop& stop, Delivery* out, LinkError* error);
    // The number of ready messages of `queue` (a passive declare), -1 on a
    // failure.
    long long ReadyCount(const std::string& queue, LinkError* error);
    // Acknowledges every delivery up to and including `tag`.
    bool Ack(uint64_t tag, LinkError* error);
    // Gives every unacknowledged delivery up to and including `tag` back to
    // the queue, to be delivered again.
    bool Requeue(uint64_t tag, LinkError* error);

    // ---- publishing ----
    // Puts the channel in confirm mode (once per link).
    bool SelectConfirms(LinkError* error);
    // Publishes one message; its confirm is waited for by WaitConfirms.
    bool Publish(const std::string& exchange, const std::string& routingKey, const char* body, size_t size,
                 bool persistent, bool mandatory, LinkError* error);
    // Waits until the broker has confirmed every published message. Fails
    // when one was refused (nack) or, being mandatory, routed to no queue.
    bool WaitConfirms(int timeoutMs, const Stop& stop, LinkError* error);
    size_t Unconfirmed() const { return pending_.size(); }

private:
    bool Check(int status, const char* what, LinkError* error);
    bool CheckReply(const char* what, LinkError* error);
    // Reads one frame that is not a delivery (a close, a cancel, a return, a
    // confirm); false with the error for a close or a cancel.
    bool HandleOtherFrame(LinkError* error);
    bool OnMethod(uint32_t id, void* decoded, LinkError* error);
    void Fail(LinkError* error, const std::string& text);

    void* connection_ = nullptr;  // amqp_connection_state_t
    bool channelOpen_ = false;
    bool confirms_ = false;
    uint64_t nextPublish_ = 1;
    std::set<uint64_t> pending_;  // published, not yet confirmed
    std::string refused_;         // why a confirmed batch failed, "" when none did
    int timeoutMs_ = 30000;
};

}  // namespace zelamqp

#endif
