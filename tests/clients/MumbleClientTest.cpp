#include "MumbleBus.h"
#include "clients/ClientChooser.h"
#include "records/Records.h"
#include "support/SpeakerTick.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

constexpr int kWaitMs = 10000;

class MumbleClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (bus.address().isEmpty()) {
            GTEST_SKIP() << "dbus-daemon could not be started";
        }
        tick.start();
    }

    PrivateBus bus;
    FakeMumble mumble;
    MumbleClient backend{[this] { return bus.connect(QStringLiteral("backend")); }};
    SpeakerTick tick{backend.library()};

    const ClientSnapshot& snapshot() const { return backend.snapshot(); }

    std::vector<std::pair<int32_t, QByteArray>> players() const {
        std::vector<std::pair<int32_t, QByteArray>> rows;
        for (const auto& p : snapshot().players) {
            rows.emplace_back(p.id, p.nickname);
        }
        return rows;
    }

    bool speakersBecome(const std::vector<int32_t>& ids) {
        return QTest::qWaitFor([&] { return snapshot().speakers == ids; }, kWaitMs);
    }

    bool connectsAs(const QByteArray& nickname) {
        return QTest::qWaitFor(
            [&] { return snapshot().connected && snapshot().self.nickname == nickname; }, kWaitMs);
    }
};

} // namespace

