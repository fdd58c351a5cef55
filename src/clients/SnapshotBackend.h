#pragma once

#include "ClientBackend.h"
#include "ClientRows.h"
#include "ClientSnapshot.h"
#include "SnapshotLibrary.h"

#include <QByteArray>
#include <QElapsedTimer>

// A back-end that follows its client asynchronously on the event loop and answers the six
// operations at once from a snapshot of what the client last said. What every such back-end
// shares lives here: the snapshot and how it is published, the pace of the attempts, the
// count that tells a stale reply from a current one, and the tab. A back-end adds its
// protocol: what it sends, and how what the client sends becomes rows and events.
class SnapshotBackend : public ClientBackend {
    Q_OBJECT

public:
    void start() final;
    RemoteLibrary& library() final { return library_; }
    uint64_t tab() const final { return tab_; }

    const ClientSnapshot& snapshot() const { return snapshot_; }

protected:
    // notRunningText: the last-error text while the client cannot be reached, unless a
    // publication names another reason.
    explicit SnapshotBackend(QByteArray notRunningText);

    // The first attempt, at start().
    virtual void begin() = 0;
    // At each read of the speakers once started: the program's tick for the client in use,
    // the chooser's looks for the others. Back-ends ask their clients then, and not otherwise.
    virtual void speakersRead() {}

    // Whether ms have passed since what since timed (true if it never ran).
    static bool passed(const QElapsedTimer& since, int ms) {
        return !since.isValid() || since.elapsed() >= ms;
    }
    // An attempt to reach the client is being made now; whether the next one is due.
    void attempting() { sinceAttempt_.start(); }
    bool attemptDue() const { return passed(sinceAttempt_, kRetryMs - kEarlyLookMs); }

    // Replies carry the epoch in which they were asked for; a new connection, presence or
    // tab begins a new one, and what was asked before answers for none of them.
    uint64_t epoch() const { return epoch_; }
    void newEpoch() { ++epoch_; }
    bool current(uint64_t asked) const { return asked == epoch_; }

    // Another server connection of the client: the program looks at its server afresh.
    void nextTab() { ++tab_; }

    // The snapshot replaced whole: the client cannot be reached; it runs, without a server
    // the program can follow; it is connected to this server. Connected only when the local
    // user is among the rows: the status line reads its nickname. On a server with more
    // clients than the library holds, the local user keeps a place wherever it stands.
    void publishNotRunning(const QByteArray& why = {});
    void publishRunning(const ClientSnapshot::Version& clientVersion = {});
    void publishConnected(const ClientRows& rows, const ClientSnapshot::Server& server,
                          const ClientSnapshot::Version& clientVersion);
    // For a back-end that keeps the snapshot current in place.
    ClientSnapshot& snapshotInPlace() { return snapshot_; }

private:
    // The chooser looks at the pace of the attempts: a look a moment early still counts.
    static constexpr int kEarlyLookMs = 100;

    QByteArray notRunningText_;
    QElapsedTimer sinceAttempt_;
    bool started_ = false;
    uint64_t epoch_ = 0;
    uint64_t tab_ = 0;

    ClientSnapshot snapshot_;
    SnapshotLibrary library_{snapshot_};
};
