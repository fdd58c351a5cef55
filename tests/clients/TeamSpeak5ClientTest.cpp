#include "PlayedTeamSpeak5.h"
#include "support/SpeakerTick.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Shaped like a recorded answer to auth: currentConnectionId naming no connection, the tab in
// use the one whose own client has the microphone, channel IDs as strings.
const QByteArray kAuthAnswer = R"({"type":"auth","status":{"code":0,"message":"ok"},"payload":{
  "apiKey":"11111111-2222-4333-8444-555555555555","currentConnectionId":0,"connections":[
  {"id":3,"clientId":5,"status":4,"properties":{"name":"Other Server"},
   "clientInfos":[{"id":5,"channelId":"1","properties":{"nickname":"Away","inputHardware":false}}]},
  {"id":1,"clientId":18,"status":4,
   "properties":{"name":"Hamburg Tower","platform":"Linux","version":"3.13.7 [Build: 1655727713]",
                 "connectionServerIp":"ts.example.org","connectionServerPort":9987,
                 "clientsOnline":4,"uniqueIdentifier":"abc="},
   "channelInfos":{"rootChannels":[{"id":"23","properties":{"name":"Lobby"}}],"subChannels":{}},
   "clientInfos":[
    {"id":18,"channelId":"23","properties":{"nickname":"EDDH_TWR","inputHardware":true,
      "version":"6.0.0 [Build: 1747123456]","flagTalking":false}},
    {"id":24,"channelId":23,"properties":{"nickname":"DLH123","flagTalking":true}},
    {"id":"33","channelId":"37","properties":{"nickname":"J\u00f6rg"}},
    {"id":40,"channelId":23}]}]}})";

} // namespace

