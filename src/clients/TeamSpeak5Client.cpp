#include "TeamSpeak5Client.h"

#include "ClientVersion.h"
#include "EightBitText.h"
#include "config/PrivateFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QWebSocket>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The client recognises a stored key only together with the identity it was given for: these
// never change.
constexpr const char* kIdentifier = "staticor";
constexpr const char* kIdentityVersion = "1.0";

// connectStatusChanged's and connections[]'s status: 0 disconnected, 1 connecting,
// 2 connected, 3 establishing, 4 established. Only at 4 are the server's clients known.
constexpr int kDisconnected = 0;
constexpr int kConnecting = 1;
constexpr int kEstablished = 4;
constexpr int kTalking = 1;

// An ID as the client writes it: a number, or a number in a string ("16292").
std::optional<qint64> idOf(const QJsonValue& value) {
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15) {
            return qint64(d);
        }
        return std::nullopt;
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 n = value.toString().trimmed().toLongLong(&ok);
        if (ok) {
            return n;
        }
    }
    return std::nullopt;
}

int32_t toInt32(qint64 n) {
    return int32_t(std::clamp<qint64>(n, INT32_MIN, INT32_MAX));
}

QString squeezed(const QString& text) {
    QString out = text.toLower();
    out.remove(QLatin1Char('_')).remove(QLatin1Char(' '));
    return out;
}

// A connection status as a number; names are taken as well.
std::optional<int> statusOf(const QJsonValue& value) {
    if (const auto n = idOf(value)) {
        return int(std::clamp<qint64>(*n, -1, 100));
    }
    if (!value.isString()) {
        return std::nullopt;
    }
    const QString name = squeezed(value.toString());
    if (name == QLatin1String("disconnected")) {
        return kDisconnected;
    }
    if (name == QLatin1String("connecting")) {
        return kConnecting;
    }
    if (name == QLatin1String("connectionestablishing") || name == QLatin1String("establishing")) {
        return 3;
    }
    if (name == QLatin1String("connected") || name == QLatin1String("connectionestablished") ||
        name == QLatin1String("established")) {
        return kEstablished;
    }
    return std::nullopt;
}

// talkStatusChanged's status: 0 not talking, 1 talking, 2 talking while the microphone is off
// (nothing is sent).
std::optional<int> talkStatusOf(const QJsonValue& value) {
    if (value.isBool()) {
        return value.toBool() ? kTalking : 0;
    }
    if (const auto n = idOf(value)) {
        return int(std::clamp<qint64>(*n, -1, 100));
    }
    if (value.isString()) {
        const QString name = squeezed(value.toString());
        if (name == QLatin1String("talking")) {
            return kTalking;
        }
        if (name == QLatin1String("nottalking")) {
            return 0;
        }
    }
    return std::nullopt;
}

QByteArray nicknameOf(const QJsonValue& value) {
    return eightBit::cut(value.toString(), eightBit::kNicknameBytes);
}

// A client's ID in a row: IDs beyond 32 bits are no client's, and end up at the edge.
int32_t rowId(qint64 id) {
    return toInt32(id);
}

// The first of the names that the value is given under.
QJsonValue firstOf(const QJsonObject& object, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const QJsonValue value = object.value(QLatin1String(name));
        if (!value.isUndefined() && !value.isNull()) {
            return value;
        }
    }
    return {};
}

} // namespace

TeamSpeak5Client::TeamSpeak5Client(QString host, quint16 port, QString keyFile)
    : NetworkBackend(host, port,
                     QStringLiteral("No TeamSpeak 5 client answers at %1:%2")
                         .arg(host)
                         .arg(port)
                         .toLocal8Bit()),
      keyFile_(std::move(keyFile)) {
    authDeadline_.setSingleShot(true);
    connect(&authDeadline_, &QTimer::timeout, this, [this] {
        if (stage_ != Stage::Authenticating || sentEmptyKey_) {
            return;
        }
        // Not the client, or not answering: try again later with the same key.
        stage_ = Stage::Idle;
        closeSocket();
        forgetConnections();
        publish();
    });
}

void TeamSpeak5Client::open() {
    stage_ = Stage::Opening;
    if (writer) {
        return; // played by hand: the test says when the socket opens
    }
    closeSocket();
    socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    adopt(socket_);
    socket_->setMaxAllowedIncomingMessageSize(quint64(kMaxMessageBytes));
    socket_->setMaxAllowedIncomingFrameSize(quint64(kMaxMessageBytes));
    connect(socket_, &QWebSocket::connected, this, &TeamSpeak5Client::opened);
    connect(socket_, &QWebSocket::textMessageReceived, this,
            [this](const QString& text) { receive(text.toUtf8()); });
    auto ended = [this] {
        if (stage_ == Stage::Opening) {
            unreachable();
        } else {
            connectionLost();
        }
    };
    connect(socket_, &QWebSocket::disconnected, this, ended);
    connect(socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, ended);
    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(host_);
    url.setPort(port_);
    socket_->open(url);
}

