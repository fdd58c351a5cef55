/*
 * Answers the six library calls from the snapshot a back-end keeps. Each call first checks that
 * the client runs and, where it must, is connected, and keeps the failure's text for
 * tsrGetLastError. It then zeroes the caller's record and writes the fields in the records layout.
 * Player and speaker lists are cut to the count the caller passes in, and count comes back as how
 * many were written.
 */
#include "SnapshotLibrary.h"

#include <algorithm>
#include <cstring>

namespace {

const QByteArray kNotRunningText = "The client is not running";
const QByteArray kNotConnectedText = "Not connected to a server";

void writeVersion(uint8_t* at, const ClientSnapshot::Version& version) {
    for (size_t i = 0; i < version.size(); ++i) {
        records::writeInt32(at + 4 * i, version[i]);
    }
}

std::string_view view(const QByteArray& bytes) {
    return {bytes.constData(), size_t(bytes.size())};
}

void writePlayer(uint8_t* record, const ClientSnapshot::Player& p) {
    // Zeroed first, so the bytes after a short nickname are zero rather than whatever the caller's
    // buffer held.
    std::memset(record, 0, records::player::kSize);
    records::writePlayer(record, {p.id, p.channel, view(p.nickname), p.channelPrivileges,
                                  p.playerPrivileges, p.flags});
}

} // namespace

int32_t copyErrorText(const QByteArray& text, char* buffer, int32_t size) {
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    // One byte is kept for the terminator: 10 bytes of text into a buffer of size 4 give three
    // bytes and a zero.
    const qsizetype length = std::min<qsizetype>(text.size(), size - 1);
    std::memcpy(buffer, text.constData(), size_t(length));
    buffer[length] = '\0';
    return 0;
}

int32_t SnapshotLibrary::unavailable(bool needsConnection) {
    if (!snapshot_.running) {
        // A reason the back-end published wins; without one the generic not-running text is given.
        lastError_ = snapshot_.lastError.isEmpty() ? kNotRunningText : snapshot_.lastError;
        return records::kNotRunning;
    }
    if (needsConnection && !snapshot_.connected) {
        lastError_ = kNotConnectedText;
        return records::kNotConnected;
    }
    return 0;
}

int32_t SnapshotLibrary::tsrGetLastError(char* buffer, int32_t size) {
    return copyErrorText(lastError_, buffer, size);
}

int32_t SnapshotLibrary::tsrGetVersion(uint8_t* record) {
    // The version needs only a running client, not a server connection.
    if (const int32_t code = unavailable(false)) {
        return code;
    }
    std::memset(record, 0, records::version::kSize);
    writeVersion(record + records::version::kNumbers, snapshot_.clientVersion);
    return 0;
}

int32_t SnapshotLibrary::tsrGetUserInfo(uint8_t* record) {
    if (const int32_t code = unavailable(true)) {
        return code;
    }
    std::memset(record, 0, records::userInfo::kSize);
    writePlayer(record, snapshot_.self);
    return 0;
}

int32_t SnapshotLibrary::tsrGetServerInfo(uint8_t* record) {
    if (const int32_t code = unavailable(true)) {
        return code;
    }
    namespace s = records::serverInfo;
    const ClientSnapshot::Server& server = snapshot_.server;
    std::memset(record, 0, s::kSize);
    records::writeText(record, s::kName, view(server.name));
    records::writeText(record, s::kWelcome, view(server.welcome));
    writeVersion(record + s::kVersion, server.version);
    records::writeText(record, s::kPlatform, view(server.platform));
    records::writeText(record, s::kAddress, view(server.address));
    records::writeText(record, s::kHostName, view(server.hostName));
    records::writeInt32(record + s::kMaximumUsers, server.maximumUsers);
    records::writeInt32(record + s::kChannels, server.channels);
    records::writeInt32(record + s::kPlayers, server.players);
    return 0;
}

int32_t SnapshotLibrary::tsrGetPlayers(uint8_t* rows, int32_t* count) {
    // On failure count is set to zero, so it never tells of rows that were not written.
    if (const int32_t code = unavailable(false)) {
        *count = 0;
        return code;
    }
    const auto& players = snapshot_.players;
    // Running but not connected succeeds with no players, and a negative count asks for none.
    // Example: 5 players with count 3 give 3 rows and count 3.
    const size_t n =
        snapshot_.connected ? std::min(players.size(), size_t(std::max(*count, 0))) : 0;
    for (size_t i = 0; i < n; ++i) {
        writePlayer(rows + i * records::player::kSize, players[i]);
    }
    *count = int32_t(n);
    return 0;
}

int32_t SnapshotLibrary::tsrGetSpeakers(int32_t* ids, int32_t* count) {
    // The hook runs before the check, so a back-end that is not yet connected still gets to ask
    // its client, and a later read can find it connected.
    if (speakersRead_) {
        speakersRead_();
    }
    if (const int32_t code = unavailable(true)) {
        *count = 0;
        return code;
    }
    const auto& speakers = snapshot_.speakers;
    const size_t n = std::min(speakers.size(), size_t(std::max(*count, 0)));
    std::copy_n(speakers.begin(), n, ids);
    *count = int32_t(n);
    return 0;
}
