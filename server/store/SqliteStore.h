#pragma once

#include <memory>
#include <string>

#include "server/store/Store.h"

namespace server {

// One database file in WAL mode (synchronous=NORMAL: a commit survives the process being
// killed), foreign keys on, a busy timeout for other processes on the same file.
std::unique_ptr<Store> OpenSqliteStore(const std::string& path);

}  // namespace server
