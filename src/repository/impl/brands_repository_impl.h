/*
 * Gives the brands interface, which has no operations, a concrete class.
 */
#pragma once

#include "repository/brands_repository.h"

namespace tallyra {

class BrandsRepositoryImpl : public BrandsRepository {};

} // namespace tallyra
