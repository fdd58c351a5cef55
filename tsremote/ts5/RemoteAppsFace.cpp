/*
 * Serves the simulated client's state to apps over a localhost WebSocket, as JSON messages with a
 * type and a payload. Free functions turn ClientState values into those messages: authPayload for
 * the answer to an app's auth, eventsBetween for the events that lead from one state to the next,
 * and handOver for moving the microphone to a new tab. RemoteAppsFace accepts at most kMaxPeers
 * sockets and checks each auth against its key set, or issues a new key when approval is on.
 * Events go only to authenticated peers, so apps learn only of changes passed to stateChanged or
 * tab. tab() and revoke() change the connection ID, remembered tabs and keys that later answers
 * use.
 */
#include "RemoteAppsFace.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace tsremote {
namespace {

constexpr const char* kServerVersion = "3.13.7 [Build: 1655727713]";
// connectStatusChanged's steps.
constexpr int kDisconnected = 0;
constexpr int kConnecting = 1;
constexpr int kConnected = 2;
constexpr int kEstablishing = 3;
constexpr int kEstablished = 4;
// Connections past this count are aborted as soon as they are accepted.
constexpr size_t kMaxPeers = 64;
// An app that does not answer a close frame is cut off after this.
constexpr int kCloseGraceMs = 5000;
// The tabs the microphone has left that are remembered: a looping scenario must not make
// ever more of them. Past this, the oldest is forgotten.
constexpr size_t kMaxEarlierTabs = 16;
// The voice port when the address names none.
constexpr int kDefaultVoicePort = 9987;
// An app's messages are small; anything larger is not one.
constexpr qint64 kMaxIncomingBytes = 1 << 20;

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

QJsonObject message(const char* type, const QJsonObject& payload) {
    return QJsonObject{{QStringLiteral("type"), QLatin1String(type)},
                       {QStringLiteral("payload"), payload}};
}

// A linear search of the speaker IDs.
bool talking(const ClientState& state, int32_t id) {
    const auto& s = state.speakers();
    return std::find(s.begin(), s.end(), id) != s.end();
}

// Expects four version numbers; for example {3, 0, 19, 4} gives "3.0.19 [Build: 4]".
QString clientVersion(const ClientState& state) {
    const int32_t* v = state.version();
    return QStringLiteral("%1.%2.%3 [Build: %4]").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]);
}

// microphone: whether the tab shown holds it; only its own client has the input hardware.
QJsonObject clientProperties(const ClientState& state, const ClientState::Player& p,
                             bool microphone = true) {
    // Apart from nickname, talking and input hardware, every flag is a fixed value. Only the local
    // user also carries the client version.
    const bool self = p.id == state.self().id;
    QJsonObject properties{
        {QStringLiteral("nickname"), text(p.nickname)},
        {QStringLiteral("flagTalking"), talking(state, p.id)},
        {QStringLiteral("inputMuted"), false},
        {QStringLiteral("outputMuted"), false},
        {QStringLiteral("inputDeactivated"), false},
        {QStringLiteral("inputHardware"), self && microphone},
        {QStringLiteral("outputHardware"), true},
        {QStringLiteral("away"), false},
        {QStringLiteral("type"), 0},
    };
    if (self) {
        properties.insert(QStringLiteral("version"), clientVersion(state));
    }
    return properties;
}

// The server's address goes as "ip" (a string, a host name too) and "port" (a number).
QJsonObject serverProperties(const ClientState& state) {
    const std::string& address = state.address();
    const size_t colon = address.rfind(':');
    const int port = colon == std::string::npos
                         ? kDefaultVoicePort
                         : QString::fromStdString(address.substr(colon + 1)).toInt();
    return QJsonObject{
        {QStringLiteral("name"), text(state.serverName())},
        {QStringLiteral("platform"), text(state.platform())},
        {QStringLiteral("version"), QLatin1String(kServerVersion)},
        {QStringLiteral("clientsOnline"), int(state.allPlayers().size())},
        {QStringLiteral("ip"), text(address.substr(0, colon))},
        {QStringLiteral("port"), port},
    };
}

