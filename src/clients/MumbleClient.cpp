/*
 * Follows a Mumble client over a D-Bus session bus and turns what it learns into the back-end's
 * snapshot. begin() connects through the bus factory, watches every service name for an owner and
 * asks once whether each already has one. owned() then picks the first owned name and moves
 * between appeared() and vanished(). While the client is present, a timer asks for the current
 * server URL, and reads of the speakers ask for the talking users' names. Those names are mapped
 * to IDs counted up from kSelfId + 1, with the local user fixed at kSelfId. Each answer carries
 * the epoch it was asked in, and newEpoch() makes older answers be dropped.
 */
#include "MumbleClient.h"

#include "EightBitText.h"
#include "records/Records.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>

namespace {

const QByteArray kNoBusText = "No D-Bus session bus to find Mumble on";

} // namespace

std::optional<MumbleUrl> parseMumbleUrl(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::TolerantMode);
    if (!url.isValid() || url.scheme() != QLatin1String("mumble")) {
        return std::nullopt;
    }
    MumbleUrl parsed;
    parsed.host = url.host(QUrl::FullyDecoded);
    if (parsed.host.isEmpty()) {
        return std::nullopt;
    }
    const int port = url.port(MumbleClient::kDefaultPort);
    parsed.port = port > 0 ? quint16(port) : MumbleClient::kDefaultPort;
    parsed.user = url.userName(QUrl::FullyDecoded);
    return parsed;
}

QDBusConnection MumbleClient::sessionBus() {
    const QString name = QStringLiteral("staticor-mumble");
    // The address comes from DBUS_SESSION_BUS_ADDRESS, or else from a "bus" socket under
    // XDG_RUNTIME_DIR when that socket exists.
    QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty()) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        const QString socket = runtime + QStringLiteral("/bus");
        if (runtime.isEmpty() || !QFileInfo(socket).exists()) {
            return QDBusConnection(name); // not connected: no bus to look on
        }
        address = QStringLiteral("unix:path=") + socket;
    }
    return QDBusConnection::connectToBus(address, name);
}

// The not-running text names both services. The URL timer is set up here but started only by
// appeared(). The first publish() reports not running with no text of its own, because there is no
// bus yet.
MumbleClient::MumbleClient(std::function<QDBusConnection()> bus)
    : SnapshotBackend(QStringLiteral("Mumble is not running (nothing owns %1 or %2 on the session "
                                     "bus)")
                          .arg(QLatin1String(kServices[0].name), QLatin1String(kServices[1].name))
                          .toLocal8Bit()),
      busFactory_(std::move(bus)) {
    urlTimer_.setInterval(kUrlIntervalMs);
    connect(&urlTimer_, &QTimer::timeout, this, &MumbleClient::askUrl);
    publish();
}

// Replies still on their way go with their watchers, which are children of this.
MumbleClient::~MumbleClient() = default;

void MumbleClient::speakersRead() {
    // A read asks again only when passed() holds for sinceTalkingAsked_ and kTalkingIntervalMs.
    // askTalking() restarts that timer and refuses while a call is pending.
    if (passed(sinceTalkingAsked_, kTalkingIntervalMs)) {
        askTalking();
    }
}

void MumbleClient::begin() {
    bus_ = busFactory_();
    // With a bus that is not connected, publish() now reports kNoBusText and nothing is watched,
    // so the back-end stays not running.
    if (!bus_->isConnected()) {
        publish();
        return;
    }
    watcher_ =
        new QDBusServiceWatcher(QString(), *bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    for (const Service& service : kServices) {
        watcher_->addWatchedService(QLatin1String(service.name));
    }
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString& name, const QString&, const QString& newOwner) {
                for (int i = 0; i < kServiceCount; ++i) {
                    if (name == QLatin1String(kServices[i].name)) {
                        // An empty new owner means the name was released.
                        owned(i, !newOwner.isEmpty());
                    }
                }
            });
    // Mumble may be there already. The watcher is set first, so nothing falls in between.
    for (int i = 0; i < kServiceCount; ++i) {
        // The bus daemon is asked for each name in turn. Answers arrive later, tagged with the
        // epoch in which they were asked.
        QDBusMessage hasOwner = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        hasOwner << QLatin1String(kServices[i].name);
        auto* pending =
            new QDBusPendingCallWatcher(bus_->asyncCall(hasOwner, kCallTimeoutMs), this);
        connect(pending, &QDBusPendingCallWatcher::finished, this,
                [this, i, asked = epoch()](QDBusPendingCallWatcher* call) {
                    call->deleteLater();
                    const QDBusPendingReply<bool> reply = *call;
                    // An owner change seen meanwhile is newer than this answer.
                    if (current(asked) && !reply.isError() && reply.value()) {
                        owned(i, true);
                    }
                });
    }
}