TEST(TeamSpeak5Client, RunningOnceTheSocketOpensAndConnectedFromTheAnswerToAuth) {
    PlayedTeamSpeak5 client;
    EXPECT_FALSE(client.snapshot().running);
    EXPECT_TRUE(client.sent.isEmpty());
    client.backend.opened();
    EXPECT_TRUE(client.snapshot().running);
    EXPECT_FALSE(client.snapshot().connected);
    // The first time, an empty key: the client asks its user to allow the app.
    ASSERT_EQ(client.sent.size(), 1);
    const QJsonObject payload = client.sent[0]["payload"].toObject();
    EXPECT_EQ(payload["identifier"].toString(), QStringLiteral("staticor"));
    EXPECT_EQ(payload["name"].toString(), QStringLiteral("Staticor"));
    EXPECT_FALSE(payload["version"].toString().isEmpty());
    EXPECT_EQ(client.lastKey(), QString());

    client.feed(kAuthAnswer);
    const ClientSnapshot& s = client.snapshot();
    ASSERT_TRUE(s.connected);
    EXPECT_EQ(client.playerIds(), (std::vector<int32_t>{18, 24, 33, 40}));
    EXPECT_EQ(s.self.id, 18);
    EXPECT_EQ(s.self.nickname, QByteArray("EDDH_TWR"));
    EXPECT_EQ(s.self.channel, 23);
    EXPECT_EQ(s.players[1].channel, 23);
    EXPECT_EQ(s.players[2].nickname, QByteArray("J\xc3\xb6rg"));
    EXPECT_EQ(s.players[2].channel, 37);
    EXPECT_EQ(s.players[3].nickname, QByteArray());
    EXPECT_EQ(s.speakers, (std::vector<int32_t>{24}));
    EXPECT_EQ(s.server.name, QByteArray("Hamburg Tower"));
    EXPECT_EQ(s.server.platform, QByteArray("Linux"));
    EXPECT_EQ(s.server.version, (ClientSnapshot::Version{3, 13, 7, 1655727713}));
    EXPECT_EQ(s.server.address, QByteArray("ts.example.org:9987"));
    EXPECT_EQ(s.server.players, 4);
    EXPECT_EQ(s.clientVersion, (ClientSnapshot::Version{6, 0, 0, 1747123456}));
    EXPECT_EQ(client.backend.tab(), 0u);

    // The key handed out is kept for the owner alone and never traced.
    EXPECT_EQ(client.backend.storedKey(), QByteArray("11111111-2222-4333-8444-555555555555"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(client.keyFile).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(client.traces.join('\n').contains("11111111"))
        << client.traces.join('\n').toStdString();
}

TEST(TeamSpeak5Client, EventsKeepPlayersAndSpeakersInStep) {
    PlayedTeamSpeak5 client;
    client.backend.opened();
    client.feed(kAuthAnswer);
    client.feed(R"({"type":"talkStatusChanged","payload":{"clientId":24,"connectionId":1,
                    "isWhisper":false,"status":0}})");
    client.feed(R"({"type":"talkStatusChanged","payload":{"clientId":"33","connectionId":"1",
                    "status":1}})");
    // Talking with the microphone off sends nothing.
    client.feed(R"({"type":"talkStatusChanged","payload":{"clientId":40,"connectionId":1,
                    "status":2}})");
    EXPECT_EQ(client.snapshot().speakers, (std::vector<int32_t>{33}));

    // One who leaves while talking leaves both lists at once.
    client.feed(R"({"type":"clientMoved","payload":{"clientId":33,"connectionId":1,
                    "newChannelId":"0","oldChannelId":"37","type":1,"visibility":2}})");
    EXPECT_TRUE(client.snapshot().speakers.empty());
    EXPECT_EQ(client.playerIds(), (std::vector<int32_t>{18, 24, 40}));

    client.feed(R"({"type":"clientMoved","payload":{"clientId":63676,"connectionId":1,
                    "hotReload":false,"newChannelId":"16292","oldChannelId":"0",
                    "properties":{"nickname":"\u039c Air","flagTalking":true}}})");
    client.feed(R"({"type":"clientMoved","payload":{"clientId":24,"connectionId":1,
                    "newChannelId":9,"oldChannelId":23,"type":2,
                    "invoker":{"id":18,"nickname":"EDDH_TWR"}}})");
    client.feed(R"({"type":"clientPropertiesUpdated","payload":{"clientId":40,"connectionId":1,
                    "properties":{"nickname":"AFR1","inputMuted":true}}})");
    // Another tab's events are not this tab's; unknown ones and broken ones change nothing.
    client.feed(R"({"type":"talkStatusChanged","payload":{"clientId":24,"connectionId":3,
                    "status":1}})");
    client.feed(R"({"type":"clientMoved","payload":{"clientId":40,"connectionId":3,
                    "newChannelId":"0"}})");
    client.feed(R"({"type":"log","payload":{"message":"TSDNS"}})");
    client.feed(R"({"type":"talkStatusChanged","payload":"nothing"})");
    client.feed(R"({"type":"talkStatusChanged","payload":{"clientId":[24],"connectionId":1,
                    "status":1}})");
    client.feed(R"({"type":"clientMoved","payload":{"clientId":24,"connectionId":1}})");
    client.feed("[1,2,3]");
    client.feed("{\"type\":\"talkStatusChanged\",");

    const ClientSnapshot& s = client.snapshot();
    ASSERT_EQ(client.playerIds(), (std::vector<int32_t>{18, 24, 40, 63676}));
    EXPECT_EQ(s.players[1].channel, 9);
    EXPECT_EQ(s.players[2].nickname, QByteArray("AFR1"));
    EXPECT_EQ(s.players[3].channel, 16292);
    EXPECT_EQ(s.players[3].nickname, QByteArray("\xce\x9c Air"));
    EXPECT_EQ(s.speakers, (std::vector<int32_t>{63676}));
}