// named: the last step names the server too, as it does for a tab the microphone went to.
QJsonObject status(const ClientState& state, int step, int connection, bool named = false) {
    // Connected carries clientId and serverName, as does Established when named. Establishing and
    // an unnamed Established carry clientId only, and Disconnected and Connecting carry null.
    QJsonValue info = QJsonValue::Null;
    if (step == kConnected || (step == kEstablished && named)) {
        info = QJsonObject{{QStringLiteral("clientId"), state.self().id},
                           {QStringLiteral("serverName"), text(state.serverName())}};
    } else if (step > kConnected) {
        info = QJsonObject{{QStringLiteral("clientId"), state.self().id}};
    }
    return message("connectStatusChanged", {{QStringLiteral("connectionId"), connection},
                                            {QStringLiteral("error"), 0},
                                            {QStringLiteral("hotReload"), false},
                                            {QStringLiteral("status"), step},
                                            {QStringLiteral("info"), info}});
}

// Channel IDs are strings in clientMoved.
QJsonObject moved(int connection, int32_t client, int32_t from, int32_t to,
                  const QJsonObject& properties = {}) {
    QJsonObject payload{{QStringLiteral("clientId"), client},
                        {QStringLiteral("connectionId"), connection},
                        {QStringLiteral("hotReload"), false},
                        {QStringLiteral("oldChannelId"), QString::number(from)},
                        {QStringLiteral("newChannelId"), QString::number(to)}};
    // A move without properties is a leave or a channel change: it gets type 1, and visibility 2
    // when going to channel 0, else 1. A move with properties is an arrival.
    if (properties.isEmpty()) {
        payload.insert(QStringLiteral("type"), 1);
        payload.insert(QStringLiteral("visibility"), to == 0 ? 2 : 1);
    } else {
        payload.insert(QStringLiteral("properties"), properties);
    }
    return message("clientMoved", payload);
}

QJsonObject talk(int connection, int32_t client, bool on) {
    return message("talkStatusChanged", {{QStringLiteral("clientId"), client},
                                         {QStringLiteral("connectionId"), connection},
                                         {QStringLiteral("isWhisper"), false},
                                         {QStringLiteral("status"), on ? 1 : 0}});
}

// Appends, in order: Connecting, Connected and Establishing, the server's properties, one arrival
// from channel 0 for each player, and then Established.
void connecting(const ClientState& after, int connection, std::vector<QJsonObject>& out) {
    for (const int step : {kConnecting, kConnected, kEstablishing}) {
        out.push_back(status(after, step, connection));
    }
    out.push_back(message("serverPropertiesUpdated",
                          {{QStringLiteral("connectionId"), connection},
                           {QStringLiteral("properties"), serverProperties(after)}}));
    for (const ClientState::Player& p : after.allPlayers()) {
        out.push_back(moved(connection, p.id, 0, p.channel, clientProperties(after, p)));
    }
    out.push_back(status(after, kEstablished, connection));
}

// One entry of the auth answer's connections.
QJsonObject connectionInfo(const ClientState& state, int id, bool microphone) {
    QJsonArray clients;
    // A std::set, so each channel a player is in appears once, in ascending order, as a root
    // channel named "Channel N".
    std::set<int32_t> channels;
    for (const ClientState::Player& p : state.allPlayers()) {
        clients.append(
            QJsonObject{{QStringLiteral("id"), p.id},
                        {QStringLiteral("channelId"), p.channel},
                        {QStringLiteral("properties"), clientProperties(state, p, microphone)}});
        channels.insert(p.channel);
    }
    QJsonArray roots;
    for (const int32_t channel : channels) {
        roots.append(QJsonObject{
            {QStringLiteral("id"), QString::number(channel)},
            {QStringLiteral("properties"),
             QJsonObject{{QStringLiteral("name"), QStringLiteral("Channel %1").arg(channel)}}}});
    }
    // Server properties and channels are added only while connected; otherwise the entry has
    // Disconnected status and no channel list.
    QJsonObject connection{
        {QStringLiteral("id"), id},
        {QStringLiteral("clientId"), state.self().id},
        {QStringLiteral("status"), state.connected() ? kEstablished : kDisconnected},
        {QStringLiteral("clientInfos"), clients},
    };
    if (state.connected()) {
        connection.insert(QStringLiteral("properties"), serverProperties(state));
        connection.insert(QStringLiteral("channelInfos"),
                          QJsonObject{{QStringLiteral("rootChannels"), roots},
                                      {QStringLiteral("subChannels"), QJsonObject{}}});
    }
    return connection;
}

} // namespace

