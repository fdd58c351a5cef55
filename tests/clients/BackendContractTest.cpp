// What every back-end that keeps a snapshot must do, whatever its protocol: each is played
// through a small adaptor that speaks its client's part, and looked at as the program looks at
// it, through the chooser's six operations.

#include "MumbleBus.h"
#include "PlayedTeamSpeak3.h"
#include "PlayedTeamSpeak5.h"
#include "clients/ClientChooser.h"
#include "clients/QueryLine.h"
#include "records/Records.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Every wait on the back-end gives up after ten seconds, so a back-end that never reaches the
// awaited state fails the check around the wait instead of hanging the run.
constexpr int kWaitMs = 10000;

QByteArray utf8(const QString& text) {
    return text.toUtf8();
}

// The TeamSpeak 3 client's part: lines on the ClientQuery connection.
class TeamSpeak3Adaptor {
public:
    // True when this adaptor can bring a server's clients into view without the local user among
    // them; the first test tries that step only when this holds.
    static constexpr bool kCanListWithoutSelf = true;

    ClientBackend& backend() { return played_.backend; }
    const ClientSnapshot& snapshot() { return played_.snapshot(); }
    bool usable() const { return true; }

    void appear() {
        // The tab is marked not connected before the greeting, so the back-end meets a running
        // client that is on no server.
        played_.connectedTabs[played_.tab] = false;
        played_.greet();
    }
    // On a server with these clients; the local user is the one at selfAt (none when -1).
    void connect(const QStringList& names, int selfAt, bool talking = false) {
        // The clients are filled in before the connect-status line is fed, so they are already in
        // place when the back-end reads the server after that line.
        fill(names, selfAt, talking);
        played_.connectedTabs[played_.tab] = true;
        played_.feed("notifyconnectstatuschange schandlerid=" + QByteArray::number(played_.tab) +
                     " status=connection_established error=0\n\r");
    }
    void talk(const QString& name, bool on) {
        for (auto& c : played_.clients) {
            // Nicknames are stored escaped by fill, so the name is escaped the same way before
            // comparing; each client that matches gets a talk-status line carrying its clid.
            if (c.nickname == query::escape(utf8(name))) {
                played_.feed("notifytalkstatuschange schandlerid=" +
                             QByteArray::number(played_.tab) + " status=" + (on ? "1" : "0") +
                             " isreceivedwhisper=0 clid=" + QByteArray::number(c.clid) + "\n\r");
            }
        }
    }
    // The user turns to another server tab, connected to a server with these clients.
    void switchServer(const QStringList& names) {
        // With selfAt 0 the first of the new names is the local user; the new tab is tab + 1 and
        // is marked connected before the change line names it.
        fill(names, 0, false);
        played_.connectedTabs[played_.tab + 1] = true;
        played_.feed("notifycurrentserverconnectionchanged schandlerid=" +
                     QByteArray::number(played_.tab + 1) + "\n\r");
    }
    void quit() { played_.backend.connectionLost(); }
    void comeBack() {
        // The back-end is asked to connect at once rather than left to find the client itself;
        // then the client greets again.
        played_.backend.connectNow();
        played_.greet();
    }
    // A read of the server is under way when the user turns to another tab; the old read's
    // answers come after the turn. The new tab's answers wait for settle().
    void staleThenSwitch(const QStringList& names) {
        // With answering off, the status line starts a read whose answers answerNow takes out
        // instead of sending; feeding them after switchServer makes the old tab's answers arrive
        // after the turn.
        played_.answering = false;
        played_.feed("notifyconnectstatuschange schandlerid=" + QByteArray::number(played_.tab) +
                     " status=connection_established error=0\n\r");
        const QByteArray old = played_.answerNow();
        switchServer(names);
        played_.feed(old);
    }
    void settle() {
        // Answering goes back on and serve sends what the new tab's read has been waiting for.
        played_.answering = true;
        played_.serve();
    }
    // Accepts the connection and never says a word.
    void silent() {}

private:
    // Ids run from 1 in the order of names, so selfAt 2 gives self 3; selfAt -1 with four names
    // gives 104, an id no listed client holds, so the local user is not among them.
    void fill(const QStringList& names, int selfAt, bool talking) {
        played_.clients.clear();
        for (int i = 0; i < names.size(); ++i) {
            played_.clients.push_back({i + 1, 1, query::escape(utf8(names[i])), 0, talking});
        }
        played_.self = selfAt >= 0 ? selfAt + 1 : int(names.size()) + 100;
    }

