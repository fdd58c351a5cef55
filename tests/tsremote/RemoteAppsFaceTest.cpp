// The simulated client's Remote Apps face: the events it derives from the state, in the
// shapes of the documented messages, the TeamSpeak 5 back-end kept in step by them, the face
// itself on a WebSocket (refusals, revoking, the microphone moving to another tab) and the
// program around it.

#include "RemoteAppsFace.h"

#include "Scenario.h"
#include "clients/TeamSpeak5Client.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <utility>

using namespace tsremote;

namespace {

// Parses a typed line and applies it to the state. A line that fails to parse fails the test and
// is not applied, because the ASSERT returns from this helper.
void run(ClientState& state, const std::string& line) {
    std::string error;
    const std::optional<Command> c = parseInteractiveLine(line, error);
    ASSERT_TRUE(c.has_value()) << line << ": " << error;
    state.apply(*c);
}

// What a command line does to the state, as an app hears it.
std::vector<QJsonObject> heard(ClientState& state, const std::string& line) {
    // The copy taken before the change lets eventsBetween compare old against new, so the result
    // holds only what this one command caused.
    const ClientState before = state;
    run(state, line);
    return eventsBetween(before, state);
}

// "type" or "type:status" for connectStatusChanged and talkStatusChanged, "type:client>channel"
// for clientMoved.
std::vector<std::string> shapes(const std::vector<QJsonObject>& events) {
    // Reduces each event to a short string so a whole sequence compares in one check, and along
    // the way expects every event to carry kConnectionId. For example, client 2 starting to talk
    // becomes talkStatusChanged:2=1. Client 3 entering channel 5 with its properties becomes
    // clientMoved:3>5+.
    std::vector<std::string> out;
    for (const QJsonObject& e : events) {
        const std::string type = e["type"].toString().toStdString();
        const QJsonObject p = e["payload"].toObject();
        EXPECT_EQ(p["connectionId"].toInt(), kConnectionId) << type;
        if (type == "connectStatusChanged" || type == "talkStatusChanged") {
            const std::string who =
                type == "talkStatusChanged" ? std::to_string(p["clientId"].toInt()) + "=" : "";
            out.push_back(type + ":" + who + std::to_string(p["status"].toInt()));
        } else if (type == "clientMoved") {
            out.push_back(type + ":" + std::to_string(p["clientId"].toInt()) + ">" +
                          p["newChannelId"].toString().toStdString() +
                          (p.contains("properties") ? "+" : ""));
        } else {
            out.push_back(type);
        }
    }
    return out;
}

} // namespace

// Changes made before connecting are announced on arrival in a fixed order: status steps 1 to 3,
// the server, each client moving in from channel 0 with its properties, step 4, then who is
// already talking.
TEST(RemoteAppsFace, EventsFollowTheStateInTheDocumentedShapes) {
    ClientState state;
    run(state, "self 7 EDDH_TWR");
    run(state, "join 2 DLH123 4");
    run(state, "talk 2");
    // Connecting: the steps, the server, the clients coming into view from channel 0 with
    // their properties, the last step, who already talks.
    EXPECT_EQ(shapes(heard(state, "connect 10.1.2.3:9987 Tower")),
              (std::vector<std::string>{"connectStatusChanged:1", "connectStatusChanged:2",
                                        "connectStatusChanged:3", "serverPropertiesUpdated",
                                        "clientMoved:7>1+", "clientMoved:2>4+",
                                        "connectStatusChanged:4", "talkStatusChanged:2=1"}));
    // A first join carries properties and a channel change does not. A name change alone is
    // clientPropertiesUpdated. While disconnected, a join produces no event.
    EXPECT_EQ(shapes(heard(state, "join 3 AFR456 5")),
              (std::vector<std::string>{"clientMoved:3>5+"}));
    EXPECT_EQ(shapes(heard(state, "join 3 AFR456 6")),
              (std::vector<std::string>{"clientMoved:3>6"}));
    EXPECT_EQ(shapes(heard(state, "join 3 AFR457 6")),
              (std::vector<std::string>{"clientPropertiesUpdated"}));
    // A talker who leaves is not first said to stop.
    EXPECT_EQ(shapes(heard(state, "leave 2")), (std::vector<std::string>{"clientMoved:2>0"}));
    EXPECT_EQ(shapes(heard(state, "talk 3")), (std::vector<std::string>{"talkStatusChanged:3=1"}));
    EXPECT_EQ(shapes(heard(state, "stop 3")), (std::vector<std::string>{"talkStatusChanged:3=0"}));
    EXPECT_EQ(shapes(heard(state, "disconnect")),
              (std::vector<std::string>{"connectStatusChanged:0"}));
    EXPECT_TRUE(heard(state, "join 4 X").empty());

    // The answer to auth: the connection in use named, its clients with IDs and channels.
    run(state, "connect 10.1.2.3:9987 Tower");
    // authPayload describes the state for an app that has just authenticated, echoing the key it
    // sent.
    const QJsonObject auth = authPayload(state, QStringLiteral("KEY"));
    EXPECT_EQ(auth["apiKey"].toString(), QStringLiteral("KEY"));
    EXPECT_EQ(auth["currentConnectionId"].toInt(), kConnectionId);
    const QJsonObject connection = auth["connections"].toArray()[0].toObject();
    EXPECT_EQ(connection["clientId"].toInt(), 7);
    EXPECT_EQ(connection["status"].toInt(), 4);
    EXPECT_EQ(connection["properties"]["name"].toString(), QStringLiteral("Tower"));
    // Disconnecting cleared the others: the local user and the one who joined since.
    EXPECT_EQ(connection["clientInfos"].toArray().size(), 2);
}

