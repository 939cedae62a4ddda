#pragma once

#include <memory>
#include <string>

#include "server/store/Store.h"

namespace server {

// A PostgreSQL server through a pool of connections; `url` is a libpq connection URI.
std::unique_ptr<Store> OpenPostgresStore(const std::string& url);

}  // namespace server