    PlayedTeamSpeak3 played_;
};

// The TeamSpeak 5 or 6 client's part: messages on the Remote Apps WebSocket.
class TeamSpeak5Adaptor {
public:
    static constexpr bool kCanListWithoutSelf = true;

    ClientBackend& backend() { return played_.backend; }
    const ClientSnapshot& snapshot() { return played_.snapshot(); }
    bool usable() const { return true; }

    void appear() {
        // The back-end is told the socket opened, then an accepted auth with no connections
        // arrives: the client runs but is on no server.
        played_.backend.opened();
        played_.feed(R"({"type":"auth","status":{"code":0},"payload":{"apiKey":"K",)"
                     R"("currentConnectionId":0,"connections":[]}})");
    }
    void connect(const QStringList& names, int selfAt, bool talking = false) {
        names_ = names;
        const int self = selfAt >= 0 ? selfAt + 1 : int(names.size()) + 100;
        // Events for the current connection id are fed in order: four status changes, then one
        // clientMoved per name.
        for (const QJsonObject& event : comingUp(connection_, names, self, talking, false)) {
            feed(event);
        }
    }
    void talk(const QString& name, bool on) {
        feed({{"type", "talkStatusChanged"},
              {"payload", QJsonObject{{"connectionId", connection_},
                                      {"clientId", int(names_.indexOf(name)) + 1},
                                      {"status", on ? 1 : 0}}}});
    }
    // The microphone goes to another tab, as the clients send it: the old tab's own client
    // loses it, the new tab comes up, and its own client comes into view with it.
    void switchServer(const QStringList& names) {
        // The old tab's own client is id 1 because the tests connect with selfAt 0 before
        // switching; it loses its input hardware first.
        feed({{"type", "clientPropertiesUpdated"},
              {"payload", QJsonObject{{"connectionId", connection_},
                                      {"clientId", 1},
                                      {"properties", QJsonObject{{"inputHardware", false}}}}}});
        // The new tab is the next connection id; its own client is id 1 and arrives with
        // inputHardware true.
        ++connection_;
        names_ = names;
        for (const QJsonObject& event : comingUp(connection_, names, 1, false, true)) {
            feed(event);
        }
    }
    void quit() { played_.backend.connectionLost(); }
    void comeBack() {
        played_.backend.connectNow();
        appear();
    }
    // What the old connection still sends after it has closed is not heard; the new one is
    // answered in settle().
    void staleThenSwitch(const QStringList& names) {
        // The connection is lost before the GHOST message comes, so that message arrives on a
        // closed connection; the back-end is then reconnected and opened, and the names are kept
        // for settle().
        played_.backend.connectionLost();
        feed({{"type", "clientMoved"},
              {"payload", QJsonObject{{"connectionId", connection_},
                                      {"clientId", 77},
                                      {"newChannelId", 1},
                                      {"properties", QJsonObject{{"nickname", "GHOST"}}}}}});
        played_.backend.connectNow();
        played_.backend.opened();
        names_ = names;
    }
    void settle() {
        // The new connection is answered with the same accepted auth as appear(), then the kept
        // names come up with the first of them as the local user.
        played_.feed(R"({"type":"auth","status":{"code":0},"payload":{"apiKey":"K",)"
                     R"("currentConnectionId":0,"connections":[]}})");
        connect(names_, 0);
    }
    // A stored key presented, and never answered.
    void silent() {
        // A stored key is written and the socket opened, but no auth reply is ever fed.
        played_.writeKey("STORED");
        played_.backend.opened();
    }

private:
    // With four names this yields eight events: the status steps 1 to 4 and four clientMoved
    // events, channel ids given as strings.
    static std::vector<QJsonObject> comingUp(int connection, const QStringList& names, int self,
                                             bool talking, bool selfHasMicrophone) {
        std::vector<QJsonObject> events;
        for (int status = 1; status <= 4; ++status) {
            QJsonObject payload{{"connectionId", connection}, {"status", status}};
            // Only the last status step carries the info naming the local client and the server.
            if (status == 4) {
                payload.insert("info", QJsonObject{{"clientId", self}, {"serverName", "Tower"}});
            }
            events.push_back({{"type", "connectStatusChanged"}, {"payload", payload}});
        }
        for (int i = 0; i < names.size(); ++i) {
            QJsonObject properties{{"nickname", names[i]}, {"flagTalking", talking}};
            // Only the own client gets the microphone, and only when asked for.
            if (selfHasMicrophone && i + 1 == self) {
                properties.insert("inputHardware", true);
            }
            events.push_back({{"type", "clientMoved"},
                              {"payload", QJsonObject{{"connectionId", connection},
                                                      {"clientId", i + 1},
                                                      {"newChannelId", "1"},
                                                      {"oldChannelId", "0"},
                                                      {"properties", properties}}}});
        }
        return events;
    }
    void feed(const QJsonObject& message) {
        // Each message goes as one compact JSON text.
        played_.feed(QJsonDocument(message).toJson(QJsonDocument::Compact));
    }