void MumbleClient::owned(int service, bool isOwned) {
    // owned_ holds one flag per service, and the lowest-numbered owned one is used. With both
    // owned, service_ is 0; when 0 is released, it moves to 1 without vanishing.
    owned_[service] = isOwned;
    const auto first = std::find(std::begin(owned_), std::end(owned_), true);
    if (first == std::end(owned_)) {
        vanished();
        return;
    }
    // The same Mumble under another of its names: the calls go there, nothing else changes.
    service_ = int(first - std::begin(owned_));
    appeared();
}

void MumbleClient::appeared() {
    // A second owned name, or a repeated true, leaves the state as it is. The new epoch drops
    // answers from an earlier presence, and clearing the pending pointers lets askUrl and
    // askTalking ask again at once.
    if (present_) {
        return;
    }
    present_ = true;
    newEpoch();
    talkingCall_ = nullptr;
    urlCall_ = nullptr;
    urlTimer_.start();
    publish();
    askUrl();
}

void MumbleClient::vanished() {
    if (!present_) {
        return;
    }
    present_ = false;
    urlTimer_.stop();
    // forgetConnection drops the server, the names heard and the snapshot's lists, and its new
    // epoch discards answers still on the way.
    forgetConnection();
    publish();
}

QDBusPendingCallWatcher* MumbleClient::call(const char* method) {
    // Calls go to the name owned() chose, on kPath, with kCallTimeoutMs. The watcher is a child of
    // this, and each caller's handler deletes it.
    const Service& service = kServices[service_];
    const QDBusMessage message =
        QDBusMessage::createMethodCall(QLatin1String(service.name), QLatin1String(kPath),
                                       QLatin1String(service.interface), QLatin1String(method));
    return new QDBusPendingCallWatcher(bus_->asyncCall(message, kCallTimeoutMs), this);
}

bool MumbleClient::notConnected(const QString& errorName) const {
    // An error name that matches any service's notConnectedError means the client runs but is on
    // no server.
    return std::any_of(std::begin(kServices), std::end(kServices), [&](const Service& s) {
        return errorName == QLatin1String(s.notConnectedError);
    });
}

void MumbleClient::askUrl() {
    // At most one URL call is outstanding, and timer ticks that come while one waits are skipped.
    if (!bus_ || !present_ || urlCall_) {
        return;
    }
    urlCall_ = call("getCurrentUrl");
    connect(urlCall_, &QDBusPendingCallWatcher::finished, this,
            [this, asked = epoch()](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                // Only the pending call clears urlCall_, so an answer from before appeared() reset
                // it cannot clear a newer call's pointer.
                if (call == urlCall_) {
                    urlCall_ = nullptr;
                }
                if (!current(asked)) {
                    return;
                }
                const QDBusPendingReply<QString> reply = *call;
                // A call that failed or timed out tells nothing; the next one is on the timer,
                // and the watcher says when Mumble has gone. Off the server, Mumble answers
                // with its own error rather than an empty address.
                if (!reply.isError()) {
                    answeredUrl(reply.value());
                } else if (notConnected(reply.error().name())) {
                    answeredUrl(QString());
                }
            });
}

void MumbleClient::askTalking() {
    // Asked only while on a server, with one call at a time. The timer restarts when the ask is
    // sent, not when the answer arrives.
    if (!bus_ || !present_ || !server_ || talkingCall_) {
        return;
    }
    sinceTalkingAsked_.start();
    talkingCall_ = call("getTalkingUsers");
    connect(talkingCall_, &QDBusPendingCallWatcher::finished, this,
            [this, asked = epoch()](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                if (call == talkingCall_) {
                    talkingCall_ = nullptr;
                }
                // Names heard on an earlier server, or by an earlier Mumble, are not this
                // server's. Told that it is off the server, the speakers end now rather than
                // at the next address asked.
                if (!current(asked)) {
                    return;
                }
                const QDBusPendingReply<QStringList> reply = *call;
                if (!reply.isError()) {
                    // missedAnswers_ counts failures in a row, and any good answer resets it.
                    missedAnswers_ = 0;
                    answeredTalking(reply.value());
                } else if (notConnected(reply.error().name())) {
                    answeredUrl(QString());
                } else {
                    talkingMissed(); // timed out, or not a list of names
                }
            });
}

void MumbleClient::talkingMissed() {
    // The speakers are cleared only after kMissedAnswersToEndSpeakers failures in a row, and only
    // if there are any, so a single slow answer does not cut a speaker off.
    if (++missedAnswers_ < kMissedAnswersToEndSpeakers || snapshot().speakers.empty()) {
        return;
    }
    snapshotInPlace().speakers.clear();
    publish();
}