TEST(MumbleUrl, NamesTheServerAndThePercentDecodedLocalUser) {
    const auto plain =
        parseMumbleUrl(QStringLiteral("mumble://alice@127.0.0.1:64739?version=1.2.0"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(plain->port, 64739);
    EXPECT_EQ(plain->user, QStringLiteral("alice"));

    const auto named = parseMumbleUrl(
        QStringLiteral("mumble://J%C3%B6rg%2C%20EDDH_TWR@voice.example.org/Tower/Ground"));
    ASSERT_TRUE(named);
    EXPECT_EQ(named->user, QStringLiteral("Jörg, EDDH_TWR"));
    EXPECT_EQ(named->port, MumbleClient::kDefaultPort);

    const auto v6 = parseMumbleUrl(QStringLiteral("mumble://%E5%B0%8F%E6%9E%97@[::1]:1234"));
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->host, QStringLiteral("::1"));
    EXPECT_EQ(v6->user, QStringLiteral("小林"));

    for (const char* notConnected : {"", "mumble://", "mumble:///Channel", "http://alice@host:80",
                                     "not an address", "mumble://alice@:64738"}) {
        EXPECT_FALSE(parseMumbleUrl(QString::fromUtf8(notConnected))) << notConnected;
    }
}

TEST(MumbleClient, WithoutASessionBusMumbleIsNeverFound) {
    MumbleClient backend([] { return QDBusConnection(QStringLiteral("no bus")); });
    backend.start();
    int32_t ids[records::kCapacity];
    int32_t count = records::kCapacity;
    EXPECT_EQ(backend.library().tsrGetSpeakers(ids, &count), -1000);
    char text[256];
    backend.library().tsrGetLastError(text, sizeof text);
    EXPECT_STREQ(text, "No D-Bus session bus to find Mumble on");

    // No address anywhere: no bus is looked for, and none is launched.
    QTemporaryDir runtime;
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    EXPECT_FALSE(MumbleClient::sessionBus().isConnected());
}

// An answer naming far more talkers than the library holds: the first ones keep their rows,
// and the answer is not worked through name by name pushing each other out.
TEST(MumbleClient, AnAnswerBeyondTheLibrarysCapacityIsTakenUpToIt) {
    MumbleClient backend([] { return QDBusConnection(QStringLiteral("no bus")); });
    backend.appeared();
    backend.answeredUrl(QStringLiteral("mumble://self@127.0.0.1"));
    QStringList names;
    for (int i = 0; i < 200000; ++i) {
        names << QStringLiteral("Пилот %1").arg(i);
    }
    // Each of those taken named again and again, and the local user last.
    for (int again = 0; again < 200; ++again) {
        names << names.mid(0, records::kCapacity);
    }
    names << QStringLiteral("self");
    backend.answeredTalking(names);

    const ClientSnapshot& s = backend.snapshot();
    ASSERT_EQ(s.players.size(), size_t(records::kCapacity));
    EXPECT_EQ(s.players[1].nickname, QStringLiteral("Пилот 0").toUtf8());
    EXPECT_EQ(s.players.back().nickname, QStringLiteral("Пилот 1022").toUtf8());
    ASSERT_EQ(s.speakers.size(), size_t(records::kCapacity));
    EXPECT_EQ(s.speakers.front(), 2);
    EXPECT_EQ(s.speakers[records::kCapacity - 2], records::kCapacity);
    EXPECT_EQ(s.speakers.back(), MumbleClient::kSelfId);
}

TEST_F(MumbleClientTest, TheLocalUserAndThoseHeardKeepTheirIdsForTheWholeConnection) {
    mumble.url = QStringLiteral("mumble://EDDH_TWR@127.0.0.1?version=1.2.0");
    ASSERT_TRUE(mumble.appear(bus));
    backend.start();
    ASSERT_TRUE(connectsAs("EDDH_TWR"));
    EXPECT_EQ(snapshot().server.address, "127.0.0.1:64738");
    EXPECT_TRUE(snapshot().server.name.isEmpty());
    EXPECT_EQ(snapshot().clientVersion, ClientSnapshot::Version{});

    // A name with a comma and one beyond the nickname field, in the locale's encoding.
    const QString hamburg = QStringLiteral("Jörg, Hamburg");
    const QString longName = QStringLiteral("Владимир Владимирович Ильин-Ж");
    mumble.talking = {QStringLiteral("DLH123"), QStringLiteral("EDDH_TWR"), hamburg};
    ASSERT_TRUE(speakersBecome({2, 1, 3}));
    mumble.talking = {};
    ASSERT_TRUE(speakersBecome({}));
    mumble.talking = {longName, hamburg, hamburg};
    ASSERT_TRUE(speakersBecome({4, 3}));
    const QByteArray cut = snapshot().players.back().nickname;
    EXPECT_LE(cut.size(), 29);
    EXPECT_TRUE(longName.toUtf8().startsWith(cut));
    EXPECT_EQ(QString::fromUtf8(cut).toUtf8(), cut); // no character cut in two
    EXPECT_EQ(players(), (std::vector<std::pair<int32_t, QByteArray>>{
                             {1, "EDDH_TWR"}, {2, "DLH123"}, {3, hamburg.toUtf8()}, {4, cut}}));

    // Disconnected: running, nobody. Connected again: only the local user, counted afresh.
    mumble.url.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !snapshot().connected; }, kWaitMs));
    EXPECT_TRUE(snapshot().running);
    EXPECT_TRUE(snapshot().players.empty());
    EXPECT_TRUE(snapshot().speakers.empty());
    mumble.url = QStringLiteral("mumble://EDDH_TWR@10.0.0.7:64740/Tower");
    ASSERT_TRUE(connectsAs("EDDH_TWR"));
    EXPECT_EQ(snapshot().server.address, "10.0.0.7:64740");
    mumble.talking = {hamburg};
    ASSERT_TRUE(speakersBecome({2}));
    EXPECT_EQ(players(), (std::vector<std::pair<int32_t, QByteArray>>{{1, "EDDH_TWR"},
                                                                      {2, hamburg.toUtf8()}}));

    // Straight to another server: a new tab, and a new count.
    const uint64_t tab = backend.tab();
    mumble.url = QStringLiteral("mumble://EDDH_TWR@10.0.0.8");
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend.tab() != tab; }, kWaitMs));
    ASSERT_TRUE(connectsAs("EDDH_TWR"));
    EXPECT_EQ(snapshot().server.address, "10.0.0.8:64738");
    mumble.talking = {QStringLiteral("DLH123")};
    ASSERT_TRUE(speakersBecome({2}));
}

TEST_F(MumbleClientTest, TheNameHeardLongestAgoGivesUpItsRowBeyondTheLibrarysCapacity) {
    mumble.url = QStringLiteral("mumble://self@127.0.0.1");
    ASSERT_TRUE(mumble.appear(bus));
    backend.start();
    ASSERT_TRUE(connectsAs("self"));

    QStringList everyone;
    for (int i = 0; i < records::kCapacity - 1; ++i) {
        everyone << QStringLiteral("N%1").arg(i, 4, 10, QLatin1Char('0'));
    }
    mumble.talking = everyone;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return snapshot().speakers.size() == size_t(records::kCapacity - 1); }, kWaitMs));
    // All but N0000 heard again: it is the one heard longest ago.
    mumble.talking = everyone.mid(1);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return snapshot().speakers.size() == size_t(records::kCapacity - 2); }, kWaitMs));
    mumble.talking = {QStringLiteral("self"), QStringLiteral("newcomer")};
    ASSERT_TRUE(speakersBecome({1, records::kCapacity + 1}));

    ASSERT_EQ(snapshot().players.size(), size_t(records::kCapacity));
    EXPECT_EQ(snapshot().players.front().nickname, "self");
    EXPECT_EQ(snapshot().players[1].nickname, "N0001");
    EXPECT_EQ(snapshot().players[1].id, 3);
    EXPECT_EQ(snapshot().players.back().nickname, "newcomer");
    for (const auto& p : snapshot().players) {
        EXPECT_NE(p.nickname, "N0000");
    }
}