TEST(TeamSpeak5Client, TheServerComesAndGoesAndTheTabInUseFollowsTheMicrophone) {
    PlayedTeamSpeak5 client;
    client.backend.opened();
    client.feed(kAuthAnswer);
    ASSERT_TRUE(client.snapshot().connected);

    client.feed(R"({"type":"connectStatusChanged","payload":{"connectionId":1,"error":0,
                    "status":0,"info":null}})");
    EXPECT_TRUE(client.snapshot().running);
    EXPECT_FALSE(client.snapshot().connected);
    EXPECT_TRUE(client.snapshot().players.empty());

    // Connecting again: the steps, then the clients as they come into view.
    for (const char* step : {"1", "2", "3", "\"connected\""}) {
        client.feed(QByteArray(R"({"type":"connectStatusChanged","payload":{"connectionId":1,)"
                               R"("status":)") +
                    step + R"(,"info":{"clientId":19,"serverName":"Tower Two"}}})");
        EXPECT_FALSE(client.snapshot().connected) << step;
    }
    client.feed(R"({"type":"clientMoved","payload":{"clientId":19,"connectionId":1,
                    "newChannelId":"5","oldChannelId":"0","properties":{"nickname":"EDDH_GND"}}})");
    ASSERT_TRUE(client.snapshot().connected);
    EXPECT_EQ(client.snapshot().self.nickname, QByteArray("EDDH_GND"));
    EXPECT_EQ(client.snapshot().server.name, QByteArray("Tower Two"));
    client.feed(R"({"type":"serverPropertiesUpdated","payload":{"connectionId":1,
                    "properties":{"name":"Tower 2"}}})");
    EXPECT_EQ(client.snapshot().server.name, QByteArray("Tower 2"));
    EXPECT_EQ(client.backend.tab(), 0u);

    // The microphone moves to the other tab: that one is in use now.
    client.feed(R"({"type":"clientSelfPropertyUpdated","payload":{"connectionId":3,
                    "flag":"inputHardware","oldValue":false,"newValue":true}})");
    EXPECT_EQ(client.backend.tab(), 1u);
    EXPECT_EQ(client.snapshot().self.nickname, QByteArray("Away"));
    EXPECT_EQ(client.snapshot().server.name, QByteArray("Other Server"));
    // Named as the current connection, by number or by string.
    client.feed(R"({"type":"currentServerConnectionChanged","payload":{"connectionId":"1"}})");
    EXPECT_EQ(client.backend.tab(), 2u);
    EXPECT_EQ(client.snapshot().self.id, 19);
    client.feed(R"({"type":"currentServerConnectionChanged","payload":{"connectionId":1}})");
    EXPECT_EQ(client.backend.tab(), 2u);
}