QJsonObject authPayload(const ClientState& state, const QString& apiKey, int connectionId,
                        const std::vector<EarlierTab>& earlier) {
    QJsonArray connections;
    for (const EarlierTab& tab : earlier) {
        connections.append(connectionInfo(tab.state, tab.connectionId, false));
    }
    // Earlier tabs come first, shown without the microphone; the current tab is last and holds it.
    connections.append(connectionInfo(state, connectionId, true));
    // With more than one tab the client names none in use.
    return QJsonObject{{QStringLiteral("apiKey"), apiKey},
                       {QStringLiteral("currentConnectionId"), earlier.empty() ? connectionId : 0},
                       {QStringLiteral("connections"), connections}};
}

std::vector<QJsonObject> handOver(const ClientState& state, int from, int to) {
    std::vector<QJsonObject> out;
    // Tells the old tab that the local user lost the input hardware, then replays a connection
    // under the new ID. Unlike connecting, it sends no server properties, names the server in
    // Established, and sends Established before the arrivals.
    out.push_back(message(
        "clientPropertiesUpdated",
        {{QStringLiteral("connectionId"), from},
         {QStringLiteral("clientId"), state.self().id},
         {QStringLiteral("properties"), QJsonObject{{QStringLiteral("inputHardware"), false}}}}));
    for (const int step : {kConnecting, kConnected, kEstablishing}) {
        out.push_back(status(state, step, to));
    }
    out.push_back(status(state, kEstablished, to, true));
    for (const ClientState::Player& p : state.allPlayers()) {
        out.push_back(moved(to, p.id, 0, p.channel, clientProperties(state, p)));
    }
    return out;
}

std::vector<QJsonObject> eventsBetween(const ClientState& before, const ClientState& after,
                                       int connectionId) {
    const int c = connectionId;
    std::vector<QJsonObject> out;
    // Neither state connected: apps have nothing to follow.
    if (!before.connected() && !after.connected()) {
        return out;
    }
    // A change of address, server name or own ID is treated as a reconnect: a Disconnected status,
    // then the full connecting sequence.
    const bool anotherServer =
        before.connected() && after.connected() &&
        (before.address() != after.address() || before.serverName() != after.serverName() ||
         before.self().id != after.self().id);
    // A disconnect sends only the Disconnected status, with no leave event for each player.
    if (before.connected() && (!after.connected() || anotherServer)) {
        out.push_back(status(after, kDisconnected, c));
        if (!after.connected()) {
            return out;
        }
    }
    if (!before.connected() || anotherServer) {
        connecting(after, c, out);
        // Each current speaker is also announced as talking after the arrivals.
        for (const int32_t id : after.speakers()) {
            out.push_back(talk(c, id, true));
        }
        return out;
    }

    // Players are keyed by ID in both states. Leaves go out in ascending ID order, and arrivals
    // and moves in the order of after's players.
    std::map<int32_t, ClientState::Player> was;
    for (const ClientState::Player& p : before.allPlayers()) {
        was[p.id] = p;
    }
    std::map<int32_t, ClientState::Player> is;
    for (const ClientState::Player& p : after.allPlayers()) {
        is[p.id] = p;
    }
    // Events go out in this order: leaves, arrivals, channel moves, client property updates,
    // server properties, talk off, talk on.
    for (const auto& [id, p] : was) {
        if (!is.count(id)) {
            out.push_back(moved(c, id, p.channel, 0));
        }
    }
    for (const ClientState::Player& p : after.allPlayers()) {
        if (!was.count(p.id)) {
            out.push_back(moved(c, p.id, 0, p.channel, clientProperties(after, p)));
        }
    }
    for (const ClientState::Player& p : after.allPlayers()) {
        const auto old = was.find(p.id);
        if (old != was.end() && old->second.channel != p.channel) {
            out.push_back(moved(c, p.id, old->second.channel, p.channel));
        }
    }
    // Compares all four version numbers; only the local user's properties are re-sent for a
    // version change.
    const bool newVersion = !std::equal(before.version(), before.version() + 4, after.version());
    for (const ClientState::Player& p : after.allPlayers()) {
        const auto old = was.find(p.id);
        if (old != was.end() &&
            (old->second.nickname != p.nickname || (p.id == after.self().id && newVersion))) {
            out.push_back(message("clientPropertiesUpdated",
                                  {{QStringLiteral("clientId"), p.id},
                                   {QStringLiteral("connectionId"), c},
                                   {QStringLiteral("properties"), clientProperties(after, p)}}));
        }
    }
    // Name, address and own ID changes were already handled as a reconnect, so only platform or
    // welcome changes reach this point.
    if (before.platform() != after.platform() || before.welcome() != after.welcome()) {
        out.push_back(message("serverPropertiesUpdated",
                              {{QStringLiteral("connectionId"), c},
                               {QStringLiteral("properties"), serverProperties(after)}}));
    }
    for (const int32_t id : before.speakers()) {
        // Only for players still present, so a player who leaves while talking gets no talk-off
        // event.
        if (!talking(after, id) && is.count(id)) {
            out.push_back(talk(c, id, false));
        }
    }
    for (const int32_t id : after.speakers()) {
        // Also fires for a speaker who was not a player before, so an arrival who talks is
        // announced even if that ID was already in the earlier speaker list.
        if (!talking(before, id) || !was.count(id)) {
            out.push_back(talk(c, id, true));
        }
    }
    return out;
}