// Feeds the simulator's own events into a real back-end parser. After each command it checks that
// the back-end's players and channels, speakers and connected flag match the state. The writer is
// a no-op, so nothing the back-end would send goes anywhere.
TEST(RemoteAppsFace, TheBackEndFedItsMessagesShowsTheSameServer) {
    QTemporaryDir dir;
    TeamSpeak5Client backend(QStringLiteral("127.0.0.1"), 5899,
                             dir.filePath(QStringLiteral("ts5-remote-key")));
    backend.writer = [](const QByteArray&) {};
    // start, opened and the auth answer bring the back-end to running before any event arrives.
    // With no server yet, it is not connected.
    backend.start();
    backend.opened();
    ClientState state;
    run(state, "self 1 EDDH_TWR");
    backend.receive(
        QJsonDocument(QJsonObject{{"type", "auth"}, {"payload", authPayload(state, "K")}})
            .toJson());
    EXPECT_TRUE(backend.snapshot().running);
    EXPECT_FALSE(backend.snapshot().connected);

    auto follow = [&](const std::string& line) {
        for (const QJsonObject& event : heard(state, line)) {
            backend.receive(QJsonDocument(event).toJson(QJsonDocument::Compact));
        }
    };
    auto same = [&] {
        const ClientSnapshot& s = backend.snapshot();
        std::vector<std::pair<int32_t, int32_t>> shown;
        for (const auto& p : s.players) {
            shown.emplace_back(p.id, p.channel);
        }
        std::vector<std::pair<int32_t, int32_t>> there;
        for (const auto& p : state.allPlayers()) {
            there.emplace_back(p.id, p.channel);
        }
        std::sort(shown.begin(), shown.end());
        std::sort(there.begin(), there.end());
        // The state keeps speakers apart from players, so its speaker list is filtered to IDs
        // found among allPlayers before comparing.
        std::vector<int32_t> speakers = s.speakers;
        // Only those on the server talk there.
        std::vector<int32_t> talking;
        for (const int32_t id : state.speakers()) {
            if (std::any_of(there.begin(), there.end(), [id](auto p) { return p.first == id; })) {
                talking.push_back(id);
            }
        }
        std::sort(speakers.begin(), speakers.end());
        std::sort(talking.begin(), talking.end());
        return s.connected == state.connected() && shown == there && speakers == talking;
    };
    for (const char* line :
         {"join 2 DLH123 3", "talk 2", "connect 10.1.2.3:9987 Tower", "join 3 AFR456 4", "talk 3",
          "join 3 AFR456 5", "leave 2", "stop 3", "connect 10.9.9.9:9987 Other", "talk 1",
          "disconnect", "join 5 BAW1", "connect 10.1.2.3:9987 Tower", "talk 5"}) {
        follow(line);
        EXPECT_TRUE(same()) << line;
    }
    EXPECT_EQ(backend.snapshot().server.name, QByteArray("Tower"));
    EXPECT_EQ(backend.snapshot().server.address, QByteArray("10.1.2.3:9987"));
    EXPECT_EQ(backend.snapshot().self.nickname, QByteArray("EDDH_TWR"));
    EXPECT_EQ(backend.snapshot().clientVersion, (ClientSnapshot::Version{2, 0, 32, 60}));
}