// The microphone moving to a second server tab, as TeamSpeak 6 sends it: the old tab's own
// client loses it in a property update, the new tab comes up, and its own client comes into
// view with it; no self-property event for the new tab. The way back brings a property update
// on the first tab.
TEST(TeamSpeak5Client, TheTabInUseIsTheOneWhoseOwnClientHasTheMicrophone) {
    PlayedTeamSpeak5 client;
    client.backend.opened();
    client.feed(kAuthAnswer);
    ASSERT_EQ(client.snapshot().self.nickname, QByteArray("EDDH_TWR"));
    const QByteArray handOver[] = {
        R"({"type":"clientPropertiesUpdated","payload":{"connectionId":1,"clientId":18,
            "properties":{"inputHardware":false}}})",
        R"({"type":"connectStatusChanged","payload":{"connectionId":4,"status":1,"error":0}})",
        R"({"type":"connectStatusChanged","payload":{"connectionId":4,"status":2,"error":0}})",
        R"({"type":"connectStatusChanged","payload":{"connectionId":4,"status":3,"error":0}})",
        R"({"type":"connectStatusChanged","payload":{"connectionId":4,"status":4,"error":0,
            "info":{"clientId":63676,"serverName":"Bremen Radar","serverUid":"xyz="}}})",
        R"({"type":"clientMoved","payload":{"connectionId":4,"clientId":70,"newChannelId":"3",
            "oldChannelId":"0","properties":{"nickname":"BRE_CTR","inputHardware":true}}})",
        R"({"type":"clientMoved","payload":{"connectionId":4,"clientId":63676,
            "newChannelId":"3","oldChannelId":"0","properties":{"nickname":"EDDH_TWR2",
            "inputHardware":true,"outputHardware":true}}})",
    };
    for (const QByteArray& message : handOver) {
        client.feed(message);
    }
    EXPECT_EQ(client.backend.tab(), 1u);
    EXPECT_EQ(client.snapshot().self.nickname, QByteArray("EDDH_TWR2"));
    EXPECT_EQ(client.snapshot().server.name, QByteArray("Bremen Radar"));
    // Others' microphones say nothing of the local user's.
    client.feed(R"({"type":"clientPropertiesUpdated","payload":{"connectionId":1,"clientId":24,
                    "properties":{"inputHardware":true}}})");
    EXPECT_EQ(client.backend.tab(), 1u);
    client.feed(R"({"type":"talkStatusChanged","payload":{"connectionId":4,"clientId":70,
                    "status":1}})");
    EXPECT_EQ(client.snapshot().speakers, (std::vector<int32_t>{70}));

    // Back to the first tab.
    client.feed(R"({"type":"clientPropertiesUpdated","payload":{"connectionId":1,"clientId":18,
                    "properties":{"inputHardware":true}}})");
    client.feed(R"({"type":"clientSelfPropertyUpdated","payload":{"connectionId":1,
                    "flag":"inputHardware","oldValue":false,"newValue":true}})");
    EXPECT_EQ(client.backend.tab(), 2u);
    EXPECT_EQ(client.snapshot().self.nickname, QByteArray("EDDH_TWR"));

    // In the other order, and with the own client seen before its ID is named: the same.
    client.feed(R"({"type":"clientMoved","payload":{"connectionId":5,"clientId":9,
                    "newChannelId":"1","oldChannelId":"0","properties":{"nickname":"EDDH_GND",
                    "inputHardware":true}}})");
    EXPECT_EQ(client.backend.tab(), 2u); // connection 5 is not known yet
    client.feed(R"({"type":"connectStatusChanged","payload":{"connectionId":5,"status":3}})");
    client.feed(R"({"type":"clientMoved","payload":{"connectionId":5,"clientId":9,
                    "newChannelId":"1","oldChannelId":"0","properties":{"nickname":"EDDH_GND",
                    "inputHardware":true}}})");
    client.feed(R"({"type":"connectStatusChanged","payload":{"connectionId":5,"status":4,
                    "info":{"clientId":9}}})");
    EXPECT_EQ(client.backend.tab(), 3u);
    EXPECT_EQ(client.snapshot().self.nickname, QByteArray("EDDH_GND"));
    client.feed(R"({"type":"clientPropertiesUpdated","payload":{"connectionId":1,"clientId":18,
                    "properties":{"inputHardware":false}}})");
    EXPECT_EQ(client.backend.tab(), 3u);
}

TEST(TeamSpeak5Client, TheServersAddressIsReadUnderEitherName) {
    PlayedTeamSpeak5 client;
    client.backend.opened();
    client.feed(R"({"type":"auth","payload":{"apiKey":"K","currentConnectionId":1,"connections":[
      {"id":1,"clientId":1,"status":4,"properties":{"name":"Tower","ip":"ts.example.org",
       "port":9987},"clientInfos":[{"id":1,"channelId":1,"properties":{"nickname":"ME"}}]},
      {"id":2,"clientId":1,"status":4,"properties":{"ip":"::1","port":"9988"},
       "clientInfos":[{"id":1,"channelId":1,"properties":{"nickname":"ME"}}]}]}})");
    ASSERT_TRUE(client.snapshot().connected);
    EXPECT_EQ(client.snapshot().server.address, QByteArray("ts.example.org:9987"));
    EXPECT_EQ(client.snapshot().server.hostName, QByteArray("ts.example.org"));
    client.feed(R"({"type":"currentServerConnectionChanged","payload":{"connectionId":2}})");
    EXPECT_EQ(client.snapshot().server.address, QByteArray("[::1]:9988"));
    // The older names, and a port that is no port.
    client.feed(R"({"type":"serverPropertiesUpdated","payload":{"connectionId":2,
                    "properties":{"connectionServerIp":"10.1.2.3","connectionServerPort":70000}}})");
    EXPECT_EQ(client.snapshot().server.address, QByteArray("10.1.2.3"));
}

