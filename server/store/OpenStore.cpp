/*
 * Picks the database by the prefix of the URL; text without a known prefix goes to SQLite
 * unchanged.
 */
#include <string_view>

#include "server/store/PostgresStore.h"
#include "server/store/SqliteStore.h"
#include "server/store/Store.h"

namespace server {

std::unique_ptr<Store> OpenStore(const std::string& url) {
    const std::string_view text(url);
    if (text.starts_with("postgresql://") || text.starts_with("postgres://")) {
        return OpenPostgresStore(url);
    }
    // The prefix is seven characters long, so `sqlite:game.db` opens `game.db`.
    if (text.starts_with("sqlite:")) return OpenSqliteStore(url.substr(7));
    return OpenSqliteStore(url);
}

}  // namespace server
