/*
 * Keeps the snapshot the library answers from and replaces it whole at each publication. start()
 * runs the back-end's first attempt exactly once, and the library's reads of the speakers reach
 * the back-end only after that.
 */
#include "SnapshotBackend.h"

#include "records/Records.h"

SnapshotBackend::SnapshotBackend(QByteArray notRunningText)
    : notRunningText_(std::move(notRunningText)) {
    // Reads before start() are answered from the snapshot without waking the back-end.
    library_.onSpeakersRead([this] {
        if (started_) {
            speakersRead();
        }
    });
    // Until the back-end first publishes, every call sees a client that is not running, with
    // notRunningText.
    publishNotRunning();
}

void SnapshotBackend::start() {
    if (started_) {
        return;
    }
    started_ = true;
    begin();
}

void SnapshotBackend::publishNotRunning(const QByteArray& why) {
    ClientSnapshot next;
    next.lastError = why.isEmpty() ? notRunningText_ : why;
    snapshot_ = std::move(next);
}

void SnapshotBackend::publishRunning(const ClientSnapshot::Version& clientVersion) {
    ClientSnapshot next;
    next.running = true;
    next.clientVersion = clientVersion;
    snapshot_ = std::move(next);
}

void SnapshotBackend::publishConnected(const ClientRows& rows, const ClientSnapshot::Server& server,
                                       const ClientSnapshot::Version& clientVersion) {
    const ClientRow* self = rows.find(rows.self());
    // Without the local user's row there is no nickname for the status line, so the client counts
    // as running but not connected.
    if (self == nullptr) {
        publishRunning(clientVersion);
        return;
    }
    ClientSnapshot next;
    next.running = true;
    next.connected = true;
    next.server = server;
    next.clientVersion = clientVersion;
    const size_t capacity = size_t(records::kCapacity);
    next.players.reserve(std::min(rows.all().size(), capacity));
    bool selfTaken = false;
    for (const ClientRow& r : rows.all()) {
        const bool isSelf = &r == self;
        // The last place is the local user's until it is taken.
        const size_t room = capacity - (selfTaken ? 0 : 1);
        // With a capacity of 3 and rows A, B, C, self: A and B fill the two free places, C is
        // skipped, and the local user still takes the third.
        if (!isSelf && next.players.size() >= room) {
            continue;
        }
        next.players.push_back({r.id, r.channel, r.nickname, 0, 0, 0});
        if (r.talking) {
            next.speakers.push_back(r.id);
        }
        selfTaken = selfTaken || isSelf;
    }
    next.self = {self->id, self->channel, self->nickname, 0, 0, 0};
    snapshot_ = std::move(next);
}
