// Threads: callAnnounced and stop run on the caller's thread; everything else, every libmosquitto
// call and callback included, on the link's own thread. `mutex` guards the queue only, and no
// libmosquitto call is made while it is held. The wake-up is an eventfd: a queued call and the stop
// request write it, the thread polls it beside the broker's socket.

#include "mqtt/mqtt_link.h"

#include <mosquitto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

#include "log/log.h"
#include "platform/clock.h"
#include "platform/fdio.h"
#include "platform/thread_name.h"

namespace rv {

namespace {

constexpr int kFirstRetryMs = 1000;
constexpr int kKeepAliveSeconds = 30;
// A broker that accepted the TCP connection but never answers it is given up after this.
constexpr long long kConnectPatienceMs = 15000;
// Received messages longer than this are no call object.
constexpr int kLongestMessage = 16384;
constexpr int kShutdownPatienceMs = 1000;

std::once_flag libraryReady;

std::string brokerError(int rc, int savedErrno) {
    if (rc == MOSQ_ERR_ERRNO) return std::strerror(savedErrno);
    if (rc == MOSQ_ERR_CONN_LOST) return "the connection was lost";
    return mosquitto_strerror(rc);
}

}  // namespace

std::string thisHostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    return name;
}

struct MqttLink::Impl {
    struct Pending {
        std::uint64_t seq = 0;
        std::string payload;
        std::string label;  // "<time> from <number>", for the errlog line of a dropped call
        int mid = -1;       // the message id of its publication on the current connection; -1: unsent
    };

    MqttSettings s;
    CallHandler onCall;
    UniqueFd wake;
    std::jthread thread;

    std::mutex mutex;  // guards queue and nextSeq
    std::deque<Pending> queue;
    std::uint64_t nextSeq = 1;

    // The link's thread only.
    mosquitto* mosq = nullptr;
    enum class Phase { Idle, Connecting, Connected } phase = Phase::Idle;
    long long attemptAtMs = 0;
    long long connectStartedMs = 0;
    int retryMs = kFirstRetryMs;
    bool outageNoted = false;
    std::string lostReason;      // set by a callback: the connection is to be dropped
    bool justConnected = false;  // set by a callback: the broker accepted the connection
    std::string statusTopic, callTopic;

    void raise() {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = retryEintr([&] { return ::write(wake.get(), &one, sizeof one); });
    }

    void drain() {
        std::uint64_t count;
        [[maybe_unused]] ssize_t n = retryEintr([&] { return ::read(wake.get(), &count, sizeof count); });
    }

    // --- libmosquitto's callbacks, inside its loop calls on this thread ---------------------------
    static void onConnect(mosquitto*, void* obj, int rc) {
        auto* self = static_cast<Impl*>(obj);
        if (rc != 0) {
            self->lostReason = std::string("refused the connection: ") + mosquitto_connack_string(rc);
            return;
        }
        // Answered once the loop call returns: libmosquitto holds its callback lock here, and a
        // publication made under it would take its locks in another order than everywhere else.
        self->justConnected = true;
    }
    static void onDisconnect(mosquitto*, void* obj, int rc) {
        auto* self = static_cast<Impl*>(obj);
        if (self->lostReason.empty()) self->lostReason = brokerError(rc, errno);
    }
    static void onPublish(mosquitto*, void* obj, int mid) {
        auto* self = static_cast<Impl*>(obj);
        std::lock_guard lock(self->mutex);
        auto it = std::find_if(self->queue.begin(), self->queue.end(), [mid](const Pending& p) { return p.mid == mid; });
        if (it != self->queue.end()) self->queue.erase(it);
    }
    static void onMessage(mosquitto*, void* obj, const mosquitto_message* message) {
        static_cast<Impl*>(obj)->received(message);
    }

    void connected() {
        phase = Phase::Connected;
        retryMs = kFirstRetryMs;
        if (outageNoted) appendToErrorLog("MQTT broker " + s.url + " reached again\n");
        outageNoted = false;
        if (s.publish) {
            const std::string topic = discoveryTopic(s.prefix, s.host);
            const std::string config = discoveryConfig(s.prefix, s.host);
            mosquitto_publish(mosq, nullptr, topic.c_str(), static_cast<int>(config.size()), config.data(), 1, true);
            mosquitto_publish(mosq, nullptr, statusTopic.c_str(), 6, "online", 1, true);
        }
        if (s.subscribe) mosquitto_subscribe(mosq, nullptr, callTopic.c_str(), 1);
    }

