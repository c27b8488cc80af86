#pragma once

#include "core/storage/local_storage.h"

namespace tallyra {

// LocalStorage's durable copies in the register's database: the `users` and `settings` stores. The wiring binds
// them to the process-wide storage; tests of the screens bind them to a storage of their own.
LocalStorage::Tables localStorageTables();

} // namespace tallyra
