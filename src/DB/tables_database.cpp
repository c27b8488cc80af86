/*
 * Provides the one shared store for `tables`, built on first use.
 */
#include "DB/tables_database.h"

namespace tallyra {

TablesDatabase &TablesDatabase::instance() {
    static TablesDatabase database;
    return database;
}

} // namespace tallyra
