#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <vector>

// One client on the server, as a back-end keeps it.
struct ClientRow {
    int32_t id = 0;
    int32_t channel = 0;
    QByteArray nickname; // in the locale's encoding, cut to the record's width
    bool talking = false;
};

// The clients of the server a back-end follows, in the order the client named them. Bounded,
// so that a peer naming clients without end cannot take the memory, with one exception: the
// local user always has a place, wherever it comes.
class ClientRows {
public:
    // Beyond this many, only the local user is taken.
    static constexpr size_t kMax = 4096;

    void setSelf(int32_t id) { self_ = id; }
    int32_t self() const { return self_; }

    ClientRow* find(int32_t id);
    const ClientRow* find(int32_t id) const;
    // Replaces the row with the same ID, or adds one where there is room.
    void put(ClientRow row);
    void remove(int32_t id);
    void clear() { rows_.clear(); }
    bool full() const { return rows_.size() >= kMax; }

    const std::vector<ClientRow>& all() const { return rows_; }

private:
    std::vector<ClientRow> rows_;
    int32_t self_ = -1;
};
