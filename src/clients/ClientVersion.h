#pragma once

#include "ClientSnapshot.h"

#include <QByteArrayView>

// A version as clients and servers write it, "3.6.2 [Build: 1695203293]", as 3, 6, 2,
// 1695203293; what is missing or not a number stays 0, what is too large is the largest.
ClientSnapshot::Version parseVersion(QByteArrayView text);
