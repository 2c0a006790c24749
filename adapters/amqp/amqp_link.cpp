/*
 * Turns the calls of the rabbitmq-c client library into a single broker link that either consumes
 * a queue or publishes with confirms. ParseUrl fills an Endpoint, Open connects, logs in and opens
 * the channel, and then Consume or SelectConfirms puts the link to work. Frames that are not
 * deliveries pass through OnMethod, which settles published messages in pending_, keeps the first
 * refusal in refused_ and closes the link when the broker ends it. A library or protocol error
 * also closes the link, so a null connection_ is how later calls learn that it is gone. An abort
 * or a refused message leaves the connection open, and the caller decides what happens to it.
 */
#include "amqp_link.h"

#include <amqp.h>
#include <amqp_tcp_socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cstring>

namespace zelamqp {
namespace {

// Consuming, queue checks, publishing and confirms share this channel, so a channel error in one
// of them ends the others too.
constexpr amqp_channel_t kChannel = 1;
constexpr int kSliceMs = 100;  // the longest wait between two looks at `stop`

amqp_connection_state_t Conn(void* c) { return static_cast<amqp_connection_state_t>(c); }

// Splits milliseconds into whole seconds and microseconds: 2500 becomes 2 s and 500000 us.
timeval Millis(int ms) {
    timeval tv;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return tv;
}

// Copies the bytes, so the string stays valid after the library releases or reuses its buffers.
std::string Bytes(const amqp_bytes_t& b) { return std::string(static_cast<const char*>(b.bytes), b.len); }

// Makes a view, not a copy: the string must stay alive and unchanged for as long as the library
// call uses the result.
amqp_bytes_t BytesOf(const std::string& s) {
    amqp_bytes_t b;
    b.len = s.size();
    b.bytes = const_cast<char*>(s.data());
    return b;
}

// The broker's reason for a close: "404 NOT_FOUND - no queue 'x' in vhost '/'".
std::string CloseText(uint32_t id, void* decoded) {
    // Without a decoded method there is no code or text to read, so a general message stands in.
    if (!decoded) return "the broker closed the connection";
    if (id == AMQP_CONNECTION_CLOSE_METHOD) {
        auto* m = static_cast<amqp_connection_close_t*>(decoded);
        return "the broker closed the connection: " + std::to_string(m->reply_code) + " " + Bytes(m->reply_text);
    }
    if (id == AMQP_CHANNEL_CLOSE_METHOD) {
        auto* m = static_cast<amqp_channel_close_t*>(decoded);
        return "the broker closed the channel: " + std::to_string(m->reply_code) + " " + Bytes(m->reply_text);
    }
    return "the broker answered with an unexpected method " + std::to_string(id);
}

// Only a server exception carries a decoded close method; a library exception has just a status
// code, which the library turns into text.
std::string ReplyText(const amqp_rpc_reply_t& reply) {
    switch (reply.reply_type) {
    case AMQP_RESPONSE_NORMAL:
        return "";
    case AMQP_RESPONSE_NONE:
        return "no answer from the broker";
    case AMQP_RESPONSE_LIBRARY_EXCEPTION:
        return amqp_error_string2(reply.library_error);
    case AMQP_RESPONSE_SERVER_EXCEPTION:
        return CloseText(reply.reply.id, reply.reply.decoded);
    }
    return "unknown failure";
}

}  // namespace

bool ParseUrl(const std::string& url, Endpoint* out, std::string* error) {
    const std::string scheme = "amqp://";
    if (url.compare(0, scheme.size(), scheme) != 0) {
        *error = "url=" + url + " is no amqp:// URL (amqp://user@host:port/vhost)";
        return false;
    }
    const size_t at = url.find('@', scheme.size());
    const size_t slash = url.find('/', scheme.size());
    if (at != std::string::npos && (slash == std::string::npos || at < slash) &&
        url.find(':', scheme.size()) < at) {
        *error = "url= holds a password, and the command line shows in traces and audits: give it in a file "
                 "(passfile=), in an environment variable named by password_env=, or in ZEL_AMQP_PASSWORD";
        return false;
    }
    // amqp_parse_url writes into the text it is given and leaves pointers into it in info, so it
    // works on a copy that must live until the fields are copied to `out`.
    std::string copy = url;
    amqp_connection_info info;
    amqp_default_connection_info(&info);
    if (amqp_parse_url(&copy[0], &info) != AMQP_STATUS_OK) {
        *error = "url=" + url + " cannot be read (amqp://user@host:port/vhost)";
        return false;
    }
    out->host = info.host ? info.host : "";
    out->port = info.port;
    out->user = info.user ? info.user : "";
    out->vhost = info.vhost && *info.vhost ? info.vhost : "/";  // amqp://host/ is the default vhost
    if (out->host.empty()) {
        *error = "url=" + url + " names no host";
        return false;
    }
    return true;
}

// Leaves error->aborted alone, so a caller can tell a broken link from an aborted run. A null
// error is accepted.
void BrokerLink::Fail(LinkError* error, const std::string& text) {
    if (error) error->text = text;
}

// For calls that return a status directly. The text is set before Close, and after a false answer
// the link is closed and has to be opened again.
bool BrokerLink::Check(int status, const char* what, LinkError* error) {
    if (status == AMQP_STATUS_OK) return true;
    Fail(error, std::string(what) + ": " + amqp_error_string2(status));
    Close();
    return false;
}

// For synchronous calls, whose outcome the library keeps on the connection. It has to run right
// after the call it checks, because the next such call replaces that outcome.
bool BrokerLink::CheckReply(const char* what, LinkError* error) {
    amqp_rpc_reply_t reply = amqp_get_rpc_reply(Conn(connection_));
    if (reply.reply_type == AMQP_RESPONSE_NORMAL) return true;
    Fail(error, std::string(what) + ": " + ReplyText(reply));
    Close();
    return false;
}

bool BrokerLink::Open(const Endpoint& endpoint, const std::string& password, int timeoutMs, LinkError* error) {
    Close();
    timeoutMs_ = timeoutMs;
    amqp_connection_state_t conn = amqp_new_connection();
    if (!conn) {
        Fail(error, "out of memory");
        return false;
    }
    // Stored before the remaining steps so that Close can free the connection when one of them
    // fails. The socket made below belongs to the connection and goes with it.
    connection_ = conn;
    amqp_socket_t* socket = amqp_tcp_socket_new(conn);
    if (!socket) {
        Fail(error, "cannot make a socket");
        Close();
        return false;
    }
    timeval tv = Millis(timeoutMs);
    const std::string where = endpoint.host + ":" + std::to_string(endpoint.port);
    int rc = amqp_socket_open_noblock(socket, endpoint.host.c_str(), endpoint.port, &tv);
    if (rc != AMQP_STATUS_OK) {
        Fail(error, "cannot connect to " + where + ": " + amqp_error_string2(rc));
        Close();
        return false;
    }
    // From here on the login and the synchronous calls are bounded by the same timeout as the
    // connect.
    amqp_set_rpc_timeout(conn, &tv);
    amqp_rpc_reply_t login = amqp_login(conn, endpoint.vhost.c_str(), 0, 131072, 0, AMQP_SASL_METHOD_PLAIN,
                                        endpoint.user.c_str(), password.c_str());
    if (login.reply_type != AMQP_RESPONSE_NORMAL) {
        std::string why = ReplyText(login);
        // A connection closed during the login is reported as a refusal, since the bare library
        // text would not point to the user, password or vhost.
        if (login.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION && login.library_error == AMQP_STATUS_CONNECTION_CLOSED)
            why = "the broker refused the login (wrong user, password or vhost?)";
        Fail(error, "cannot log in to " + where + " as " + endpoint.user + " (vhost " + endpoint.vhost + "): " + why);
        Close();
        return false;
    }
    amqp_channel_open(conn, kChannel);
    if (!CheckReply("cannot open a channel", error)) return false;
    // Set only once the broker accepted the channel; until then Close skips the channel goodbye.
    channelOpen_ = true;
    return true;
}

// Can be called repeatedly: connection_ is cleared first, and a second call returns at once. The
// confirm state is reset as well, because publish numbers belong to one channel and must not carry
// over to the next connection.
void BrokerLink::Close() {
    if (!connection_) return;
    amqp_connection_state_t conn = Conn(connection_);
    connection_ = nullptr;
    // A short goodbye: a broker that does not answer is left behind.
    timeval tv = Millis(2000);
    amqp_set_rpc_timeout(conn, &tv);
    if (channelOpen_) amqp_channel_close(conn, kChannel, AMQP_REPLY_SUCCESS);
    amqp_connection_close(conn, AMQP_REPLY_SUCCESS);
    amqp_destroy_connection(conn);
    channelOpen_ = false;
    confirms_ = false;
    nextPublish_ = 1;
    pending_.clear();
    refused_.clear();
}

// The prefetch is set before the consumer starts, so the limit already holds for its first
// deliveries. Automatic acknowledgement is off: each message stays with the broker as
// unacknowledged until Ack or Requeue settles it.
bool BrokerLink::Consume(const std::string& queue, unsigned prefetch, LinkError* error) {
    amqp_connection_state_t conn = Conn(connection_);
    amqp_basic_qos(conn, kChannel, 0, static_cast<uint16_t>(std::min(prefetch, 65535u)), 0);
    if (!CheckReply("cannot set the prefetch", error)) return false;
    amqp_basic_consume(conn, kChannel, BytesOf(queue), amqp_empty_bytes, 0, 0, 0, amqp_empty_table);
    return CheckReply(("cannot consume the queue '" + queue + "'").c_str(), error);
}

// Declares the queue passively, which asks for its state without creating it; a missing queue is
// an error that closes the link. The count covers messages ready for delivery, not those already
// sent to a consumer and still unacknowledged.
long long BrokerLink::ReadyCount(const std::string& queue, LinkError* error) {
    amqp_queue_declare_ok_t* ok =
        amqp_queue_declare(Conn(connection_), kChannel, BytesOf(queue), 1, 0, 0, 0, amqp_empty_table);
    if (!CheckReply(("cannot look at the queue '" + queue + "'").c_str(), error)) return -1;
    return ok ? static_cast<long long>(ok->message_count) : 0;
}

// Answers false only when the link has been closed. A refusal answers true and is kept in
// refused_, so that WaitConfirms can go on to settle the other messages first.
bool BrokerLink::OnMethod(uint32_t id, void* decoded, LinkError* error) {
    switch (id) {
    case AMQP_BASIC_ACK_METHOD: {
        auto* m = static_cast<amqp_basic_ack_t*>(decoded);
        // A multiple confirm settles everything up to and including its tag: with 3, 4, 5 and 6
        // pending, tag 5 leaves only 6.
        if (m->multiple) pending_.erase(pending_.begin(), pending_.upper_bound(m->delivery_tag));
        else pending_.erase(m->delivery_tag);
        return true;
    }
    case AMQP_BASIC_NACK_METHOD: {
        auto* m = static_cast<amqp_basic_nack_t*>(decoded);
        // The first refusal is kept as the reason. The message still leaves pending_ below,
        // otherwise WaitConfirms would wait for an answer that has already come.
        if (refused_.empty()) refused_ = "the broker refused message " + std::to_string(m->delivery_tag);
        if (m->multiple) pending_.erase(pending_.begin(), pending_.upper_bound(m->delivery_tag));
        else pending_.erase(m->delivery_tag);
        return true;
    }
    case AMQP_BASIC_RETURN_METHOD: {
        auto* m = static_cast<amqp_basic_return_t*>(decoded);
        std::string text = Bytes(m->reply_text);
        amqp_message_t message;
        // The returned message's header and body follow the method on the channel and must be read
        // off here, or they would be taken for the next frames. The broker still confirms such a
        // message, so refused_ is the only trace that it reached no queue.
        amqp_rpc_reply_t reply = amqp_read_message(Conn(connection_), kChannel, &message, 0);
        if (reply.reply_type == AMQP_RESPONSE_NORMAL) amqp_destroy_message(&message);
        if (refused_.empty())
            refused_ = "a message was routed to no queue (" + std::to_string(m->reply_code) + " " + text +
                       ", exchange '" + Bytes(m->exchange) + "', routing key '" + Bytes(m->routing_key) + "')";
        return true;
    }
    case AMQP_BASIC_CANCEL_METHOD:
        Fail(error, "the broker cancelled the consumer (the queue was deleted?)");
        Close();
        return false;
    case AMQP_CHANNEL_CLOSE_METHOD:
    case AMQP_CONNECTION_CLOSE_METHOD:
        // The text is built before Close, which frees the connection memory that `decoded` points
        // into.
        Fail(error, CloseText(id, decoded));
        // The broker has already ended the channel, so Close must not send it a goodbye.
        channelOpen_ = false;
        Close();
        return false;
    default:
        return true;  // nothing the link waits for
    }
}

// Reads the one frame that amqp_consume_message left unread because it was no delivery. Frames
// other than methods are dropped; a read error or timeout closes the link.
bool BrokerLink::HandleOtherFrame(LinkError* error) {
    amqp_frame_t frame;
    timeval tv = Millis(timeoutMs_);
    int rc = amqp_simple_wait_frame_noblock(Conn(connection_), &frame, &tv);
    if (rc != AMQP_STATUS_OK) return Check(rc, "the broker's answer cannot be read", error);
    if (frame.frame_type != AMQP_FRAME_METHOD) return true;
    return OnMethod(frame.payload.method.id, frame.payload.method.decoded, error);
}

// Answers 1 with a message in `out`, 0 when the time ran out, and -1 on a failure or an abort. A
// negative timeoutMs waits without end, and 0 takes only what is already there.
int BrokerLink::NextDelivery(int timeoutMs, const Stop& stop, Delivery* out, LinkError* error) {
    if (!connection_) {
        Fail(error, "not connected");
        return -1;
    }
    amqp_connection_state_t conn = Conn(connection_);
    int waited = 0;
    for (;;) {
        if (stop && stop()) {
            error->text = "stopped, the run was aborted";
            error->aborted = true;
            return -1;
        }
        // Waiting in slices lets `stop` be asked between them: 250 ms becomes 100, 100 and 50.
        // Only slices that ran out count as waited; handling another frame adds nothing.
        int slice = timeoutMs < 0 ? kSliceMs : std::min(kSliceMs, timeoutMs - waited);
        timeval tv = Millis(std::max(slice, 0));
        // Lets the library reuse the memory of frames already handled; without it a connection
        // that stays open for many runs would keep growing.
        amqp_maybe_release_buffers(conn);
        amqp_envelope_t envelope;
        amqp_rpc_reply_t reply = amqp_consume_message(conn, &envelope, &tv, 0);
        if (reply.reply_type == AMQP_RESPONSE_NORMAL) {
            out->tag = envelope.delivery_tag;
            out->redelivered = envelope.redelivered != 0;
            // The body is copied before the envelope, which owns the original bytes, is destroyed.
            out->body = Bytes(envelope.message.body);
            amqp_destroy_envelope(&envelope);
            return 1;
        }
        if (reply.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION && reply.library_error == AMQP_STATUS_TIMEOUT) {
            waited += slice;
            if (timeoutMs >= 0 && waited >= timeoutMs) return 0;
            continue;
        }
        if (reply.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION &&
            reply.library_error == AMQP_STATUS_UNEXPECTED_STATE) {
            if (!HandleOtherFrame(error)) return -1;
            continue;
        }
        Fail(error, "a message cannot be received: " + ReplyText(reply));
        Close();
        return -1;
    }
}

// One acknowledgement covers every unsettled delivery up to `tag`. When a run ends at tag 7 while
// 8 is already buffered, 8 stays unacknowledged for the next run.
bool BrokerLink::Ack(uint64_t tag, LinkError* error) {
    if (!connection_) {
        Fail(error, "the connection was lost before the acknowledgement");
        return false;
    }
    return Check(amqp_basic_ack(Conn(connection_), kChannel, tag, 1), "cannot acknowledge", error);
}

bool BrokerLink::Requeue(uint64_t tag, LinkError* error) {
    // A lost connection gives every delivery back by itself.
    if (!connection_) return true;
    // The two flags extend the refusal to all earlier unsettled deliveries and put them back in
    // the queue instead of discarding them.
    return Check(amqp_basic_nack(Conn(connection_), kChannel, tag, 1, 1), "cannot give the messages back", error);
}

// The broker numbers publishes from 1 once confirms are on, and nextPublish_ mirrors that count.
// SelectConfirms must therefore come before the first Publish, and a repeated call leaves the
// numbering alone.
bool BrokerLink::SelectConfirms(LinkError* error) {
    if (confirms_) return true;
    amqp_confirm_select(Conn(connection_), kChannel);
    if (!CheckReply("cannot ask for publisher confirms", error)) return false;
    confirms_ = true;
    nextPublish_ = 1;
    return true;
}

bool BrokerLink::Publish(const std::string& exchange, const std::string& routingKey, const char* body, size_t size,
                         bool persistent, bool mandatory, LinkError* error) {
    amqp_basic_properties_t props;
    std::memset(&props, 0, sizeof props);
    // The library sends only the properties whose flag is set, so the delivery mode needs this
    // one. Mode 2 marks the message persistent, 1 transient.
    props._flags = AMQP_BASIC_DELIVERY_MODE_FLAG;
    props.delivery_mode = persistent ? 2 : 1;
    amqp_bytes_t data;
    data.len = size;
    data.bytes = const_cast<char*>(body);
    int rc = amqp_basic_publish(Conn(connection_), kChannel, BytesOf(exchange), BytesOf(routingKey), mandatory ? 1 : 0,
                                0, &props, data);
    if (!Check(rc, "cannot publish", error)) return false;
    // The broker does not send back the number at publish time; it is counted here, once per
    // successful publish, to match the tags of later confirms. Success means the message was sent,
    // not that it was accepted.
    pending_.insert(nextPublish_++);
    return true;
}

// Reads frames until every published message is settled, then reports a refusal if there was one.
// Only idle slices count toward timeoutMs, so 30000 allows 300 of them in total, while time spent
// receiving confirms is not counted.
bool BrokerLink::WaitConfirms(int timeoutMs, const Stop& stop, LinkError* error) {
    int waited = 0;
    while (!pending_.empty() && connection_) {
        if (stop && stop()) {
            error->text = "stopped, the run was aborted";
            error->aborted = true;
            return false;
        }
        amqp_frame_t frame;
        timeval tv = Millis(kSliceMs);
        int rc = amqp_simple_wait_frame_noblock(Conn(connection_), &frame, &tv);
        if (rc == AMQP_STATUS_TIMEOUT) {
            waited += kSliceMs;
            if (timeoutMs >= 0 && waited >= timeoutMs) {
                Fail(error, std::to_string(pending_.size()) + " messages were not confirmed within " +
                                std::to_string(timeoutMs / 1000) + " s");
                Close();
                return false;
            }
            continue;
        }
        if (rc != AMQP_STATUS_OK) return Check(rc, "the confirms cannot be read", error);
        if (frame.frame_type == AMQP_FRAME_METHOD &&
            !OnMethod(frame.payload.method.id, frame.payload.method.decoded, error))
            return false;
    }
    // Close empties pending_, so a link that is already closed skips the loop; without this check
    // it would pass for fully confirmed. A reason already present in `error` is kept.
    if (!connection_) {
        if (error->text.empty()) Fail(error, "the connection was lost before the confirms");
        return false;
    }
    // Looked at only after the loop, when all messages are settled. Clearing it keeps one refusal
    // from failing a later wait on the same link.
    if (!refused_.empty()) {
        Fail(error, refused_);
        refused_.clear();
        return false;
    }
    return true;
}

}  // namespace zelamqp