namespace {

// Parses a JSON literal used as an expected message. A syntax error fails the test, and the result
// is then an empty object.
QJsonObject json(const char* text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.object();
}

// Writes one compact JSON line per message, for readable failure output.
std::string dump(const std::vector<QJsonObject>& messages) {
    std::string out;
    for (const QJsonObject& m : messages) {
        out += QJsonDocument(m).toJson(QJsonDocument::Compact).toStdString() + "\n";
    }
    return out;
}

// The own client's properties in a connection of an auth answer.
QJsonObject ownProperties(const QJsonObject& connection) {
    // Returns the properties of the entry whose id equals the connection's clientId. If there is
    // none, the test fails and an empty object is returned.
    for (const QJsonValue& c : connection["clientInfos"].toArray()) {
        if (c["id"].toInt() == connection["clientId"].toInt()) {
            return c["properties"].toObject();
        }
    }
    ADD_FAILURE() << "no own client in connection " << connection["id"].toInt();
    return {};
}

QByteArray authMessage(const QString& key) {
    // Builds the auth request an app sends, with its key under content.apiKey. The socket tests
    // send an empty key when an app asks to be approved.
    const QJsonObject payload{{"identifier", "test"},
                              {"version", "1"},
                              {"name", "Test"},
                              {"description", "Test"},
                              {"content", QJsonObject{{"apiKey", key}}}};
    return QJsonDocument(QJsonObject{{"type", "auth"}, {"payload", payload}})
        .toJson(QJsonDocument::Compact);
}

// Runs the event loop until done holds, or for at most timeoutMs.
bool until(const std::function<bool()>& done, int timeoutMs = 10000) {
    // A 5 ms timer polls done while the nested loop delivers socket and timer events. The loop is
    // skipped if done already holds. The final call to done gives the result, so running out of
    // time returns false.
    QElapsedTimer since;
    since.start();
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done() || since.elapsed() > timeoutMs) {
            loop.quit();
        }
    });
    tick.start(5);
    if (!done()) {
        loop.exec();
    }
    return done();
}

// An app on the face's WebSocket, keeping what it hears.
class App {
public:
    explicit App(quint16 port) {
        // Every text message is parsed and kept in arrival order. The constructor waits for the
        // open, and opened records whether it came within the timeout.
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, [this](const QString& t) {
            messages.push_back(QJsonDocument::fromJson(t.toUtf8()).object());
        });
        QObject::connect(&socket_, &QWebSocket::disconnected, [this] { disconnected = true; });
        socket_.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
        opened = until([this] { return socket_.state() == QAbstractSocket::ConnectedState; });
    }

    void auth(const QString& key) { socket_.sendTextMessage(QString::fromUtf8(authMessage(key))); }
    // Authenticates and returns the answer's payload.
    QJsonObject authenticated(const QString& key) {
        // Waits for the first message after the request and expects it to be the auth answer with
        // status code 0. If no answer comes, the test fails and an empty payload is returned.
        const size_t before = messages.size();
        auth(key);
        if (!heard(before + 1)) {
            ADD_FAILURE() << "no answer to auth";
            return {};
        }
        EXPECT_EQ(std::as_const(messages[before])["type"].toString(), QStringLiteral("auth"));
        EXPECT_EQ(std::as_const(messages[before])["status"]["code"].toInt(), 0);
        return std::as_const(messages[before])["payload"].toObject();
    }
    bool heard(size_t count) {
        return until([&] { return messages.size() >= count; });
    }
    // The messages from index from on.
    std::vector<QJsonObject> since(size_t from) const {
        // from is clamped to the message count, so an index past the end yields an empty list.
        return {messages.begin() + std::ptrdiff_t(std::min(from, messages.size())), messages.end()};
    }
    bool closed() {
        return until([this] { return disconnected; });
    }
    QWebSocketProtocol::CloseCode closeCode() const { return socket_.closeCode(); }

    bool opened = false;
    bool disconnected = false;
    std::vector<QJsonObject> messages;

private:
    QWebSocket socket_;
};

// An app that speaks WebSocket by hand, to see the very frames the face sends: a close frame
// and its code, which a QWebSocket does not tell apart from a connection cut off.
class RawApp {
public:
    struct Frame {
        int opcode = -1; // 1 text, 8 close
        QByteArray payload;
    };