// A link in the key file's place, to a file of the user's: not presented as the key, and a
// key handed out replaces the link rather than the file it points to.
TEST(TeamSpeak5Client, AKeyFileThatIsALinkIsNoKey) {
    PlayedTeamSpeak5 client;
    const QString notes = client.dir.filePath(QStringLiteral("notes.txt"));
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("private notes\n");
    }
    ASSERT_TRUE(QFile::link(notes, client.keyFile));
    client.backend.opened();
    EXPECT_EQ(client.lastKey(), QString());
    client.feed(R"({"type":"auth","payload":{"apiKey":"HANDED-OUT","connections":[]}})");
    EXPECT_FALSE(QFileInfo(client.keyFile).isSymLink());
    EXPECT_EQ(client.backend.storedKey(), QByteArray("HANDED-OUT"));
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("private notes\n"));
}

TEST(TeamSpeak5Client, ADeclinedPromptIsNotRepeatedUntilTheClientRestarts) {
    PlayedTeamSpeak5 client;
    client.writeKey("STORED-KEY");
    client.backend.opened();
    EXPECT_EQ(client.lastKey(), QStringLiteral("STORED-KEY"));

    // Refused with a status code: traced once, the key gone, asked again with an empty key.
    client.feed(R"({"type":"auth","status":{"code":1,"message":"invalid api key"},"payload":{}})");
    EXPECT_FALSE(client.snapshot().running);
    EXPECT_EQ(client.traces, QStringList{QStringLiteral("TeamSpeak 5 refused the API key")});
    EXPECT_FALSE(QFile::exists(client.keyFile));
    client.backend.connectNow();
    client.backend.opened();
    EXPECT_EQ(client.lastKey(), QString());
    EXPECT_TRUE(client.snapshot().running); // waiting for the user, without a limit

    // The user declines (the connection closes): the next connection is kept open, unused,
    // and asks nothing however long it stays.
    client.backend.connectionLost();
    EXPECT_EQ(client.traces.size(), 2);
    const qsizetype auths = client.sent.size();
    client.backend.connectNow();
    client.backend.opened();
    EXPECT_EQ(client.sent.size(), auths);
    EXPECT_FALSE(client.snapshot().running);
    client.backend.connectNow(); // no second connection beside the one kept
    client.backend.opened();
    EXPECT_EQ(client.sent.size(), auths);

    // The client quits, which ends the kept connection: its next run is asked once more,
    // however soon it is back.
    client.backend.connectionLost();
    client.backend.connectNow();
    client.backend.opened();
    EXPECT_EQ(client.sent.size(), auths + 1);
    EXPECT_EQ(client.lastKey(), QString());
    client.feed(R"({"type":"auth","payload":{"apiKey":"NEW-KEY","connections":[]}})");
    EXPECT_EQ(client.backend.storedKey(), QByteArray("NEW-KEY"));
    EXPECT_FALSE(client.traces.join('\n').contains("KEY"))
        << client.traces.join('\n').toStdString();

    // Nobody listening counts as a restart as well.
    PlayedTeamSpeak5 other;
    other.backend.opened();
    other.backend.connectionLost(); // declined
    other.backend.connectNow();
    other.backend.unreachable();
    other.backend.connectNow();
    other.backend.opened();
    EXPECT_EQ(other.sent.size(), 2);
}