void TeamSpeak5Client::watchLink() {
    if (!socket_ || socket_->bytesToWrite() <= kMaxUnsentBytes) {
        return;
    }
    // Ended as any other fault, and made again at the pace of the attempts; not a refusal.
    stage_ = Stage::Idle;
    authDeadline_.stop();
    closeSocket();
    forgetConnections();
    publish();
}

void TeamSpeak5Client::closeSocket() {
    if (!socket_) {
        return;
    }
    socket_->disconnect(this);
    socket_->abort();
    socket_->deleteLater();
    socket_ = nullptr;
    adopt(nullptr);
}

void TeamSpeak5Client::opened() {
    if (stage_ != Stage::Opening) {
        return;
    }
    if (declined_) {
        // The user said no during this run of the client: nothing is asked, and the
        // connection is kept, so that the client's quitting is noticed however soon it is
        // back.
        stage_ = Stage::Held;
        publish();
        return;
    }
    stage_ = Stage::Authenticating;
    const QByteArray key = storedKey();
    sentEmptyKey_ = key.isEmpty();
    if (sentEmptyKey_) {
        authDeadline_.stop();
    } else {
        authDeadline_.start(kAuthTimeoutMs);
    }
    const QJsonObject content{{QStringLiteral("apiKey"), QString::fromUtf8(key)}};
    const QJsonObject payload{
        {QStringLiteral("identifier"), QLatin1String(kIdentifier)},
        {QStringLiteral("version"), QLatin1String(kIdentityVersion)},
        {QStringLiteral("name"), QStringLiteral("Staticor")},
        {QStringLiteral("description"), QStringLiteral("Plays radio static while others talk")},
        {QStringLiteral("content"), content},
    };
    send(QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("auth")},
                                   {QStringLiteral("payload"), payload}})
             .toJson(QJsonDocument::Compact));
    publish();
}

void TeamSpeak5Client::unreachable() {
    if (stage_ != Stage::Opening) {
        return;
    }
    stage_ = Stage::Idle;
    closeSocket();
    // Nobody listens: when the client is there again, it is another run of it.
    declined_ = false;
    publish();
}

void TeamSpeak5Client::connectionLost() {
    if (stage_ == Stage::Idle) {
        return;
    }
    if (stage_ == Stage::Opening) {
        unreachable();
        return;
    }
    const Stage was = stage_;
    stage_ = Stage::Idle;
    authDeadline_.stop();
    closeSocket();
    forgetConnections();
    if (was == Stage::Authenticating) {
        // Closing on auth is how the client refuses.
        refused();
    } else if (was == Stage::Held) {
        declined_ = false; // the client has quit: its next run is asked again
    }
    publish();
}

void TeamSpeak5Client::refused() {
    emit traced(name() + QStringLiteral(" refused the API key"));
    if (sentEmptyKey_) {
        declined_ = true; // the user did not allow the app: ask again in the next run
        return;
    }
    // The user removed the app, or the key is another run's: of no more use. The next
    // attempt asks the user again.
    deleteKey();
}

void TeamSpeak5Client::send(const QByteArray& message) {
    if (writer) {
        writer(message);
    } else if (socket_) {
        socket_->sendTextMessage(QString::fromUtf8(message));
    }
}

QByteArray TeamSpeak5Client::storedKey() const {
    // A link in the key's place is no key: followed, it would send another file's text to
    // whatever answers on the port.
    return readPrivateFile(keyFile_, kMaxKeyBytes).trimmed();
}

void TeamSpeak5Client::storeKey(const QByteArray& key) {
    if (!writePrivateFile(keyFile_, key + '\n')) {
        // Said where the user sees it, as a failed write of config.cfg is: the error log
        // holds only the entries it always had and the clients found or refused.
        std::fprintf(stderr, "staticor: could not write %s\n",
                     QFile::encodeName(keyFile_).constData());
    }
}

void TeamSpeak5Client::deleteKey() {
    QFile::remove(keyFile_);
}