RemoteAppsFace::RemoteAppsFace(const ClientState& state, bool approve, QSet<QString> keys)
    : state_(state), approve_(approve), keys_(std::move(keys)),
      server_(new QWebSocketServer(QStringLiteral("ts5-client-sim"),
                                   QWebSocketServer::NonSecureMode, this)) {
    connect(server_, &QWebSocketServer::newConnection, this, &RemoteAppsFace::accept);
}

// Disconnecting first keeps a socket's disconnected signal during deletion from reaching drop
// while peers_ is being walked.
RemoteAppsFace::~RemoteAppsFace() {
    for (Peer& peer : peers_) {
        peer.socket->disconnect(this);
        delete peer.socket;
    }
}

QString RemoteAppsFace::listen(quint16 port) {
    // Binds only to the loopback address. Returns an empty string on success, and the server's
    // error text otherwise.
    if (!server_->listen(QHostAddress::LocalHost, port)) {
        return server_->errorString();
    }
    return {};
}

quint16 RemoteAppsFace::port() const {
    return server_->serverPort();
}

void RemoteAppsFace::accept() {
    // Drains every pending connection, not just one for each signal.
    while (QWebSocket* socket = server_->nextPendingConnection()) {
        if (peers_.size() >= kMaxPeers) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        std::fprintf(stderr, "ts5-client-sim: an app connected\n");
        socket->setMaxAllowedIncomingMessageSize(kMaxIncomingBytes);
        socket->setMaxAllowedIncomingFrameSize(kMaxIncomingBytes);
        peers_.push_back({socket, false, false});
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString& text) { received(socket, text); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] { drop(socket); });
    }
}

void RemoteAppsFace::closeNormally(QWebSocket* socket) {
    const auto peer = std::find_if(peers_.begin(), peers_.end(),
                                   [socket](const Peer& p) { return p.socket == socket; });
    // A second close of the same peer is ignored, leaving it to the first close's timer.
    if (peer == peers_.end() || peer->closing) {
        return;
    }
    // Deauthenticated at once, so no broadcast reaches it during the grace period; received
    // ignores closing peers.
    peer->authenticated = false;
    peer->closing = true;
    // The peer goes once the app has answered the close frame (disconnected), or is cut off
    // if it never does.
    QTimer::singleShot(kCloseGraceMs, this, [this, guarded = QPointer<QWebSocket>(socket)] {
        // The QPointer is null if the socket has already been deleted; drop also returns early if
        // the peer is already gone.
        if (guarded) {
            drop(guarded);
        }
    });
    socket->close(QWebSocketProtocol::CloseCodeNormal);
}

void RemoteAppsFace::drop(QWebSocket* socket) {
    const auto it = std::find_if(peers_.begin(), peers_.end(),
                                 [socket](const Peer& p) { return p.socket == socket; });
    if (it == peers_.end()) {
        return;
    }
    peers_.erase(it);
    socket->disconnect(this);
    socket->abort();
    // Deleted later rather than at once, because drop can run from inside the socket's own
    // disconnected signal.
    socket->deleteLater();
}