    PlayedTeamSpeak5 played_;
    QStringList names_;
    // Starts at 1 and rises by one with each switchServer.
    int connection_ = 1;
};

// Mumble's part, on a session bus of the test's own: it knows only the local user (from the
// server's address) and who talks now.
class MumbleAdaptor {
public:
    // Connecting needs a local user to put into the URL, so a server listed without one cannot be
    // played.
    static constexpr bool kCanListWithoutSelf = false;

    ClientBackend& backend() { return backend_; }
    const ClientSnapshot& snapshot() { return backend_.snapshot(); }
    // Usable only when dbus-daemon printed an address; otherwise SetUp skips the test.
    bool usable() const { return !bus_.address().isEmpty(); }

    void appear() {
        // With no URL the fake answers both calls with the not-connected error: running, but on no
        // server.
        mumble_.url.clear();
        mumble_.appear(bus_);
    }
    // Mumble names nobody but those who talk: the others are heard talking once.
    void connect(const QStringList& names, int selfAt, bool talking = false) {
        // When talking is asked for, every name talks, which is how Mumble brings them all into
        // view.
        names_ = names;
        self_ = names[selfAt];
        mumble_.talking = talking ? names : QStringList();
        // The local user is the URL's user part, percent-encoded so names such as "Jörg" or "李雷"
        // pass; the port rises by one each call, so the first URL ends in :64739 and each switch
        // gives a new URL.
        mumble_.url = QStringLiteral("mumble://%1@127.0.0.1:%2")
                          .arg(QString::fromUtf8(QUrl::toPercentEncoding(self_)))
                          .arg(++port_);
    }
    void talk(const QString& name, bool on) {
        if (on) {
            mumble_.talking << name;
        } else {
            mumble_.talking.removeAll(name);
        }
    }
    void switchServer(const QStringList& names) { connect(names, 0); }
    void quit() { mumble_.quit(); }
    void comeBack() { mumble_.appear(bus_); }
    // A call asked on the old server is answered after the switch to the new one.
    void staleThenSwitch(const QStringList& names) {
        // Replies are held and GHOST talks; the wait lasts until at least one getTalkingUsers call
        // is being held.
        mumble_.answers = false;
        mumble_.talking = {QStringLiteral("GHOST")};
        QTest::qWaitFor([&] { return mumble_.held() > 0; }, kWaitMs);
        connect(names, 0);
        backend_.answeredUrl(mumble_.url); // the switch seen at once, before the call times out
        // GHOST is set again just for the release, so the held reply names it; later calls are
        // answered at once and name nobody.
        const int before = mumble_.talkingCalls;
        mumble_.talking = {QStringLiteral("GHOST")};
        mumble_.release();
        mumble_.answers = true;
        mumble_.talking.clear();
        // Replies come in order: once a later call is answered, the held one has been.
        QTest::qWaitFor([&] { return mumble_.talkingCalls > before + 1; }, kWaitMs);
    }
    // Nothing is held back here, so there is nothing to settle.
    void settle() {}
    void silent() {
        // Both calls then set a delayed reply that is never sent.
        mumble_.silent = true;
        mumble_.appear(bus_);
    }

private:
    PrivateBus bus_;
    FakeMumble mumble_;
    // Each time the back-end asks, it gets a fresh connection to the test's own bus.
    MumbleClient backend_{[this] { return bus_.connect(QStringLiteral("backend")); }};
    QStringList names_;
    QString self_;
    int port_ = 64738;
};

// A back-end lent to the chooser, which owns what it is given.
class Lent : public ClientBackend {
public:
    // Each of the five overrides passes straight to the borrowed back-end, so when the chooser
    // deletes its Lent, the adaptor's back-end stays alive.
    explicit Lent(ClientBackend& backend) : backend_(backend) {}
    QString name() const override { return backend_.name(); }
    QString endpoint() const override { return backend_.endpoint(); }
    void start() override { backend_.start(); }
    RemoteLibrary& library() override { return backend_.library(); }
    uint64_t tab() const override { return backend_.tab(); }

private:
    ClientBackend& backend_;
};

