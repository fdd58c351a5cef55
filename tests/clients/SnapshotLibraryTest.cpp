/*
 * Tests the library that answers record calls from a client snapshot. When the client does not
 * run, every call returns -1000 and the last error is the snapshot's own text. When it runs
 * without a server, the version is served, the players call succeeds with no rows, and the
 * speakers and user info calls fail with -1 and "Not connected to a server". When connected,
 * records are filled but never beyond the count given. The tests also check cutting text to a byte
 * width at a character boundary, and a version parser that reads as many numbers as it finds.
 */
#include "clients/SnapshotLibrary.h"

#include "clients/ClientVersion.h"
#include "clients/EightBitText.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// A running client on a server with the given number of players, IDs 1 to players, all in channel
// 7. The first player is the local user, so players must be at least 1. Speakers 2 and 3 are
// listed whatever the count.
ClientSnapshot connectedServer(int players) {
    ClientSnapshot s;
    s.running = true;
    s.connected = true;
    s.clientVersion = {3, 6, 2, 1695203293};
    s.server.name = "Tower";
    s.server.address = "10.0.0.1:9987";
    s.server.maximumUsers = 1024;
    for (int i = 0; i < players; ++i) {
        s.players.push_back({i + 1, 7, "PLAYER" + QByteArray::number(i + 1), 0, 0, 0});
    }
    s.self = s.players.front();
    s.speakers = {2, 3};
    return s;
}

// The returned bytes stop at the first zero the library wrote, so the buffer must come back
// terminated.
QByteArray lastError(RemoteLibrary& library) {
    char text[1024];
    library.tsrGetLastError(text, sizeof(text));
    return text;
}

} // namespace

TEST(SnapshotLibrary, AClientThatDoesNotRunFailsEveryCallWithItsText) {
    ClientSnapshot s;
    s.lastError = "No TeamSpeak 3 client answers at 127.0.0.1:25639";
    SnapshotLibrary library(s);
    uint8_t record[records::serverInfo::kSize];
    std::vector<uint8_t> rows(records::kCapacity * records::player::kSize);
    std::vector<int32_t> ids(records::kCapacity);
    int32_t count = records::kCapacity;
    EXPECT_EQ(library.tsrGetVersion(record), -1000);
    EXPECT_EQ(library.tsrGetUserInfo(record), -1000);
    EXPECT_EQ(library.tsrGetServerInfo(record), -1000);
    EXPECT_EQ(library.tsrGetPlayers(rows.data(), &count), -1000);
    // count is in and out: the failed players call may have written it, so the room is given
    // again, and the failed speakers call must set it to 0.
    count = records::kCapacity;
    EXPECT_EQ(library.tsrGetSpeakers(ids.data(), &count), -1000);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(lastError(library), s.lastError);
}

TEST(SnapshotLibrary, ARunningClientWithoutAServerHasAVersionButNoPlayers) {
    ClientSnapshot s = connectedServer(3);
    s.connected = false;
    SnapshotLibrary library(s);
    uint8_t version[records::version::kSize];
    ASSERT_EQ(library.tsrGetVersion(version), 0);
    // The build number sits at byte 12 of the version record, as the expected 1695203293 shows.
    EXPECT_EQ(records::readInt32(version + 12), 1695203293);
    std::vector<uint8_t> rows(records::kCapacity * records::player::kSize);
    int32_t count = records::kCapacity;
    // Not connected: the players call succeeds with zero rows, unlike the speakers and user info
    // calls below.
    EXPECT_EQ(library.tsrGetPlayers(rows.data(), &count), 0);
    EXPECT_EQ(count, 0);
    std::vector<int32_t> ids(records::kCapacity);
    count = records::kCapacity;
    EXPECT_EQ(library.tsrGetSpeakers(ids.data(), &count), -1);
    uint8_t user[records::userInfo::kSize];
    EXPECT_EQ(library.tsrGetUserInfo(user), -1);
    EXPECT_EQ(lastError(library), QByteArray("Not connected to a server"));
}