void TeamSpeak5Client::receive(QByteArrayView utf8) {
    if (stage_ != Stage::Authenticating && stage_ != Stage::Ready) {
        return;
    }
    if (utf8.size() > kMaxMessageBytes) {
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(utf8.toByteArray());
    if (!document.isObject()) {
        return; // not one of the client's messages
    }
    const QJsonObject message = document.object();
    const QString type = message.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("auth")) {
        handleAuth(message);
        return;
    }
    if (stage_ != Stage::Ready) {
        return;
    }
    handleEvent(type, message.value(QStringLiteral("payload")).toObject());
}

void TeamSpeak5Client::forgetConnections() {
    connections_.clear();
    inUse_.reset();
}

void TeamSpeak5Client::handleAuth(const QJsonObject& message) {
    if (stage_ != Stage::Authenticating) {
        return;
    }
    authDeadline_.stop();
    const QJsonValue status = message.value(QStringLiteral("status"));
    if (status.isObject()) {
        const auto code = idOf(status.toObject().value(QStringLiteral("code")));
        if (code && *code != 0) {
            stage_ = Stage::Idle;
            closeSocket();
            forgetConnections();
            refused();
            publish();
            return;
        }
    }
    const QJsonObject payload = message.value(QStringLiteral("payload")).toObject();
    const QByteArray key = payload.value(QStringLiteral("apiKey")).toString().toUtf8();
    if (!key.isEmpty() && key != storedKey()) {
        storeKey(key);
    }
    stage_ = Stage::Ready;
    forgetConnections();
    const QJsonArray list = payload.value(QStringLiteral("connections")).toArray();
    for (const QJsonValue& entry : list) {
        if (connections_.size() >= kMaxConnections) {
            break;
        }
        const QJsonObject object = entry.toObject();
        const auto id = idOf(object.value(QStringLiteral("id")));
        if (!id) {
            continue;
        }
        Connection c;
        c.id = *id;
        c.members.setSelf(rowId(idOf(object.value(QStringLiteral("clientId"))).value_or(-1)));
        c.established = statusOf(object.value(QStringLiteral("status"))) == kEstablished;
        applyServerProperties(c, object.value(QStringLiteral("properties")).toObject());
        bool selfSeen = false;
        for (const QJsonValue& info : object.value(QStringLiteral("clientInfos")).toArray()) {
            if (c.members.full() && selfSeen) {
                break; // nobody else would be kept
            }
            const QJsonObject client = info.toObject();
            const auto clientId = idOf(client.value(QStringLiteral("id")));
            if (!clientId || c.members.find(rowId(*clientId))) {
                continue;
            }
            selfSeen = selfSeen || rowId(*clientId) == c.members.self();
            ClientRow m;
            m.id = rowId(*clientId);
            m.channel = toInt32(idOf(client.value(QStringLiteral("channelId"))).value_or(0));
            const QJsonObject properties = client.value(QStringLiteral("properties")).toObject();
            const auto talk = talkStatusOf(client.value(QStringLiteral("talkStatus")));
            m.talking =
                talk ? *talk == kTalking : properties.value(QStringLiteral("flagTalking")).toBool();
            c.members.put(m);
            if (ClientRow* kept = c.members.find(m.id)) {
                applyClientProperties(c, *kept, properties);
            }
        }
        connections_.push_back(std::move(c));
    }
    chooseConnectionInUse(idOf(payload.value(QStringLiteral("currentConnectionId"))));
    publish();
}

std::optional<bool> TeamSpeak5Client::applyClientProperties(Connection& c, ClientRow& m,
                                                            const QJsonObject& properties) {
    const QJsonValue nickname = properties.value(QStringLiteral("nickname"));
    if (nickname.isString()) {
        m.nickname = nicknameOf(nickname);
    }
    const QJsonValue hardware = properties.value(QStringLiteral("inputHardware"));
    if (m.id != c.members.self()) {
        // Before the local user's ID is known, whoever is said to have the microphone may be
        // the local user.
        if (c.members.self() < 0 && hardware.isBool()) {
            c.hardwareBeforeSelf.insert(m.id, hardware.toBool());
        }
        return std::nullopt;
    }
    const QJsonValue version = properties.value(QStringLiteral("version"));
    if (version.isString()) {
        c.clientVersion = parseVersion(version.toString().toUtf8());
    }
    if (!hardware.isBool()) {
        return std::nullopt;
    }
    c.ownInputHardware = hardware.toBool();
    return c.ownInputHardware;
}

bool TeamSpeak5Client::setSelf(Connection& c, int32_t self) {
    c.members.setSelf(self);
    const bool has = c.hardwareBeforeSelf.value(self, false);
    c.ownInputHardware = c.ownInputHardware || has;
    c.hardwareBeforeSelf.clear();
    return has;
}