    // Connects over plain TCP, sends the upgrade request by hand and waits for the end of the
    // response header. opened holds only for a 101 answer. The header is then dropped, so the
    // buffer holds nothing but frames.
    explicit RawApp(quint16 port) {
        QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { in_ += socket_.readAll(); });
        QObject::connect(&socket_, &QTcpSocket::disconnected, [this] { ended = true; });
        socket_.connectToHost(QHostAddress::LocalHost, port);
        if (!until([this] { return socket_.state() == QAbstractSocket::ConnectedState; })) {
            return;
        }
        socket_.write("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                      "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                      "Sec-WebSocket-Version: 13\r\n\r\n");
        if (!until([this] { return in_.contains("\r\n\r\n") || ended; })) {
            return;
        }
        const qsizetype end = in_.indexOf("\r\n\r\n");
        opened = end >= 0 && in_.startsWith("HTTP/1.1 101");
        in_.remove(0, end + 4);
    }

    // A masked frame, as a client must send it.
    void send(int opcode, const QByteArray& payload) {
        // Builds a final frame, with the top bit set, and sets the mask bit on the length byte. A
        // payload under 126 bytes puts its length there. A longer one up to 65535 bytes uses the
        // 126 marker and two big-endian bytes, so 200 bytes gives 0xFE, 0x00, 0xC8.
        QByteArray frame;
        frame.append(char(0x80 | opcode));
        if (payload.size() < 126) {
            frame.append(char(0x80 | payload.size()));
        } else {
            frame.append(char(0x80 | 126));
            frame.append(char(payload.size() >> 8));
            frame.append(char(payload.size() & 0xFF));
        }
        // Each payload byte is XORed with the mask byte at its index modulo 4.
        const char mask[4] = {0x11, 0x22, 0x33, 0x44};
        frame.append(mask, 4);
        for (qsizetype i = 0; i < payload.size(); ++i) {
            frame.append(char(payload[i] ^ mask[i % 4]));
        }
        socket_.write(frame);
    }

    // The next frame from the face; opcode -1 if none comes.
    Frame next() {
        // Waits until a whole frame is buffered or the connection ends. If neither happens in
        // time, opcode stays -1.
        Frame f;
        until([&] { return parse(f) || ended; });
        return f;
    }

    bool ended = false;
    bool opened = false;

private:
    bool parse(Frame& f) {
        // Reads one unmasked frame from the face. The length is 7 bits, or the marker 126 and two
        // bytes, or 127 and eight bytes, big-endian. Returns false, leaving the buffer untouched,
        // until the length bytes and the whole payload have arrived, so later polls can retry. The
        // opcode is the low four bits of the first byte, and the frame is removed from the buffer
        // once read.
        if (in_.size() < 2) {
            return false;
        }
        qsizetype at = 2;
        quint64 length = quint8(in_[1]) & 0x7F;
        if (length == 126 || length == 127) {
            const int bytes = length == 126 ? 2 : 8;
            if (in_.size() < 2 + bytes) {
                return false;
            }
            length = 0;
            for (int i = 0; i < bytes; ++i) {
                length = (length << 8) | quint8(in_[2 + i]);
            }
            at += bytes;
        }
        if (quint64(in_.size() - at) < length) {
            return false;
        }
        f.opcode = quint8(in_[0]) & 0x0F;
        f.payload = in_.mid(at, qsizetype(length));
        in_.remove(0, at + qsizetype(length));
        return true;
    }

    QTcpSocket socket_;
    QByteArray in_;
};

// A close frame's code, from its first two bytes.
int closeCodeOf(const RawApp::Frame& f) {
    // A close payload starts with a big-endian code, so bytes 0x03 0xE8 give 1000. Fewer than two
    // bytes give -1.
    return f.payload.size() >= 2 ? (quint8(f.payload[0]) << 8) | quint8(f.payload[1]) : -1;
}

// The state and the face, as ts5-client-sim holds them.
struct Face {
    // Listens on port 0 so a free port is chosen, read back through face.port(); an empty result
    // from listen means success. approve decides whether an app asking without a key is allowed,
    // and keys are those accepted from the start.
    explicit Face(bool approve = true, QSet<QString> keys = {"KNOWN"})
        : face(state, approve, std::move(keys)) {
        EXPECT_TRUE(face.listen(0).isEmpty());
    }
    // The peers the face let go are deleted with the test, not left to a loop that never
    // comes.
    ~Face() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    void change(const std::string& line) {
        // Keeps the state as it was before the change, so the face is told only what this change
        // brought, as in heard.
        const ClientState before = state;
        run(state, line);
        face.stateChanged(before, state);
    }
    ClientState state;
    RemoteAppsFace face;
};

} // namespace

