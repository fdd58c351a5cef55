/*
 * Keeps the rows in a vector searched by ID in a single pass, so find, put and remove each walk
 * the whole list.
 */
#include "ClientRows.h"

#include <algorithm>

ClientRow* ClientRows::find(int32_t id) {
    const auto it =
        std::find_if(rows_.begin(), rows_.end(), [id](const ClientRow& r) { return r.id == id; });
    return it == rows_.end() ? nullptr : &*it;
}

const ClientRow* ClientRows::find(int32_t id) const {
    return const_cast<ClientRows*>(this)->find(id);
}

void ClientRows::put(ClientRow row) {
    // An ID already present is overwritten in place, even when the list is full, so updates never
    // grow the list.
    if (ClientRow* known = find(row.id)) {
        *known = std::move(row);
    } else if (!full() || row.id == self_) {
        rows_.push_back(std::move(row));
    }
}

void ClientRows::remove(int32_t id) {
    std::erase_if(rows_, [id](const ClientRow& r) { return r.id == id; });
}