void TeamSpeak5Client::applyServerProperties(Connection& c, const QJsonObject& properties) {
    ClientSnapshot::Server& s = c.server;
    const QJsonValue name = properties.value(QStringLiteral("name"));
    if (name.isString()) {
        s.name = eightBit::cut(name.toString(), eightBit::kServerNameBytes);
    }
    const QJsonValue platform = properties.value(QStringLiteral("platform"));
    if (platform.isString()) {
        s.platform = eightBit::cut(platform.toString(), eightBit::kPlatformBytes);
    }
    const QJsonValue version = properties.value(QStringLiteral("version"));
    if (version.isString()) {
        s.version = parseVersion(version.toString().toUtf8());
    }
    // Clients send the address as ip and port; some descriptions name them otherwise.
    const QJsonValue ip = firstOf(properties, {"ip", "connectionServerIp"});
    if (ip.isString() && !ip.toString().isEmpty()) {
        QString address = ip.toString();
        s.hostName = eightBit::cut(address, eightBit::kHostNameBytes);
        const auto port = idOf(firstOf(properties, {"port", "connectionServerPort"}));
        if (port && *port > 0 && *port <= 65535) {
            if (address.contains(QLatin1Char(':'))) {
                address = QLatin1Char('[') + address + QLatin1Char(']');
            }
            address += QLatin1Char(':') + QString::number(*port);
        }
        s.address = eightBit::cut(address, eightBit::kAddressBytes);
    }
    if (const auto online = idOf(properties.value(QStringLiteral("clientsOnline")))) {
        s.players = toInt32(*online);
    }
}

TeamSpeak5Client::Connection* TeamSpeak5Client::connection(const QJsonObject& payload,
                                                           bool create) {
    const auto id = idOf(payload.value(QStringLiteral("connectionId")));
    if (!id) {
        return nullptr;
    }
    for (Connection& c : connections_) {
        if (c.id == *id) {
            return &c;
        }
    }
    if (!create || connections_.size() >= kMaxConnections) {
        return nullptr;
    }
    Connection c;
    c.id = *id;
    connections_.push_back(std::move(c));
    return &connections_.back();
}

TeamSpeak5Client::Connection* TeamSpeak5Client::inUse() {
    for (Connection& c : connections_) {
        if (inUse_ && c.id == *inUse_) {
            return &c;
        }
    }
    return nullptr;
}

void TeamSpeak5Client::use(qint64 connectionId) {
    if (inUse_ == connectionId) {
        return;
    }
    if (inUse_) {
        nextTab(); // another tab: the program looks at its server afresh
    }
    inUse_ = connectionId;
}

void TeamSpeak5Client::followMicrophone(Connection& c, bool has) {
    if (has) {
        use(c.id);
        return;
    }
    if (inUse_ != c.id) {
        return;
    }
    // Gone from the tab in use: to the tab that has it, if one says so already.
    for (const Connection& other : connections_) {
        if (other.id != c.id && other.ownInputHardware) {
            use(other.id);
            return;
        }
    }
}

void TeamSpeak5Client::chooseConnectionInUse(std::optional<qint64> named) {
    auto known = [this](qint64 id) {
        return std::any_of(connections_.begin(), connections_.end(),
                           [id](const Connection& c) { return c.id == id; });
    };
    // currentConnectionId has been seen naming no connection at all: then the tab with the
    // microphone is the one in use.
    if (named && known(*named)) {
        use(*named);
        return;
    }
    if (inUse_ && known(*inUse_)) {
        return;
    }
    auto rank = [](const Connection& c) {
        return (c.established ? 2 : 0) + (c.ownInputHardware ? 1 : 0);
    };
    const Connection* best = nullptr;
    for (const Connection& c : connections_) {
        if (!best || rank(c) > rank(*best)) {
            best = &c;
        }
    }
    if (best) {
        use(best->id);
    } else {
        inUse_.reset();
    }
}

bool TeamSpeak5Client::setStatus(Connection& c, const QJsonObject& payload) {
    const auto status = statusOf(payload.value(QStringLiteral("status")));
    if (!status) {
        return false;
    }
    c.established = *status == kEstablished;
    if (*status == kDisconnected || *status == kConnecting) {
        // The server's clients arrive anew with the next connection.
        c.members.clear();
        c.members.setSelf(-1);
        c.hardwareBeforeSelf.clear();
        c.server = {};
    }
    const QJsonObject info = payload.value(QStringLiteral("info")).toObject();
    const QJsonValue serverName = info.value(QStringLiteral("serverName"));
    if (serverName.isString()) {
        c.server.name = eightBit::cut(serverName.toString(), eightBit::kServerNameBytes);
    }
    const auto self = idOf(info.value(QStringLiteral("clientId")));
    return self && setSelf(c, rowId(*self));
}