// The server address must appear as ip plus a numeric port wherever it is sent: the connect event,
// a later server change and the auth answer.
TEST(RemoteAppsFace, TheServerAddressGoesAsIpAndPort) {
    ClientState state;
    run(state, "self 7 EDDH_TWR");
    std::vector<QJsonObject> events;
    for (const QJsonObject& e : heard(state, "connect voice.example.org:9988 Tower")) {
        if (e["type"].toString() == QStringLiteral("serverPropertiesUpdated")) {
            events.push_back(e);
        }
    }
    // The server command must produce exactly one event, making three in all with the connect
    // event and the wrapped auth properties.
    for (const QJsonObject& e : heard(state, "server Windows Hello")) {
        events.push_back(e);
    }
    // Wraps the auth answer's properties in the same payload shape, so one loop checks all three.
    events.push_back(QJsonObject{
        {"payload",
         QJsonObject{{"properties", authPayload(state, "K")["connections"][0]["properties"]}}}});
    ASSERT_EQ(events.size(), 3u) << dump(events);
    for (const QJsonObject& e : events) {
        const QJsonObject properties = e["payload"]["properties"].toObject();
        EXPECT_EQ(properties["ip"], QJsonValue("voice.example.org")) << dump({e});
        EXPECT_TRUE(properties["port"].isDouble()) << "a number, not a string: " << dump({e});
        EXPECT_EQ(properties["port"].toInt(), 9988);
        EXPECT_FALSE(properties.contains("connectionServerIp")) << dump({e});
        EXPECT_FALSE(properties.contains("connectionServerPort")) << dump({e});
        EXPECT_EQ(properties["name"], QJsonValue("Tower"));
    }
    // An address without a port is on the usual voice port.
    run(state, "connect 10.1.2.3 Tower");
    const QJsonObject properties =
        authPayload(state, "K")["connections"][0]["properties"].toObject();
    EXPECT_EQ(properties["ip"], QJsonValue("10.1.2.3"));
    EXPECT_EQ(properties["port"], QJsonValue(9987));
}

// handOver lists what moving the microphone from tab 1 to tab 2 sends, in order. First the old
// tab's own client loses inputHardware. Then the new tab connects through steps 1 to 4 under ID 2.
// Then each client moves in from channel 0 with full properties. Only the own client carries a
// version, and DLH123 arrives already talking.
TEST(RemoteAppsFace, TheMicrophoneGoingToAnotherTabIsHandedOverAsTheClientDoesIt) {
    ClientState state;
    run(state, "self 7 EDDH_TWR");
    run(state, "connect 10.1.2.3:9987 Tower");
    run(state, "join 2 DLH123 4");
    run(state, "talk 2");
    const std::vector<QJsonObject> expected = {
        json(R"({"type":"clientPropertiesUpdated","payload":{"connectionId":1,"clientId":7,
                 "properties":{"inputHardware":false}}})"),
        json(R"({"type":"connectStatusChanged","payload":{"connectionId":2,"error":0,
                 "hotReload":false,"status":1,"info":null}})"),
        json(R"({"type":"connectStatusChanged","payload":{"connectionId":2,"error":0,
                 "hotReload":false,"status":2,"info":{"clientId":7,"serverName":"Tower"}}})"),
        json(R"({"type":"connectStatusChanged","payload":{"connectionId":2,"error":0,
                 "hotReload":false,"status":3,"info":{"clientId":7}}})"),
        json(R"({"type":"connectStatusChanged","payload":{"connectionId":2,"error":0,
                 "hotReload":false,"status":4,"info":{"clientId":7,"serverName":"Tower"}}})"),
        json(R"({"type":"clientMoved","payload":{"clientId":7,"connectionId":2,
                 "hotReload":false,"oldChannelId":"0","newChannelId":"1","properties":{
                 "nickname":"EDDH_TWR","flagTalking":false,"inputMuted":false,
                 "outputMuted":false,"inputDeactivated":false,"inputHardware":true,
                 "outputHardware":true,"away":false,"type":0,
                 "version":"2.0.32 [Build: 60]"}}})"),
        json(R"({"type":"clientMoved","payload":{"clientId":2,"connectionId":2,
                 "hotReload":false,"oldChannelId":"0","newChannelId":"4","properties":{
                 "nickname":"DLH123","flagTalking":true,"inputMuted":false,
                 "outputMuted":false,"inputDeactivated":false,"inputHardware":false,
                 "outputHardware":true,"away":false,"type":0}}})"),
    };
    const std::vector<QJsonObject> handed = handOver(state, 1, 2);
    EXPECT_EQ(handed, expected) << dump(handed);

    // From then on the state's changes go out under the new tab's ID.
    const ClientState before = state;
    run(state, "talk 7");
    run(state, "join 3 AFR456");
    // The last argument sends the diff under tab 2. Here the move comes before the talk event,
    // although the talk was applied first.
    const std::vector<QJsonObject> later = eventsBetween(before, state, 2);
    ASSERT_EQ(later.size(), 2u) << dump(later);
    EXPECT_EQ(later[0]["type"].toString(), QStringLiteral("clientMoved"));
    EXPECT_EQ(later[1], json(R"({"type":"talkStatusChanged","payload":{"clientId":7,
                                "connectionId":2,"isWhisper":false,"status":1}})"));
    for (const QJsonObject& e : later) {
        EXPECT_EQ(e["payload"]["connectionId"].toInt(), 2) << dump({e});
    }

    // An app that comes later sees both tabs, the old one first without the microphone, and
    // no connection named in use.
    const QJsonObject auth = authPayload(state, "K", 2, {{1, before}});
    EXPECT_EQ(auth["currentConnectionId"], QJsonValue(0));
    const QJsonArray connections = auth["connections"].toArray();
    ASSERT_EQ(connections.size(), 2);
    EXPECT_EQ(connections[0]["id"].toInt(), 1);
    EXPECT_EQ(connections[0]["status"].toInt(), 4);
    EXPECT_EQ(connections[0]["clientInfos"].toArray().size(), 2) << "as it was when left";
    EXPECT_EQ(ownProperties(connections[0].toObject())["inputHardware"], QJsonValue(false));
    EXPECT_EQ(connections[1]["id"].toInt(), 2);
    EXPECT_EQ(connections[1]["status"].toInt(), 4);
    EXPECT_EQ(connections[1]["clientInfos"].toArray().size(), 3);
    EXPECT_EQ(ownProperties(connections[1].toObject())["inputHardware"], QJsonValue(true));
    EXPECT_EQ(connections[1]["properties"]["ip"], QJsonValue("10.1.2.3"));
}

