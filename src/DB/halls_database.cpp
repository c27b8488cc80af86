/*
 * Provides the one shared HallsDatabase, created on first use.
 */
#include "DB/halls_database.h"

namespace tallyra {

HallsDatabase &HallsDatabase::instance() {
    static HallsDatabase database;
    return database;
}

} // namespace tallyra