void RemoteAppsFace::send(QWebSocket* socket, const QJsonObject& message) {
    socket->sendTextMessage(
        QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void RemoteAppsFace::received(QWebSocket* socket, const QString& text) {
    const auto peer = std::find_if(peers_.begin(), peers_.end(),
                                   [socket](const Peer& p) { return p.socket == socket; });
    if (peer == peers_.end() || peer->closing) {
        return;
    }
    // Text that is not a JSON object gives an empty object, whose missing type fails the check
    // below. An auth from an already authenticated peer is answered again.
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    if (message.value(QStringLiteral("type")).toString() != QLatin1String("auth")) {
        return; // the client answers nothing it does not know
    }
    const QString key = message.value(QStringLiteral("payload"))
                            .toObject()
                            .value(QStringLiteral("content"))
                            .toObject()
                            .value(QStringLiteral("apiKey"))
                            .toString();
    QString accepted;
    // A missing or empty key is a new app asking; approve_ stands for the user's answer.
    if (key.isEmpty()) {
        if (!approve_) {
            // The user said no: an error status, and the connection ends.
            std::fprintf(stderr, "ts5-client-sim: the user declined an app\n");
            send(socket, QJsonObject{{QStringLiteral("type"), QStringLiteral("auth")},
                                     {QStringLiteral("status"),
                                      QJsonObject{{QStringLiteral("code"), 1},
                                                  {QStringLiteral("message"),
                                                   QStringLiteral("not allowed")}}},
                                     {QStringLiteral("payload"), QJsonObject{}}});
            closeNormally(socket);
            return;
        }
        // The new key is stored so that the same app can present it on a later connection.
        accepted = QUuid::createUuid().toString(QUuid::WithoutBraces);
        keys_.insert(accepted);
        std::fprintf(stderr, "ts5-client-sim: the user allowed an app\n");
    } else if (keys_.contains(key)) {
        accepted = key;
        std::fprintf(stderr, "ts5-client-sim: an app presented a known key\n");
    } else {
        // A key it does not know: a normal close, without an answer.
        std::fprintf(stderr, "ts5-client-sim: refused an unknown key\n");
        closeNormally(socket);
        return;
    }
    peer->authenticated = true;
    const QJsonObject answer{
        {QStringLiteral("type"), QStringLiteral("auth")},
        {QStringLiteral("status"), QJsonObject{{QStringLiteral("code"), 0},
                                               {QStringLiteral("message"), QStringLiteral("ok")}}},
        {QStringLiteral("payload"), authPayload(state_, accepted, connectionId_, earlier_)}};
    send(socket, answer);
}

void RemoteAppsFace::stateChanged(const ClientState& before, const ClientState& after) {
    // Events carry the current connection ID, which tab() changes.
    broadcast(eventsBetween(before, after, connectionId_));
}

void RemoteAppsFace::broadcast(const std::vector<QJsonObject>& events) {
    if (events.empty()) {
        return;
    }
    for (const Peer& peer : peers_) {
        if (!peer.authenticated) {
            continue;
        }
        for (const QJsonObject& event : events) {
            send(peer.socket, event);
        }
    }
}

// Unauthenticated peers stay open and can still ask for a new key; with keys_ cleared, every
// earlier key is refused as unknown.
void RemoteAppsFace::revoke() {
    keys_.clear();
    std::vector<QWebSocket*> cut;
    for (const Peer& peer : peers_) {
        if (peer.authenticated) {
            cut.push_back(peer.socket);
        }
    }
    for (QWebSocket* socket : cut) {
        closeNormally(socket);
    }
    std::fprintf(stderr, "ts5-client-sim: revoked every app's key\n");
}

void RemoteAppsFace::tab() {
    // Refused when not connected, because only a connected state has a server tab to hand over.
    if (!state_.connected()) {
        std::fprintf(stderr, "ts5-client-sim: tab: not connected to a server\n");
        return;
    }
    const int from = connectionId_;
    // The tab that loses the microphone is kept with a copy of the state at this moment, and auth
    // answers list it as it was.
    earlier_.push_back({from, state_});
    if (earlier_.size() > kMaxEarlierTabs) {
        earlier_.erase(earlier_.begin());
    }
    ++connectionId_;
    // Later events use the new ID, so they describe the new tab only.
    broadcast(handOver(state_, from, connectionId_));
    std::fprintf(stderr, "ts5-client-sim: the microphone went to a new tab (connection %d)\n",
                 connectionId_);
}

} // namespace tsremote