// A wrong key gets a close with code 1000 and no auth answer, seen both at frame level and through
// QWebSocket. A correct key on the same face still works and hears later changes.
TEST(RemoteAppsFaceSocket, AnUnknownKeyIsRefusedWithANormalCloseAndNoAnswer) {
    Face f;
    f.change("self 7 EDDH_TWR");
    f.change("connect 10.1.2.3:9987 Tower");
    RawApp wrong(f.face.port());
    ASSERT_TRUE(wrong.opened);
    wrong.send(1, authMessage("WRONG"));
    // The very next frame is the close, code 1000: no text before it.
    const RawApp::Frame refusal = wrong.next();
    EXPECT_EQ(refusal.opcode, 8) << refusal.payload.toStdString();
    EXPECT_EQ(closeCodeOf(refusal), 1000);
    // Answered, the close ends the connection, and nothing else came.
    wrong.send(8, refusal.payload.left(2));
    const RawApp::Frame after = wrong.next();
    EXPECT_EQ(after.opcode, -1) << after.payload.toStdString();
    EXPECT_TRUE(wrong.ended);

    // A QWebSocket app sees the same: a close, no message.
    App qt(f.face.port());
    ASSERT_TRUE(qt.opened);
    qt.auth("WRONG");
    ASSERT_TRUE(qt.closed()) << "the connection stayed open";
    EXPECT_EQ(qt.closeCode(), QWebSocketProtocol::CloseCodeNormal);
    EXPECT_TRUE(qt.messages.empty()) << dump(qt.messages);

    // Others are served as before.
    App known(f.face.port());
    ASSERT_TRUE(known.opened);
    EXPECT_EQ(known.authenticated("KNOWN")["apiKey"].toString(), QStringLiteral("KNOWN"));
    f.change("join 2 DLH123");
    // Two messages are expected: the auth answer, then the clientMoved for the join.
    ASSERT_TRUE(known.heard(2));
    EXPECT_EQ(std::as_const(known.messages[1])["type"].toString(), QStringLiteral("clientMoved"));
}

// revoke closes every authenticated app with code 1000, whether its key was granted on approval or
// known from the start. Afterwards both keys are refused as unknown.
TEST(RemoteAppsFaceSocket, RevokingClosesOnTheAppsNormallyAndForgetsTheirKeys) {
    Face f;
    f.change("connect 10.1.2.3:9987 Tower");
    RawApp first(f.face.port());
    ASSERT_TRUE(first.opened);
    // An empty key asks for approval. Face approves by default, so the answer carries a newly
    // granted key.
    first.send(1, authMessage(""));
    const RawApp::Frame answer = first.next();
    ASSERT_EQ(answer.opcode, 1);
    const QString key = QJsonDocument::fromJson(answer.payload)["payload"]["apiKey"].toString();
    ASSERT_FALSE(key.isEmpty()) << "the user allowed the app";
    App second(f.face.port());
    ASSERT_TRUE(second.opened);
    second.authenticated("KNOWN");

    f.face.revoke();
    const RawApp::Frame cut = first.next();
    EXPECT_EQ(cut.opcode, 8) << cut.payload.toStdString();
    EXPECT_EQ(closeCodeOf(cut), 1000);
    ASSERT_TRUE(second.closed());
    // The second app heard only its auth answer before being closed.
    EXPECT_EQ(second.messages.size(), 1u) << dump(second.messages);

    for (const QString& forgotten : {key, QStringLiteral("KNOWN")}) {
        RawApp again(f.face.port());
        ASSERT_TRUE(again.opened);
        again.send(1, authMessage(forgotten));
        const RawApp::Frame refusal = again.next();
        EXPECT_EQ(refusal.opcode, 8) << refusal.payload.toStdString();
        EXPECT_EQ(closeCodeOf(refusal), 1000);
    }
}