TEST(SnapshotLibrary, AConnectedClientFillsEveryRecordAndNeverMoreThanTheRoomGiven) {
    const ClientSnapshot s = connectedServer(records::kCapacity);
    SnapshotLibrary library(s);
    // Filled with 0xAA first, so a zero read back from a field proves the library cleared it.
    std::vector<uint8_t> rows(records::kCapacity * records::player::kSize, 0xAA);
    int32_t count = records::kCapacity;
    ASSERT_EQ(library.tsrGetPlayers(rows.data(), &count), 0);
    ASSERT_EQ(count, records::kCapacity);
    const uint8_t* last = rows.data() + (records::kCapacity - 1) * records::player::kSize;
    EXPECT_EQ(records::readInt32(last + records::player::kId), records::kCapacity);
    EXPECT_EQ(records::readInt32(last + records::player::kChannel), 7);
    EXPECT_EQ(records::readText(last, records::player::kNickname), "PLAYER1024");
    // The rest of each record is zero, whatever the buffer held.
    EXPECT_EQ(records::readInt32(last + records::player::kFlags), 0);

    // With room for 10 of the 1024 players, exactly 10 rows are written and reported.
    count = 10;
    ASSERT_EQ(library.tsrGetPlayers(rows.data(), &count), 0);
    EXPECT_EQ(count, 10);

    // One slot for speakers {2, 3}: only the first, 2, is returned, with count 1.
    std::vector<int32_t> ids(1);
    count = 1;
    ASSERT_EQ(library.tsrGetSpeakers(ids.data(), &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(ids[0], 2);

    uint8_t server[records::serverInfo::kSize];
    ASSERT_EQ(library.tsrGetServerInfo(server), 0);
    EXPECT_EQ(records::readText(server, records::serverInfo::kName), "Tower");
    EXPECT_EQ(records::readText(server, records::serverInfo::kAddress), "10.0.0.1:9987");
    EXPECT_EQ(records::readInt32(server + records::serverInfo::kMaximumUsers), 1024);
    // Nothing the client did not report is made up.
    EXPECT_EQ(records::readText(server, records::serverInfo::kPlatform), "");
    EXPECT_EQ(records::readInt32(server + records::serverInfo::kType), 0);

    uint8_t user[records::userInfo::kSize];
    ASSERT_EQ(library.tsrGetUserInfo(user), 0);
    EXPECT_EQ(records::readText(user, records::player::kNickname), "PLAYER1");
}

TEST(SnapshotLibrary, AnErrorTextIsCutToItsBufferWithAZero) {
    ClientSnapshot s;
    // 5000 bytes into an 8-byte buffer must come back as 7 'x' and the terminating zero.
    s.lastError = QByteArray(5000, 'x');
    SnapshotLibrary library(s);
    uint8_t record[records::version::kSize];
    library.tsrGetVersion(record);
    char text[8];
    library.tsrGetLastError(text, sizeof(text));
    EXPECT_EQ(QByteArray(text), QByteArray(7, 'x'));
}

TEST(EightBitText, TextsAreCutAtACharacterBoundaryWithinTheirWidth) {
    for (const QString& name :
         {QStringLiteral("Jörg"), QStringLiteral("Ελένη"), QStringLiteral("Мария"),
          QStringLiteral("李雷"), QStringLiteral("🛩️Pilot")}) {
        // Long enough to need a cut, in every width a cut may fall at.
        const QString longName = name.repeated(12);
        for (int width = 1; width <= 30; ++width) {
            const QByteArray cut = eightBit::cut(longName, width);
            ASSERT_LE(cut.size(), width) << name.toStdString();
            // A whole number of characters: it reads back as the text's own beginning.
            const QString back = QString::fromUtf8(cut);
            ASSERT_TRUE(longName.startsWith(back)) << name.toStdString() << " " << width;
            // The next character would not have fitted.
            const qsizetype at = back.size();
            // A high surrogate starts a two-unit character, so the next character is taken whole,
            // as with the emoji.
            const QString next = longName.mid(at, longName.at(at).isHighSurrogate() ? 2 : 1);
            // Adding that character must overflow the width, so the cut kept every character that
            // fit.
            ASSERT_GT((cut + next.toUtf8()).size(), width) << name.toStdString() << " " << width;
        }
    }
    EXPECT_EQ(eightBit::cut(QStringLiteral("EDDH_TWR"), eightBit::kNicknameBytes), "EDDH_TWR");
    // Forty one-byte letters cut to 29 bytes, the nickname width.
    EXPECT_EQ(eightBit::cut(QString(40, QLatin1Char('A')), eightBit::kNicknameBytes).size(), 29);
}

TEST(ClientVersion, VersionsAreReadAsFarAsTheyGo) {
    EXPECT_EQ(parseVersion("3.6.2 [Build: 1695203293]"),
              (ClientSnapshot::Version{3, 6, 2, 1695203293}));
    EXPECT_EQ(parseVersion("3.5.6"), (ClientSnapshot::Version{3, 5, 6, 0}));
    // Empty text and text with no leading number both give all zeros.
    EXPECT_EQ(parseVersion(""), (ClientSnapshot::Version{0, 0, 0, 0}));
    EXPECT_EQ(parseVersion("beta [Build: x]"), (ClientSnapshot::Version{0, 0, 0, 0}));
    // A number too large for 32 bits reads as INT32_MAX, and the fields after it are still read.
    EXPECT_EQ(parseVersion("3.99999999999.1 [Build: 99999999999]"),
              (ClientSnapshot::Version{3, INT32_MAX, 1, INT32_MAX}));
}