    void received(const mosquitto_message* message) {
        const char* topic = message->topic ? message->topic : "";
        std::string why;
        std::optional<CallRecord> call;
        if (message->payloadlen > kLongestMessage) {
            why = "longer than " + std::to_string(kLongestMessage) + " bytes";
        } else {
            call = callFromJson(
                std::string_view(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen)),
                why);
        }
        if (!call) {
            appendToErrorLog(std::string("MQTT message on ") + topic + " ignored: it is no call (" + why + ")\n");
            return;
        }
        if (onCall) onCall(*call);
    }

    // --- the connection -----------------------------------------------------------------------
    void connect() {
        // A screen keeps one session on the broker across its reconnections (a fixed id, no clean
        // start), so that the calls published while it was away are kept for it; a broker that
        // persists its sessions keeps them across its own restart too.
        const std::string clientId = s.subscribe
                                         ? "ringvane-screen-" + s.host + "-" + std::to_string(::getuid())
                                         : "ringvane-" + s.host + "-" + std::to_string(::getpid());
        mosq = mosquitto_new(clientId.c_str(), /*clean_session=*/!s.subscribe, this);
        if (mosq == nullptr) {
            drop("no client could be made");
            return;
        }
        mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        mosquitto_connect_callback_set(mosq, onConnect);
        mosquitto_disconnect_callback_set(mosq, onDisconnect);
        mosquitto_publish_callback_set(mosq, onPublish);
        mosquitto_message_callback_set(mosq, onMessage);
        if (s.publish) mosquitto_will_set(mosq, statusTopic.c_str(), 7, "offline", 1, true);
        if (!s.user.empty())
            mosquitto_username_pw_set(mosq, s.user.c_str(), s.password ? s.password->c_str() : nullptr);
        if (s.broker.tls) {
            int rc = mosquitto_tls_set(mosq, nullptr, s.caPath, nullptr, nullptr, nullptr);
            if (rc != MOSQ_ERR_SUCCESS) {
                drop("TLS cannot be set up: " + brokerError(rc, errno));
                return;
            }
        }
        lostReason.clear();
        int rc = mosquitto_connect_async(mosq, s.broker.host.c_str(), s.broker.port, kKeepAliveSeconds);
        if (rc != MOSQ_ERR_SUCCESS) {
            drop(brokerError(rc, errno));
            return;
        }
        phase = Phase::Connecting;
        connectStartedMs = monotonicMs();
    }

    // Ends the connection (or the attempt), notes the outage once, and plans the next attempt.
    void drop(const std::string& reason) {
        if (mosq != nullptr) mosquitto_destroy(mosq);
        mosq = nullptr;
        phase = Phase::Idle;
        lostReason.clear();
        justConnected = false;
        {
            std::lock_guard lock(mutex);
            for (Pending& p : queue) p.mid = -1;  // published again on the next connection
        }
        if (!outageNoted) {
            std::string why = reason;
            while (!why.empty() && why.back() == '.') why.pop_back();
            appendToErrorLog("MQTT broker " + s.url + " cannot be reached: " + why + ". Ringvane tries again, at least every " +
                             std::to_string(std::max(s.retryMaxMs / 1000, 1)) + " s" +
                             (s.publish ? ", and keeps the calls for it meanwhile\n" : "\n"));
            outageNoted = true;
        }
        attemptAtMs = monotonicMs() + retryMs;
        retryMs = std::min(retryMs * 2, std::max(s.retryMaxMs, kFirstRetryMs));
    }

    // Publishes the calls not yet sent on this connection, oldest first.
    void publishQueued() {
        std::vector<std::pair<std::uint64_t, std::string>> unsent;
        {
            std::lock_guard lock(mutex);
            for (const Pending& p : queue)
                if (p.mid < 0) unsent.emplace_back(p.seq, p.payload);
        }
        for (const auto& [seq, payload] : unsent) {
            int mid = -1;
            int rc = mosquitto_publish(mosq, &mid, callTopic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, false);
            if (rc != MOSQ_ERR_SUCCESS) {
                if (lostReason.empty()) lostReason = brokerError(rc, errno);
                return;
            }
            std::lock_guard lock(mutex);
            for (Pending& p : queue)
                if (p.seq == seq) p.mid = mid;
        }
    }

    void run(std::stop_token stop) {
        statusTopic = s.prefix + "/status";
        callTopic = s.prefix + "/call";
        std::stop_callback wakeOnStop(stop, [this] { raise(); });
        while (!stop.stop_requested()) {
            const long long now = monotonicMs();
            if (mosq == nullptr && now >= attemptAtMs) connect();
            if (mosq != nullptr && justConnected && lostReason.empty()) connected();
            justConnected = false;
            if (phase == Phase::Connected) publishQueued();
            if (mosq != nullptr && !lostReason.empty()) drop(lostReason);

            pollfd fds[2] = {{wake.get(), POLLIN, 0}, {-1, 0, 0}};
            const int sock = mosq ? mosquitto_socket(mosq) : -1;
            if (sock >= 0) fds[1] = {sock, static_cast<short>(POLLIN | (mosquitto_want_write(mosq) ? POLLOUT : 0)), 0};
            // Timed duties only: an attempt's patience (every second), the keep-alive's ping (often
            // enough that one goes out before the broker's 1.5 keep-alive periods run out), the next
            // attempt. An idle connected link wakes every 10 s.
            int timeoutMs = static_cast<int>(std::max(0LL, attemptAtMs - monotonicMs()));
            if (phase == Phase::Connecting) timeoutMs = 1000;
            else if (phase == Phase::Connected) timeoutMs = kKeepAliveSeconds * 1000 / 3;
            int n = retryEintr([&] { return ::poll(fds, sock >= 0 ? 2 : 1, timeoutMs); });
            if (n < 0) break;
            if (fds[0].revents != 0) drain();
            if (stop.stop_requested()) break;
            if (mosq == nullptr) continue;

            int rc = MOSQ_ERR_SUCCESS;
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) rc = mosquitto_loop_read(mosq, 1);
            if (rc == MOSQ_ERR_SUCCESS && (fds[1].revents & POLLOUT)) rc = mosquitto_loop_write(mosq, 1);
            if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_misc(mosq);
            if (rc != MOSQ_ERR_SUCCESS) {
                drop(lostReason.empty() ? brokerError(rc, errno) : lostReason);
            } else if (!lostReason.empty()) {
                drop(lostReason);
            } else if (phase == Phase::Connecting && monotonicMs() - connectStartedMs > kConnectPatienceMs) {
                drop("it does not answer");
            }
        }
        finish();
    }

    // A clean goodbye: "offline" and a DISCONNECT, written within kShutdownPatienceMs.
    void finish() {
        if (mosq == nullptr) return;
        if (phase == Phase::Connected) {
            if (s.publish) mosquitto_publish(mosq, nullptr, statusTopic.c_str(), 7, "offline", 1, true);
            mosquitto_disconnect(mosq);
            const long long until = monotonicMs() + kShutdownPatienceMs;
            while (mosquitto_want_write(mosq) && monotonicMs() < until) {
                pollfd fd{mosquitto_socket(mosq), POLLOUT, 0};
                if (fd.fd < 0 || retryEintr([&] { return ::poll(&fd, 1, 100); }) < 0) break;
                if ((fd.revents & POLLOUT) && mosquitto_loop_write(mosq, 1) != MOSQ_ERR_SUCCESS) break;
            }
        }
        mosquitto_destroy(mosq);
        mosq = nullptr;
    }
};

