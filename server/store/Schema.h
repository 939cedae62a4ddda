#pragma once

#include <span>

namespace server {

// One step of the schema. Steps are numbered from 1 without gaps, applied in order, each in
// its own transaction, and never edited once released: a change is a new step.
struct Migration {
    int version;
    const char* sqlite;
    const char* postgres;  // nullptr: the SQLite text serves both
};

std::span<const Migration> Migrations();

}  // namespace server