void MumbleClient::answeredUrl(const QString& url) {
    // While the client is absent, the server is always none. An equal server changes nothing, so a
    // repeated URL keeps the names heard and their IDs. Any other change forgets the connection
    // first.
    const std::optional<MumbleUrl> server = present_ ? parseMumbleUrl(url) : std::nullopt;
    if (server == server_) {
        return;
    }
    const bool wasConnected = server_.has_value();
    forgetConnection();
    server_ = server;
    if (server_) {
        // Only a move straight from one server to another advances the tab; coming from no server
        // does not.
        if (wasConnected) {
            nextTab(); // straight from one server to another
        }
        // The local user is always the first player, named by the URL's user name cut to the
        // nickname width.
        snapshotInPlace().players.push_back(
            {kSelfId, 0, eightBit::cut(server_->user, eightBit::kNicknameBytes), 0, 0, 0});
    }
    publish();
    // askTalking does nothing when the new state is off the server.
    askTalking();
}

void MumbleClient::evictOldest() {
    // The name with the smallest lastHeard answer count is removed, with ties going to the first
    // found, from players and speakers alike. kSelfId is never in heard_, so the local user stays.
    auto oldest = heard_.end();
    for (auto it = heard_.begin(); it != heard_.end(); ++it) {
        if (oldest == heard_.end() || it->lastHeard < oldest->lastHeard) {
            oldest = it;
        }
    }
    if (oldest == heard_.end()) {
        return;
    }
    const int32_t id = oldest->id;
    heard_.erase(oldest);
    ClientSnapshot& s = snapshotInPlace();
    std::erase_if(s.players, [id](const ClientSnapshot::Player& p) { return p.id == id; });
    std::erase(s.speakers, id);
}

void MumbleClient::answeredTalking(const QStringList& names) {
    if (!server_) {
        return;
    }
    // answers_ numbers each answer. That lets lastHeard both order names for eviction and catch a
    // name listed twice in one answer.
    ++answers_;
    ClientSnapshot& s = snapshotInPlace();
    s.speakers.clear();
    bool selfTalks = false;
    int32_t others = 0;
    for (const QString& name : names) {
        // The local user is matched by the URL's user name and counted once, however often it is
        // listed.
        if (name == server_->user) {
            if (!selfTalks) {
                selfTalks = true;
                s.speakers.push_back(kSelfId);
            }
            continue;
        }
        // No more can talk at once than the library has rows beside the local user's: the
        // names beyond would only push out the ones just taken.
        if (others == records::kCapacity - 1) {
            continue;
        }
        auto it = heard_.find(name);
        if (it == heard_.end()) {
            // The local user always keeps the first of the library's rows.
            if (heard_.size() >= records::kCapacity - 1) {
                evictOldest();
            }
            // A new name gets the next ID and a player row, and IDs are not reused on the same
            // connection: the third new name gets kSelfId + 3.
            it = heard_.insert(name, {nextId_, 0});
            s.players.push_back(
                {nextId_, 0, eightBit::cut(name, eightBit::kNicknameBytes), 0, 0, 0});
            ++nextId_;
        } else if (it->lastHeard == answers_) {
            continue; // named twice in this answer
        }
        it->lastHeard = answers_;
        s.speakers.push_back(it->id);
        ++others;
    }
    publish();
}

void MumbleClient::forgetConnection() {
    // Everything tied to one server is reset, including the ID counter, so the next server starts
    // again at kSelfId + 1.
    newEpoch();
    missedAnswers_ = 0;
    server_.reset();
    heard_.clear();
    snapshotInPlace().players.clear();
    snapshotInPlace().speakers.clear();
    nextId_ = kSelfId + 1;
}

void MumbleClient::publish() {
    if (!present_) {
        publishNotRunning(bus_ && !bus_->isConnected() ? kNoBusText : QByteArray());
        return;
    }
    ClientSnapshot& s = snapshotInPlace();
    s.running = true;
    s.connected = server_.has_value();
    s.lastError.clear();
    s.server = {};
    s.self = {};
    if (s.connected) {
        // An IPv6 host is put in brackets before the port, so host "::1" with port 1234 gives
        // "[::1]:1234", cut to the address width.
        const QString host = server_->host.contains(QLatin1Char(':'))
                                 ? QLatin1Char('[') + server_->host + QLatin1Char(']')
                                 : server_->host;
        s.server.address = eightBit::cut(host + QLatin1Char(':') + QString::number(server_->port),
                                         eightBit::kAddressBytes);
        s.server.hostName = eightBit::cut(server_->host, eightBit::kHostNameBytes);
        // self is copied from the first player, which answeredUrl puts there whenever a server is
        // set.
        s.self = s.players.front();
    }
}