TEST_F(MumbleClientTest, FollowsMumbleComingAndQuittingWithoutARestart) {
    QStringList traces;
    std::vector<std::unique_ptr<ClientBackend>> backends;
    auto* mine = new MumbleClient([this] { return bus.connect(QStringLiteral("chooser")); });
    backends.emplace_back(mine);
    ClientChooser chooser(std::move(backends), [&](const QString& t) { traces << t; });
    int32_t ids[records::kCapacity];
    auto speakers = [&] {
        int32_t count = records::kCapacity;
        return chooser.tsrGetSpeakers(ids, &count);
    };
    auto lastError = [&] {
        char text[512];
        chooser.tsrGetLastError(text, sizeof text);
        return QString::fromLocal8Bit(text);
    };

    EXPECT_EQ(speakers(), -1000);
    EXPECT_TRUE(lastError().contains(QStringLiteral("Mumble D-Bus"))) << lastError().toStdString();

    mumble.url = QStringLiteral("mumble://alice@127.0.0.1:64738");
    mumble.talking = {QStringLiteral("bob")};
    ASSERT_TRUE(mumble.appear(bus));
    // The chooser looks again at most every two seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return speakers() == 0; }, kWaitMs));
    EXPECT_TRUE(traces.contains(QStringLiteral("Mumble D-Bus")));

    // Quitting while calls are on their way: not running, nothing else.
    mumble.quit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mine->snapshot().running; }, kWaitMs));
    EXPECT_EQ(speakers(), -1000);

    FakeMumble again;
    again.url = QStringLiteral("mumble://alice@127.0.0.1:64738");
    ASSERT_TRUE(again.appear(bus));
    ASSERT_TRUE(QTest::qWaitFor([&] { return speakers() == 0; }, kWaitMs));
    EXPECT_EQ(mine->snapshot().players.size(), 1u);
}

TEST_F(MumbleClientTest, AReplyThatNeverComesIsGivenUpAndNoOtherCallIsMadeMeanwhile) {
    mumble.url = QStringLiteral("mumble://alice@127.0.0.1");
    mumble.talking = {QStringLiteral("bob")};
    ASSERT_TRUE(mumble.appear(bus));
    backend.start();
    ASSERT_TRUE(speakersBecome({2}));

    mumble.answers = false;
    const int before = mumble.talkingCalls;
    ASSERT_TRUE(QTest::qWaitFor([&] { return mumble.talkingCalls >= before + 3; },
                                3 * MumbleClient::kCallTimeoutMs + kWaitMs));
    // One call at a time: each unanswered call was given up before the next was made.
    const QList<qint64> times = mumble.talkingCallTimes.mid(before);
    EXPECT_GE(times[2] - times[1], MumbleClient::kCallTimeoutMs - 100);
    // Three answers missing: nobody is known to talk any more.
    EXPECT_TRUE(snapshot().speakers.empty());

    mumble.talking = {QStringLiteral("carol")};
    mumble.answers = true;
    ASSERT_TRUE(speakersBecome({3}));
}