// When approval is declined, the app gets one auth message with a non-zero status code and then
// the close. An unknown key, by contrast, gets no message at all.
TEST(RemoteAppsFaceSocket, ADeclinedAppGetsAnErrorStatusBeforeTheClose) {
    Face f(false);
    App app(f.face.port());
    ASSERT_TRUE(app.opened);
    app.auth("");
    ASSERT_TRUE(app.closed());
    ASSERT_EQ(app.messages.size(), 1u) << dump(app.messages);
    EXPECT_EQ(std::as_const(app.messages[0])["type"].toString(), QStringLiteral("auth"));
    EXPECT_NE(std::as_const(app.messages[0])["status"]["code"].toInt(), 0);
}

// tab moves the state to connection ID 2 and sends apps already listening the same messages
// handOver lists. Later events carry the new ID, and early and late apps hear identical messages.
TEST(RemoteAppsFaceSocket, TabsMoveTheStateToNewConnectionIdsAndLeaveTheOldOnesSilent) {
    Face f;
    f.change("self 7 EDDH_TWR");
    f.change("connect 10.1.2.3:9987 Tower");
    f.change("join 2 DLH123 4");
    App early(f.face.port());
    ASSERT_TRUE(early.opened);
    EXPECT_EQ(early.authenticated("KNOWN")["currentConnectionId"], QJsonValue(1));

    size_t from = early.messages.size();
    f.face.tab();
    EXPECT_EQ(f.face.connectionId(), 2);
    const std::vector<QJsonObject> expected = handOver(f.state, 1, 2);
    ASSERT_TRUE(early.heard(from + expected.size()));
    EXPECT_EQ(early.since(from), expected) << dump(early.since(from));

    from = early.messages.size();
    f.change("talk 2");
    ASSERT_TRUE(early.heard(from + 1));
    EXPECT_EQ(early.messages[from], json(R"({"type":"talkStatusChanged","payload":{"clientId":2,
                                            "connectionId":2,"isWhisper":false,"status":1}})"));

    // A later app sees both tabs, and hears what follows under the new ID.
    App late(f.face.port());
    ASSERT_TRUE(late.opened);
    const QJsonObject auth = late.authenticated("KNOWN");
    EXPECT_EQ(auth["currentConnectionId"], QJsonValue(0));
    const QJsonArray connections = auth["connections"].toArray();
    ASSERT_EQ(connections.size(), 2);
    EXPECT_EQ(connections[0]["id"].toInt(), 1);
    EXPECT_EQ(ownProperties(connections[0].toObject())["inputHardware"], QJsonValue(false));
    EXPECT_EQ(connections[1]["id"].toInt(), 2);
    EXPECT_EQ(ownProperties(connections[1].toObject())["inputHardware"], QJsonValue(true));
    const size_t lateFrom = late.messages.size();
    from = early.messages.size();
    f.change("stop 2");
    ASSERT_TRUE(late.heard(lateFrom + 1));
    ASSERT_TRUE(early.heard(from + 1));
    EXPECT_EQ(std::as_const(late.messages[lateFrom])["payload"]["connectionId"].toInt(), 2);
    EXPECT_EQ(early.messages[from], late.messages[lateFrom]);

    // Another tab: 2 hands over to 3.
    from = early.messages.size();
    f.face.tab();
    EXPECT_EQ(f.face.connectionId(), 3);
    // Seven messages: the old tab losing the microphone, four status steps, and the moves of
    // clients 7 and 2. The first is still under ID 2, the rest under ID 3.
    ASSERT_TRUE(early.heard(from + 7));
    EXPECT_EQ(std::as_const(early.messages[from])["payload"]["connectionId"].toInt(), 2);
    EXPECT_EQ(std::as_const(early.messages[from + 1])["payload"]["connectionId"].toInt(), 3);

    // Without a server there is no tab to move to: nothing is said, the ID stays.
    from = early.messages.size();
    f.change("disconnect");
    ASSERT_TRUE(early.heard(from + 1));
    EXPECT_EQ(std::as_const(early.messages[from])["payload"]["status"].toInt(), 0);
    from = early.messages.size();
    // A tab while disconnected changes nothing, so the reconnect's status step 1 is the next
    // message heard, still under ID 3.
    f.face.tab();
    EXPECT_EQ(f.face.connectionId(), 3);
    f.change("connect 10.1.2.3:9987 Tower");
    ASSERT_TRUE(early.heard(from + 1));
    EXPECT_EQ(std::as_const(early.messages[from])["type"].toString(),
              QStringLiteral("connectStatusChanged"));
    EXPECT_EQ(std::as_const(early.messages[from])["payload"]["status"].toInt(), 1);
    EXPECT_EQ(std::as_const(early.messages[from])["payload"]["connectionId"].toInt(), 3);
}