template <typename Adaptor> class BackendContract : public ::testing::Test {
protected:
    // A test whose client cannot be played is skipped; otherwise the chooser gets the one lent
    // back-end as its only choice.
    void SetUp() override {
        if (!client.usable()) {
            GTEST_SKIP() << "the client's part cannot be played here";
        }
        std::vector<std::unique_ptr<ClientBackend>> backends;
        backends.push_back(std::make_unique<Lent>(client.backend()));
        chooser = std::make_unique<ClientChooser>(std::move(backends), nullptr);
    }

    // The speakers read once, as the program's tick reads them.
    int32_t speakers() {
        // count starts at the room in ids; the call's return value is the result code, 0 when
        // connected.
        int32_t count = records::kCapacity;
        return chooser->tsrGetSpeakers(ids, &count);
    }
    // Whether the speakers' result becomes code, reading them as the program's tick does.
    bool becomes(int32_t code) {
        // Polls speakers() until it returns code or kWaitMs runs out.
        return QTest::qWaitFor([&] { return speakers() == code; }, kWaitMs);
    }
    QByteArray selfNickname() {
        uint8_t record[records::userInfo::kSize];
        // A nonzero result gives an empty nickname, so a comparison with a name fails rather than
        // reading an unfilled record.
        if (chooser->tsrGetUserInfo(record) != 0) {
            return {};
        }
        return QByteArray(records::readText(record, records::player::kNickname).data());
    }
    QList<QByteArray> playerNames() {
        QList<QByteArray> names;
        // Read from the back-end's snapshot, not through the chooser.
        for (const auto& p : client.snapshot().players) {
            names << p.nickname;
        }
        return names;
    }
    int32_t idOf(const QString& name) {
        for (const auto& p : client.snapshot().players) {
            if (p.nickname == name.toUtf8()) {
                return p.id;
            }
        }
        // -1 for a name not in the snapshot, so an expected list naming someone absent never
        // matches.
        return -1;
    }
    bool speakersBecome(const QStringList& names) {
        return QTest::qWaitFor(
            [&] {
                // Each poll reads the speakers first, as the tick would, then compares the
                // snapshot's speaker ids with the names' ids in the order given.
                speakers();
                std::vector<int32_t> expected;
                for (const QString& name : names) {
                    expected.push_back(idOf(name));
                }
                return client.snapshot().speakers == expected;
            },
            kWaitMs);
    }

    Adaptor client;
    std::unique_ptr<ClientChooser> chooser;
    int32_t ids[records::kCapacity];
};

using Adaptors = ::testing::Types<TeamSpeak3Adaptor, TeamSpeak5Adaptor, MumbleAdaptor>;
TYPED_TEST_SUITE(BackendContract, Adaptors);

// Non-ASCII names check that text passes unchanged through each protocol and the records.
const QStringList kServer{QStringLiteral("EDDH_TWR"), QStringLiteral("DLH123"),
                          QStringLiteral("Jörg"), QStringLiteral("李雷")};

TYPED_TEST(BackendContract, NotRunningThenRunningThenConnectedOnlyWithTheLocalUserListed) {
    // Before appear() nothing answers, so the result is not running; after it, not connected with
    // nobody listed.
    EXPECT_EQ(this->speakers(), records::kNotRunning);
    this->client.appear();
    ASSERT_TRUE(this->becomes(records::kNotConnected));
    EXPECT_TRUE(this->client.snapshot().players.empty());
    if constexpr (TypeParam::kCanListWithoutSelf) {
        this->client.connect(kServer, -1);
        // A server listed without the local user must still read as not connected after 100 ms.
        QTest::qWait(100);
        EXPECT_EQ(this->speakers(), records::kNotConnected);
    }
    this->client.connect(kServer, 0);
    ASSERT_TRUE(this->becomes(0));
    EXPECT_EQ(this->selfNickname(), QByteArray("EDDH_TWR"));
}