TEST_F(MumbleClientTest, WhoIsTalkingIsAskedOnlyWhileTheSpeakersAreRead) {
    mumble.url = QStringLiteral("mumble://alice@127.0.0.1");
    mumble.talking = {QStringLiteral("bob")};
    ASSERT_TRUE(mumble.appear(bus));
    backend.start();
    ASSERT_TRUE(speakersBecome({2}));

    // Read in a burst, the speakers are asked for no more often than every 40 ms.
    tick.stop();
    QTest::qWait(300); // any call still on its way is answered
    const int before = mumble.talkingCalls;
    QElapsedTimer burst;
    burst.start();
    while (burst.elapsed() < 200) {
        readSpeakers(backend.library());
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return mumble.talkingCalls > before; }, kWaitMs));
    QTest::qWait(300); // the burst's calls all arrive
    const int idle = mumble.talkingCalls;
    EXPECT_LE(idle - before, 200 / MumbleClient::kTalkingIntervalMs + 1);

    // Nobody reading: no calls, while the address is still asked every second.
    mumble.talking = {QStringLiteral("carol")};
    QTest::qWait(1500);
    EXPECT_EQ(mumble.talkingCalls, idle);
    EXPECT_TRUE(snapshot().connected);
    tick.start();
    ASSERT_TRUE(speakersBecome({3}));
}

// Mumble's development line owns info.mumble.mumble and keeps the older name as a copy;
// sandboxed builds may own only the older one. The newer is asked while it is there.
TEST_F(MumbleClientTest, TheNewerNameIsAskedFirstAndTheOlderServesAlone) {
    FakeMumble legacy(MumbleClient::kServices[1]);
    legacy.url = QStringLiteral("mumble://alice@127.0.0.1");
    legacy.talking = {QStringLiteral("old")};
    ASSERT_TRUE(legacy.appear(bus));
    backend.start();
    ASSERT_TRUE(connectsAs("alice"));
    ASSERT_TRUE(speakersBecome({2}));
    EXPECT_EQ(snapshot().players.back().nickname, "old");

    // The newer name comes: the calls go there, and it is the same Mumble still.
    mumble.url = legacy.url;
    mumble.talking = {QStringLiteral("new")};
    ASSERT_TRUE(mumble.appear(bus));
    ASSERT_TRUE(QTest::qWaitFor([&] { return mumble.talkingCalls > 0; }, kWaitMs));
    ASSERT_TRUE(speakersBecome({3}));
    const int legacyCalls = legacy.talkingCalls;
    QTest::qWait(300);
    EXPECT_EQ(legacy.talkingCalls, legacyCalls);
    EXPECT_EQ(backend.tab(), 0u);

    // Off the server, in the newer name's words: the speakers end at once.
    mumble.url.clear();
    legacy.url.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !snapshot().connected; }, kWaitMs));
    EXPECT_TRUE(snapshot().running);

    // The newer name goes, the older stays: still running, asked under the older name.
    mumble.quit();
    legacy.url = QStringLiteral("mumble://alice@127.0.0.1");
    ASSERT_TRUE(connectsAs("alice"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return legacy.talkingCalls > legacyCalls; }, kWaitMs));
}

// Mumble hangs, or answers who talks with the wrong types, while someone talks: the speakers
// end after two missing answers, not when Mumble leaves the bus; one late answer keeps them.
TEST_F(MumbleClientTest, SpeakersEndWhenWhoTalksIsNoLongerAnswered) {
    mumble.url = QStringLiteral("mumble://alice@127.0.0.1");
    mumble.talking = {QStringLiteral("bob")};
    ASSERT_TRUE(mumble.appear(bus));
    backend.start();
    ASSERT_TRUE(speakersBecome({2}));

    // One answer held past its time, then answered again: bob talks on.
    mumble.answers = false;
    const int before = mumble.talkingCalls;
    ASSERT_TRUE(QTest::qWaitFor([&] { return mumble.talkingCalls > before + 1; },
                                MumbleClient::kCallTimeoutMs + kWaitMs));
    mumble.answers = true;
    const int resumed = mumble.talkingCalls;
    ASSERT_TRUE(QTest::qWaitFor([&] { return mumble.talkingCalls > resumed + 2; }, kWaitMs));
    EXPECT_EQ(snapshot().speakers, (std::vector<int32_t>{2}));

    // Hung: after the second missing answer, nobody talks; Mumble is still there.
    mumble.answers = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return snapshot().speakers.empty(); },
                                3 * MumbleClient::kCallTimeoutMs + kWaitMs));
    EXPECT_TRUE(snapshot().connected);
    EXPECT_EQ(snapshot().players.size(), 2u);
    mumble.answers = true;
    ASSERT_TRUE(speakersBecome({2}));

    // Answers of the wrong type count as missing.
    mumble.wrongTypes = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return snapshot().speakers.empty(); }, kWaitMs));
    EXPECT_TRUE(snapshot().connected);
    mumble.wrongTypes = false;
    ASSERT_TRUE(speakersBecome({2}));
}