// A removed app: the client closes the connection in use, then closes again right after the
// stored key is presented, without a reply. That is not the user declining: asked again, as
// often as it happens.
TEST(TeamSpeak5Client, ARemovedAppIsAskedForAgainEachTimeItsKeyIsRefused) {
    PlayedTeamSpeak5 client;
    client.writeKey("STORED-KEY");
    for (const QByteArray next : {"SECOND", "THIRD"}) {
        client.backend.opened();
        ASSERT_FALSE(client.lastKey()->isEmpty());
        client.backend.connectionLost(); // refused by closing
        EXPECT_FALSE(QFile::exists(client.keyFile));
        client.backend.connectNow();
        client.backend.opened();
        ASSERT_EQ(client.lastKey(), QString());
        client.feed(R"({"type":"auth","payload":{"apiKey":")" + next + R"(","connections":[]}})");
        ASSERT_EQ(client.backend.storedKey(), next);
        EXPECT_TRUE(client.snapshot().running);

        client.backend.connectionLost(); // removed while in use
        client.backend.connectNow();
    }
    EXPECT_EQ(client.traces, QStringList(2, QStringLiteral("TeamSpeak 5 refused the API key")));
}

namespace {

// Something on the Remote Apps port that completes the WebSocket handshake and then sends
// pings as fast as it can, reading nothing: QWebSocket answers each with a pong that waits to
// be written. Runs on a thread of its own with plain sockets, so that it floods however busy
// the test's event loop is.
class PingFlood {
public:
    std::atomic<int> accepted{0};
    std::atomic<int> cutOff{0};
    quint16 port = 0;

    PingFlood() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof at;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
            ::listen(listener_, 4) == 0 &&
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &length) == 0) {
            port = ntohs(at.sin_port);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~PingFlood() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }

private:
    void run() {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 100) <= 0) {
                continue;
            }
            const int peer = ::accept(listener_, nullptr, nullptr);
            if (peer < 0) {
                continue;
            }
            ++accepted;
            if (handshake(peer)) {
                flood(peer);
            }
            ::close(peer);
        }
    }
    static bool handshake(int peer) {
        QByteArray request;
        char buffer[4096];
        while (!request.contains("\r\n\r\n")) {
            const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return false;
            }
            request.append(buffer, n);
        }
        const qsizetype at = request.toLower().indexOf("sec-websocket-key:");
        if (at < 0) {
            return false;
        }
        const QByteArray key =
            request.mid(at + 18, request.indexOf("\r\n", at) - at - 18).trimmed();
        const QByteArray accept =
            QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                     QCryptographicHash::Sha1)
                .toBase64();
        const QByteArray answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                  "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                                  accept + "\r\n\r\n";
        return ::send(peer, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL) ==
               answer.size();
    }
    // Pings, two bytes each, until the other end goes (or the test ends).
    void flood(int peer) {
        QByteArray pings;
        for (int i = 0; i < 32768; ++i) {
            pings += "\x89";
            pings += '\0';
        }
        while (!stop_) {
            pollfd writable{peer, POLLOUT, 0};
            if (::poll(&writable, 1, 100) <= 0) {
                continue;
            }
            if (::send(peer, pings.constData(), size_t(pings.size()), MSG_NOSIGNAL) < 0) {
                ++cutOff;
                return;
            }
        }
    }

    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

// A ping flood from a peer that reads nothing: the connection ends once the unanswered pongs
// pass the bound, and is made again at the pace of the attempts, as after any other fault;
// it is no refusal, so a stored key is kept.
TEST(TeamSpeak5Client, APeerThatFloodsWithPingsAndReadsNothingIsCutOff) {
    PingFlood flood;
    ASSERT_NE(flood.port, 0);
    QTemporaryDir dir;
    const QString keyFile = dir.filePath(QStringLiteral("ts5-remote-key"));
    TeamSpeak5Client backend(QStringLiteral("127.0.0.1"), flood.port, keyFile);
    QStringList traces;
    QObject::connect(&backend, &ClientBackend::traced,
                     [&](const QString& text) { traces << text; });
    SpeakerTick tick(backend.library());
    tick.start();
    backend.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return flood.cutOff >= 1; }, 20000))
        << "the flood was not cut off";
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return flood.accepted >= 2; }, ClientBackend::kRetryMs + 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return flood.cutOff >= 2; }, 20000));
    EXPECT_TRUE(traces.isEmpty()) << traces.join('\n').toStdString();
    tick.stop();
}
