#pragma once

#include "clients/ClientSnapshot.h"

#include <vector>

// The players' IDs in the order the snapshot holds them.
inline std::vector<int32_t> playerIdsOf(const ClientSnapshot& snapshot) {
    std::vector<int32_t> ids;
    for (const auto& p : snapshot.players) {
        ids.push_back(p.id);
    }
    return ids;
}