void TeamSpeak5Client::handleEvent(const QString& type, const QJsonObject& payload) {
    const auto clientId = idOf(payload.value(QStringLiteral("clientId")));
    if (type == QLatin1String("talkStatusChanged")) {
        Connection* c = connection(payload);
        ClientRow* m = c && clientId ? c->members.find(rowId(*clientId)) : nullptr;
        const auto status = talkStatusOf(payload.value(QStringLiteral("status")));
        if (!m || !status) {
            return;
        }
        m->talking = *status == kTalking;
    } else if (type == QLatin1String("clientMoved")) {
        Connection* c = connection(payload);
        const auto channel = idOf(payload.value(QStringLiteral("newChannelId")));
        if (!c || !clientId || !channel) {
            return;
        }
        const int32_t id = rowId(*clientId);
        const QJsonObject properties = payload.value(QStringLiteral("properties")).toObject();
        if (*channel == 0) {
            // Channel 0: gone from view (left the server).
            c->members.remove(id);
        } else {
            ClientRow* m = c->members.find(id);
            if (!m) {
                ClientRow entered;
                entered.id = id;
                entered.talking = properties.value(QStringLiteral("flagTalking")).toBool();
                c->members.put(entered);
                m = c->members.find(id);
            }
            if (m) {
                m->channel = toInt32(*channel);
                // The local user coming into view on a tab may bring the microphone with it.
                if (const auto has = applyClientProperties(*c, *m, properties)) {
                    followMicrophone(*c, *has);
                }
            }
        }
    } else if (type == QLatin1String("clientPropertiesUpdated")) {
        Connection* c = connection(payload);
        ClientRow* m = c && clientId ? c->members.find(rowId(*clientId)) : nullptr;
        if (!m) {
            return;
        }
        if (const auto has = applyClientProperties(
                *c, *m, payload.value(QStringLiteral("properties")).toObject())) {
            followMicrophone(*c, *has);
        }
    } else if (type == QLatin1String("clientSelfPropertyUpdated")) {
        Connection* c = connection(payload);
        if (!c) {
            return;
        }
        const QString flag = payload.value(QStringLiteral("flag")).toString();
        const QJsonValue value = payload.value(QStringLiteral("newValue"));
        if (flag == QLatin1String("inputHardware") && value.isBool()) {
            c->ownInputHardware = value.toBool();
            followMicrophone(*c, value.toBool());
        } else if (flag == QLatin1String("flagTalking") && value.isBool()) {
            if (ClientRow* self = c->members.find(c->members.self())) {
                self->talking = value.toBool();
            }
        }
    } else if (type == QLatin1String("serverPropertiesUpdated")) {
        if (Connection* c = connection(payload)) {
            applyServerProperties(*c, payload.value(QStringLiteral("properties")).toObject());
        }
    } else if (type == QLatin1String("connectStatusChanged")) {
        Connection* c = connection(payload, true);
        if (!c) {
            return;
        }
        const bool microphone = setStatus(*c, payload);
        const qint64 id = c->id;
        // A tab that comes up while the one in use is not connected is the one the user
        // turned to.
        const Connection* current = inUse();
        if (!current || (!current->established && id != current->id)) {
            use(id);
        }
        if (microphone) {
            followMicrophone(*c, true);
        }
    } else if (type == QLatin1String("currentServerConnectionChanged")) {
        if (Connection* c = connection(payload, true)) {
            use(c->id);
        }
    } else {
        return; // nothing this program needs
    }
    publish();
}

void TeamSpeak5Client::publish() {
    switch (stage_) {
    case Stage::Idle:
    case Stage::Opening:
        publishNotRunning();
        return;
    case Stage::Held:
        publishNotRunning(QStringLiteral("TeamSpeak 5 did not allow the app; it is asked again "
                                         "when the client restarts")
                              .toLocal8Bit());
        return;
    case Stage::Authenticating:
        publishRunning();
        return;
    case Stage::Ready:
        break;
    }
    const Connection* c = inUse();
    if (c && c->established) {
        publishConnected(c->members, c->server, c->clientVersion);
    } else {
        publishRunning(c ? c->clientVersion : ClientSnapshot::Version{});
    }
}