TYPED_TEST(BackendContract, TheLocalUserKeepsAPlaceWhereverItStandsBeyondTheCapacity) {
    QStringList crowd;
    // kCapacity + 76 names, with the local user at kCapacity + 50, past the first kCapacity; the
    // players are capped at kCapacity yet must still include the local user, and since everyone
    // talks, the speakers fill the capacity too.
    for (int i = 0; i < records::kCapacity + 76; ++i) {
        crowd << QStringLiteral("Пилот %1").arg(i);
    }
    const int selfAt = records::kCapacity + 50; // beyond what the library holds
    this->client.appear();
    this->client.connect(crowd, selfAt, true);
    ASSERT_TRUE(this->becomes(0));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return this->client.snapshot().players.size() == size_t(records::kCapacity); },
        kWaitMs));
    EXPECT_TRUE(this->playerNames().contains(crowd[selfAt].toUtf8()));
    EXPECT_EQ(this->selfNickname(), crowd[selfAt].toUtf8());
    EXPECT_EQ(this->client.snapshot().speakers.size(), size_t(records::kCapacity));
}

TYPED_TEST(BackendContract, ATalkStartsAndStops) {
    this->client.appear();
    this->client.connect(kServer, 0);
    ASSERT_TRUE(this->becomes(0));
    this->client.talk(QStringLiteral("DLH123"), true);
    ASSERT_TRUE(this->speakersBecome({QStringLiteral("DLH123")}));
    this->client.talk(QStringLiteral("Jörg"), true);
    ASSERT_TRUE(this->speakersBecome({QStringLiteral("DLH123"), QStringLiteral("Jörg")}));
    this->client.talk(QStringLiteral("DLH123"), false);
    ASSERT_TRUE(this->speakersBecome({QStringLiteral("Jörg")}));
    this->client.talk(QStringLiteral("Jörg"), false);
    EXPECT_TRUE(this->speakersBecome({}));
}

TYPED_TEST(BackendContract, AnotherServerOrTabIsOneNotConnectedThenTheNewServer) {
    this->client.appear();
    this->client.connect(kServer, 0);
    ASSERT_TRUE(this->becomes(0));
    const QStringList other{QStringLiteral("EDDF_APP"), QStringLiteral("Ελένη")};
    this->client.switchServer(other);
    // Every result seen on the way is kept: exactly one not connected must come between the
    // servers, and never a not running.
    std::vector<int32_t> seen;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            seen.push_back(this->speakers());
            return seen.back() == 0 && this->selfNickname() == "EDDF_APP";
        },
        kWaitMs));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), records::kNotConnected), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), records::kNotRunning), 0);
    EXPECT_FALSE(this->playerNames().contains("DLH123"));
}

TYPED_TEST(BackendContract, QuittingIsNotRunningUntilTheClientIsBack) {
    this->client.appear();
    this->client.connect(kServer, 0);
    ASSERT_TRUE(this->becomes(0));
    // Quitting must read as not running with the players emptied; coming back and connecting must
    // reach 0 again.
    this->client.quit();
    ASSERT_TRUE(this->becomes(records::kNotRunning));
    EXPECT_TRUE(this->client.snapshot().players.empty());
    this->client.comeBack();
    this->client.connect(kServer, 0);
    ASSERT_TRUE(this->becomes(0)); // found again, without a restart
    EXPECT_EQ(this->selfNickname(), QByteArray("EDDH_TWR"));
}

TYPED_TEST(BackendContract, WhatTheOldServerAnswersLateIsDropped) {
    this->client.appear();
    this->client.connect(kServer, 0);
    ASSERT_TRUE(this->becomes(0));
    const QStringList other{QStringLiteral("EDDF_APP"), QStringLiteral("Ελένη")};
    this->client.staleThenSwitch(other);
    // One read lets the back-end take in the late answers; none of the old server's names, nor
    // GHOST, may be listed.
    this->speakers();
    for (const char* old : {"DLH123", "Jörg", "GHOST"}) {
        EXPECT_FALSE(this->playerNames().contains(QByteArray(old))) << old;
    }
    // Only after settle() does the new server come up, with EDDF_APP as the local user.
    this->client.settle();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return this->speakers() == 0 && this->selfNickname() == "EDDF_APP"; }, kWaitMs));
    EXPECT_FALSE(this->playerNames().contains("DLH123"));
}

TYPED_TEST(BackendContract, AClientThatNeverAnswersIsNeverConnected) {
    this->client.silent();
    QElapsedTimer watched;
    watched.start();
    // For one second, polled about every 50 ms, the result may only be not running or not
    // connected, and nobody is ever listed.
    while (watched.elapsed() < 1000) {
        const int32_t code = this->speakers();
        EXPECT_TRUE(code == records::kNotRunning || code == records::kNotConnected) << code;
        QTest::qWait(50);
    }
    EXPECT_TRUE(this->client.snapshot().players.empty());
}

} // namespace