// --- the program ---

namespace {

// ts5-client-sim, ended by the destructor.
class Ts5Sim {
public:
    // Starts the built program with stderr kept separate, and reads stderr for up to 10 s until it
    // announces its Remote Apps port. port stays 0 if that line never comes. Everything read is
    // kept in said for failure output.
    explicit Ts5Sim(const QStringList& arguments) {
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QStringLiteral(STATICOR_PROGRAM_DIR "/ts5-client-sim"), arguments);
        EXPECT_TRUE(process_.waitForStarted(5000));
        static const QRegularExpression told(
            QStringLiteral("Remote Apps on 127\\.0\\.0\\.1:(\\d+)"));
        QElapsedTimer timer;
        timer.start();
        while (port == 0 && timer.elapsed() < 10000) {
            process_.waitForReadyRead(100);
            said += process_.readAllStandardError();
            const QRegularExpressionMatch m = told.match(QString::fromUtf8(said));
            port = m.hasMatch() ? quint16(m.captured(1).toUInt()) : 0;
        }
    }
    // Kills the program if it is still running, so a failed test leaves no process behind.
    ~Ts5Sim() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // Writes to the program's standard input, as if a user typed the lines.
    void type(const QByteArray& text) {
        process_.write(text);
        process_.waitForBytesWritten(1000);
    }
    // Succeeds only if the program ends within 10 s with exit code 0.
    bool quit() {
        type("quit\n");
        return process_.waitForFinished(10000) && process_.exitCode() == 0;
    }

    quint16 port = 0;
    QByteArray said;

private:
    QProcess process_;
};

} // namespace

// A scenario ending in tab runs at start, so the first app already sees two connections. A typed
// tab then hands over from 2 to 3 in seven messages; the fifth is the status 4 step under ID 3.
// Afterwards talk is sent under ID 3, and a typed revoke closes the app.
TEST(RemoteAppsProgram, TabRunsFromTheScenarioAndFromTypedLines) {
    QTemporaryDir dir;
    const QString scenario = dir.filePath(QStringLiteral("tabs.txt"));
    QFile file(scenario);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("self 7 EDDH_TWR\nconnect 10.1.2.3:9987 Tower\njoin 2 DLH123\ntab\n");
    file.close();
    // --port=0 lets the program choose its port, which Ts5Sim reads back from the announcement on
    // stderr.
    Ts5Sim sim({QStringLiteral("--port=0"), QStringLiteral("--key=KNOWN"),
                QStringLiteral("--scenario"), scenario});
    ASSERT_NE(sim.port, 0) << sim.said.toStdString();

    App app(sim.port);
    ASSERT_TRUE(app.opened);
    const QJsonObject auth = app.authenticated("KNOWN");
    const QJsonArray connections = auth["connections"].toArray();
    ASSERT_EQ(connections.size(), 2) << "the scenario's tab did not run";
    EXPECT_EQ(connections[1]["id"].toInt(), 2);
    EXPECT_EQ(connections[1]["properties"]["ip"], QJsonValue("10.1.2.3"));

    size_t from = app.messages.size();
    sim.type("tab\n");
    ASSERT_TRUE(app.heard(from + 7));
    EXPECT_EQ(std::as_const(app.messages[from])["type"].toString(),
              QStringLiteral("clientPropertiesUpdated"));
    EXPECT_EQ(std::as_const(app.messages[from])["payload"]["connectionId"].toInt(), 2);
    EXPECT_EQ(std::as_const(app.messages[from + 4])["payload"]["status"].toInt(), 4);
    EXPECT_EQ(std::as_const(app.messages[from + 4])["payload"]["connectionId"].toInt(), 3);
    from = app.messages.size();
    sim.type("talk 2\n");
    ASSERT_TRUE(app.heard(from + 1));
    EXPECT_EQ(std::as_const(app.messages[from])["type"].toString(),
              QStringLiteral("talkStatusChanged"));
    EXPECT_EQ(std::as_const(app.messages[from])["payload"]["connectionId"].toInt(), 3);

    // revoke, typed: the app is cut off.
    sim.type("revoke\n");
    ASSERT_TRUE(app.closed());
    EXPECT_TRUE(sim.quit());
}