MqttLink::MqttLink(MqttSettings settings, CallHandler onCall) : impl_(std::make_unique<Impl>()) {
    impl_->s = std::move(settings);
    impl_->onCall = std::move(onCall);
}

MqttLink::~MqttLink() {
    stop();
    if (impl_->s.password) std::fill(impl_->s.password->begin(), impl_->s.password->end(), '\0');
}

bool MqttLink::start() {
    if (impl_->thread.joinable()) return true;
    std::call_once(libraryReady, [] { mosquitto_lib_init(); });
    impl_->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!impl_->wake.valid()) return false;
    try {
        impl_->thread = std::jthread([impl = impl_.get()](std::stop_token stop) {
            nameThisThread("rv-mqtt");
            impl->run(stop);
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void MqttLink::stop() {
    if (!impl_->thread.joinable()) return;
    impl_->thread.request_stop();
    impl_->thread.join();
}

void MqttLink::callAnnounced(const CallRecord& announced) {
    if (!impl_->s.publish) return;
    CallRecord call = announced;
    call.host = impl_->s.host;
    std::string dropped;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->queue.size() >= std::max<std::size_t>(impl_->s.queueMax, 1)) {
            dropped = impl_->queue.front().label;
            impl_->queue.pop_front();
        }
        impl_->queue.push_back(Impl::Pending{impl_->nextSeq++, callToJson(call), call.time + " from " + call.number, -1});
    }
    if (!dropped.empty())
        appendToErrorLog("MQTT: " + std::to_string(impl_->s.queueMax) +
                         " calls wait for the broker; the oldest, " + dropped + ", is dropped\n");
    if (impl_->wake.valid()) impl_->raise();
}

}  // namespace rv
