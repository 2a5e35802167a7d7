// Threads: start, callAnnounced, clientId and stop run on the caller's thread; everything else,
// every libmosquitto call and callback included, on the link's own thread. `mutex` guards the queue,
// the kept state (the last calls change on callAnnounced) and the flags that say what is to be
// published or saved; no libmosquitto call and no file write is made while it is held. The wake-up
// is an eventfd: a queued call and the stop request write it, the thread polls it beside the
// broker's socket.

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
#include <optional>
#include <random>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

#include "log/folded_errors.h"
#include "log/log.h"
#include "mqtt/discovery.h"
#include "mqtt/link_state.h"
#include "mqtt/received_calls.h"
#include "mqtt/topics.h"
#include "platform/clock.h"
#include "platform/fdio.h"
#include "platform/thread_name.h"

namespace rv {

namespace {

constexpr int kFirstRetryMs = 1000;
constexpr int kKeepAliveSeconds = 30;
// A broker that accepted the TCP connection but never answers it is given up after this.
constexpr long long kConnectPatienceMs = 15000;
constexpr int kShutdownPatienceMs = 1000;
// A connection the broker closes sooner than this after accepting it is a short one; two in a row
// are taken for another client that uses the same id.
constexpr long long kShortConnectionMs = 5000;
// The kept state is written at most this often (and at the stop).
constexpr long long kStateSavePeriodMs = 1000;

// The errlog kinds of lines that may come in floods (log/folded_errors.h).
constexpr std::string_view kIgnoredKind = "MQTT messages ignored";
constexpr std::string_view kDroppedKind = "MQTT calls not announced";
constexpr std::string_view kRefusedKind = "MQTT subscriptions refused";

std::once_flag libraryReady;

std::string brokerError(int rc, int savedErrno) {
    if (rc == MOSQ_ERR_ERRNO) return std::strerror(savedErrno);
    if (rc == MOSQ_ERR_CONN_LOST) return "the connection was lost";
    return mosquitto_strerror(rc);
}

uint32_t randomWord() {
    return static_cast<uint32_t>(std::random_device{}());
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
    std::string clientId;  // set by start, read-only afterwards

    std::mutex mutex;  // guards what follows up to the link thread's own fields
    std::deque<Pending> queue;
    std::uint64_t nextSeq = 1;
    long long lastIdNumber = 0;  // the number of the newest call id made
    LinkState kept;
    std::string lastCall;     // <prefix>/last_call's message; empty: no call yet
    bool listDirty = false;   // <prefix>/calls and <prefix>/last_call are to be published
    bool stateDirty = false;  // `kept` is to be saved

    // The link's thread only.
    mosquitto* mosq = nullptr;
    enum class Phase { Idle, Connecting, Connected } phase = Phase::Idle;
    long long attemptAtMs = 0;
    long long connectStartedMs = 0;
    long long connectedAtMs = 0;
    long long stateSavedMs = 0;
    int retryMs = kFirstRetryMs;
    bool outageNoted = false;
    std::string lostWhy;       // a lost connection, noted as an outage only when the next attempt fails
    int shortConnections = 0;  // connections in a row the broker closed within kShortConnectionMs
    bool takeoverNoted = false;
    std::string lostReason;      // set by a callback: the connection is to be dropped
    bool justConnected = false;  // set by a callback: the broker accepted the connection
    std::string opensslFailure;  // the last OpenSSL error libmosquitto logged
    std::unique_ptr<TlsContext> tls;
    PrefixTopics topics;
    std::vector<std::string> filters;      // a screen's subscriptions
    std::unique_ptr<ReceivedCalls> heard;  // a screen's received calls
    FoldedErrors folded;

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
    static void onSubscribe(mosquitto*, void* obj, int, int count, const int* granted) {
        auto* self = static_cast<Impl*>(obj);
        for (int i = 0; i < count && i < static_cast<int>(self->filters.size()); ++i) {
            if (granted[i] <= 2) continue;
            self->folded.note(kRefusedKind,
                              "MQTT broker " + self->s.url + " refused the subscription to " +
                                  self->filters[static_cast<std::size_t>(i)] + ": no calls come from it",
                              monotonicMs());
        }
    }
    static void onMessage(mosquitto*, void* obj, const mosquitto_message* message) {
        static_cast<Impl*>(obj)->received(message);
    }
    static void onLog(mosquitto*, void* obj, int level, const char* text) {
        if (level != MOSQ_LOG_ERR || text == nullptr) return;
        std::string reason = opensslReason(text);
        if (!reason.empty()) static_cast<Impl*>(obj)->opensslFailure = std::move(reason);
    }

    // --- what is kept between runs --------------------------------------------------------------
    void loadKept() {
        LinkState loaded = s.loadState ? parseLinkState(s.loadState()) : LinkState{};
        std::lock_guard lock(mutex);
        kept = std::move(loaded);
        while (kept.recent.size() > kRecentCalls) kept.recent.pop_front();
        if (kept.clientId.empty()) {
            kept.clientId = newClientId(s.host, randomWord());
            stateDirty = true;
        }
        clientId = s.clientId.empty() ? kept.clientId : s.clientId;
        if (!kept.recent.empty()) {
            std::string why;
            if (std::optional<CallRecord> newest = callFromJson(kept.recent.back(), why))
                lastCall = lastCallToJson(*newest);
        }
    }

    // Saves the kept state when it changed, at most every kStateSavePeriodMs unless `force`.
    void saveKept(long long now, bool force) {
        std::string text;
        {
            std::lock_guard lock(mutex);
            if (!stateDirty || (!force && now - stateSavedMs < kStateSavePeriodMs)) return;
            if (heard) kept.seen = heard->seen();
            stateDirty = false;
            text = linkStateText(kept);
        }
        stateSavedMs = now;
        if (s.saveState) s.saveState(text);
    }

    // --- the connection -----------------------------------------------------------------------
    void connect() {
        // A screen keeps one session on the broker across its reconnections (no clean start), so
        // that the calls published while it was away are kept for it.
        mosq = mosquitto_new(clientId.c_str(), /*clean_session=*/!s.subscribe, this);
        if (mosq == nullptr) {
            drop("no client could be made", false);
            return;
        }
        mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        mosquitto_connect_callback_set(mosq, onConnect);
        mosquitto_disconnect_callback_set(mosq, onDisconnect);
        mosquitto_publish_callback_set(mosq, onPublish);
        mosquitto_subscribe_callback_set(mosq, onSubscribe);
        mosquitto_message_callback_set(mosq, onMessage);
        mosquitto_log_callback_set(mosq, onLog);
        if (s.publish) mosquitto_will_set(mosq, topics.status.c_str(), 7, "offline", 1, true);
        if (!s.user.empty())
            mosquitto_username_pw_set(mosq, s.user.c_str(), s.password ? s.password->c_str() : nullptr);
        lostReason.clear();
        opensslFailure.clear();
        if (s.broker.tls && !useTls()) return;
        int rc = mosquitto_connect_async(mosq, s.broker.host.c_str(), s.broker.port, kKeepAliveSeconds);
        if (rc != MOSQ_ERR_SUCCESS) {
            drop(failureOf(rc, errno), false);
            return;
        }
        phase = Phase::Connecting;
        connectStartedMs = monotonicMs();
    }

    // Hands libmosquitto this link's TLS context, made at the first attempt (and again after one
    // that failed, so that a file put right is taken without a restart).
    bool useTls() {
        if (!tls) {
            std::string why;
            tls = TlsContext::make(s.tls, s.broker.host, why);
            if (!tls) {
                drop("TLS cannot be set up: " + why, false);
                return false;
            }
        }
        mosquitto_int_option(mosq, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
        mosquitto_void_option(mosq, MOSQ_OPT_SSL_CTX, tls->get());
        // Only turns TLS on: with the context above, libmosquitto loads nothing of its own.
        const int rc = mosquitto_tls_set(mosq, nullptr, s.tls.caPath.c_str(), nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            drop("TLS cannot be set up: " + brokerError(rc, errno), false);
            return false;
        }
        return true;
    }

    // What went wrong with TLS in this attempt: what the check of the broker's certificate refused,
    // else what OpenSSL said (the broker's alert when it refused this copy's certificate); empty when
    // nothing did.
    std::string tlsFailure() {
        std::string refusal = tls ? tls->takeRefusal() : std::string();
        std::string openssl = std::exchange(opensslFailure, std::string());
        if (!refusal.empty()) return refusal;
        if (!openssl.empty()) return "the TLS handshake failed: " + openssl;
        return "";
    }

    // Why an attempt or a connection failed with `rc`.
    std::string failureOf(int rc, int savedErrno) {
        if (rc == MOSQ_ERR_TLS)
            if (std::string why = tlsFailure(); !why.empty()) return why;
        return brokerError(rc, savedErrno);
    }

    void connected() {
        phase = Phase::Connected;
        connectedAtMs = monotonicMs();
        // While another client takes the same id, the waits stay long: the two would take the
        // session from each other every second otherwise.
        if (shortConnections < 2) retryMs = kFirstRetryMs;
        if (outageNoted) appendToErrorLog("MQTT broker " + s.url + " reached again\n");
        outageNoted = false;
        lostWhy.clear();
        if (s.publish) announceThisCopy();
        if (s.subscribe) subscribeToCalls();
    }

    // The retained messages of a publishing copy: old ones it left elsewhere cleared, discovery,
    // "online", and the last calls again.
    void announceThisCopy() {
        std::vector<RetainedMessage> messages = discoveryMessages({s.prefix, s.host, s.line});
        messages.push_back({topics.status, "online"});
        const std::vector<std::string> now = retainedTopics({s.prefix, s.host, s.line});
        std::vector<std::string> stale;
        {
            std::lock_guard lock(mutex);
            for (const std::string& t : kept.retained)
                if (std::find(now.begin(), now.end(), t) == now.end()) stale.push_back(t);
            kept.retained = now;
            stateDirty = true;
            listDirty = !kept.recent.empty();
        }
        for (const std::string& t : stale)
            mosquitto_publish(mosq, nullptr, t.c_str(), 0, nullptr, 1, true);
        for (const RetainedMessage& m : messages)
            mosquitto_publish(mosq, nullptr, m.topic.c_str(), static_cast<int>(m.payload.size()),
                              m.payload.data(), 1, true);
    }

    // A screen's subscriptions: what it held before under another prefix is given up.
    void subscribeToCalls() {
        std::vector<std::string> old;
        {
            std::lock_guard lock(mutex);
            for (const std::string& f : kept.subscribed)
                if (std::find(filters.begin(), filters.end(), f) == filters.end()) old.push_back(f);
            kept.subscribed = filters;
            stateDirty = true;
        }
        for (const std::string& f : old) mosquitto_unsubscribe(mosq, nullptr, f.c_str());
        std::vector<char*> list;
        for (std::string& f : filters) list.push_back(f.data());
        mosquitto_subscribe_multiple(mosq, nullptr, static_cast<int>(list.size()), list.data(), 1, 0,
                                     nullptr);
    }

    void received(const mosquitto_message* message) {
        if (!heard) return;
        const char* topic = message->topic ? message->topic : "";
        const std::string_view payload(static_cast<const char*>(message->payload),
                                       static_cast<std::size_t>(std::max(message->payloadlen, 0)));
        ReceivedCalls::Outcome outcome = heard->take(topic, payload, wallClockNow());
        if (!outcome.calls.empty()) {
            std::lock_guard lock(mutex);
            stateDirty = true;  // the ids just taken
        }
        if (!outcome.refusal.empty())
            folded.note(kIgnoredKind,
                        std::string("MQTT message on ") + topic + " ignored: " + outcome.refusal,
                        monotonicMs());
        for (const CallRecord& call : outcome.calls) {
            const std::string refusal = onCall ? onCall(call) : std::string();
            if (!refusal.empty()) folded.note(kDroppedKind, refusal, monotonicMs());
        }
    }

    // Ends the connection (or the attempt), notes the outage once, and plans the next attempt. A lost
    // connection (`lost`) is noted only when the next attempt fails, so that a broker that closed it
    // and takes the next one at once (a restart, another client with this id) is no outage.
    void drop(std::string reason, bool lost) {
        const bool wasConnected = phase == Phase::Connected;
        const long long now = monotonicMs();
        // A broker that refuses this copy's certificate does so once the handshake looked done to
        // this side: the connection is then lost before it was answered.
        if (!wasConnected && s.broker.tls)
            if (std::string why = tlsFailure(); !why.empty()) reason = why;
        if (mosq != nullptr) mosquitto_destroy(mosq);
        mosq = nullptr;
        phase = Phase::Idle;
        lostReason.clear();
        justConnected = false;
        {
            std::lock_guard lock(mutex);
            for (Pending& p : queue) p.mid = -1;  // published again on the next connection
        }
        if (wasConnected) {
            shortConnections = now - connectedAtMs < kShortConnectionMs ? shortConnections + 1 : 0;
            if (shortConnections == 2 && !takeoverNoted) noteTakeover();
        }
        if (lost && wasConnected) {
            if (lostWhy.empty()) lostWhy = reason;
        } else if (!outageNoted && shortConnections < 2) {
            noteOutage(lostWhy.empty() ? reason : lostWhy);
        }
        attemptAtMs = now + retryMs;
        retryMs = std::min(retryMs * 2, std::max(s.retryMaxMs, kFirstRetryMs));
    }

    void noteOutage(std::string why) {
        while (!why.empty() && why.back() == '.') why.pop_back();
        appendToErrorLog("MQTT broker " + s.url + " cannot be reached: " + why +
                         ". Ringvane tries again, at least every " +
                         std::to_string(std::max(s.retryMaxMs / 1000, 1)) + " s" +
                         (s.publish ? ", and keeps the calls for it meanwhile\n" : "\n"));
        outageNoted = true;
    }

    void noteTakeover() {
        appendToErrorLog(
            "MQTT broker " + s.url +
            " closed this copy's connection twice within seconds of taking it: "
            "another client may be using its client id, " +
            clientId +
            ". Each copy needs an id of its own (MqttClientId, or empty for the one each copy "
            "makes); Ringvane tries again, at least every " +
            std::to_string(std::max(s.retryMaxMs / 1000, 1)) + " s\n");
        takeoverNoted = true;
    }

    // Publishes the calls not yet sent on this connection, oldest first, then the last calls.
    void publishQueued() {
        std::vector<std::pair<std::uint64_t, std::string>> unsent;
        std::string list, last;
        {
            std::lock_guard lock(mutex);
            for (const Pending& p : queue)
                if (p.mid < 0) unsent.emplace_back(p.seq, p.payload);
            if (listDirty) {
                list = callListToJson(std::vector<std::string>(kept.recent.begin(), kept.recent.end()));
                last = lastCall;
                listDirty = false;
            }
        }
        for (const auto& [seq, payload] : unsent) {
            int mid = -1;
            int rc = mosquitto_publish(mosq, &mid, topics.call.c_str(), static_cast<int>(payload.size()),
                                       payload.data(), 1, false);
            if (rc != MOSQ_ERR_SUCCESS) {
                if (lostReason.empty()) lostReason = brokerError(rc, errno);
                return;
            }
            std::lock_guard lock(mutex);
            for (Pending& p : queue)
                if (p.seq == seq) p.mid = mid;
        }
        if (list.empty()) return;
        mosquitto_publish(mosq, nullptr, topics.calls.c_str(), static_cast<int>(list.size()),
                          list.data(), 1, true);
        if (!last.empty())
            mosquitto_publish(mosq, nullptr, topics.lastCall.c_str(), static_cast<int>(last.size()),
                              last.data(), 1, true);
    }

    // How long the loop may sleep: until the next attempt, an attempt's patience (every second),
    // the keep-alive's ping (often enough that one goes out before the broker's 1.5 keep-alive
    // periods run out), a folded errlog sum or a save of the kept state. An idle connected link
    // wakes every 10 s.
    int sleepMs(long long now) {
        long long timeout = std::max(0LL, attemptAtMs - now);
        if (phase == Phase::Connecting)
            timeout = 1000;
        else if (phase == Phase::Connected)
            timeout = kKeepAliveSeconds * 1000 / 3;
        if (const long long sum = folded.nextFlushMs(); sum >= 0)
            timeout = std::min(timeout, std::max(0LL, sum - now));
        bool dirty;
        {
            std::lock_guard lock(mutex);
            dirty = stateDirty;
        }
        if (dirty) timeout = std::min(timeout, std::max(0LL, stateSavedMs + kStateSavePeriodMs - now));
        return static_cast<int>(timeout);
    }

    void run(std::stop_token stop) {
        std::stop_callback wakeOnStop(stop, [this] { raise(); });
        while (!stop.stop_requested()) {
            const long long now = monotonicMs();
            folded.flush(now);
            saveKept(now, false);
            if (mosq == nullptr && now >= attemptAtMs) connect();
            if (mosq != nullptr && justConnected && lostReason.empty()) connected();
            justConnected = false;
            if (phase == Phase::Connected) publishQueued();
            if (mosq != nullptr && !lostReason.empty()) drop(lostReason, true);

            pollfd fds[2] = {{wake.get(), POLLIN, 0}, {-1, 0, 0}};
            const int sock = mosq ? mosquitto_socket(mosq) : -1;
            if (sock >= 0) fds[1] = {sock, static_cast<short>(POLLIN | (mosquitto_want_write(mosq) ? POLLOUT : 0)), 0};
            int n = retryEintr([&] { return ::poll(fds, sock >= 0 ? 2 : 1, sleepMs(monotonicMs())); });
            if (n < 0) break;
            if (fds[0].revents != 0) drain();
            if (stop.stop_requested()) break;
            if (mosq == nullptr) continue;

            int rc = MOSQ_ERR_SUCCESS;
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) rc = mosquitto_loop_read(mosq, 1);
            if (rc == MOSQ_ERR_SUCCESS && (fds[1].revents & POLLOUT)) rc = mosquitto_loop_write(mosq, 1);
            if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_misc(mosq);
            if (rc != MOSQ_ERR_SUCCESS) {
                drop(lostReason.empty() ? failureOf(rc, errno) : lostReason, phase == Phase::Connected);
            } else if (!lostReason.empty()) {
                drop(lostReason, phase == Phase::Connected);
            } else if (phase == Phase::Connecting &&
                       monotonicMs() - connectStartedMs > kConnectPatienceMs) {
                drop("it does not answer", false);
            }
        }
        finish();
    }

    // A clean goodbye: "offline" and a DISCONNECT, written within kShutdownPatienceMs; the kept
    // state and the folded errlog sums written.
    void finish() {
        const long long now = monotonicMs();
        folded.flush(now + FoldedErrors::kWindowMs);
        saveKept(now, true);
        if (mosq == nullptr) return;
        if (phase == Phase::Connected) {
            if (s.publish)
                mosquitto_publish(mosq, nullptr, topics.status.c_str(), 7, "offline", 1, true);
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
    if (impl_->s.line.empty()) impl_->s.line = impl_->s.host;
    impl_->onCall = std::move(onCall);
}

MqttLink::~MqttLink() {
    stop();
    if (impl_->s.password) std::fill(impl_->s.password->begin(), impl_->s.password->end(), '\0');
}

bool MqttLink::start() {
    Impl& i = *impl_;
    if (i.thread.joinable()) return true;
    std::call_once(libraryReady, [] { mosquitto_lib_init(); });
    i.loadKept();
    i.topics = topicsOf(i.s.prefix);
    if (i.s.subscribe) {
        std::string why;
        i.filters = screenFilters(i.s.prefix, why).value_or(std::vector<std::string>{});
        i.heard = std::make_unique<ReceivedCalls>(i.filters, i.s.missedAfterSeconds, i.kept.seen);
    }
    i.wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!i.wake.valid()) return false;
    try {
        i.thread = std::jthread([impl = impl_.get()](std::stop_token stop) {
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

std::string MqttLink::clientId() const {
    return impl_->clientId;
}

void MqttLink::callAnnounced(const CallRecord& announced) {
    Impl& i = *impl_;
    if (!i.s.publish) return;
    CallRecord call = announced;
    call.host = i.s.host;
    call.line = i.s.line;
    std::string dropped;
    {
        std::lock_guard lock(i.mutex);
        // Ids grow with the wall clock's milliseconds, and by one at least, so that no two calls of
        // this copy, in this run or another, share one.
        i.lastIdNumber = std::max(i.lastIdNumber + 1, wallClockNowMs());
        call.id = i.clientId + ":" + std::to_string(i.lastIdNumber);
        const std::string object = callToJson(call);
        if (i.queue.size() >= std::max<std::size_t>(i.s.queueMax, 1)) {
            dropped = i.queue.front().label;
            i.queue.pop_front();
        }
        i.queue.push_back(Impl::Pending{i.nextSeq++, object, call.time + " from " + call.number, -1});
        i.kept.recent.push_back(object);
        while (i.kept.recent.size() > kRecentCalls) i.kept.recent.pop_front();
        i.lastCall = lastCallToJson(call);
        i.listDirty = true;
        i.stateDirty = true;
    }
    if (!dropped.empty())
        appendToErrorLog("MQTT: " + std::to_string(i.s.queueMax) +
                         " calls wait for the broker; the oldest, " + dropped + ", is dropped\n");
    if (i.wake.valid()) i.raise();
}

}  // namespace rv
